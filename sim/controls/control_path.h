// The control path: sending controls to the simulator, mapping client events, watching seen controls.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ipc/offset_area.h"
#include "platform/clock.h"
#include "sim/controls/control_list.h"
#include "sim/controls/controls_table.h"
#include "platform/log_sink.h"
#include "sim/controls/log_bits.h"
#include "sim/controls/seams.h"
#include "sim/link/sim_link.h"

namespace vexlor::controls {

/// Notification groups of the client events.
namespace group {
inline constexpr uint32_t kAll = 1;    ///< every mapped control, when the linkage hook is missing
inline constexpr uint32_t kAxes = 2;   ///< axis controls (maskable while intercepting)
inline constexpr uint32_t kWatch = 3;  ///< watched controls and StopThese
inline constexpr uint32_t kAllPriority = 1899999999;
inline constexpr uint32_t kAxesPriority = 10000000;
inline constexpr uint32_t kWatchPriority = 10000000;
inline constexpr uint32_t kNormalPriority = 1;
}  // namespace group

/// Axis flag values of send().
namespace axisflag {
inline constexpr int32_t kNormal = 0;
inline constexpr int32_t kAxis = -1;
inline constexpr int32_t kAxisAlt = -256;      ///< counts as kAxis
inline constexpr int32_t kSimConnectOnly = -2; ///< never by window command; group 3 priority
}  // namespace axisflag

enum class SendStatus {
  Transmitted,     ///< TransmitClientEvent accepted
  ByCommand,       ///< sent as WM_COMMAND to the main window
  Stopped,         ///< in StopThese
  Duplicate,       ///< axis value equal to the last one sent
  Consumed,        ///< taken by the axis calibration
  CannotTransmit,  ///< definitions not built (or no link)
  Failed,          ///< TransmitClientEvent failed
  Cancelled,       ///< another thread's send could not reach the user-interface thread
};

/// Where a seen control came from.
enum class SeenSource { Group1 = 1, Group2 = 2, Group3 = 3, Hook, Other };

struct ControlsConfig {
  ControlList stopThese;
  ControlList dontLogThese;
  bool axisIntercepts = true;        ///< AxisIntercepts (and not NoAxisIntercepts)
  bool elevatorTrimReversed = false; ///< TRIMREV
};

/// Everything the path talks to. `log` and `area` are required; the rest may be null.
struct ControlPathDeps {
  platform::LogSink* log = nullptr;
  ipc::OffsetArea* area = nullptr;
  MainWindow* mainWindow = nullptr;
  UiThread* ui = nullptr;             ///< null: callers are serialised by a lock instead
  AxisCalibration* calibration = nullptr;
  ControlServices* services = nullptr;
  /// Ages the record of our own transmissions (2 s); without it only the last 32 are kept.
  const platform::Clock* clock = nullptr;
};

/// The one path every control takes to the simulator. Sends from other threads are carried out
/// on the user-interface thread (blocking the caller), so the link, the transmission ring and the
/// axis cache are only touched there. Without a user-interface thread every entry point takes
/// one lock instead.
class ControlPath {
 public:
  ControlPath(ControlPathDeps deps, ControlsConfig config);
  ControlPath(const ControlPath&) = delete;
  ControlPath& operator=(const ControlPath&) = delete;

  // --- table and connection (user-interface thread) ---
  /// Builds the controls table after connection; `events` null when there is no event list.
  void buildTable(const EventList* events);
  /// Maps the table's named controls to simulator events, fills the notification groups, maps
  /// macro_begin/macro_end and sets the group priorities. Afterwards controls are transmitted.
  /// Clears the axis cache (a steady lever is sent again after a reconnection).
  /// Returns the first failing call's result; the remaining maps are still attempted.
  sim::LinkResult mapClientEvents(sim::SimLink& link, sim::Handle handle, bool hookAvailable);
  /// The connection went away or is being rebuilt: nothing is transmitted until mapped again.
  void connectionLost();
  /// Makes every maskable axis event non-maskable (after reconnection, or interception off), on
  /// `link` when given, else on the current connection (flags only when there is none).
  void unmaskAxisEvents(sim::SimLink* link = nullptr, sim::Handle handle = sim::kNoHandle);
  bool definitionsBuilt() const { return link_ != nullptr; }

  // --- sending ---
  /// Send control, steps 1-12. Any thread.
  SendStatus send(uint32_t control, int32_t parameter, int32_t axisFlag);

