// A file system over a real folder that fails or pauses chosen operations, for settings and log tests.
#pragma once

#include <functional>
#include <string>

#include "platform/file_system.h"

namespace vexlor::testing {

/// Passes every call to the real file system unless `fault` returns an errno for it.
/// Operations are named "read", "replace", "create", "rename", "remove" and "write" (a write to
/// a file it created). `beforeWrite` runs before each such write, e.g. to hold a writer.
class FaultyFileSystem final : public platform::FileSystem {
 public:
  std::function<int(const std::string& operation, const std::string& path)> fault;
  std::function<void(const std::string& path)> beforeWrite;
  int replaceCalls = 0;

  platform::ReadResult readFile(const std::string& path) override;
  platform::ReadResult readFileUpTo(const std::string& path, std::uint64_t maxBytes) override;
  platform::FileStatus checkReplaceable(const std::string& path) override;
  platform::FileStatus replaceFile(const std::string& path, std::string_view contents) override;
  platform::OpenResult createForWrite(const std::string& path) override;
  platform::FileStatus rename(const std::string& from, const std::string& to) override;
  platform::FileStatus remove(const std::string& path) override;
  bool exists(const std::string& path) override;

  int faultFor(const std::string& operation, const std::string& path) const {
    return fault ? fault(operation, path) : 0;
  }
};

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// Whole-file helpers for assertions; a missing file reads as "<missing>".
std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

}  // namespace vexlor::testing
