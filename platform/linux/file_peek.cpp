// Looking at a growing file: its size and change stamp, and reading a range of it.
#include "platform/file_peek.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlor::platform {
namespace {

// Each call looks at the path afresh; no file stays open between calls.
class LocalFilePeek final : public FilePeek {
 public:
  std::optional<FileMark> mark(const std::string& path) override {
    struct stat st {};
    // A missing path, a failed stat, or anything but a regular file (a folder, FIFO, device) gives
    // no mark.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileMark m;
    m.size = static_cast<std::uint64_t>(st.st_size);
    // Modification time in nanoseconds: 5 s plus 7 ns gives 5'000'000'007.
    m.changeStamp = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u +
                    static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    return m;
  }

  std::string readRange(const std::string& path, std::uint64_t offset, std::uint64_t length) override {
    // Non-blocking, so a FIFO at this path does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    std::string out(length, '\0');
    std::size_t got = 0;
    while (got < length) {
      const ssize_t n = ::pread(fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
      // End of file or an error ends the read early, keeping what was read: offset 90, length 20
      // in a 100-byte file yields 10 bytes.
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
  }
};

}  // namespace

FilePeek& localFilePeek() {
  static LocalFilePeek peek;
  return peek;
}

}  // namespace vexlor::platform
