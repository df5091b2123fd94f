// The module's file system: says in the log, once per file, when a file was refused for what it is.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/log_sink.h"

namespace vexlor::host {

/// Passes every call to `inner`. A read refused because the file is not a regular file or is too
/// large (kNotRegularFile, EISDIR, kFileTooLarge) is reported as "### File \"%s\" not read: %s",
/// once per file and reason, so the user learns why a flight, plan, list or plug-in file was
/// ignored. Other failures (a missing file) are the caller's to judge. Thread-safe when `inner` is.
class ReportingFileSystem final : public platform::FileSystem {
 public:
  ReportingFileSystem(platform::FileSystem& inner, platform::LogSink& report);

  platform::ReadResult readFile(const std::string& path) override;
  platform::ReadResult readFileUpTo(const std::string& path, std::uint64_t maxBytes) override;
  platform::FileStatus replaceFile(const std::string& path, std::string_view contents) override;
  platform::FileStatus checkReplaceable(const std::string& path) override;
  platform::OpenResult createForWrite(const std::string& path) override;
  platform::FileStatus rename(const std::string& from, const std::string& to) override;
  platform::FileStatus remove(const std::string& path) override;
  bool exists(const std::string& path) override;

 private:
  platform::ReadResult checked(const std::string& path, platform::ReadResult result);

  platform::FileSystem& inner_;
  platform::LogSink& report_;
  std::mutex mutex_;
  std::map<std::string, std::string> reported_;  ///< path -> the last reason reported
};

}  // namespace vexlor::host
