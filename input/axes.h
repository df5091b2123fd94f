// Axis assignments: the [Axes] section, its tables, the per-axis processing and the scanner.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/action_encoding.h"
#include "input/joysticks.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "platform/thread.h"

namespace vexlor::settings {
class SettingsFile;
}

namespace vexlor::input {

inline constexpr std::string_view kAxisLetters = "XYZRUVSTPQMN";
inline constexpr int kAxisPositions = 12;
inline constexpr int kRangeSlots = 10;
inline constexpr int kDelaySlots = 100;
inline constexpr std::int32_t kEmptyValue = 0x3F3F3F3F;  ///< every byte 0x3F
inline constexpr int kCalibrationInputs = 48;

namespace axisflag {
inline constexpr std::uint32_t kSend = 0x01;
inline constexpr std::uint32_t kRanges = 0x02;
inline constexpr std::uint32_t kDirect = 0x08;
inline constexpr std::uint32_t kRaw = 0x10;
inline constexpr std::uint32_t kOffsetActions = 0x20;
}  // namespace axisflag

struct AxisRange {
  std::uint8_t direction = 0;  ///< 1 up, 2 down, 3 both, +4 repeat; 0 free
  std::uint64_t timeMs = 0;    ///< last sent, 0 when not repeating
  std::int32_t min = 0, max = 0;
  std::uint32_t entryAction = 0, entryParam = 0, exitAction = 0, exitParam = 0;
};

struct AxisEntry {
  std::uint32_t flags = 0;
  std::int32_t delta = 0;
  std::array<std::uint32_t, 4> actions{};
  std::array<AxisRange, kRangeSlots> ranges{};
  std::int32_t delayMs = 0;
  int delaySlots = 0;
  int delayIndex = 0;
  std::array<std::int32_t, kDelaySlots> delay{};
  int settle = 0;
  float scale = 0;
  std::int32_t offset = 0;
  std::int32_t last = kEmptyValue;  ///< last accepted value
  bool repeatActive = false;        ///< a repeating range is inside
  bool hasMain = false;
};

/// Everything the axis scanner reads. Built whole by a load and swapped in at the start of a
/// cycle, never edited under a running one.
struct AxisTables {
  std::array<std::array<AxisEntry, kAxisPositions>, kAxisJoysticks> entries{};
  std::array<std::uint16_t, kAxisJoysticks> cookedMask{}, rawMask{}, ignoreMask{};
  std::array<std::array<std::int32_t, kAxisPositions>, 3> resolution{};  ///< joysticks 16-18
  std::array<std::uint8_t, kCalibrationInputs> directList{};
  struct Arbitration {
    std::int32_t value = 0;
    int joystick = 0, axis = 0;
    bool valid = false;
  };
  std::array<Arbitration, kCalibrationInputs + 1> arbitration{};
  int pollInterval = 10;
  int rangeRepeatMs = 100;
};

/// Where axis actions go.
class AxisOutput {
 public:
  virtual ~AxisOutput() = default;
  /// A value for calibration input 1-44 (the direct path); calibration is another subsystem's.
  virtual void direct(int input, std::int32_t value) = 0;
  /// A control sent at once to the server window as a command message (waits for it).
  virtual void command(std::uint32_t control, std::int32_t parameter) = 0;
  /// Message 1283 to the module's main window: the control path, or calibration for 64101-64144.
  virtual void post(std::uint32_t control, std::int32_t parameter) = 0;
  virtual bool slewMode() { return false; }
  /// The input's calibration is reversed (arbitration compares negated values then).
  virtual bool inputReversed(int /*input*/) { return false; }
  /// An options page that shows live axis values is open.
  virtual bool optionsOpen() { return false; }
};

/// Names of the calibration inputs 1-44 ("??? Unknown!" beyond 48).
std::string_view calibrationInputName(int input);

/// Reads [Axes] into fresh tables and rewrites the section in canonical form.
struct AxesLoadResult {
  std::unique_ptr<AxisTables> tables;
  std::vector<std::string> lines;  ///< the section as written back
};

struct AxesLoadOptions {
  bool annotate = true;
  ActionNames names;
};

/// Parses `section` (key=value lines of [Axes]) and returns the tables and the rewritten lines.
/// Invalid lines stay in place marked " << ERROR %d! Line ignored >>"; lines whose joystick
/// does not resolve, comments and keys past 1024 are kept verbatim.
AxesLoadResult parseAxesSection(const std::vector<std::string>& section, Joysticks& joysticks,
                                const AxesLoadOptions& options);

/// The per-axis processing and the scanner. Cycles may run on the "ScanAxes" thread or on
/// the user-interface thread's timer; loads and scans run on the user-interface thread.
class AxisScanner {
 public:
  struct Deps {
    Joysticks* joysticks = nullptr;
    AxisOutput* output = nullptr;
    const platform::Clock* clock = &platform::systemClock();
    ipc::OffsetArea* area = nullptr;  ///< 0x3364 not-ready byte; null: always ready
    platform::LogSink* log = &platform::noLog();  ///< never null; its LogOptions gate the optional lines
  };
  explicit AxisScanner(Deps deps);
  ~AxisScanner();

