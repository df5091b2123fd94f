// The module's own file names and the settings and log names formed from them.
#pragma once

#include <string>
#include <string_view>

namespace vexlor::host {

struct ModuleFiles {
  std::string modulePath;    ///< the module's own file name
  std::string moduleFolder;  ///< up to and including the last "/"
  std::string baseName;      ///< file name without its extension: "VEXLOR5"
  std::string settingsFile;  ///< folder + base name + ".ini"
  std::string logFile;       ///< folder + base name + ".log"
};

/// Names from the module's path, so renaming the module to X renames X.ini and X.log with it.
ModuleFiles moduleFilesFor(std::string_view modulePath);

/// The flights folder: the user's documents folder, the simulator's own name for its files folder
/// (empty when it cannot be had: "Prepar3D v4 Files" then) and a final separator.
std::string flightsFolderFor(std::string_view documentsFolder, std::string_view localisedName);

/// The log texts naming the two folders: "FS %spath = \"%s\"" and "FLT %spath = \"%s\"", with
/// "UNC " for a folder given in its network form.
std::string simulatorFolderLine(std::string_view folder, bool unc);
std::string flightsFolderLine(std::string_view folder, bool unc);

}  // namespace vexlor::host
