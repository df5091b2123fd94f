// Finds the dispatcher of the host program's user-interface thread, as a module loaded into it.
#pragma once

#include "platform/dispatcher.h"

namespace vexlor::platform {

/// Name of the C function a host program exports to publish its user-interface dispatcher:
/// `extern "C" void* VexlorUiDispatcher()`. It stands in for the thread message queue that
/// every window of the simulator's main thread shares.
inline constexpr const char* kUiDispatcherSymbol = "VexlorUiDispatcher";

/// The host's user-interface dispatcher, or null when the host publishes none.
Dispatcher* hostUiDispatcher();

}  // namespace vexlor::platform
