// A plug-in's own log file: the script path with ".log", appended to, with its opening and closing lines.
#include "lua/plugin_log.h"

#include <algorithm>

#include "platform/local_time.h"

namespace vexlor::lua {
namespace {

// The names arrive as string_views, which need not end in a null, so each is printed with an
// explicit length through "%.*s".
constexpr const char* kOpeningFormat = "********* LUA: \"%.*s\" Log [from VEXLOR version %.*s] *********\r\n";
constexpr const char* kTimeFormat = "%9lu System time = %02d/%02d/%04d %02d:%02d:%02d\r\n";
constexpr const char* kClosingLine = "********* LUA execution terminated: Log Closed *********\r\n\r\n";
// The longest text line() writes; a longer text is cut, not wrapped.
constexpr std::size_t kMaxText = 2044;

}  // namespace

std::string PluginLog::pathFor(const std::string& scriptPath) {
  const auto slash = scriptPath.find_last_of('/');
  const auto dot = scriptPath.find_last_of('.');
  // Only a dot after the last slash starts an extension: "/a/run.lua" gives "/a/run.log", while
  // "/a.b/run" gives "/a.b/run.log".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return scriptPath + ".log";
  return scriptPath.substr(0, dot) + ".log";
}

PluginLog::PluginLog(const std::string& scriptPath, std::string_view baseName, std::string_view version,
                     std::uint64_t elapsedMs) {
  // Opened for appending in binary mode, so each run adds to the same file and the "\r\n" endings
  // reach it unchanged.
  file_ = std::fopen(pathFor(scriptPath).c_str(), "ab");
  if (file_ == nullptr) return;
  std::fprintf(file_, kOpeningFormat, static_cast<int>(baseName.size()), baseName.data(),
               static_cast<int>(version.size()), version.data());
  timeLine(elapsedMs);
  std::fflush(file_);
}

// close() clears file_, so after an explicit close this writes nothing; otherwise the closing time
// line carries 0 ms.
PluginLog::~PluginLog() { close(0); }

// Takes no lock itself: it is called from the constructor, before the object can be shared, and
// from close(), which already holds lock_.
void PluginLog::timeLine(std::uint64_t elapsedMs) {
  const auto now = platform::localTimeNow();
  std::fprintf(file_, kTimeFormat, static_cast<unsigned long>(elapsedMs), now.day, now.month, now.year, now.hour,
               now.minute, now.second);
}

void PluginLog::line(std::uint64_t elapsedMs, std::string_view text) {
  std::lock_guard guard(lock_);
  if (file_ == nullptr) return;
  const std::size_t n = std::min(text.size(), kMaxText);
  // The published "% 9lu": the space flag means nothing for an unsigned value.
  std::fprintf(file_, "%9lu %.*s\r\n", static_cast<unsigned long>(elapsedMs), static_cast<int>(n), text.data());
  std::fflush(file_);
}

void PluginLog::raw(std::string_view text) {
  std::lock_guard guard(lock_);
  if (file_ == nullptr) return;
  std::fprintf(file_, "%.*s\r\n", static_cast<int>(text.size()), text.data());
  std::fflush(file_);
}

void PluginLog::close(std::uint64_t elapsedMs) {
  std::lock_guard guard(lock_);
  if (file_ == nullptr) return;
  timeLine(elapsedMs);
  std::fputs(kClosingLine, file_);
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace vexlor::lua
