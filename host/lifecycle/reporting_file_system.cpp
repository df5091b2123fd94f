// Refused reads said once per file; everything else passed through.
#include "host/lifecycle/reporting_file_system.h"

namespace vexlor::host {
namespace {
// "### File \"%s\" not read: %s"
constexpr std::string_view kNotReadHead = "### File \"";
constexpr std::string_view kNotReadMiddle = "\" not read: ";
}

ReportingFileSystem::ReportingFileSystem(platform::FileSystem& inner, platform::LogSink& report)
    : inner_(inner), report_(report) {}

// Only the three "not what it should be" errors are reported; every other result is returned
// untouched. The map keeps the last reason per path, so repeating the same reason stays silent. A
// new reason for the same path, such as too large and then a directory, is reported again. The log
// line is written after the lock is released.
platform::ReadResult ReportingFileSystem::checked(const std::string& path, platform::ReadResult result) {
  const int error = result.status.error;
  if (error != platform::kNotRegularFile && error != EISDIR && error != platform::kFileTooLarge) return result;
  {
    std::lock_guard lock(mutex_);
    auto& last = reported_[path];
    if (last == result.status.message) return result;
    last = result.status.message;
  }
  std::string line(kNotReadHead);
  line.append(path).append(kNotReadMiddle).append(result.status.message);
  report_.line(line);
  return result;
}

platform::ReadResult ReportingFileSystem::readFile(const std::string& path) {
  return checked(path, inner_.readFile(path));
}

platform::ReadResult ReportingFileSystem::readFileUpTo(const std::string& path, std::uint64_t maxBytes) {
  return checked(path, inner_.readFileUpTo(path, maxBytes));
}

// Writes, renames, removes and existence checks pass through without any report.
platform::FileStatus ReportingFileSystem::replaceFile(const std::string& path, std::string_view contents) {
  return inner_.replaceFile(path, contents);
}

platform::FileStatus ReportingFileSystem::checkReplaceable(const std::string& path) {
  return inner_.checkReplaceable(path);
}

platform::OpenResult ReportingFileSystem::createForWrite(const std::string& path) { return inner_.createForWrite(path); }

platform::FileStatus ReportingFileSystem::rename(const std::string& from, const std::string& to) {
  return inner_.rename(from, to);
}

platform::FileStatus ReportingFileSystem::remove(const std::string& path) { return inner_.remove(path); }

bool ReportingFileSystem::exists(const std::string& path) { return inner_.exists(path); }

}  // namespace vexlor::host
