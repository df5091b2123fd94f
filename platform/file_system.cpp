// The portable parts of the file-system interface: the defaults fakes inherit.
#include "platform/file_system.h"

namespace vexlor::platform {

ReadResult FileSystem::readFileUpTo(const std::string& path, std::uint64_t maxBytes) {
  ReadResult result = readFile(path);
  if (result.status.ok() && result.data.size() > maxBytes) {
    result.data.clear();
    result.status = FileStatus{kFileTooLarge, "larger than the " + std::to_string(maxBytes) + "-byte limit"};
  }
  return result;
}

FileStatus FileSystem::checkReplaceable(const std::string&) { return FileStatus::success(); }

}  // namespace vexlor::platform
