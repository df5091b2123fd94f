// Publishes the host's user-interface dispatcher to the modules it loads.
#pragma once

#include "platform/dispatcher.h"

namespace vexlor::simhost {
/// Makes `ui` what modules find as the host's user-interface dispatcher (null withdraws it).
void publishUiDispatcher(platform::Dispatcher* ui);
}  // namespace vexlor::simhost
