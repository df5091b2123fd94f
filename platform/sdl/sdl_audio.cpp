// Sound output through SDL2 audio: devices, a pulling callback, wave files converted with SDL's converter.
#include <SDL2/SDL.h>
#include <errno.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/audio.h"

namespace vexlor::platform {
namespace {

// The requested rate. open() stores whatever rate SDL reports in rate_, and load() converts every
// sound to rate_.
constexpr int kRate = 44100;
constexpr int kBufferFrames = 1024;

// Plays through one SDL device whose callback pulls frames from render_. load() turns files into
// 16-bit stereo at rate_, the same layout the callback hands to render_.
class SdlOutput final : public AudioOutput {
 public:
  SdlOutput(RenderFunction render) : render_(std::move(render)) {}
  ~SdlOutput() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
  }
  bool open(const std::string& name, std::string* error) {
    SDL_AudioSpec want{}, have{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kBufferFrames;
    want.callback = &SdlOutput::callback;
    want.userdata = this;
    // An empty name selects SDL's default device. The device opens paused and is unpaused only
    // after rate_ is set, so no callback runs before open() has finished.
    device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
    if (device_ == 0) {
      if (error) *error = SDL_GetError();
      return false;
    }
    rate_ = have.freq;
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }
  int rate() const override { return rate_; }

  SysResult<PcmSound> load(const std::string& path, std::size_t maxBytes) override {
    struct stat st {};
    // The checks run before SDL reads anything, so a missing path fails with stat's errno, a
    // directory or device with EINVAL, and a file above maxBytes with EFBIG.
    if (::stat(path.c_str(), &st) != 0) return SysResult<PcmSound>::failure(errno, "cannot open " + path);
    if (!S_ISREG(st.st_mode)) return SysResult<PcmSound>::failure(EINVAL, "not a regular file");
    if (static_cast<std::size_t>(st.st_size) > maxBytes) return SysResult<PcmSound>::failure(EFBIG, "file too large");
    SDL_AudioSpec format{};
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV(path.c_str(), &format, &buffer, &length) == nullptr)
      return SysResult<PcmSound>::failure(EINVAL, SDL_GetError());
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, format.format, format.channels, format.freq, AUDIO_S16SYS, 2, rate_) < 0) {
      SDL_FreeWAV(buffer);
      return SysResult<PcmSound>::failure(EINVAL, SDL_GetError());
    }
    // SDL_ConvertAudio works in place in cvt.buf and may need up to len * len_mult bytes, so the
    // work buffer is sized for that before the loaded samples are copied in.
    std::vector<Uint8> work(static_cast<std::size_t>(length) * static_cast<std::size_t>(cvt.len_mult) + 16);
    std::memcpy(work.data(), buffer, length);
    SDL_FreeWAV(buffer);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(length);
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return SysResult<PcmSound>::failure(EINVAL, SDL_GetError());
    // When no conversion is needed, the loaded bytes are already 16-bit stereo at rate_.
    const std::size_t bytes = cvt.needed ? static_cast<std::size_t>(cvt.len_cvt) : length;
    PcmSound sound;
    // A stereo 16-bit frame is 4 bytes and any trailing partial frame is dropped. For example,
    // 4410 bytes give 1102 frames, 2204 samples and 4408 copied bytes.
    sound.samples.resize(bytes / 4 * 2);
    std::memcpy(sound.samples.data(), work.data(), sound.samples.size() * 2);
    return SysResult<PcmSound>::success(std::move(sound));
  }

 private:
  // Runs on SDL's audio thread and passes the buffer size as a count of stereo frames, so 4096
  // bytes become 1024 frames for render_.
  static void callback(void* self, Uint8* stream, int bytes) {
    auto* out = static_cast<SdlOutput*>(self);
    out->render_(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(bytes) / 4);
  }
  RenderFunction render_;
  SDL_AudioDeviceID device_ = 0;
  int rate_ = kRate;
};

class SdlAudio final : public AudioSystem {
 public:
  // Balances the SDL_InitSubSystem call that openSdlAudio made before creating this object.
  ~SdlAudio() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
  std::vector<std::string> devices() override {
    std::vector<std::string> names;
    // The argument 0 asks for playback devices, so capture devices are never listed.
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
      const char* name = SDL_GetAudioDeviceName(i, 0);
      if (name != nullptr) names.emplace_back(name);
    }
    return names;
  }
  std::unique_ptr<AudioOutput> open(const std::string& device, RenderFunction render, std::string* error) override {
    auto out = std::make_unique<SdlOutput>(std::move(render));
    // A failed open leaves device_ at 0, so destroying the output here closes nothing.
    if (!out->open(device, error)) return nullptr;
    return out;
  }
};

}  // namespace

std::unique_ptr<AudioSystem> openSdlAudio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  return std::make_unique<SdlAudio>();
}

}  // namespace vexlor::platform
