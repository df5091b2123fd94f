// Loading shared objects at run time and listing a folder's files, for driver and plug-in libraries.
#include "platform/loadable_library.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vexlor::platform {

LoadedLibrary::~LoadedLibrary() {
  // A default-constructed or moved-from object may hold no handle, so dlclose runs only for a real
  // one.
  if (handle_ != nullptr) ::dlclose(handle_);
}

SysResult<std::unique_ptr<LoadedLibrary>> LoadedLibrary::open(const std::string& path) {
  using Result = SysResult<std::unique_ptr<LoadedLibrary>>;
  struct stat st {};
  // Checked first so a missing or unreadable file reports its own errno text rather than the
  // dynamic linker's message.
  if (::stat(path.c_str(), &st) != 0) return Result::failure(errno, std::strerror(errno));
  // RTLD_NOW resolves every symbol at load, so an unresolved one fails here instead of at first
  // call; RTLD_LOCAL keeps its symbols out of the global scope seen by later libraries.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    // Load failures carry ENOEXEC as the code and the linker's text when it has one.
    return Result::failure(ENOEXEC, why != nullptr ? why : "cannot load");
  }
  return Result::success(std::unique_ptr<LoadedLibrary>(new LoadedLibrary(handle)));
}

// Returns null when the library has no such symbol.
void* LoadedLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

SysResult<std::vector<std::string>> listFiles(const std::string& folder) {
  using Result = SysResult<std::vector<std::string>>;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return Result::failure(errno, std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat st {};
    // stat follows links, so a link to a regular file is listed; directories, including "." and
    // "..", and anything that cannot be stat'ed are skipped.
    if (::stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  ::closedir(dir);
  // Sorted by byte value so the order does not depend on how the file system returns entries.
  std::sort(names.begin(), names.end());
  return Result::success(std::move(names));
}

}  // namespace vexlor::platform
