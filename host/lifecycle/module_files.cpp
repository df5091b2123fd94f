// Forming the settings and log names from the module's file name.
#include "host/lifecycle/module_files.h"

#include "log/log_names.h"

namespace vexlor::host {
namespace {

constexpr std::string_view kDefaultFilesFolder = "Prepar3D v4 Files";
constexpr std::string_view kUncMark = "UNC ";

// For example, prefix "FS ", folder "/sim" and unc true give: FS UNC path = "/sim".
std::string folderLine(std::string_view prefix, std::string_view folder, bool unc) {
  // prefix + "%spath = \"%s\""
  return std::string(prefix).append(unc ? kUncMark : "").append("path = \"").append(folder).append("\"");
}

}  // namespace

ModuleFiles moduleFilesFor(std::string_view modulePath) {
  ModuleFiles files;
  files.modulePath = std::string(modulePath);
  // Only '/' separates folders. A path without one gives an empty folder, and the whole path is
  // taken as the file name.
  const std::size_t slash = modulePath.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  files.moduleFolder = std::string(modulePath.substr(0, nameStart));
  std::string_view name = modulePath.substr(nameStart);
  const std::size_t dot = name.rfind('.');
  // Only the last extension is cut: "a.b.dll" gives "a.b". A name starting with its only dot, such
  // as ".cfg", is kept whole.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  files.baseName = std::string(name);
  files.settingsFile = std::string(files.moduleFolder).append(files.baseName).append(".ini");
  files.logFile = log::defaultLogName(files.moduleFolder, files.baseName);
  return files;
}

std::string flightsFolderFor(std::string_view documentsFolder, std::string_view localisedName) {
  std::string folder(documentsFolder);
  // A separator is added only when one is missing, so an empty documents folder becomes "/".
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder.append(localisedName.empty() ? kDefaultFilesFolder : localisedName).append("/");
}

std::string simulatorFolderLine(std::string_view folder, bool unc) { return folderLine("FS ", folder, unc); }

std::string flightsFolderLine(std::string_view folder, bool unc) { return folderLine("FLT ", folder, unc); }

}  // namespace vexlor::host
