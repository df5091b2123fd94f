// The Linux file system behind platform::FileSystem: POSIX calls, atomic replace via rename.
#include "platform/file_system.h"

#include <cerrno>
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

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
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
  ReadResult readFile(const std::string& path) override {
    ReadResult result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      result.status = failure(errno);
      return result;
    }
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
      result.data.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return result;
  }

  FileStatus replaceFile(const std::string& path, std::string_view contents) override {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return failure(errno);
    struct stat existing {};
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    FileStatus status = ::fchmod(fd, mode) == 0 ? FileStatus::success() : failure(errno);
    if (status.ok()) status = writeAll(fd, contents);
    if (status.ok() && ::fsync(fd) != 0) status = failure(errno);
    if (::close(fd) != 0 && status.ok()) status = failure(errno);
    if (status.ok() && ::rename(temp.c_str(), path.c_str()) != 0) status = failure(errno);
    if (!status.ok()) {
      ::unlink(temp.c_str());
      return status;
    }
    // The rename itself must reach the disk, or a crash could bring back the old contents.
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
    return FileStatus::success();
  }

  OpenResult createForWrite(const std::string& path) override {
    OpenResult result;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      result.status = failure(errno);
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
