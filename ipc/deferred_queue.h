// The deferred write queue: writes of a synchronised request held back until their release.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipc/offset_area.h"

namespace vexlor::ipc {

/// Where queue nodes come from; the module routes this to its managed-memory accounting.
class NodeAllocator {
 public:
  virtual ~NodeAllocator() = default;
  /// Returns null when memory is short.
  virtual void* allocate(std::size_t bytes) = 0;
  virtual void release(void* block, std::size_t bytes) = 0;
};

/// malloc and free.
NodeAllocator& heapNodeAllocator();

/// FIFO of pending writes. Used only on the user-interface thread (the walk and the drain).
class DeferredWriteQueue {
 public:
  /// At most this many nodes and data bytes wait at once.
  static constexpr std::size_t kMaxNodes = 4096;
  static constexpr std::size_t kMaxBytes = 1u << 20;

  explicit DeferredWriteQueue(NodeAllocator& allocator = heapNodeAllocator()) : allocator_(allocator) {}
  ~DeferredWriteQueue();
  DeferredWriteQueue(const DeferredWriteQueue&) = delete;
  DeferredWriteQueue& operator=(const DeferredWriteQueue&) = delete;

  /// Copies the write into a new node at the tail. False when no node could be allocated.
  [[nodiscard]] bool push(std::uint32_t offset, std::uint32_t size, const std::uint8_t* data);
  /// Applies every node in order with WriteOffsets (tag 0xDEAF, not from IPC) and frees it.
  /// Returns the number of writes applied.
  std::size_t drain(OffsetArea& area);
  [[nodiscard]] bool empty() const { return head_ == nullptr; }
  /// True when a write of `size` bytes would pass the queue's bounds.
  [[nodiscard]] bool full(std::uint32_t size) const { return nodes_ >= kMaxNodes || bytes_ + size > kMaxBytes; }

 private:
  struct Node {
    Node* next;
    std::uint32_t offset;
    std::uint32_t size;
    // data follows
  };
  NodeAllocator& allocator_;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  std::size_t nodes_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace vexlor::ipc
