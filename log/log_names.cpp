// Log file naming: default, LogPath form and the rotation names.
#include "log/log_names.h"

#include <string>

namespace vexlor::log {
namespace {

constexpr std::string_view kLogPathPrefix = "VEXLOR5_";
constexpr std::string_view kLogPathExtension = ".Log";
constexpr std::string_view kPrevSuffix = "_prev.log";

/// Position of the dot before the extension; the end when the last path part has none.
std::size_t extensionDot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  // A dot in a folder name is ignored. For example, "logs.d/VEXLOR5" has no extension, so suffixes
  // are appended at the end.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return name.size();
  return dot;
}

}  // namespace

std::string defaultLogName(std::string_view moduleFolder, std::string_view baseName) {
  return std::string(moduleFolder).append(baseName).append(".log");
}

std::string logPathName(std::string_view logPath, std::string_view computerName) {
  std::string name(logPath);
  // A separator is added only to a non-empty path that lacks one, so an empty LogPath gives the
  // bare "VEXLOR5_<computer>.Log".
  if (!name.empty() && name.back() != '/') name.push_back('/');
  return name.append(kLogPathPrefix).append(computerName).append(kLogPathExtension);
}

std::string previousLogName(std::string_view name) {
  return std::string(name.substr(0, extensionDot(name))).append(kPrevSuffix);
}

std::string numberedLogName(std::string_view name, int n, bool previous) {
  const std::size_t dot = extensionDot(name);
  // For example, ("VEXLOR5.log", 1, true) gives "VEXLOR5.1_prev.log", and with false it gives
  // "VEXLOR5.1.log".
  return std::string(name.substr(0, dot)).append(".").append(std::to_string(n)).append(previous ? kPrevSuffix : ".log");
}

std::string alternativeLogName(std::string_view name, int n) {
  // For example, ("VEXLOR5.log", 2) gives "VEXLOR5_2.log".
  return std::string(name.substr(0, extensionDot(name))).append("_").append(std::to_string(n)).append(".log");
}

}  // namespace vexlor::log
