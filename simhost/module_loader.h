// Loads an add-on module and finds the entry points the simulator calls.
#pragma once

#include <memory>
#include <cstdint>
#include <string>

#include "abi/panels_abi.h"

namespace vexlor::simhost {

/// A loaded module; unloads on destruction. DLLStop runs at most once.
class LoadedModule {
 public:
  ~LoadedModule();
  const std::string& path() const { return path_; }
  /// The module's `Panels` table, or null when it exports none.
  abi::PanelsTable* panels() const { return panels_; }
  void start();
  void stop();
  /// Writes offsets through the module's ExWriteStateData, as other add-ons in the simulator do;
  /// false when the module exports none or refuses.
  bool writeOffsets(std::uint32_t offset, std::uint32_t size, const void* data) const;
  /// Sets a byte of the module's read image through its GetAddr, as the simulator-side state the
  /// module keeps there changes (on the user-interface thread); false without GetAddr.
  bool setStateByte(std::uint32_t offset, std::uint8_t value) const;

 private:
  friend struct ModuleLoader;
  std::string path_;
  void* handle_ = nullptr;
  void (*start_)() = nullptr;
  void (*stop_)() = nullptr;
  abi::PanelsTable* panels_ = nullptr;
  int (*writeState_)(std::uint32_t, std::uint32_t, const void*) = nullptr;
  std::uint8_t* (*getAddr_)(std::uint32_t) = nullptr;
  bool started_ = false;
  bool stopped_ = false;
};

struct LoadResult {
  std::unique_ptr<LoadedModule> module;
  std::string error;  ///< the loader's own text when module is null
};

struct ModuleLoader {
  /// Loads the module at an absolute path; needs the DLLStart and DLLStop exports.
  static LoadResult load(const std::string& path);
};

}  // namespace vexlor::simhost
