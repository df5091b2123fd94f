// The frame work of a running session allocates nothing: frame words, and the dispatch of a
// frame's data into the OffsetMap.
#include <gtest/gtest.h>

#include "tests/session/session_fixture.h"
#include "tests/support/memory/allocation_counter.h"


namespace vexlor::sim::testing {
namespace {

TEST_F(SessionTest, FrameWorkAllocatesNothing) {
  useLoop = false;  // the frame work dispatches itself
  make();
  ASSERT_TRUE(session->open());
  session->onFrame(30, 1, 0);
  replyUserAircraft(1);
  session->onFrame(30, 1, 0);
  ASSERT_EQ(session->state(), Session::State::AircraftKnown);

  std::uint32_t row = 0;
  for (std::uint32_t i = kFirstRow; i <= kLastRow && !row; ++i)
    if (map.row(i).offset == 0x02BC && map.isRequested(i)) row = i;
  const std::int32_t def = map.row(row).definitionId;
  for (int frame = 0; frame < 3; ++frame) {
    double knots = 100 + frame;
    std::vector<std::byte> m;
    RecvBuilder b(m, RecvId::SIMOBJECT_DATA);
    b.u32(def).u32(1).u32(def).u32(RequestFlag::TAGGED).u32(0).u32(1).u32(1).u32(row).f64(knots);
    b.finish();
    sim.queue(session->mainHandle(), std::move(m));
    clock.advanceMs(33);
    vexlor::testing::startCountingAllocations();
    session->onFrame(30, 1, 1000.0 + frame);
    const long allocations = vexlor::testing::stopCountingAllocations();
    if (frame > 0) {
      EXPECT_EQ(allocations, 0) << "frame " << frame;
    }
    EXPECT_EQ(valueAt<std::uint32_t>(0x02BC), static_cast<std::uint32_t>(knots * 128));
  }
}

}  // namespace
}  // namespace vexlor::sim::testing
