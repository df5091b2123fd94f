// The fault-injecting file system and temporary folders used by the settings and log tests.
#include "tests/support/settings/faulty_file_system.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace vexlor::testing {
namespace {

platform::FileStatus injected(int error) { return platform::FileStatus{error, std::strerror(error)}; }

// Wraps a real file so its writes can be faulted; it holds a reference to its FaultyFileSystem and
// must not outlive it.
class FaultyFile final : public platform::WritableFile {
 public:
  FaultyFile(FaultyFileSystem& owner, std::string path, std::unique_ptr<platform::WritableFile> real)
      : owner_(owner), path_(std::move(path)), real_(std::move(real)) {}
  platform::FileStatus write(std::string_view data) override {
    // beforeWrite runs before the fault check, so a test can hold a writer even on a write that is
    // then failed.
    if (owner_.beforeWrite) owner_.beforeWrite(path_);
    if (const int error = owner_.faultFor("write", path_)) return injected(error);
    return real_->write(data);
  }
  // sync is never faulted.
  platform::FileStatus sync() override { return real_->sync(); }

 private:
  FaultyFileSystem& owner_;
  std::string path_;
  std::unique_ptr<platform::WritableFile> real_;
};

}  // namespace

platform::ReadResult FaultyFileSystem::readFile(const std::string& path) {
  // Faults are checked before the real file system is touched; readFile and readFileUpTo share the
  // "read" name.
  if (const int error = faultFor("read", path)) return {injected(error), {}};
  return platform::localFileSystem().readFile(path);
}

platform::ReadResult FaultyFileSystem::readFileUpTo(const std::string& path, std::uint64_t maxBytes) {
  if (const int error = faultFor("read", path)) return {injected(error), {}};
  return platform::localFileSystem().readFileUpTo(path, maxBytes);
}

platform::FileStatus FaultyFileSystem::checkReplaceable(const std::string& path) {
  // checkReplaceable and exists are never faulted.
  return platform::localFileSystem().checkReplaceable(path);
}

platform::FileStatus FaultyFileSystem::replaceFile(const std::string& path, std::string_view contents) {
  // Counted before the fault check, so failed calls count too.
  ++replaceCalls;
  if (const int error = faultFor("replace", path)) return injected(error);
  return platform::localFileSystem().replaceFile(path, contents);
}

platform::OpenResult FaultyFileSystem::createForWrite(const std::string& path) {
  if (const int error = faultFor("create", path)) return {injected(error), nullptr};
  auto opened = platform::localFileSystem().createForWrite(path);
  // Only files the real system opened are wrapped, so "write" faults reach files created through
  // this object and no others.
  if (opened.file) opened.file = std::make_unique<FaultyFile>(*this, path, std::move(opened.file));
  return opened;
}

platform::FileStatus FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  // A rename fault is looked up by the source path only.
  if (const int error = faultFor("rename", from)) return injected(error);
  return platform::localFileSystem().rename(from, to);
}

platform::FileStatus FaultyFileSystem::remove(const std::string& path) {
  if (const int error = faultFor("remove", path)) return injected(error);
  return platform::localFileSystem().remove(path);
}

bool FaultyFileSystem::exists(const std::string& path) { return platform::localFileSystem().exists(path); }

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vexlor-test-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, which is why it gets the string's writable
  // buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code form keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ignored);
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Write failures are not reported.
  out << text;
}

}  // namespace vexlor::testing
