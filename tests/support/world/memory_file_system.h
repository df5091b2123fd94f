// An in-memory FileSystem for tests of code that saves and loads files.
#pragma once

#include <cerrno>
#include <map>
#include <string>

#include "platform/file_system.h"

namespace vexlor::world {

// Stores whole files as strings keyed by their exact path, so a test can seed contents or inspect
// them through the public map. Nothing splits a path into directories, so "a/b" and "a//b" are
// separate files.
class MemoryFileSystem final : public platform::FileSystem {
 public:
  std::map<std::string, std::string> files;

  platform::ReadResult readFile(const std::string& path) override {
    auto it = files.find(path);
    // A missing path returns an ENOENT status with empty contents.
    if (it == files.end()) return {{ENOENT, "no such file"}, {}};
    return {{}, it->second};
  }
  platform::FileStatus replaceFile(const std::string& path, std::string_view contents) override {
    // Creates the file or overwrites it, and always reports success.
    files[path] = std::string(contents);
    return {};
  }
  // Streaming writes are never available here, so any code path that relies on them sees an ENOSYS
  // failure and a null stream.
  platform::OpenResult createForWrite(const std::string&) override { return {{ENOSYS, "not supported"}, nullptr}; }
  platform::FileStatus rename(const std::string& from, const std::string& to) override {
    auto it = files.find(from);
    if (it == files.end()) return {ENOENT, "no such file"};
    files[to] = it->second;
    files.erase(from);
    return {};
  }
  platform::FileStatus remove(const std::string& path) override {
    // erase returns the count removed, so zero maps to ENOENT.
    return files.erase(path) ? platform::FileStatus{} : platform::FileStatus{ENOENT, "no such file"};
  }
  bool exists(const std::string& path) override { return files.count(path) != 0; }
};

}  // namespace vexlor::world
