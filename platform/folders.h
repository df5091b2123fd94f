// Folders: whether one exists, make one (listing a folder's files is in loadable_library.h).
#pragma once

#include <string>
#include <vector>

namespace vexlor::platform {

/// Whether `path` is a folder (links followed).
bool isFolder(const std::string& path);
/// Makes the folder (mode 0755); true when it exists afterwards.
bool makeFolder(const std::string& path);

}  // namespace vexlor::platform
