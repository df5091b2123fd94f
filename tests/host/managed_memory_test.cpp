// The counted allocator: counts, bytes in use, alignment, null frees, overflow, failure latch, threads.
#include "host/lifecycle/managed_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace vexlor::host {
namespace {

// Blocks come back 16-byte aligned. Each block counts 16 bytes above its requested size: 10+16 +
// 100+16 = 142 in use. free takes the address of the caller's pointer, sets that pointer to null
// and subtracts the block's bytes.
TEST(ManagedMemory, CountsBlocksAndBytesWithAlignedBlocks) {
  ManagedMemory memory;
  void* a = memory.allocate(10);
  void* b = memory.allocate(100);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
  EXPECT_EQ(memory.allocations(), 2u);
  EXPECT_EQ(memory.bytesInUse(), 10u + 16 + 100 + 16);
  memory.free(&a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(memory.bytesInUse(), 100u + 16);
  memory.free(&b);
  EXPECT_EQ(memory.bytesInUse(), 0u);
  EXPECT_EQ(memory.frees(), 2u);
}

// Freeing a variable that holds null counts as a free. Passing no variable at all (nullptr) is not
// counted, so the total is 1.
TEST(ManagedMemory, NullFreeStillCountsAFree) {
  ManagedMemory memory;
  void* none = nullptr;
  memory.free(&none);
  memory.free(nullptr);
  EXPECT_EQ(memory.frees(), 1u);
  EXPECT_EQ(memory.allocations(), 0u);
}

// Sizes so large that adding the 16 extra bytes would overflow are refused with null. Such a
// refusal neither calls the failure callback nor clears memoryOk.
TEST(ManagedMemory, OverflowingSizeIsRefusedWithoutLatchingFailure) {
  int failures = 0;
  ManagedMemory memory([&] { ++failures; });
  EXPECT_EQ(memory.allocate(std::numeric_limits<std::size_t>::max()), nullptr);
  EXPECT_EQ(memory.allocate(std::numeric_limits<std::size_t>::max() - 8), nullptr);
  EXPECT_TRUE(memory.memoryOk());
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(memory.bytesInUse(), 0u);
}

// The refuse flag is static so that the captureless system-allocator lambda can reach it. After
// the first refusal every later request returns null, although the system allocator would now
// succeed. The failure callback runs only once.
TEST(ManagedMemory, FirstFailureRefusesEveryLaterRequestAndWarnsOnce) {
  int failures = 0;
  static bool refuse = true;  // the system refuses the first request only
  ManagedMemory memory([&] { ++failures; }, [](std::size_t size) -> void* {
    if (std::exchange(refuse, false)) return nullptr;
    return std::malloc(size);
  });
  EXPECT_EQ(memory.allocate(8), nullptr);
  EXPECT_EQ(memory.allocate(8), nullptr);
  EXPECT_EQ(memory.allocate(8), nullptr);
  EXPECT_FALSE(memory.memoryOk());
  EXPECT_EQ(failures, 1);
}

// Eight threads each allocate and free 2,000 blocks of varying size, including size 0 for thread
// 0. Both counters must reach exactly 16,000 and the bytes in use must return to 0.
TEST(ManagedMemory, ManyThreadsKeepCountsExact) {
  ManagedMemory memory;
  constexpr int kThreads = 8, kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&memory, t] {
      for (int i = 0; i < kRounds; ++i) {
        void* block = memory.allocate(static_cast<std::size_t>(t * 7 + i % 13));
        memory.free(&block);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(memory.allocations(), static_cast<std::uint64_t>(kThreads * kRounds));
  EXPECT_EQ(memory.frees(), static_cast<std::uint64_t>(kThreads * kRounds));
  EXPECT_EQ(memory.bytesInUse(), 0u);
}

}  // namespace
}  // namespace vexlor::host
