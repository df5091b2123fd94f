// The system clock and the fake clock agree on units and never go backwards.
#include <gtest/gtest.h>

#include "platform/clock.h"

#include "tests/support/platform/fake_clock.h"

namespace vexlor::platform {
namespace {

// Reads nowUs 1000 times in a row and fails on the first reading smaller than the one before it.
TEST(ClockTest, SystemClockIsMonotonicAndMsMatchesUs) {
  Clock& clock = systemClock();
  std::uint64_t lastUs = clock.nowUs();
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t us = clock.nowUs();
    ASSERT_GE(us, lastUs);
    lastUs = us;
  }
  // nowMs is read before the later nowUs reads, so it can only be at or below their millisecond
  // value; the second check allows up to a second of lag, e.g. ms 5000 against 5000400 us gives
  // 5000, and 5000 + 1000 ≥ 5000.
  const std::uint64_t ms = clock.nowMs();
  EXPECT_LE(ms, clock.nowUs() / 1000);
  EXPECT_GE(ms + 1000, clock.nowUs() / 1000);
}

TEST(ClockTest, FakeClockMovesOnlyWhenTold) {
  FakeClock clock;
  const std::uint64_t start = clock.nowMs();
  EXPECT_EQ(clock.nowMs(), start);
  clock.advanceMs(55);
  EXPECT_EQ(clock.nowMs(), start + 55);
  // 999 us on top of the 55 ms stays short of a whole millisecond, so nowMs is unchanged; the next
  // single microsecond carries it to start + 56.
  clock.advanceUs(999);
  EXPECT_EQ(clock.nowMs(), start + 55);
  clock.advanceUs(1);
  EXPECT_EQ(clock.nowMs(), start + 56);
}

}  // namespace
}  // namespace vexlor::platform
