// Keeping this module's code loaded while a thread of it may still run: dlopen of itself with RTLD_NODELETE.
#include "platform/module_pin.h"

#include <dlfcn.h>

namespace vexlor::platform {

void pinThisModule() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&pinThisModule), &info) == 0 || info.dli_fname == nullptr) return;
  (void)::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace vexlor::platform
