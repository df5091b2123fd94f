// Named shared-memory objects (the stand-in for named file mappings), mapped whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/sys_result.h"

namespace vexlor::platform {

/// The user id of this process, for owner checks.
[[nodiscard]] std::uint32_t currentUserId();

/// One mapped named object. Move-only; unmaps and closes on destruction (never deletes the name).
class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  /// A name we accept from other processes: 1 to 255 bytes, no '/' and no NUL.
  [[nodiscard]] static bool isPlainName(std::string_view name);

  /// Creates a new object of `size` bytes, mode 0600, and maps it. Fails (EEXIST) when the name
  /// is taken, EINVAL for a name that is not plain.
  static SysResult<SharedMemory> create(std::string_view name, std::size_t size);

  /// Opens an existing object read-write and maps all of it, learning its size from the object.
  /// With `requiredOwner` set, an object owned by another user fails with EACCES. A name that
  /// is not plain fails with EINVAL; an empty object fails with ENODATA at the mapping step.
  static SysResult<SharedMemory> open(std::string_view name, const std::uint32_t* requiredOwner = nullptr);

  /// Creates an unnamed object of `size` bytes sealed against shrinking and growing, and maps
  /// it: nothing of it lives in the file system, and it goes with its last descriptor and
  /// mapping. `label` names it for diagnostics only. fd() is kept, to be passed to a server.
  static SysResult<SharedMemory> createSealed(std::string_view label, std::size_t size);

  /// Maps all of an object received as a descriptor, which must be sealed against shrinking
  /// (EPERM otherwise) and hold 1 to `maxSize` bytes (EFBIG, ENODATA). The descriptor is not
  /// kept: the mapping alone holds the object. Such a mapping can never fault on access.
  static SysResult<SharedMemory> adoptSealed(int fd, std::size_t maxSize);

  /// Removes the name; mappings stay valid until closed.
  static bool unlink(std::string_view name);

  [[nodiscard]] std::uint8_t* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  /// The object's descriptor; -1 for adopted objects.
  [[nodiscard]] int fd() const { return fd_; }
  /// True when the object cannot shrink under the mapping (created or adopted sealed).
  [[nodiscard]] bool sealed() const { return sealed_; }
  /// True while the object still has its name and its size (nobody replaced or resized it).
  [[nodiscard]] bool stillCurrent() const;

 private:
  void close();

  int fd_ = -1;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool sealed_ = false;
};

}  // namespace vexlor::platform
