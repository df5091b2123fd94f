// Folders: list the files of one, make one.
#pragma once

#include <string>
#include <vector>

namespace vexlor::platform {

/// The names of the regular files (links followed) in `folder`, sorted; empty when it cannot be read.
std::vector<std::string> listFiles(const std::string& folder);
/// Whether `path` is a folder (links followed).
bool isFolder(const std::string& path);
/// Makes the folder (mode 0755); true when it exists afterwards.
bool makeFolder(const std::string& path);

}  // namespace vexlor::platform
