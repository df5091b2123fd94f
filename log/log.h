// The module's log file: one routine for every line, LogOptions, buffering, rotation and traces.
#pragma once

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "log/console.h"
#include "log/log_options.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/local_time.h"

namespace vexlor::log {

/// The simulator's clock as the read image holds it (0x0238 to 0x023C).
struct SimulatorTime {
  int hour = 0, minute = 0, second = 0, zuluHour = 0, zuluMinute = 0;
};

/// What the closing summary reports; the lifecycle gathers it from the other subsystems.
struct CloseSummary {
  double minFrameRate = 0;
  double maxFrameRate = 0;
  double runningSeconds = 0;     ///< 0 when the simulator did not run
  double averageFrameRate = 0;
  double weatherWriteIntervalMs = 0;  ///< 0 when no weather filter writes happened
  bool trafficInhibited = false;
  int maxAiTraffic = 0;
  int trafficLimit = 0;          ///< 0 when none is set
  int trafficDeletions = 0;
  int allocations = 0;
  int frees = 0;
};

/// Where the log goes and how it shows itself; fixed for a run.
struct LogSetup {
  std::string defaultName;   ///< module folder + base name + ".log"
  std::string logPathName;   ///< the LogPath form, empty when LogPath is not set
  bool console = false;      ///< mirror to the console
  std::string windowsSuffix; ///< e.g. " on Windows 10"; empty while not known
  std::optional<std::uint64_t> moduleBase;  ///< null when the module was renamed
};

/// Everything the log reaches outside itself. Only fileSystem and clock are required.
struct LogDeps {
  platform::FileSystem* fileSystem = nullptr;
  const platform::Clock* clock = nullptr;
  std::uint64_t startTickMs = 0;  ///< the module's start tick on `clock`
  ConsoleSink* console = nullptr;
  std::function<void(std::uint64_t ms)> sleepMs;  ///< between open attempts; default sleeps
  std::function<platform::LocalTime()> localTime; ///< default: platform::localTimeNow
  /// Stands in for the debugger output: sees every timestamped line as formatted. Optional;
  /// called under the buffer lock, so it must not log.
  std::function<void(std::string_view)> debugOutput;
};

/// The reason a log is (re)started.
enum class StartMode : int { Startup = 2, NewLog = 0, Stop = -1 };

/// The log. Any thread may write lines. Formatting happens under the buffer lock into a 1 MB
/// buffer; the file lock is only tried, so a thread never waits for another thread's disk
/// write: its text goes out with the next flush. A default-constructed Log (or one never
/// started) writes nothing.
class Log {
 public:
  static constexpr std::size_t kBufferSize = 1'048'576;
  static constexpr std::size_t kTraceCompareBytes = 1024;

  Log();
  Log(LogSetup setup, LogDeps deps);
  /// Gives a default-constructed log its setup, before start(); the object keeps its identity, so
  /// references taken earlier stay valid. Reconfiguring an open log is a bug.
  void configure(LogSetup setup, LogDeps deps);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // --- lines ---
  /// One line "% 9lu %s\r\n": milliseconds since the start tick, the text. A line longer than
  /// the buffer is cut to fit. Nothing happens while no log is open.
  void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /// As line(), only when `bit` is set in LogOptions.
  void lineIf(LogBit bit, const char* format, ...) __attribute__((format(printf, 3, 4)));
  /// Text without a timestamp (banner and summary lines); it carries its own line ends.
  void text(std::string_view text);
  /// Text to show in the banner because it was produced before the log could open.
  void collectEarly(std::string_view text);
  /// Writes what is buffered if the file lock is free at once.
  void flush();

  // --- LogOptions ---
  bool enabled(LogBit bit) const { return (options_.load(std::memory_order_relaxed) & bitMask(bit)) != 0; }
  std::uint64_t options() const { return options_.load(std::memory_order_relaxed); }
  /// Sets LogOptions and refreshes the 0x3400 mirror.
  void setOptions(std::uint64_t options);
  /// Called with the 0x3400 word after every change of LogOptions; it must not log.
  void setOptionsMirror(std::function<void(std::uint16_t)> mirror);
  void setOptionProtect(bool protect) { protect_.store(protect); }
  /// A client wrote `word` at 0x3400: refused and logged while `LogOptionProtect` is on, else the
  /// mirrored bits follow it. Returns the word the offset must hold afterwards.
  std::uint16_t handleMirrorWrite(std::uint16_t word);

