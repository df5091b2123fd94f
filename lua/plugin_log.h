// A plug-in's own log file: the script path with ".log", appended to, with its opening and closing lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace vexlor::lua {

class PluginLog {
 public:
  /// Opens (creating when missing) and writes the opening line and the system-time line; null
  /// file when it cannot be opened (lines are then dropped).
  PluginLog(const std::string& scriptPath, std::string_view baseName, std::string_view version, std::uint64_t elapsedMs);
  ~PluginLog();
  PluginLog(const PluginLog&) = delete;
  PluginLog& operator=(const PluginLog&) = delete;

  /// "% 9lu " + text (cut to 2044 characters) + "\r\n".
  void line(std::uint64_t elapsedMs, std::string_view text);
  /// A line without the time stamp (">>> ... <<<").
  void raw(std::string_view text);
  /// The system-time line and the closing line; later lines are dropped.
  void close(std::uint64_t elapsedMs);
  bool isOpen() const { return file_ != nullptr; }

  /// The log path of a script: its extension replaced by ".log".
  static std::string pathFor(const std::string& scriptPath);

 private:
  void timeLine(std::uint64_t elapsedMs);
  std::mutex lock_;
  std::FILE* file_ = nullptr;
};

}  // namespace vexlor::lua
