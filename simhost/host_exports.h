// What simhost publishes to the modules it loads: its user-interface dispatcher and its version.
#pragma once

#include <cstdint>
#include <functional>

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
/// What modules reach as the traffic density setting: sets (0-100) or reads (-1), returns the
/// density in force; empty withdraws it.
void publishTrafficDensity(std::function<int(int)> density);
/// The desktop modules see (`VexlorDesktop`): keyboard, pointer, gauges, windows; null: none.
void publishDesktop(platform::Desktop* desktop);
/// Sets the version modules read as the simulator executable's.
void publishVersion(platform::FileVersion version);
}  // namespace vexlor::simhost
