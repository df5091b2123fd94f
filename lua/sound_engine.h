// The sound engine behind `sound`, the 0x4200 record and the module's own sounds: slots, devices, file names, loading off the UI thread.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "lua/sound_mixer.h"
#include "platform/audio.h"
#include "platform/log_sink.h"

namespace vexlor::lua {

inline constexpr std::uint64_t kLogSound = 1ull << 9;

struct SoundSettings {
  std::string folder;  ///< the [Sounds] Path, with a trailing '/'
  std::array<std::string, 17> devices;  ///< [1..16]: Device1..Device16; [0] unused (the default device)
  std::size_t maxFileBytes = 64u << 20;
};

/// `SoundSlot` flags.
namespace soundflag {
inline constexpr std::uint32_t kPlaying = 0x1, kEnded = 0x2, kLoop = 0x10000, kStopRequested = 0x20000,
                               kFocusOnly = 0x80000;
}

class SoundEngine {
 public:
  static constexpr int kSlots = 256;

  struct Deps {
    platform::AudioSystem* audio = nullptr;  ///< null: every sound fails
    platform::LogSink* log = &platform::noLog();  ///< never null
  };
  SoundEngine(Deps deps, SoundSettings settings);
  ~SoundEngine();  ///< stops every sound
  /// Module stop: every sound stops, loading ends and the devices close; later sounds fail. The
  /// audio system may go after this (and must go before the module is unloaded).
  void closeOutputs();
  SoundEngine(const SoundEngine&) = delete;
  SoundEngine& operator=(const SoundEngine&) = delete;

  const std::string& folder() const { return settings_.folder; }
  /// The name of device n (0 gives device 1's); empty outside 0..16.
  std::string deviceName(int n) const;

  /// `sound.play` / `sound.playloop` on the plug-in's thread (the file is decoded there, not on
  /// the user-interface thread). `pluginFolder` resolves plain names. Returns the reference, or
  /// 0 when all slots are busy; a sound that cannot be played ends at once.
  int play(const std::string& pluginFolder, std::string_view name, int device, int volume, int direction, bool loop);
  /// A sound of the module's own (the traffic zapper's): `path` plays once at full volume on the
  /// default device, mixed with the plug-ins' sounds, taking no slot. Loaded on the caller's
  /// thread; false when the file is no wave file or no device opens.
  bool playFile(const std::string& path);
  void stop(int ref);
  bool query(int ref);
  void adjust(int ref, int volume, int direction);

  /// The 0x4200 record from an outside program, on the user-interface thread: handled at once,
  /// its first 8 bytes (command cleared, status) left in `record`. Files load on the engine's
  /// loader thread; names are confined to the sound folder.
  void record(std::span<std::uint8_t, 256> record);
  /// The periodic tick: ended sounds are released; `focused` says whether the simulator has the focus.
  void tick(bool focused);
  /// Plug-in names: "%VAR%rest" takes the variable's value, absolute names stay, others join
  /// `pluginFolder`; ".wav" is added unless present.
  static std::string resolvePluginName(const std::string& pluginFolder, std::string_view name);
  /// Outside names: relative to the sound folder only (no "/", "\", ":", "%" start, no ".."); empty when refused.
  static std::string resolveOutsideName(const std::string& folder, std::string_view name);

 private:
  struct Slot {
    std::uint32_t flags = 0;
    int number = 0;  ///< 0 when free
    int device = 0;
    int volume = 100, pan = 0;
    std::uint32_t ref = 0;
    int voice = 0;
    bool loading = false;
    std::shared_ptr<const platform::PcmSound> data;
  };
  struct Output {
    std::unique_ptr<platform::AudioOutput> out;
    std::shared_ptr<Mixer> mixer;
  };
  struct Job {
    bool ipc = false;
    int index = 0;
    std::uint32_t generation = 0;
    std::string path;
  };

  Output* output(int device);  // with lock_ held
  void end(Slot& s, bool forced, int id);  // with lock_ held
  void startLoaded(bool ipc, int index, std::uint32_t generation, platform::SysResult<platform::PcmSound> loaded);
  void logLine(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void loaderLoop();
  std::uint32_t statusOf(Slot& s, int id);

  Deps deps_;
  SoundSettings settings_;
  mutable std::mutex lock_;  ///< the sound lock: slots, outputs
  std::array<Slot, kSlots> plugin_{}, ipc_{};
  std::array<std::uint32_t, kSlots> ipcGeneration_{};
  int next_ = 0;
  std::map<std::string, Output> outputs_;
  std::array<std::optional<std::string>, 17> resolved_;  ///< device number -> output name ("" the default)
  std::deque<Job> jobs_;
  std::condition_variable jobWake_;
  bool stopping_ = false;
  bool closed_ = false;  ///< closeOutputs ran: no device opens again
  std::thread loader_;
};

}  // namespace vexlor::lua
