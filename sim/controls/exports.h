// C-callable bodies of the exports ExSendEvent, ExGenSendEvent and ExGetControlsPtr.
#pragma once

#include <cstdint>

#include "sim/controls/control_path.h"

namespace vexlor::controls {

/// The control path the exports reach; set by the module at start, null at stop. The module's
/// extern "C" symbols forward to the functions below.
void setExportTarget(ControlPath* path);

/// send control (number, parameter, axis flag) for other modules. Returns 1 when the control
/// was sent (transmitted, sent by command, or an unchanged axis value), 0 otherwise, including
/// before the module is ready. Any thread.
int exSendEvent(int64_t control, int64_t parameter, int64_t axisFlag);
/// The same with 32-bit arguments.
int exGenSendEvent(int32_t control, int32_t parameter, int32_t axisFlag);
/// The controls table and its entry count (4096); null and 0 before the module is ready.
ControlEntry* exGetControlsPtr(int32_t* count);

}  // namespace vexlor::controls
