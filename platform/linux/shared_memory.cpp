// Named shared memory on POSIX shm objects: mode 0600, owner checked, size from fstat.
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace vexlor::platform {
namespace {

constexpr std::size_t kMaxNameLength = 255;

// shm_open names need one leading slash and no other; isPlainName guarantees the rest. Example:
// "telemetry" becomes "/telemetry".
std::string objectPath(std::string_view name) {
  std::string path;
  path.reserve(name.size() + 1);
  path += '/';
  path += name;
  return path;
}

std::string describe(const char* what, int error) {
  std::string text(what);
  text += ": ";
  text += std::strerror(error);
  return text;
}

}  // namespace

// Its value can be passed as requiredOwner to open, so that only objects of the calling user are
// accepted.
std::uint32_t currentUserId() { return static_cast<std::uint32_t>(::getuid()); }

SharedMemory::~SharedMemory() { close(); }

// The moved-from object is left empty, so its destructor unmaps and closes nothing.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      sealed_(std::exchange(other.sealed_, false)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    sealed_ = std::exchange(other.sealed_, false);
  }
  return *this;
}

void SharedMemory::close() {
  // Unmaps first, then closes; every field is reset, so close can run again without effect.
  if (data_ != nullptr) ::munmap(data_, size_);
  if (fd_ >= 0) ::close(fd_);
  data_ = nullptr;
  fd_ = -1;
  size_ = 0;
  sealed_ = false;
}

bool SharedMemory::isPlainName(std::string_view name) {
  // Names are limited to 255 characters and must hold no slash and no NUL, since a NUL would cut
  // the C string short.
  if (name.empty() || name.size() > kMaxNameLength) return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

SysResult<SharedMemory> SharedMemory::create(std::string_view name, std::size_t size) {
  if (!isPlainName(name) || size == 0) return SysResult<SharedMemory>::failure(EINVAL, "bad mapping name or size");
  const std::string path = objectPath(name);
  SharedMemory memory;
  // O_EXCL makes creation fail with EEXIST when the name is taken, so an existing object is never
  // reused. Mode 0600 limits access to this user.
  memory.fd_ = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (memory.fd_ < 0) return SysResult<SharedMemory>::failure(errno, describe("shm_open", errno));
  // A new object has size 0 and must be grown before it can be mapped.
  if (::ftruncate(memory.fd_, static_cast<off_t>(size)) != 0) {
    // On failure the name is removed again so a half-made object does not linger; memory's
    // destructor closes the descriptor.
    const int error = errno;
    ::shm_unlink(path.c_str());
    return SysResult<SharedMemory>::failure(error, describe("ftruncate", error));
  }
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory.fd_, 0);
  if (data == MAP_FAILED) {
    const int error = errno;
    ::shm_unlink(path.c_str());
    return SysResult<SharedMemory>::failure(error, describe("mmap", error));
  }
  memory.data_ = static_cast<std::uint8_t*>(data);
  memory.size_ = size;
  return SysResult<SharedMemory>::success(std::move(memory));
}

SysResult<SharedMemory> SharedMemory::open(std::string_view name, const std::uint32_t* requiredOwner) {
  if (!isPlainName(name)) return SysResult<SharedMemory>::failure(EINVAL, "mapping name is not a plain name");
  const std::string path = objectPath(name);
  SharedMemory memory;
  memory.fd_ = ::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (memory.fd_ < 0) return SysResult<SharedMemory>::failure(errno, describe("shm_open", errno));
  struct stat info {};
  // On any early return the SharedMemory destructor closes the descriptor.
  if (::fstat(memory.fd_, &info) != 0) return SysResult<SharedMemory>::failure(errno, describe("fstat", errno));
  if (!S_ISREG(info.st_mode)) return SysResult<SharedMemory>::failure(EINVAL, "mapping is not a memory object");
  // With requiredOwner null, any owner is accepted.
  if (requiredOwner != nullptr && info.st_uid != *requiredOwner) {
    return SysResult<SharedMemory>::failure(EACCES, "mapping belongs to another user");
  }
  // The size comes from the object, not from the caller; an object its creator has not yet grown
  // is refused.
  if (info.st_size <= 0) return SysResult<SharedMemory>::failure(ENODATA, "mapping is empty");
  const auto size = static_cast<std::size_t>(info.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory.fd_, 0);
  if (data == MAP_FAILED) return SysResult<SharedMemory>::failure(errno, describe("mmap", errno));
  memory.data_ = static_cast<std::uint8_t*>(data);
  memory.size_ = size;
  return SysResult<SharedMemory>::success(std::move(memory));
}

