// The module's own file names and the settings and log names formed from them.
#pragma once

#include <string>
#include <string_view>

namespace vexlor::settings {

struct ModuleFiles {
  std::string modulePath;    ///< the module's own file name
  std::string moduleFolder;  ///< up to and including the last "/"
  std::string baseName;      ///< file name without its extension: "VEXLOR5"
  std::string settingsFile;  ///< folder + base name + ".ini"
  std::string logFile;       ///< folder + base name + ".log"
};

/// Names from the module's path, so renaming the module to X renames X.ini and X.log with it.
ModuleFiles moduleFilesFor(std::string_view modulePath);

}  // namespace vexlor::settings
