// Serial ports through termios (plug-ins' devices and, under the GPS lines, GPS output): exclusive, non-blocking, raw, any speed.
#include "platform/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <utility>

#include "platform/linux/termios_port.h"
#include "platform/linux/termios_speeds.h"
#include "platform/text.h"

namespace vexlor::platform {

// In serial_speed.cpp: the kernel's termios2 cannot share a file with <termios.h>.
bool setArbitrarySpeed(int fd, std::uint32_t baud);

namespace {

class TermiosPort final : public SerialPort {
 public:
  TermiosPort(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  // Teardown order: drop unread input, restore the settings found at open, lift the exclusive
  // mode, then close, which also releases the flock.
  ~TermiosPort() override {
    ::tcflush(fd_, TCIFLUSH);
    ::tcsetattr(fd_, TCSANOW, &saved_);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }

  SerialRead read(std::span<std::uint8_t> into) override {
    SerialRead result;
    while (true) {
      // With VMIN and VTIME at 0 and O_NONBLOCK, read returns at once. No data gives count 0 and
      // no error, whether it came as EAGAIN or as a 0 return.
      const ssize_t n = ::read(fd_, into.data(), into.size());
      if (n > 0) result.count = static_cast<std::size_t>(n);
      else if (n < 0 && errno == EINTR) continue;
      else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) result.error = errno;
      return result;
    }
  }

  SerialWrite write(std::span<const std::uint8_t> data) override {
    SerialWrite result;
    // Keeps writing until every byte is taken. written counts what went out even when the loop
    // ends on would-block or an error.
    while (result.written < data.size()) {
      const ssize_t n = ::write(fd_, data.data() + result.written, data.size() - result.written);
      if (n > 0) {
        result.written += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) result.wouldBlock = true;
      else result.error = n < 0 ? errno : EIO;
      break;
    }
    return result;
  }

  bool waitWritable(int ms) override {
    pollfd p{fd_, POLLOUT, 0};
    // Timeouts and poll errors both give false; ms 0 makes this a non-blocking check.
    return ::poll(&p, 1, ms) == 1 && (p.revents & POLLOUT) != 0;
  }

  void purgeInput() override { ::tcflush(fd_, TCIFLUSH); }
  void purgeOutput() override { ::tcflush(fd_, TCOFLUSH); }
  std::size_t transmitQueueSize() override { return 0; }  // termios does not report one

 private:
  int fd_;
  termios saved_;
};

}  // namespace

std::string serialPortPath(std::string_view name) {
  if (name.empty()) return {};
  // Any "..", even inside an absolute path, is refused, so no name can climb out of a directory.
  if (name.find("..") != std::string_view::npos) return {};
  if (name.front() == '/') return std::string(name);
  // The "\\.\" device prefix is dropped, so "\\.\COM10" is read as "COM10".
  if (name.size() > 4 && name.substr(0, 4) == "\\\\.\\") name.remove_prefix(4);
  if (name.size() > 3 && equalsIgnoreCase(name.substr(0, 3), "COM")) {
    unsigned n = 0;
    bool digits = true;
    for (char c : name.substr(3)) {
      // Once n passes 999, any further character marks the name as not a number, which keeps n
      // from overflowing.
      if (!std::isdigit(static_cast<unsigned char>(c)) || n > 999) digits = false;
      else n = n * 10 + static_cast<unsigned>(c - '0');
    }
    // COM numbers map to ttyS counting from zero: "COM1" becomes "/dev/ttyS0" and "COM10" becomes
    // "/dev/ttyS9". "COM0" or "COMx" fall through and become "/dev/COM0" or "/dev/COMx".
    if (digits && n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
  }
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return {};
  // Otherwise a bare device name such as "ttyUSB0" is looked up in /dev; a name with any other
  // slash or backslash is refused.
  return "/dev/" + std::string(name);
}

std::unique_ptr<SerialPort> openTermiosPort(std::string_view name, std::uint32_t baud, int handshake, bool settingsRequired,
                                            int* error) {
  auto fail = [&](int code) -> std::unique_ptr<SerialPort> {
    if (error != nullptr) *error = code;
    return nullptr;
  };
  const std::string path = serialPortPath(name);
  if (path.empty() || baud == 0) return fail(EINVAL);
  // O_NOCTTY keeps the port from becoming the controlling terminal; O_NONBLOCK keeps open from
  // waiting for carrier.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  termios saved{};
  if (!::isatty(fd) || ::tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return fail(ENOTTY);
  }
  // TIOCEXCL keeps other openers out, but not a privileged one; the lock covers that too.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
    // A lock held elsewhere gives EWOULDBLOCK, which is reported as EBUSY.
    const int code = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return fail(code);
  }
  termios raw = saved;
  ::cfmakeraw(&raw);
  // Sets 8 data bits, no parity, one stop bit and no flow control. CLOCAL ignores the modem status
  // lines and CREAD enables the receiver; the handshake bits below then add flow control back.
  raw.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  raw.c_cflag |= CS8 | CLOCAL | CREAD;
  raw.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (handshake & kHandshakeCtsDsr) raw.c_cflag |= CRTSCTS;
  if (handshake & kHandshakeXonXoff) {
    raw.c_iflag |= IXON | IXOFF;
    raw.c_cc[VSTART] = 0x11;
    raw.c_cc[VSTOP] = 0x13;
  }
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  const std::optional<speed_t> standard = standardSpeed(baud);
  if (standard) {
    ::cfsetispeed(&raw, *standard);
    ::cfsetospeed(&raw, *standard);
  }
  // When settingsRequired is false, a refusal is ignored and the port opens with whatever settings
  // the device keeps.
  if (::tcsetattr(fd, TCSANOW, &raw) != 0 && settingsRequired) {
    const int code = errno;
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return fail(code);
  }
  // A speed without a termios constant is set afterwards through termios2, and its result is
  // ignored.
  if (!standard) (void)setArbitrarySpeed(fd, baud);
  ::tcflush(fd, TCIOFLUSH);
  // DTR and RTS are raised for devices that wait for them; the result is ignored.
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)::ioctl(fd, TIOCMBIS, &lines);  // a pseudo-terminal has no modem lines
  return std::make_unique<TermiosPort>(fd, saved);
}

std::unique_ptr<SerialPort> openSerialPort(std::string_view name, std::uint32_t baud, int handshake, int* error) {
  // A refusal of the line settings does not fail the open: the port is there and usable.
  return openTermiosPort(name, baud, handshake, false, error);
}

}  // namespace vexlor::platform
