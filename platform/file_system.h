// Whole-file reads, atomic replacement and appendable files, behind an interface.
//
// Reading a file that a user (or anyone) may have put in the installation: use readFile() or
// readFileUpTo() here, never a plain open. They open without blocking, accept regular files only
// (links are followed, then the file itself is checked) and refuse files above a size cap, so a
// FIFO, a device such as /dev/zero, a folder or a huge file can neither hang nor exhaust the
// module. A refusal is an ordinary failed status: kNotRegularFile (EISDIR for a folder) or
// kFileTooLarge, with a message that names what was found; the caller logs one clear line per
// refusal naming the path and that message (as SettingsFile does). Writers use replaceFile(), which updates a linked file through
// its link and never writes to a read-only file or over anything that is not a regular file.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vexlor::platform {

/// The failure codes of the guarded reads and of replaceFile() for what is not a regular file.
inline constexpr int kNotRegularFile = EINVAL;
inline constexpr int kFileTooLarge = EFBIG;
/// The cap of readFile(): far above any settings, flight, plan, list, macro or plug-in file, low
/// enough that a runaway file cannot take the process's memory.
inline constexpr std::uint64_t kDefaultReadLimit = std::uint64_t{256} << 20;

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
  /// Reads the whole file, guarded as readFileUpTo() with kDefaultReadLimit. A missing file fails
  /// with ENOENT.
  virtual ReadResult readFile(const std::string& path) = 0;
  /// Reads the whole file if it is a regular file (after following links) of at most `maxBytes`:
  /// opened without blocking, so a FIFO or device never hangs the caller; anything else fails with
  /// kNotRegularFile (EISDIR for a folder), a larger file with kFileTooLarge before any of it is
  /// read. A file that grows past the cap while being read fails the same way.
  /// The default reads with readFile() and then applies the cap (for fakes).
  virtual ReadResult readFileUpTo(const std::string& path, std::uint64_t maxBytes);
  /// Replaces the file's contents atomically: a temporary file in the same folder is written,
  /// flushed to disk and renamed over `path`. On any failure `path` is left untouched and no
  /// temporary file remains. An existing file's permission bits are kept.
  /// When `path` is a symbolic link, the file it leads to is replaced in its own folder and the
  /// link stays; a link to nothing fails with ENOENT and creates nothing. A read-only file (no
  /// write permission bit at all) fails with EACCES, anything that is not a regular file with
  /// kNotRegularFile (EISDIR for a folder); both are left untouched.
  virtual FileStatus replaceFile(const std::string& path, std::string_view contents) = 0;
  /// Whether replaceFile(path) would be refused for what `path` is (not for lack of room or a
  /// failing disk): the same EACCES, ENOENT and kNotRegularFile answers, success otherwise,
  /// including for a missing file. The default answers success (for fakes).
  virtual FileStatus checkReplaceable(const std::string& path);
  /// Creates `path` (emptying it when it exists) for writing; readers may open it meanwhile.
  /// Opened without blocking and refused with kNotRegularFile unless it is a regular file.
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
