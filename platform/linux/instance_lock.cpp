// The instance lock: flock on a file whose text names the holder, for the message of a refusal.
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace vexlor::platform {

SysResult<InstanceLock> InstanceLock::acquire(const std::string& path, const std::string& owner) {
  // O_NOFOLLOW refuses a symbolic link placed at the path; O_CLOEXEC keeps programs started later
  // from inheriting the descriptor and with it the lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return SysResult<InstanceLock>::failure(errno, path + ": " + std::strerror(errno));
  // LOCK_NB makes a held lock fail at once instead of waiting, so a second instance is refused
  // immediately.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved now because pread and close may overwrite errno before it is returned.
    const int error = errno;
    char holder[512] = {};
    // The holder wrote its owner text at offset 0; reading it lets the refusal name who has the
    // lock.
    const ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
    ::close(fd);
    std::string who = n > 0 ? std::string(holder, static_cast<std::size_t>(n)) : std::string("another process");
    while (!who.empty() && (who.back() == '\n' || who.back() == '\0')) who.pop_back();
    return SysResult<InstanceLock>::failure(error, who);
  }
  // Truncating first keeps a shorter owner text from leaving the tail of the previous holder's
  // text behind; a failed write is ignored because the lock is already held.
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, owner.data(), owner.size(), 0);
  return SysResult<InstanceLock>::success(InstanceLock(fd));
}

// The source gets -1 so its destructor closes nothing and the lock stays with this object.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    // Closing the descriptor held before the move releases the lock it held.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  // Closing the descriptor releases the flock; the file and its text are left in place.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vexlor::platform
