// The names of the log file and its rotations.
#pragma once

#include <string>
#include <string_view>

namespace vexlor::log {

/// The default log name: module folder (ending in "/") + module base name + ".log".
std::string defaultLogName(std::string_view moduleFolder, std::string_view baseName);
/// The `LogPath` form: that folder, a separator, "VEXLOR5_", the computer name and ".Log".
std::string logPathName(std::string_view logPath, std::string_view computerName);
/// The start-up rotation name: the extension and its dot replaced by "_prev.log"
/// (VEXLOR5.log -> VEXLOR5_prev.log).
std::string previousLogName(std::string_view name);
/// The user-rotation names: the extension replaced by "%d.log" or "%d_prev.log"
/// (VEXLOR5.log -> VEXLOR5.1.log, VEXLOR5.1_prev.log).
std::string numberedLogName(std::string_view name, int n, bool previous);
/// A name to open instead when `name` could not be moved out of the way:
/// the extension and its dot replaced by "_%d.log".
std::string alternativeLogName(std::string_view name, int n);

}  // namespace vexlor::log
