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
/// Stores the controls table's address in `*table` and returns its entry count, 4096; before the
/// module is ready stores null and returns 0. (ipc::ModuleExports offers the same once given the
/// table with setControlsTable(table().data()).)
int32_t exGetControlsPtr(ControlEntry** table);

}  // namespace vexlor::controls
