// The deferred write queue's nodes and its in-order drain.
#include "ipc/deferred_queue.h"

#include <cstdlib>
#include <cstring>

namespace vexlor::ipc {
namespace {

// release ignores the size it is given; the size is passed along for allocators that account by
// it.
class HeapNodeAllocator final : public NodeAllocator {
 public:
  void* allocate(std::size_t bytes) override { return std::malloc(bytes); }
  void release(void* block, std::size_t) override { std::free(block); }
};

}  // namespace

NodeAllocator& heapNodeAllocator() {
  // One instance shared by every caller, created on first use.
  static HeapNodeAllocator allocator;
  return allocator;
}

DeferredWriteQueue::~DeferredWriteQueue() {
  while (head_ != nullptr) {
    Node* node = head_;
    head_ = node->next;
    // Each node is released with the same size push allocated for it: the header plus its data.
    allocator_.release(node, sizeof(Node) + node->size);
  }
}

bool DeferredWriteQueue::push(std::uint32_t offset, std::uint32_t size, const std::uint8_t* data) {
  // A node is a header with its data right after it (node + 1). push doesn't check full(), so
  // keeping within the bounds is left to the caller.
  void* block = allocator_.allocate(sizeof(Node) + size);
  if (block == nullptr) return false;
  Node* node = static_cast<Node*>(block);
  node->next = nullptr;
  node->offset = offset;
  node->size = size;
  // With size 0 nothing is copied, so data may then be null.
  if (size > 0) std::memcpy(node + 1, data, size);
  if (tail_ != nullptr) {
    tail_->next = node;
  } else {
    head_ = node;
  }
  tail_ = node;
  ++nodes_;
  bytes_ += size;
  return true;
}

std::size_t DeferredWriteQueue::drain(OffsetArea& area) {
  std::size_t applied = 0;
  while (head_ != nullptr) {
    Node* node = head_;
    head_ = node->next;
    // Nodes were checked against the write rules when queued; a refusal here changes nothing.
    (void)area.WriteOffsets(node->offset, node->size, node + 1, kTagDeferred, false, false);
    allocator_.release(node, sizeof(Node) + node->size);
    // applied counts every node, including writes that were refused.
    ++applied;
  }
  tail_ = nullptr;
  nodes_ = 0;
  bytes_ = 0;
  return applied;
}

}  // namespace vexlor::ipc
