// Publishes the host's user-interface dispatcher to the modules it loads.
#include "simhost/ui_dispatcher_export.h"

namespace {
vexlor::platform::Dispatcher* published = nullptr;
}

namespace vexlor::simhost {
void publishUiDispatcher(platform::Dispatcher* ui) { published = ui; }
}  // namespace vexlor::simhost

extern "C" __attribute__((visibility("default"))) void* VexlorUiDispatcher() { return published; }