  // --- the file ---
  /// Start-up (mode 2): opens a fresh log, "_prev" rotation first, 3 attempts 100 ms apart, then
  /// the default name, then no log with LogOptions 0. NewLog (0) and Stop (-1): the user's
  /// rotation. Returns true when a log is open afterwards.
  bool start(StartMode mode);
  /// Writes the closing summary and closes the file (module stop).
  void close(const CloseSummary& summary);
  bool isOpen() const { return open_.load(std::memory_order_acquire); }
  /// The name of the open (or last) log file.
  std::string fileName() const;
  /// 1 while the LogPath name is in use, -1 after it failed, 0 when not set.
  int logPathState() const;

  // --- what the banner, time line and summary need from elsewhere ---
  void setSummarySource(std::function<CloseSummary()> source);
  void setSimulatorTimeSource(std::function<std::optional<SimulatorTime>()> source);
  /// The "FLT %spath = ..." text, repeated in logs the user starts.
  void setFlightsFolderLine(std::string text);
  /// Receives the elapsed milliseconds of every line (the read image keeps them at 0x3374/0x3378).
  /// Called under the buffer lock: it must not log.
  void setElapsedSink(std::function<void(std::uint32_t)> sink);
  /// Turns the console mirror on (opening it at once while a log is open) or off (closing it).
  void setConsole(bool on);
  bool consoleOn() const { return consoleOn_.load(); }

  // --- read and write traces (the OffsetArea calls these) ---
  /// Logs one access with its hex dump, or counts it when it repeats the previous one of its kind.
  /// `source` is the access's source tag; `clientId` and `deferDelay` fill its label.
  void trace(std::uint32_t offset, std::span<const std::uint8_t> data, bool write, std::uint32_t source,
             int clientId = 0, int deferDelay = 0);

 private:
  struct RepeatState {
    bool valid = false;
    std::uint32_t offset = 0;
    std::size_t size = 0;
    std::uint32_t source = 0;
    std::array<std::uint8_t, kTraceCompareBytes> data{};
    int count = 0;
  };

  /// What to do when the name to open already exists.
  enum class Existing { RotateToPrev, Avoid };
  enum class BannerKind { Startup, Continuation, Restarted };

  void vline(const char* format, va_list args);
  void appendText(std::string_view text);
  void makeRoomLocked(std::size_t needed);
  void drainLocked();
  bool writeOut(std::string_view text);
  bool openFresh(const std::string& name, Existing existing, platform::FileStatus& error);
  bool openWithAttempts(const std::string& name, Existing existing, platform::FileStatus& error);
  bool openAnyLocked(const std::string& name, Existing existing, std::string& failureNote);
  void writeBanner(BannerKind kind, std::string_view failureNote);
  std::string timeLine();
  std::string summaryText(const CloseSummary& summary);
  void closeFileLocked(const CloseSummary& summary);
  void fallBackFromLogPath(const platform::FileStatus& error);
  std::string logPathFailureNote(const platform::FileStatus& error) const;
  void restartLocked(StartMode mode);
  std::uint64_t elapsedMs() const;
  void traceLines(std::uint32_t offset, std::span<const std::uint8_t> data, bool write, std::uint32_t source,
                  int clientId, int deferDelay);

  LogSetup setup_;
  LogDeps deps_;

  mutable std::mutex bufferMutex_;  // guards buffer_, fill_, early_, the sources
  std::unique_ptr<char[]> buffer_;
  std::size_t fill_ = 0;
  std::atomic<std::uint64_t> appended_{0};  // count of appends, to know a flush missed some

  mutable std::mutex fileMutex_;  // guards file_, spare_, name_, state, console
  std::unique_ptr<platform::WritableFile> file_;
  std::unique_ptr<char[]> spare_;
  std::size_t spareFill_ = 0;
  std::string name_;          // the file open now
  std::string intendedName_;  // the name it should have; differs after a failed rotation
  int logPathState_ = 0;
  int continuation_ = 0;

  std::atomic<bool> open_{false};
  std::atomic<std::uint64_t> options_{kDefaultLogOptions};
  std::atomic<bool> protect_{true};
  std::atomic<bool> consoleOn_{false};

  std::function<void(std::uint32_t)> elapsedSink_;  // guarded by bufferMutex_

  mutable std::mutex configMutex_;  // guards what the banner and summary take from elsewhere
  std::string early_;
  std::string flightsFolderLine_;
  std::function<CloseSummary()> summarySource_;
  std::function<std::optional<SimulatorTime>()> simulatorTime_;
  std::function<void(std::uint16_t)> optionsMirror_;

  std::mutex traceMutex_;
  RepeatState reads_;
  RepeatState writes_;
};

}  // namespace vexlor::log
