// A folder that file operations cannot leave: openat with O_NOFOLLOW, one name at a time.
#include "platform/confined_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

namespace vexlor::platform {
namespace {

// Ownership is judged against the effective user id.
bool mine(const struct stat& st) { return st.st_uid == ::geteuid(); }

}  // namespace

// Accepts only a single path component: not empty, not "." or "..", and with no '/' or NUL, so
// openat on it stays inside the folder.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

ConfinedFolder::~ConfinedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// Only this starting path is resolved in full, symbolic links included; every later name is
// relative to the held descriptor.
std::unique_ptr<ConfinedFolder> ConfinedFolder::open(const std::string& path, int* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errno;
    return nullptr;
  }
  return std::unique_ptr<ConfinedFolder>(new ConfinedFolder(fd, path));
}

bool ConfinedFolder::ownedByMe() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && mine(st);
}

std::unique_ptr<ConfinedFolder> ConfinedFolder::sub(std::string_view name, bool create, bool* created, int* error) {
  auto fail = [&](int code) -> std::unique_ptr<ConfinedFolder> {
    if (error) *error = code;
    return nullptr;
  };
  if (created) *created = false;
  if (!isPlainName(name)) return fail(EINVAL);
  const std::string n(name);
  // An existing entry is accepted; O_NOFOLLOW then makes a symbolic link at that name fail, and
  // when creating, the folder must belong to this user or EPERM follows.
  if (create) {
    if (::mkdirat(fd_, n.c_str(), 0755) == 0) {
      if (created) *created = true;
    } else if (errno != EEXIST) {
      return fail(errno);
    }
  }
  const int fd = ::openat(fd_, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  // Joins with exactly one '/': "/data" or "/data/" with "logs" both give "/data/logs".
  std::unique_ptr<ConfinedFolder> folder(new ConfinedFolder(fd, path_ + (path_.ends_with('/') ? "" : "/") + n));
  if (create && !folder->ownedByMe()) return fail(EPERM);
  return folder;
}

std::optional<std::string> ConfinedFolder::read(std::string_view name, std::size_t maxBytes, int* error) const {
  auto fail = [&](int code) -> std::optional<std::string> {
    if (error) *error = code;
    return std::nullopt;
  };
  if (!isPlainName(name)) return fail(EINVAL);
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the S_ISREG check then rejects like
  // any other non-regular file.
  const int fd = ::openat(fd_, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(EINVAL);
  }
  if (static_cast<std::size_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return fail(EFBIG);
  }
  // Sized from st_size: a file that shrinks ends the loop early and is trimmed, and bytes added
  // after the fstat are not read.
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(done);
  return data;
}

bool ConfinedFolder::exists(std::string_view name) const {
  struct stat st {};
  // Links are not followed, so a dangling symbolic link counts as existing.
  return isPlainName(name) && ::fstatat(fd_, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Writes a fresh hidden temporary, sets mode and times, fsyncs and renames it over the target, so
// readers see old or new content whole; an existing target and the folder must belong to this
// user.
ConfinedStatus ConfinedFolder::replace(std::string_view name, std::string_view data, unsigned mode,
                                       std::optional<std::timespec> stamp) {
  if (!isPlainName(name)) return {EINVAL};
  const std::string n(name);
  struct stat st {};
  if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!mine(st)) return {EPERM};
    if (S_ISDIR(st.st_mode)) return {EISDIR};
  }
  if (!ownedByMe()) return {EPERM};
  std::random_device random;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    // E.g. ".settings.ini.48213.tmp"; O_EXCL turns a taken name into EEXIST, which tries another
    // number, up to 16 times.
    temp = "." + n + "." + std::to_string(random() % 1000000) + ".tmp";
    fd = ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return {errno};
  }
  if (fd < 0) return {EEXIST};
  int error = 0;
  std::size_t done = 0;
  while (done < data.size() && error == 0) {
    const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    // A zero-byte write counts as EIO so the loop cannot spin.
    if (w <= 0) error = w < 0 ? errno : EIO;
    else done += static_cast<std::size_t>(w);
  }
  // Others may read and run it, never write it.
  if (error == 0 && ::fchmod(fd, mode & 0755) != 0) error = errno;
  if (error == 0 && stamp) {
    const std::timespec times[2] = {*stamp, *stamp};
    if (::futimens(fd, times) != 0) error = errno;
  }
  // The data reaches disk before the rename shows it under the real name.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  if (error == 0 && ::renameat(fd_, temp.c_str(), fd_, n.c_str()) != 0) error = errno;
  // On any failure the temporary goes and the original stays as it was.
  if (error != 0) ::unlinkat(fd_, temp.c_str(), 0);
  return {error};
}

// A symbolic link is removed itself, not its target; folders give EISDIR, and the entry and folder
// must both belong to this user.
ConfinedStatus ConfinedFolder::remove(std::string_view name) {
  if (!isPlainName(name)) return {EINVAL};
  const std::string n(name);
  struct stat st {};
  if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {errno};
  if (!mine(st) || !ownedByMe()) return {EPERM};
  if (S_ISDIR(st.st_mode)) return {EISDIR};
  if (::unlinkat(fd_, n.c_str(), 0) != 0) return {errno};
  return {};
}

}  // namespace vexlor::platform