  /// Hands over new tables; they take effect at the start of the next cycle.
  void publish(std::unique_ptr<AxisTables> tables);
  /// One cycle: positions X-T, or all twelve with `allPositions`. Skipped during a scan or
  /// while not ready to fly (unless options are open).
  void cycle(bool allPositions);
  /// The thread's own pacing: a cycle every PollInterval, all positions past 24 ms.
  void threadCycle();
  /// Starts "ScanAxes" through `start` when PollInterval is below 50; otherwise the caller
  /// drives tickCycle() from its 55 ms timer.
  void start(const std::function<std::unique_ptr<platform::Thread>(const std::string&,
                                                                   std::function<void(const platform::StopToken&)>)>& start);
  void stop();
  /// A 55 ms timer count (tick mode).
  void tickCycle();
  bool threaded() const { return thread_ != nullptr; }
  int pollInterval() const { return pollInterval_.load(); }

  /// Limits every settle counter to 7 (after a device scan; the cycle lock is held).
  void limitSettle();
  /// Calibration inputs fed by a direct assignment of a scanned axis.
  std::array<std::uint8_t, kCalibrationInputs> directList();

  /// ProcessAxisReadings for one joystick's fresh state (public so it can be driven without a scan thread).
  void ProcessAxisReadings(int joystick, const JoyState& state, std::uint16_t mask, bool raw, int count);
  /// Sends what the last ProcessAxisReadings calls collected (outside the cycle lock).
  void flush();
  AxisTables* current() { return current_.get(); }
  /// Takes pending tables now (the start of a cycle does it too).
  void adopt();

 private:
  struct Out {
    enum Kind : std::uint8_t { Direct, Command, Post } kind;
    std::uint32_t code;
    std::int32_t value;
  };
  void route(std::uint32_t action, std::int32_t value, std::int32_t unlimited, bool direct, int joystick, int axis);
  void push(Out::Kind kind, std::uint32_t code, std::int32_t value);
  bool logging(std::uint64_t bit) const { return (deps_.log->options() & bit) != 0; }

  Deps deps_;
  std::unique_ptr<AxisTables> current_;
  std::atomic<AxisTables*> pending_{nullptr};
  std::unique_ptr<AxisTables> retired_;
  std::atomic<int> pollInterval_{10};
  std::array<Out, kAxisJoysticks * kAxisPositions * (4 + kRangeSlots)> outbox_{};
  std::size_t outCount_ = 0;
  std::unique_ptr<platform::Thread> thread_;
  std::uint64_t accumulated_ = 0;
  int tickCount_ = 0;
  std::uint64_t lastTickMs_ = 0;
  std::atomic<bool> panning_{false};
  std::mutex publishMutex_;
};

}  // namespace vexlor::input
