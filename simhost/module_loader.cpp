// Loads an add-on module and finds the entry points the simulator calls.
#include "simhost/module_loader.h"

#include <dlfcn.h>

namespace vexlor::simhost {

// Stops before unloading, since DLLStop lives in the module's mapped code and dlclose may unmap
// it. A module that never started gets no DLLStop.
LoadedModule::~LoadedModule() {
  stop();
  if (handle_ != nullptr) ::dlclose(handle_);
}

// started_ is set first, so repeated calls run DLLStart once, and stop() will only run DLLStop
// after this.
void LoadedModule::start() {
  if (started_) return;
  started_ = true;
  start_();
}

// DLLStop runs only after a start and only once; writeOffsets and setStateByte refuse from here
// on.
void LoadedModule::stop() {
  if (!started_ || stopped_) return;
  stopped_ = true;
  stop_();
}

LoadResult ModuleLoader::load(const std::string& path) {
  LoadResult result;
  // Refuses empty and relative paths, so dlopen never resolves a name against search paths or the
  // working directory.
  if (path.empty() || path.front() != '/') {
    result.error = "module path is not absolute: \"" + path + "\"";
    return result;
  }
  // RTLD_NOW resolves every undefined symbol here, so a module with missing dependencies fails now
  // rather than at a later call. RTLD_LOCAL keeps its symbols out of other modules' lookups.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    result.error = why ? why : "unknown loader error";
    return result;
  }
  auto module = std::unique_ptr<LoadedModule>(new LoadedModule);
  module->path_ = path;
  module->handle_ = handle;
  // Panels, ExWriteStateData and GetAddr stay null when absent; only DLLStart and DLLStop are
  // required.
  module->start_ = reinterpret_cast<void (*)()>(::dlsym(handle, "DLLStart"));
  module->stop_ = reinterpret_cast<void (*)()>(::dlsym(handle, "DLLStop"));
  module->panels_ = static_cast<abi::PanelsTable*>(::dlsym(handle, "Panels"));
  module->writeState_ =
      reinterpret_cast<int (*)(std::uint32_t, std::uint32_t, const void*)>(::dlsym(handle, "ExWriteStateData"));
  module->getAddr_ = reinterpret_cast<std::uint8_t* (*)(std::uint32_t)>(::dlsym(handle, "GetAddr"));
  if (module->start_ == nullptr || module->stop_ == nullptr) {
    result.error = "\"" + path + "\" does not export DLLStart and DLLStop";
    return result;  // the handle closes with the module
  }
  result.module = std::move(module);
  return result;
}


bool LoadedModule::writeOffsets(std::uint32_t offset, std::uint32_t size, const void* data) const {
  // A zero return from the module counts as refusal.
  return writeState_ != nullptr && started_ && !stopped_ && writeState_(offset, size, data) != 0;
}

bool LoadedModule::setStateByte(std::uint32_t offset, std::uint8_t value) const {
  if (getAddr_ == nullptr || !started_ || stopped_) return false;
  // GetAddr maps an offset to a byte in the module's memory; null means it refused that offset.
  std::uint8_t* at = getAddr_(offset);
  if (at == nullptr) return false;
  *at = value;
  return true;
}

}  // namespace vexlor::simhost
