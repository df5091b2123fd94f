// Finds the dispatcher of the host program's user-interface thread through the dynamic linker.
#include <dlfcn.h>

#include "platform/host_ui_thread.h"

namespace vexlor::platform {

Dispatcher* hostUiDispatcher() {
  using Publisher = void* (*)();
  auto publisher = reinterpret_cast<Publisher>(::dlsym(RTLD_DEFAULT, kUiDispatcherSymbol));
  return publisher ? static_cast<Dispatcher*>(publisher()) : nullptr;
}

}  // namespace vexlor::platform
