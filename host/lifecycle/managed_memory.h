// The module's counted allocator behind `MyAllocMem` and `MyFree`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace vexlor::host {

/// Counted blocks with a 16-byte header, so every block is aligned for any type. After the
/// first failed allocation every later request yields null ("memory-ok" cleared).
class ManagedMemory {
 public:
  /// Called once, on the first failure, so the owner can log and tell the user.
  using FailureHandler = std::function<void()>;

  /// Where blocks come from; whatever it returns is given back with std::free.
  using SystemAllocate = void* (*)(std::size_t);

  explicit ManagedMemory(FailureHandler onFailure = {}, SystemAllocate systemAllocate = &std::malloc)
      : onFailure_(std::move(onFailure)), systemAllocate_(systemAllocate) {}

  /// A block of `size` bytes, or null when sizes overflow, the memory-ok flag is clear or
  /// the system refuses.
  void* allocate(std::size_t size);
  /// Frees the block `*block` holds (nothing for null), counts a free and nulls the pointer.
  void free(void** block);

  std::uint64_t allocations() const { return allocations_.load(std::memory_order_relaxed); }
  std::uint64_t frees() const { return frees_.load(std::memory_order_relaxed); }
  std::uint64_t bytesInUse() const { return bytesInUse_.load(std::memory_order_relaxed); }
  bool memoryOk() const { return memoryOk_.load(std::memory_order_relaxed); }

 private:
  FailureHandler onFailure_;
  SystemAllocate systemAllocate_;
  std::atomic<std::uint64_t> allocations_{0};
  std::atomic<std::uint64_t> frees_{0};
  std::atomic<std::uint64_t> bytesInUse_{0};
  std::atomic<bool> memoryOk_{true};
};

}  // namespace vexlor::host
