// The Linux file system behind platform::FileSystem: POSIX calls, atomic replace via rename.
#include "platform/file_system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlor::platform {
namespace {

FileStatus failure(int error) {
  char text[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* message = strerror_r(error, text, sizeof text);
  return FileStatus{error, message};
}

FileStatus writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return FileStatus::success();
}

FileStatus notRegular(mode_t mode) {
  if (S_ISDIR(mode)) return FileStatus{EISDIR, "a folder, not a regular file"};
  const char* what = S_ISFIFO(mode) ? "a FIFO" : S_ISCHR(mode) ? "a character device" : S_ISBLK(mode) ? "a block device"
                     : S_ISSOCK(mode)                                                    ? "a socket"
                                                                                         : "a special file";
  return FileStatus{kNotRegularFile, std::string(what) + ", not a regular file"};
}

FileStatus tooLarge(std::uint64_t limit, std::uint64_t size) {
  return FileStatus{kFileTooLarge, "larger than the " + std::to_string(limit) + "-byte limit (" +
                                       std::to_string(size) + " bytes)"};
}

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

/// The file a replacement of `path` must write: `path` itself, or the file a link leads to.
/// Refuses a link to nothing, a read-only file and anything that is not a regular file.
FileStatus resolveReplaceable(const std::string& path, std::string& target) {
  target = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) return errno == ENOENT ? FileStatus::success() : failure(errno);
  if (S_ISLNK(link.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
      // A link to nothing: creating its target would write wherever the link points.
      return errno == ENOENT ? FileStatus{ENOENT, "a link to a missing file"} : failure(errno);
    }
    target = real;
    std::free(real);
  }
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return failure(errno);
  if (!S_ISREG(info.st_mode)) return notRegular(info.st_mode);
  // The permission bits are the user's statement; even a user who could write anyway is obeyed.
  if ((info.st_mode & 0222) == 0) return FileStatus{EACCES, "a read-only file"};
  return FileStatus::success();
}

class LocalFile final : public WritableFile {
 public:
  explicit LocalFile(int fd) : fd_(fd) {}
  ~LocalFile() override { ::close(fd_); }
  FileStatus write(std::string_view data) override { return writeAll(fd_, data); }
  FileStatus sync() override { return ::fsync(fd_) == 0 ? FileStatus::success() : failure(errno); }

 private:
  int fd_;
};

class LocalFileSystem final : public FileSystem {
 public:
  ReadResult readFile(const std::string& path) override { return readFileUpTo(path, kDefaultReadLimit); }

  ReadResult readFileUpTo(const std::string& path, std::uint64_t maxBytes) override {
    ReadResult result;
    // Non-blocking: opening a FIFO must not wait for a writer. O_NOCTTY: a terminal named here
    // must not become ours.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      result.status = failure(errno);
      return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      result.status = failure(errno);
    } else if (!S_ISREG(info.st_mode)) {
      result.status = notRegular(info.st_mode);
    } else if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
      result.status = tooLarge(maxBytes, static_cast<std::uint64_t>(info.st_size));
    } else {
      result.data.reserve(static_cast<std::size_t>(info.st_size));
      char chunk[65536];
      for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
          if (errno == EINTR) continue;
          result.status = failure(errno);
          result.data.clear();
          break;
        }
        if (n == 0) break;
        if (result.data.size() + static_cast<std::size_t>(n) > maxBytes) {  // grew while we read
          result.status = tooLarge(maxBytes, result.data.size() + static_cast<std::size_t>(n));
          result.data.clear();
          break;
        }
        result.data.append(chunk, static_cast<std::size_t>(n));
      }
    }
    ::close(fd);
    return result;
  }

  FileStatus replaceFile(const std::string& path, std::string_view contents) override {
    std::string target;
    if (FileStatus checked = resolveReplaceable(path, target); !checked.ok()) return checked;
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return failure(errno);
    struct stat existing {};
    const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    FileStatus status = ::fchmod(fd, mode) == 0 ? FileStatus::success() : failure(errno);
    if (status.ok()) status = writeAll(fd, contents);
    if (status.ok() && ::fsync(fd) != 0) status = failure(errno);
    if (::close(fd) != 0 && status.ok()) status = failure(errno);
    if (status.ok() && ::rename(temp.c_str(), target.c_str()) != 0) status = failure(errno);
    if (!status.ok()) {
      ::unlink(temp.c_str());
      return status;
    }
    // The rename itself must reach the disk, or a crash could bring back the old contents.
    const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
    return FileStatus::success();
  }

  FileStatus checkReplaceable(const std::string& path) override {
    std::string target;
    return resolveReplaceable(path, target);
  }

  OpenResult createForWrite(const std::string& path) override {
    OpenResult result;
    // Non-blocking, so a FIFO without a reader is refused at once instead of waiting for one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
      const int error = errno;
      struct stat info {};
      // ENXIO: a FIFO nobody reads (or a device without its driver); say what it is.
      result.status = error == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)
                          ? notRegular(info.st_mode)
                          : failure(error);
      return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      result.status = failure(errno);
    } else if (!S_ISREG(info.st_mode)) {
      result.status = notRegular(info.st_mode);
    }
    if (!result.status.ok()) {
      ::close(fd);
      return result;
    }
    // Emptied only once it is known to be a regular file; writes then block as usual.
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
      result.status = failure(errno);
      ::close(fd);
      return result;
    }
    result.file = std::make_unique<LocalFile>(fd);
    return result;
  }

  FileStatus rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? FileStatus::success() : failure(errno);
  }

  FileStatus remove(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? FileStatus::success() : failure(errno);
  }

  bool exists(const std::string& path) override {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
  }
};

}  // namespace

FileSystem& localFileSystem() {
  static LocalFileSystem fileSystem;
  return fileSystem;
}

}  // namespace vexlor::platform
