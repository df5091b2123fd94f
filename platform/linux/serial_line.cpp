// A serial port opened for output through termios: non-blocking writes, settings restored at close.
#include "platform/serial_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "platform/linux/termios_speeds.h"

namespace vexlor::platform {
namespace {

class TermiosLine final : public SerialLine {
 public:
  TermiosLine(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  ~TermiosLine() override {
    ::tcflush(fd_, TCIOFLUSH);
    ::tcsetattr(fd_, TCSANOW, &saved_);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }

  SerialWrite write(std::string_view data) override {
    SerialWrite result;
    while (result.written < data.size()) {
      const ssize_t n = ::write(fd_, data.data() + result.written, data.size() - result.written);
      if (n > 0) {
        result.written += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        result.wouldBlock = true;
      } else {
        result.error = n < 0 ? errno : EIO;
      }
      break;
    }
    return result;
  }

  bool writable() override {
    pollfd p{fd_, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
  }

  void purge() override { ::tcflush(fd_, TCIOFLUSH); }

 private:
  int fd_;
  termios saved_;
};

}  // namespace

std::unique_ptr<SerialLine> openSerialLine(std::string_view name, std::uint32_t baud, int* error) {
  auto fail = [&](int code) -> std::unique_ptr<SerialLine> {
    if (error != nullptr) *error = code;
    return nullptr;
  };
  const std::optional<speed_t> speed = standardSpeed(baud);
  if (!speed || name.empty()) return fail(EINVAL);
  const std::string path = name.front() == '/' ? std::string(name) : "/dev/" + std::string(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  termios saved{};
  if (!::isatty(fd) || ::tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return fail(ENOTTY);
  }
  // TIOCEXCL keeps other openers out, but not a privileged one; the lock covers that too.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
    const int code = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return fail(code);
  }
  termios raw = saved;
  ::cfmakeraw(&raw);
  raw.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  raw.c_cflag |= CS8 | CLOCAL | CREAD;
  raw.c_iflag &= ~(IXON | IXOFF | IXANY);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::cfsetispeed(&raw, *speed);
  ::cfsetospeed(&raw, *speed);
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    const int code = errno;
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return fail(code);
  }
  ::tcflush(fd, TCIOFLUSH);
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)::ioctl(fd, TIOCMBIS, &lines);  // a pseudo-terminal has no modem lines
  return std::make_unique<TermiosLine>(fd, saved);
}

}  // namespace vexlor::platform
