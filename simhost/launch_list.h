// Reads the simulator's add-on launch list (DLL.XML).
#pragma once

#include <string>
#include <vector>

namespace vexlor::simhost {

struct LaunchEntry {
  std::string name;
  std::string path;  ///< absolute, with '/' separators
  bool disabled = false;
};

struct LaunchList {
  std::vector<LaunchEntry> entries;
  std::string error;  ///< set when the file could not be read or parsed
};

/// Parses `file`; relative module paths are resolved against `root`, backslashes become '/'.
LaunchList readLaunchList(const std::string& file, const std::string& root);

}  // namespace vexlor::simhost
