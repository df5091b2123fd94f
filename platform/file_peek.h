// Looking at a growing file: its size and change stamp, and reading a range of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexlor::platform {

/// What tells a reader that a file changed: its size and its last modification time. It
/// stands in for the archive attribute that writers set on every change.
struct FileMark {
  std::uint64_t size = 0;
  std::uint64_t changeStamp = 0;  ///< modification time in nanoseconds
  friend bool operator==(const FileMark&, const FileMark&) = default;
};

class FilePeek {
 public:
  virtual ~FilePeek() = default;
  /// nullopt when the file cannot be looked at (missing, no permission).
  virtual std::optional<FileMark> mark(const std::string& path) = 0;
  /// Up to `length` bytes from `offset`; fewer when the file is shorter, empty on failure.
  virtual std::string readRange(const std::string& path, std::uint64_t offset, std::uint64_t length) = 0;
};

/// The real files of this machine.
FilePeek& localFilePeek();

}  // namespace vexlor::platform
