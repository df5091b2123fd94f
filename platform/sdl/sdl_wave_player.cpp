// Wave files through SDL's audio queue: the whole sound is queued and the device plays it on
// SDL's own thread, so a caller on the user-interface thread never waits.
#include <SDL.h>

#include <mutex>
#include <vector>

#include "platform/wave_player.h"

namespace vexlor::platform {
namespace {

class SdlWavePlayer final : public WavePlayer {
 public:
  ~SdlWavePlayer() override {
    for (SDL_AudioDeviceID d : devices_) SDL_CloseAudioDevice(d);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool play(const std::string& path) override {
    std::lock_guard lock(mutex_);
    closeEnded();
    SDL_AudioSpec format{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV(path.c_str(), &format, &samples, &length) == nullptr) return false;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &format, nullptr, 0);
    if (device == 0) {
      SDL_FreeWAV(samples);
      return false;
    }
    const bool queued = SDL_QueueAudio(device, samples, length) == 0;
    SDL_FreeWAV(samples);
    if (!queued) {
      SDL_CloseAudioDevice(device);
      return false;
    }
    SDL_PauseAudioDevice(device, 0);
    devices_.push_back(device);
    return true;
  }

 private:
  void closeEnded() {
    std::erase_if(devices_, [](SDL_AudioDeviceID d) {
      if (SDL_GetQueuedAudioSize(d) != 0) return false;
      SDL_CloseAudioDevice(d);
      return true;
    });
  }

  std::mutex mutex_;
  std::vector<SDL_AudioDeviceID> devices_;
};

}  // namespace

std::unique_ptr<WavePlayer> openWavePlayer() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  return std::make_unique<SdlWavePlayer>();
}

}  // namespace vexlor::platform
