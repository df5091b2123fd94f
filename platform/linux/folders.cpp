// Folders: whether one exists, make one.
#include "platform/folders.h"

#include <sys/stat.h>

#include <cerrno>

namespace vexlor::platform {

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  return errno == EEXIST && isFolder(path);
}

}  // namespace vexlor::platform
