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

  /// Removes the name; mappings stay valid until closed.
  static bool unlink(std::string_view name);

  [[nodiscard]] std::uint8_t* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  /// True while the object still has its name and its size (nobody replaced or resized it).
  [[nodiscard]] bool stillCurrent() const;

 private:
  void close();

  int fd_ = -1;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vexlor::platform
