// The receipt of a frame and a write conversion allocate nothing once running.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/memory/allocation_counter.h"
#include "tests/support/offsetmap/offsetmap_fakes.h"

namespace vexlor::sim {
namespace {

class NullWriter final : public SimWriter {
 public:
  std::uint32_t setData(std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) override { return 1; }
  void sendControl(std::uint32_t, std::int32_t) override {}
};

TEST(HotPath, FrameReceiptAndWritesAllocateNothing) {
  auto h = testing::makeHarness();
  // Every requested row of every definition, one block each.
  std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> blocks;
  for (std::int32_t d = 1; d <= kDefinitionCount; ++d) {
    std::vector<std::uint8_t> block;
    for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i) {
      if (h->map.row(i).definitionId != d || !h->map.isRequested(i)) continue;
      const auto datum = h->datum(i, 1.0 + i % 7, 2.0, 3.0);
      block.insert(block.end(), reinterpret_cast<const std::uint8_t*>(&i), reinterpret_cast<const std::uint8_t*>(&i) + 4);
      block.insert(block.end(), datum.begin(), datum.end());
    }
    if (!block.empty()) blocks.emplace_back(d, std::move(block));
  }
  NullWriter writer;
  const std::uint32_t ias = h->row(0x02BC);
  const std::uint32_t fire = h->row(0x3366);
  auto once = [&] {
    for (const auto& [d, block] : blocks) (void)h->map.receiveTagged(d, block);
    (void)h->map.carryOut(h->map.convertForWrite(ias, false), writer);
    (void)h->map.carryOut(h->map.convertForWrite(fire, true), writer);
  };
  once();  // the first receipts run the once-only steps
  // The counter itself works. The probe escapes through a volatile pointer: a new-expression
  // whose result is only deleted may be left out by the optimiser (it does so from -O1 on), and
  // the check would then depend on the build flags.
  vexlor::testing::startCountingAllocations();
  int* volatile probe = new int(1);
  delete probe;
  ASSERT_EQ(vexlor::testing::stopCountingAllocations(), 1);
  vexlor::testing::startCountingAllocations();
  for (int k = 0; k < 3; ++k) once();
  EXPECT_EQ(vexlor::testing::stopCountingAllocations(), 0);
}

}  // namespace
}  // namespace vexlor::sim
