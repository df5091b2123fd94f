// A folder that file operations cannot leave: every step opens one name below an open folder
// handle without following symbolic links, and only this user's own entries are changed.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vexlor::platform {

/// Outcome of a confined operation: 0 or an errno value (ELOOP for a symbolic link in the way,
/// EPERM for an entry that belongs to another user, EINVAL for a name that is not one plain name).
struct ConfinedStatus {
  int error = 0;
  bool ok() const { return error == 0; }
};

class ConfinedFolder {
 public:
  ~ConfinedFolder();
  ConfinedFolder(const ConfinedFolder&) = delete;
  ConfinedFolder& operator=(const ConfinedFolder&) = delete;

  /// Opens `path` as the top folder; the path itself is the caller's choice and may pass through
  /// links. Null with `error` set when it is no folder.
  static std::unique_ptr<ConfinedFolder> open(const std::string& path, int* error = nullptr);

  /// The sub-folder `name` (one plain name), created with mode 0755 when `create` and missing;
  /// `created` tells which. Never through a link; an existing folder must be this user's when
  /// it is to be written (`create`).
  std::unique_ptr<ConfinedFolder> sub(std::string_view name, bool create, bool* created, int* error);

  /// The regular file `name`, at most `maxBytes`; nullopt with `error` on failure (a link is
  /// ELOOP, a longer file EFBIG).
  std::optional<std::string> read(std::string_view name, std::size_t maxBytes, int* error) const;
  /// Replaces `name` with `data` atomically: a new file beside it, flushed, given `mode` (never
  /// writable by others) and, when set, the time `stamp`, then renamed over it. A link at `name`
  /// is replaced, never followed; an existing entry of another user is refused with EPERM.
  ConfinedStatus replace(std::string_view name, std::string_view data, unsigned mode,
                         std::optional<std::timespec> stamp = std::nullopt);
  /// Removes the file `name` (a link itself, never its target); another user's file is EPERM.
  ConfinedStatus remove(std::string_view name);
  /// True when an entry of that name exists (links count, unfollowed).
  bool exists(std::string_view name) const;
  /// True when the folder belongs to this user.
  bool ownedByMe() const;

  const std::string& path() const { return path_; }

 private:
  ConfinedFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

/// True for one plain name: not empty, not "." or "..", no "/" and no NUL.
bool isPlainName(std::string_view name);

}  // namespace vexlor::platform
