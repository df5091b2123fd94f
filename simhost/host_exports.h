// What simhost publishes to the modules it loads: its user-interface dispatcher and its version.
#pragma once

#include <cstdint>

#include "platform/dispatcher.h"
#include "platform/desktop.h"
#include "platform/host_exports.h"

namespace vexlor::simhost {
/// Makes `ui` what modules find as the host's user-interface dispatcher (null withdraws it).
void publishUiDispatcher(platform::Dispatcher* ui);
/// Makes `windows` what modules find as the windows of the user-interface thread.
void publishUiWindows(platform::WindowSystem* windows);
/// Makes `link` (a sim::SimLink) what modules connect to the simulator through.
void publishSimLink(void* link);
/// The desktop modules see (`VexlorDesktop`); null: none.
void publishDesktop(platform::Desktop* desktop);
/// Sets the version modules read as the simulator executable's.
void publishVersion(platform::FileVersion version);
}  // namespace vexlor::simhost
