// Due order, tie order, rescheduling and removal of the timer heap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/timer_queue.h"

namespace vexlor::platform {
namespace {

// Copies the ids out in the order takeDue returned them.
std::vector<TimerQueue::Id> idsOf(const std::vector<TimerQueue::Due>& due) {
  std::vector<TimerQueue::Id> ids;
  for (const auto& d : due) ids.push_back(d.id);
  return ids;
}

// Four timers start at 0. The one-shot is due at 50, a and b at 100, slow at 300. Taking at 100
// gives once, a, b: ties in creation order. It moves a and b to 200, so nextDueMs is 200. Taking
// at 300 fires a and b once each, restarted from 300, then slow.
TEST(TimerQueueTest, TakesDueTimersInDueOrderWithTiesInCreationOrder) {
  TimerQueue q;
  const auto slow = q.add(0, 300, [] {}, true);
  const auto a = q.add(0, 100, [] {}, true);
  const auto b = q.add(0, 100, [] {}, true);
  const auto once = q.add(0, 50, [] {}, false);
  std::vector<TimerQueue::Due> due;
  q.takeDue(49, due);
  EXPECT_TRUE(due.empty());
  q.takeDue(100, due);
  EXPECT_EQ(idsOf(due), (std::vector<TimerQueue::Id>{once, a, b}));
  EXPECT_EQ(q.nextDueMs(), 200u);
  due.clear();
  q.takeDue(300, due);
  EXPECT_EQ(idsOf(due), (std::vector<TimerQueue::Id>{a, b, slow}));
}

// Due at 100 but taken at 1050, the timer fires once, not ten times. It restarts from the taking
// time: 1050 + 100 = 1150.
TEST(TimerQueueTest, LateTimerFiresOnceAndRestartsFromNow) {
  TimerQueue q;
  const auto id = q.add(0, 100, [] {}, true);
  std::vector<TimerQueue::Due> due;
  q.takeDue(1050, due);
  EXPECT_EQ(idsOf(due), (std::vector<TimerQueue::Id>{id}));
  EXPECT_EQ(q.nextDueMs(), 1150u);
}

// A period of 0 and one of exactly kMinPeriodMs both put the first due time at 1000 +
// kMinPeriodMs.
TEST(TimerQueueTest, PeriodBelowMinimumIsRaised) {
  for (std::uint64_t period : {std::uint64_t{0}, TimerQueue::kMinPeriodMs}) {
    TimerQueue q;
    q.add(1000, period, [] {}, true);
    EXPECT_EQ(q.nextDueMs(), 1000 + TimerQueue::kMinPeriodMs) << "period " << period;
  }
}

// After 10,000 add and remove pairs, size() counts only the live timer, nextDueMs ignores the
// removed ones, and removing an unknown id returns false.
TEST(TimerQueueTest, RemovedTimersAreSkippedAndDeadEntriesDoNotPileUp) {
  TimerQueue q;
  const auto keep = q.add(0, 500, [] {}, true);
  for (int i = 0; i < 10'000; ++i) {
    EXPECT_TRUE(q.remove(q.add(0, 100, [] {}, true)));
  }
  EXPECT_FALSE(q.remove(424242));
  EXPECT_EQ(q.size(), 1u);
  EXPECT_EQ(q.nextDueMs(), 500u);
  std::vector<TimerQueue::Due> due;
  q.takeDue(500, due);
  EXPECT_EQ(idsOf(due), (std::vector<TimerQueue::Id>{keep}));
}

}  // namespace
}  // namespace vexlor::platform
