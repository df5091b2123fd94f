// The control executor: carries out any control number from assignments, macros, Lua and offset 0x3110.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "sim/controls/control_path.h"
#include "sim/controls/seams.h"

namespace vexlor::controls {

enum class ExecStatus {
  Done,
  Stopped,      ///< in StopThese
  Unavailable,  ///< the facility behind it is not there (macros, Lua, other subsystems)
  Invalid,      ///< bad parameter, offset or number
  Delayed,      ///< synchronous-only control queued for the user-interface thread
  Cancelled,    ///< could not reach the user-interface thread
  NotSent,      ///< a simulator control the send path did not deliver (see `send`)
};

struct ExecResult {
  ExecStatus status = ExecStatus::Done;
  SendStatus send = SendStatus::Transmitted;  ///< meaningful for simulator controls
};

/// Button-flag parameter of controls 1003-1005: joystick × 256 + button.
inline constexpr uint32_t kButtonFlagJoysticks = 300;  ///< joysticks 0-299
inline constexpr uint32_t kButtonFlagButtons = 32;     ///< buttons 0-31 (one 32-bit flag word)

/// One of the module's own holds (1930-1945).
struct HoldState {
  bool on = false;
  int32_t value = 0;
};
enum class Hold { Bank = 0, Mach = 1, Pitch = 2, Speed = 3 };

struct ExecutorConfig {
  int32_t spoilerIncrement = 1024;  ///< SpoilerIncrement
};

/// The Project Magenta commands (2000-2999) go to the command queues of the offset-write handling
/// (ControlServices::queuePm), in this module's own layout:
///   2010-2041  bit (n - 2010) of the mask at 0x5418 (queue 6); 2042-2061 bit (n - 2042) of 0x5424
///              (queue 7); a bit asked for again within 500 ms is discarded
///   2064-2091  value n - 2063 for the word at 0x542C (queue 1)
///   2096-2168  value n - 2095 for the word at 0x542A (queue 2)
///   2950-2990  value n - 2949 for the word at 0x5428 (queue 3)
///   2994-2996  the parameter for the word at 0x04F2 (queue 4); 2997-2999 for 0x04F4 (queue 5)
///
/// Carries out controls. Calls from other threads run on the user-interface thread; the
/// synchronous-only controls (1008, 1009, 1074-1078) are queued there instead of waited for.
class ControlExecutor {
 public:
  ControlExecutor(ControlPath& path, ExecutorConfig config, platform::Clock* clock = nullptr);
  ControlExecutor(const ControlExecutor&) = delete;
  ControlExecutor& operator=(const ControlExecutor&) = delete;

  /// execute control (number, parameter, offset, from-assignment flag, extra): offset controls,
  /// Lua, macros, added controls, otherwise send control with axis flag 0.
  ExecResult execute(uint32_t control, int32_t parameter, uint32_t offset = 0, bool fromAssignment = false,
                     uint32_t extra = 0);

  /// The send-control offset: `control` written at 0x3110, `parameter` at 0x3114. Numbers up to
  /// 65536 and offset, macro and Lua controls (offset in the low 16 bits) go to execute();
  /// larger ones to send control. With the hardware driver flag only numbers above 65536 are
  /// taken, as a calibration-only event from another source.
  ExecResult sendControlOffset(uint32_t control, int32_t parameter, bool hardwareDriver = false);

  /// Runs the synchronous-only controls queued by other threads (user-interface thread).
  void runDelayed();

  /// Hands the log controls 1131-1138 to `target` (null: 1131-1133 only change LogOptions here).
  /// Set before controls run.
  void setLogControls(LogControls* target) { logControls_ = target; }

  HoldState hold(Hold h) const { return holds_[size_t(h)]; }
  bool positionFrozen() const { return frozen_; }

 private:
  ExecResult executeHere(uint32_t control, int32_t parameter, uint32_t offset);
  ExecResult added(uint32_t control, int32_t parameter);
  ExecResult spoiler(bool up);
  ExecResult fastChange(uint32_t control);
  ExecResult radio(uint32_t control);
  ExecResult pmCommand(uint32_t control, int32_t parameter);
  ExecResult simulator(uint32_t control, int32_t parameter);
  bool writeOwn(uint32_t offset, uint32_t size, const void* data);
  template <class T>
  T read(uint32_t offset);

  ControlPath& path_;
  LogControls* logControls_ = nullptr;
  bool changeLogged_ = false;  ///< the control just run logged its LogOptions change itself
  ExecutorConfig config_;
  platform::Clock* clock_;
  std::array<HoldState, 4> holds_{};
  bool frozen_ = false;

  struct Delayed {
    uint32_t control;
    int32_t parameter;
  };
  std::mutex delayedLock_;
  std::vector<Delayed> delayed_;
  // Posted runs of the delayed controls find out through this whether the executor still exists.
  std::shared_ptr<ControlExecutor*> self_ = std::make_shared<ControlExecutor*>(this);

  // Bit requests of the last 500 ms per mask queue (6 and 7).
  std::array<uint32_t, 2> recentBits_{};
  std::array<uint64_t, 2> recentSinceMs_{};
};

}  // namespace vexlor::controls
