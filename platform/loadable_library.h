// Loading shared objects at run time and listing a folder's files, for driver and plug-in libraries.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/sys_result.h"

namespace vexlor::platform {

/// A loaded shared object; unloaded when destroyed.
class LoadedLibrary {
 public:
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  /// Loads the file (its constructors run). Fails with ENOENT for a missing file, otherwise
  /// ENOEXEC with the loader's message.
  static SysResult<std::unique_ptr<LoadedLibrary>> open(const std::string& path);
  /// The address of an exported symbol, or null.
  [[nodiscard]] void* symbol(const char* name) const;

 private:
  explicit LoadedLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

/// The names (not paths) of the regular files in `folder`, sorted.
SysResult<std::vector<std::string>> listFiles(const std::string& folder);

}  // namespace vexlor::platform
