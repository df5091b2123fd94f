// The offset monitor: up to four watched values shown whenever they change (log, message display,
// title bar, debugger output) and up to four offset ranges whose byte changes go to the log.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ipc/offset_area.h"
#include "log/display_ports.h"
#include "platform/log_sink.h"
#include "log/message_display.h"
#include "platform/clock.h"

namespace vexlor::log {

/// Display selection bits of [Monitor] "Display".
namespace monitor_display {
inline constexpr unsigned kLog = 1;
inline constexpr unsigned kWindow = 2;
inline constexpr unsigned kTitleBar = 4;
inline constexpr unsigned kDebug = 8;
}  // namespace monitor_display

/// One value check (entries 0-3).
struct ValueCheck {
  bool inUse = false;
  int area = 0;
  std::uint32_t offset = 0;
  int type = 0;
  bool hex = false;
};

/// One range check (entries 4-7); length 0 = not in use.
struct RangeCheck {
  std::uint32_t first = 0;
  std::uint32_t length = 0;
};

/// The [Monitor] section.
struct MonitorSettings {
  unsigned display = 0;
  std::array<ValueCheck, 4> values{};
  std::array<RangeCheck, 4> ranges{};
};

/// Reads [Monitor]: entries that do not parse, or whose area, type or bounds are out of range, stay out of use.
MonitorSettings readMonitorSettings(SettingsStore& store);
/// Writes "Display" and "Monitor0" to "Monitor3" (keys of unused entries and a zero selection removed).
void writeMonitorSettings(SettingsStore& store, const MonitorSettings& settings);

class OffsetMonitor {
 public:
  struct Deps {
    ipc::OffsetArea& area;
    MessageDisplay& display;
    const platform::Clock& clock;
    platform::LogSink& log;
    SimWindows* windows = nullptr;
    std::function<bool()> macroMakerActive;
    /// The network server rewrites its title text before the monitor takes the title over.
    std::function<void()> networkTitle;
  };

  explicit OffsetMonitor(Deps deps);

  /// Takes new settings; a new zero-filled range snapshot is made when some range has a length.
  void load(const MonitorSettings& settings);
  const MonitorSettings& settings() const { return settings_; }

  /// One pass: force 0 after data receipts and polling passes, 1 after new settings, -1 from the
  /// network server's title writer (which is then not called back).
  void pass(int force);

  /// Whether `offset` is that of a value check whose line went to the log in the latest pass.
  bool loggedThisPass(std::uint32_t offset) const;

 private:
  struct Entry {
    bool logged = false;
    bool haveRaw = false;
    std::array<std::uint8_t, 8> raw{};
    std::string asciiRaw;
    std::string line;
  };
  static constexpr std::uint32_t kAsciiScanMax = 4096;

  bool readRaw(int index, std::array<std::uint8_t, 8>& raw, std::string& ascii) const;
  void windowText(const std::array<bool, 4>& marked);
  void checkRanges();

  Deps deps_;
  MonitorSettings settings_;
  unsigned previousDisplay_ = 0;
  int formattedFor_ = 0;  // checks in use when the lines were made (selects the decimals)
  std::array<Entry, 4> entries_{};
  std::unique_ptr<std::uint8_t[]> snapshot_;
  std::string savedTitle_;
  std::string lastWindowText_;
  std::uint64_t lastWindowMs_ = 0;
  bool windowSent_ = false;
  std::vector<std::uint8_t> rangeBytes_;  // kept between passes: the check allocates nothing once grown
};

}  // namespace vexlor::log
