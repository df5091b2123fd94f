// Whole-file reads, atomic replacement and appendable files, behind an interface tests can fake.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vexlor::platform {

/// Outcome of a file operation: error 0 is success, otherwise an errno-style code and its text.
struct [[nodiscard]] FileStatus {
  int error = 0;
  std::string message;

  bool ok() const { return error == 0; }
  static FileStatus success() { return {}; }
};

/// A file opened for writing; writes go straight to the operating system (no user buffering).
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  /// Writes all of `data` or fails; a short write is retried until done or an error occurs.
  virtual FileStatus write(std::string_view data) = 0;
  /// Forces written data to the disk.
  virtual FileStatus sync() = 0;
};

struct [[nodiscard]] ReadResult {
  FileStatus status;
  std::string data;
};

struct [[nodiscard]] OpenResult {
  FileStatus status;
  std::unique_ptr<WritableFile> file;  ///< null when status is a failure
};

/// Paths are plain strings with "/" separators; nothing here interprets them beyond the OS.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Reads the whole file. A missing file fails with ENOENT.
  virtual ReadResult readFile(const std::string& path) = 0;
  /// Replaces the file's contents atomically: a temporary file in the same folder is written,
  /// flushed to disk and renamed over `path`. On any failure `path` is left untouched and no
  /// temporary file remains. An existing file's permission bits are kept.
  virtual FileStatus replaceFile(const std::string& path, std::string_view contents) = 0;
  /// Creates `path` (emptying it when it exists) for writing; readers may open it meanwhile.
  virtual OpenResult createForWrite(const std::string& path) = 0;
  /// Renames `from` to `to`, replacing `to` when it exists.
  virtual FileStatus rename(const std::string& from, const std::string& to) = 0;
  /// Removes a file; removing a missing file fails with ENOENT.
  virtual FileStatus remove(const std::string& path) = 0;
  virtual bool exists(const std::string& path) = 0;
};

/// The real file system of this machine.
FileSystem& localFileSystem();

}  // namespace vexlor::platform