  /// Sends a control straight to the main window as WM_COMMAND (the module's internal controls
  /// 64000-64998, which its subclass of that window carries out). Any thread.
  SendStatus sendCommand(uint32_t control, int32_t parameter);

  // --- seen controls (user-interface thread) ---
  /// A control the simulator reports. `otherSource` names a non-simulator source (with
  /// SeenSource::Other); `calibrationOnly` limits it to the calibration hand-over.
  void onEventSeen(uint32_t control, int32_t parameter, SeenSource source, const char* otherSource = nullptr,
                   bool calibrationOnly = false);

  // --- lookups ---
  /// The text that traces an exception's send id through maps, group additions and the ring of
  /// the last 256 transmissions; nullopt when it is none of ours.
  std::optional<std::string> describeSendId(uint32_t sendId) const;
  std::string_view nameOf(uint32_t control) const;
  /// Registers a custom gauge event's name (32768-65535) for the custom-event log line.
  void nameCustomEvent(uint32_t control, std::string name);

  ControlsTable& table() { return table_; }
  const ControlsConfig& config() const { return config_; }
  void setAxisIntercepts(bool on);
  void setElevatorTrimReversed(bool on) { config_.elevatorTrimReversed = on; }
  platform::LogSink& log() { return *log_; }
  ipc::OffsetArea& area() { return *area_; }
  UiThread* ui() { return ui_; }
  ControlServices* services() { return services_; }
  bool stopped(uint32_t control) const { return config_.stopThese.contains(control); }
  /// Without a user-interface thread: the lock every entry point takes, for collaborators that
  /// keep state of their own (the executor); otherwise an empty guard.
  std::unique_lock<std::recursive_mutex> hold() const { return serialise(); }
  /// Logs the "EVENT STOPPED" line (LogOptions bit 61) for a control refused by StopThese.
  void logStopped(uint32_t control, int32_t parameter);

  // --- state the seen path keeps ---
  bool simulatorClosing() const { return closing_; }
  uint16_t counter66512() const { return counter66512_; }

 private:
  struct RingEntry {
    uint32_t sendId = 0;
    uint32_t object = 0;
    uint32_t control = 0;
    int32_t parameter = 0;
  };
  struct Pending {
    uint32_t control = 0;
    int32_t parameter = 0;
    uint8_t seenBy = 0;  // sources that already reported it
    bool valid = false;
    uint64_t atMs = 0;
  };
  struct Trace {
    uint32_t sendId;
    uint32_t group;  // 0 for a map
    uint32_t control;
  };

  SendStatus sendHere(uint32_t control, int32_t parameter, int32_t axisFlag);
  /// Holds the lock when there is no user-interface thread to serialise on.
  std::unique_lock<std::recursive_mutex> serialise() const {
    return ui_ ? std::unique_lock<std::recursive_mutex>() : std::unique_lock<std::recursive_mutex>(lock_);
  }
  void rememberOwn(uint32_t control, int32_t parameter);
  bool takeOwn(uint32_t control, int32_t parameter, SeenSource source);
  bool counterInhibited(uint32_t control, int32_t parameter);
  void resend(uint32_t control, int32_t parameter);
  void traceCall(uint32_t group, uint32_t control);
  bool intercepting() const { return config_.axisIntercepts && calibration_ != nullptr; }

  platform::LogSink* log_;
  ipc::OffsetArea* area_;
  MainWindow* mainWindow_;
  UiThread* ui_;
  AxisCalibration* calibration_;
  ControlServices* services_;
  const platform::Clock* clock_;
  ControlsConfig config_;
  ControlsTable table_;

  sim::SimLink* link_ = nullptr;  // non-null while the definitions are built
  sim::Handle handle_ = sim::kNoHandle;
  std::array<uint32_t, 4> groupPriority_{0, group::kAllPriority, group::kAxesPriority, group::kWatchPriority};

  std::array<RingEntry, 256> ring_{};
  size_t ringNext_ = 0;
  std::array<Pending, 32> pending_{};
  size_t pendingNext_ = 0;
  std::vector<Trace> traces_;
  std::unordered_map<uint32_t, std::string> customNames_;

  mutable std::recursive_mutex lock_;
  bool closing_ = false;
  uint16_t counter66512_ = 0;
  std::array<int32_t, 4> brakeValues_{};
  int resendDepth_ = 0;
};

}  // namespace vexlor::controls
