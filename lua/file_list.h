// The plug-in file list: *.lua files of the plug-in folder numbered 1 to 127 through [LuaFiles].
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/log_sink.h"

namespace vexlor::lua {

/// The [LuaFiles] section as the list reads and writes it.
struct LuaFilesSection {
  std::function<std::optional<std::string>(std::string_view key)> read;
  std::function<void(std::string_view key, std::string_view value)> write;
};

class FileList {
 public:
  static constexpr int kMaxFiles = 127;
  static constexpr std::size_t kMaxBaseName = 16;

  /// Rebuilds the list from `folder` (with a trailing '/'): every "*.lua" (any case) whose base
  /// name is 1 to 16 characters, numbered by the section, new names under the lowest free key.
  /// `log` receives the "Too many" line when all 127 keys are taken.
  void scan(const std::string& folder, const LuaFilesSection& section, platform::LogSink& log);
  /// The base name numbered n, or empty.
  std::string nameOf(int n) const;
  /// The number of a base name (any case), or 0.
  int numberOf(std::string_view baseName) const;

 private:
  std::array<std::string, kMaxFiles + 1> names_;
};

}  // namespace vexlor::lua
