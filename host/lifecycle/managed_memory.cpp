// The module's counted allocator behind `MyAllocMem` and `MyFree`.
#include "host/lifecycle/managed_memory.h"

#include <cstdlib>
#include <limits>

namespace vexlor::host {
namespace {

// 16 bytes keep the caller's block aligned like malloc's own.
constexpr std::size_t kHeaderBytes = 16;

// The header sits just before the block handed out, and free() finds it by stepping back 16 bytes,
// so free() expects only pointers that allocate() returned.
struct alignas(16) Header {
  std::uint64_t totalBytes;
  std::uint64_t reserved;
};
static_assert(sizeof(Header) == kHeaderBytes);

}  // namespace

void* ManagedMemory::allocate(std::size_t size) {
  if (!memoryOk_.load(std::memory_order_relaxed)) return nullptr;
  // Without this check, size + 16 could wrap around to a small total.
  if (size > std::numeric_limits<std::size_t>::max() - kHeaderBytes) return nullptr;
  const std::size_t total = size + kHeaderBytes;
  void* raw = systemAllocate_(total);
  if (raw == nullptr) {
    // The exchange lets only the first failing call run the handler, even when several threads
    // fail at once.
    if (memoryOk_.exchange(false) && onFailure_) onFailure_();
    return nullptr;
  }
  auto* header = static_cast<Header*>(raw);
  header->totalBytes = total;
  header->reserved = 0;
  allocations_.fetch_add(1, std::memory_order_relaxed);
  bytesInUse_.fetch_add(total, std::memory_order_relaxed);
  return static_cast<unsigned char*>(raw) + kHeaderBytes;
}

void ManagedMemory::free(void** block) {
  if (block == nullptr) return;
  if (*block != nullptr) {
    auto* header = reinterpret_cast<Header*>(static_cast<unsigned char*>(*block) - kHeaderBytes);
    // The stored total includes the header, matching what allocate() added.
    bytesInUse_.fetch_sub(header->totalBytes, std::memory_order_relaxed);
    std::free(header);
  }
  // A free is counted even for a null block.
  frees_.fetch_add(1, std::memory_order_relaxed);
  *block = nullptr;
}

}  // namespace vexlor::host
