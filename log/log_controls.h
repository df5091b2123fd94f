// The added controls that act on the log (1131 to 1138), for the control path to call.
#pragma once

#include <cstdint>
#include <optional>

#include "log/log.h"

namespace vexlor::log {

enum class LogControl : std::uint32_t {
  Set = 1131,         ///< "log set"
  Clear = 1132,       ///< "log clear"
  Toggle = 1133,      ///< "log toggle"
  ConsoleOn = 1134,   ///< "log console on"
  ConsoleOff = 1135,  ///< "log console off"
  Debug = 1136,       ///< "log debug"
  New = 1137,         ///< "log new"
  Test = 1138,        ///< "log test"
};

/// What a log control changed outside the log itself.
struct LogControlResult {
  bool handled = false;             ///< false: not one of the log's controls
  std::optional<bool> debugLua;     ///< the new `DebugLua` when bit 7 of the parameter asked
  std::optional<bool> debugMarlin;  ///< the new `Debug`=marlin state after "log debug"
};

/// Carries out control `control` with `parameter`: set, clear or toggle the bits the parameter
/// selects; console on or off; debug bits from parameter * 16 (0 keeps only bits 0 to 3); a new
/// log with bit 0 set (the console, when on, reopened first); or the test switches from the
/// parameter's low 28 bits. A change of LogOptions is logged as "LogOptions changed, now %08X %08X"
/// (after a new log, in the new file). `debugLua` is the current
/// `DebugLua` setting that bit 7 of controls 1131 to 1133 sets, clears or toggles.
LogControlResult applyLogControl(Log& log, std::uint32_t control, std::uint32_t parameter, bool debugLua);

}  // namespace vexlor::log
