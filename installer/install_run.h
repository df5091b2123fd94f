// One installation run: find the simulator installation, check its version, write the module and
// the documents, register the module in the launch list, and report every step.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/registry_file.h"

namespace vexlor::installer {

/// A file the installer carries.
struct CarriedFile {
  std::string name;
  std::string_view bytes;
};

/// What the installer writes: the module and the documents, in order.
struct Payload {
  std::string_view module;
  std::vector<CarriedFile> documents;
};

/// The command line: switches as separate arguments.
struct InstallOptions {
  bool silent = false;    ///< "/S": information boxes (codes 0 and below) are not shown
  bool details = false;   ///< "/D": more detail on refusals
  std::optional<std::string> separateFolder;  ///< "/P FOLDER": install into FOLDER/Modules
  std::optional<std::string> root;            ///< "--root DIR": the simulator installation
};

/// Parses the arguments after the program name. Unknown arguments give an error text.
struct ParsedArguments {
  InstallOptions options;
  std::string error;
  bool help = false;
};
ParsedArguments parseArguments(const std::vector<std::string>& args);
extern const std::string_view kUsage;

/// Where the run reports: the log window's lines and the message boxes.
struct Reporter {
  std::function<void(std::string_view)> logText;  ///< each piece of log text as it is added
  /// A box that is shown: its code and text ("\r" is a line break inside a box).
  std::function<void(int code, std::string_view text)> box;
};

struct InstallEnvironment {
  Payload payload;
  UserFolders folders;  ///< the registry stand-in and the state folder
  Reporter reporter;
};

/// The run; returns the process exit code: the code of the first error box, else the magnitude of
/// the last box's code, 0 with none.
int runInstallation(const InstallOptions& options, const InstallEnvironment& env);

}  // namespace vexlor::installer