SysResult<SharedMemory> SharedMemory::createSealed(std::string_view label, std::size_t size) {
  if (size == 0) return SysResult<SharedMemory>::failure(EINVAL, "bad mapping size");
  // The label only names the memfd for display and is cut to 200 characters; no name is made in
  // the filesystem.
  const std::string name(label.substr(0, std::min<std::size_t>(label.size(), 200)));
  SharedMemory memory;
  memory.fd_ = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (memory.fd_ < 0) return SysResult<SharedMemory>::failure(errno, describe("memfd_create", errno));
  if (::ftruncate(memory.fd_, static_cast<off_t>(size)) != 0) {
    return SysResult<SharedMemory>::failure(errno, describe("ftruncate", errno));
  }
  // Once sealed, the size can neither shrink nor grow and no further seals can be added, so every
  // mapping of the object stays fully backed.
  if (::fcntl(memory.fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    return SysResult<SharedMemory>::failure(errno, describe("F_ADD_SEALS", errno));
  }
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory.fd_, 0);
  if (data == MAP_FAILED) return SysResult<SharedMemory>::failure(errno, describe("mmap", errno));
  memory.data_ = static_cast<std::uint8_t*>(data);
  memory.size_ = size;
  memory.sealed_ = true;
  return SysResult<SharedMemory>::success(std::move(memory));
}

SysResult<SharedMemory> SharedMemory::adoptSealed(int fd, std::size_t maxSize) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  // Without the shrink seal, the sender could shrink the object later, and accesses to the mapping
  // would then fault with SIGBUS.
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) {
    return SysResult<SharedMemory>::failure(EPERM, "mapping is not sealed against shrinking");
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) return SysResult<SharedMemory>::failure(errno, describe("fstat", errno));
  // Plain shared memory only: huge-page objects can fault when the pool runs dry.
  struct statfs where {};
  // The object must be a regular file on tmpfs, the filesystem that memfd and shm objects use.
  if (!S_ISREG(info.st_mode) || ::fstatfs(fd, &where) != 0 || where.f_type != TMPFS_MAGIC) {
    return SysResult<SharedMemory>::failure(EINVAL, "mapping is not a plain memory object");
  }
  if (info.st_size <= 0) return SysResult<SharedMemory>::failure(ENODATA, "mapping is empty");
  // maxSize caps how much another process can make this one map.
  if (static_cast<std::uint64_t>(info.st_size) > maxSize) {
    return SysResult<SharedMemory>::failure(EFBIG, "mapping is too large");
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return SysResult<SharedMemory>::failure(errno, describe("mmap", errno));
  // The descriptor is not stored: fd_ stays -1, the caller keeps and closes fd, and the mapping
  // outlives it. For the same reason, stillCurrent reports false for an adopted mapping.
  SharedMemory memory;
  memory.data_ = static_cast<std::uint8_t*>(data);
  memory.size_ = size;
  memory.sealed_ = true;
  return SysResult<SharedMemory>::success(std::move(memory));
}

bool SharedMemory::unlink(std::string_view name) {
  if (!isPlainName(name)) return false;
  return ::shm_unlink(objectPath(name).c_str()) == 0;
}

bool SharedMemory::stillCurrent() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return false;
  // False once the name has been unlinked (no links left) or the object's size no longer matches
  // the mapping.
  return info.st_nlink > 0 && static_cast<std::size_t>(info.st_size) == size_;
}

}  // namespace vexlor::platform
