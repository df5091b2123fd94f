// One running instance per user: a lock that a second instance cannot take.
#pragma once

#include <string>

#include "platform/sys_result.h"

namespace vexlor::platform {

/// Held for the life of the object; released by the kernel however the process ends.
class InstanceLock {
 public:
  /// Takes the lock named by `path` (created mode 0600 if needed) and records `owner` in it.
  /// Fails with EWOULDBLOCK when another live process holds it; the failure's message is then
  /// that holder's `owner` text.
  static SysResult<InstanceLock> acquire(const std::string& path, const std::string& owner);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace vexlor::platform
