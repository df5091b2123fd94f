// The thread-start routine: names, affinity, cooperative stop and the grace period.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>

#include "platform/thread.h"

namespace vexlor::platform {
namespace {

TEST(ThreadTest, BodyRunsAndStopWakesAWaitingThread) {
  std::atomic<int> loops{0};
  auto t = startThread({"MainTimer"}, [&](const StopToken& stop) {
    while (!stop.waitFor(50)) ++loops;
  });
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name(), "MainTimer");
  EXPECT_TRUE(t->running());
  EXPECT_TRUE(t->stop(10'000));
  EXPECT_FALSE(t->running());
  EXPECT_TRUE(t->stop(0)) << "stopping again reports the ended thread";
}

}  // namespace
}  // namespace vexlor::platform
