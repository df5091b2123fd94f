// The [Programs] section: Run and RunIf entries, their option words, start passes and stop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/log_sink.h"
#include "platform/clock.h"
#include "platform/notice.h"
#include "platform/process.h"

namespace vexlor::host {

enum class ShowMode { Normal, Hide, Minimize, Maximize };

/// One Run%d or RunIf%d value, parsed.
struct ProgramEntry {
  bool runIf = false;
  int number = 0;  ///< 1 to 16
  ShowMode show = ShowMode::Normal;
  std::uint64_t affinityMask = 0;
  platform::ProcessPriority priority = platform::ProcessPriority::Normal;
  bool kill = false;   ///< terminate at DLLStop
  bool close = false;  ///< ask to close at DLLStop
  bool ready = false;  ///< start when the flight is first ready to fly
  bool delay = false;  ///< start after the shared delay time
  int delaySeconds = 0;  ///< DELAY=n, already limited to 1..60; 0 when not given
  std::string commandLine;
  bool started = false;

  friend bool operator==(const ProgramEntry&, const ProgramEntry&) = default;
};

/// Parses one [Programs] key and value. Keys are "Run1".."Run16" and "RunIf1".."RunIf16" in any
/// case; anything else, or a value without a command line, gives nullopt. Option words end at
/// the first comma-terminated part that is not a single word (no blank, slash, backslash, dot
/// or quote), so commas later in the command line stay in it. Unknown words are ignored.
std::optional<ProgramEntry> parseProgramEntry(std::string_view key, std::string_view value);

/// Where the delay pass stands.
enum class DelayState { None = 0, Pending = 1, GivenUp = -1 };

/// Starts the [Programs] entries, each at most once, and ends the ones that asked for it.
/// Runs on the user-interface thread.
class Programs {
 public:
  struct Deps {
    platform::ProcessLauncher* launcher = nullptr;  ///< required
    const platform::Clock* clock = nullptr;         ///< required
    platform::LogSink* log = &platform::noLog();  ///< never null
    platform::NoticeSink* notices = nullptr;
    /// Whether a process with that executable name runs; default: platform::isProgramRunning.
    std::function<bool(std::string_view)> isRunning;
    /// Sleeps between close requests and after the stop; default: real sleep.
    std::function<void(std::uint64_t ms)> sleepMs;
    /// [Programs] Delay: read at the first delay pass and written back (both may be empty).
    std::function<std::optional<std::string>()> readDelay;
    std::function<void(std::string_view)> writeDelay;
  };

  static constexpr int kEntriesPerKind = 16;
  static constexpr int kDefaultDelaySeconds = 10;
  static constexpr std::uint64_t kGiveUpMs = 65000;
  static constexpr std::uint64_t kCloseGapMs = 200;
  static constexpr std::uint64_t kAfterStopMs = 1000;

  /// `section` holds the [Programs] key/value pairs in file order.
  Programs(Deps deps, const std::vector<std::pair<std::string, std::string>>& section);
  ~Programs();
  Programs(const Programs&) = delete;
  Programs& operator=(const Programs&) = delete;

  /// Start-up: entries without READY and DELAY.
  void startupPass();
  /// Each 55 ms tick with the simulator main window known and the ready word 0: the first
  /// call starts READY entries; later calls run the delay pass while one is pending.
  void tickPass();
  /// DLLStop: asks the CLOSE programs to close (200 ms apart), then terminates the KILL ones.
  void closeAtStop();

  /// When an entry was last started; 0 for never.
  std::uint64_t lastStartMs() const { return lastStartMs_; }
  DelayState delayState() const { return delayState_; }
  int delaySeconds() const { return delaySeconds_; }
  const std::vector<ProgramEntry>& entries() const { return entries_; }

 private:
  struct Kept {
    platform::Process process;
    std::string commandLine;
    bool close = false;
    bool kill = false;
  };
  enum class Pass { Startup, Ready, Delay };

  void runPass(Pass pass);
  void start(ProgramEntry& entry);
  void sleep(std::uint64_t ms) const;

  Deps deps_;
  std::vector<ProgramEntry> entries_;
  std::vector<Kept> kept_;
  bool readyDone_ = false;
  DelayState delayState_ = DelayState::None;
  std::uint64_t delayStartMs_ = 0;
  int delaySeconds_ = kDefaultDelaySeconds;
  int delayOverride_ = 0;
  std::uint64_t lastStartMs_ = 0;
};

}  // namespace vexlor::host
