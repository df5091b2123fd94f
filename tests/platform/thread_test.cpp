// The thread-start routine: names, affinity, cooperative stop and the grace period.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/thread.h"

namespace vexlor::platform {
namespace {

// Returns the calling thread's allowed CPUs as a bit mask; CPUs numbered 64 or higher are left
// out.
std::uint64_t currentAffinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(::pthread_getaffinity_np(::pthread_self(), sizeof set, &set), 0);
  std::uint64_t mask = 0;
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (CPU_ISSET(cpu, &set)) mask |= std::uint64_t{1} << cpu;
  }
  return mask;
}

// ~mask + 1 is the two's complement of mask, so the AND keeps only the lowest set bit: 0b1100
// gives 0b0100, and 0 gives 0.
std::uint64_t lowestCpu(std::uint64_t mask) { return mask & (~mask + 1); }

// waitFor(50) returns true once a stop is requested, ending the loop. stop(ms) returns true when
// the thread has ended within that time.
TEST(ThreadTest, BodyRunsAndStopWakesAWaitingThread) {
  std::atomic<int> loops{0};
  auto t = startThread({"MainTimer"}, [&](const StopToken& stop) {
    while (!stop.waitFor(50)) ++loops;
    EXPECT_TRUE(stop.stopRequested());
  });
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name(), "MainTimer");
  EXPECT_TRUE(t->running());
  // A wait far longer than any test run: only the wake-up can end it in time.
  EXPECT_TRUE(t->stop(600'000));
  EXPECT_FALSE(t->running());
  // Once the thread has ended, stop(0) returns true at once.
  EXPECT_TRUE(t->stop(0)) << "stopping again reports the ended thread";
}

// waitFor(UINT64_MAX) must mean waiting without a limit: a wake-up before the stop would show as a
// non-zero count.
TEST(ThreadTest, EndlessWaitsLastUntilTheStop) {
  std::atomic<int> wakeUps{0};
  std::atomic<bool> waiting{false};
  auto t = startThread({"Forever"}, [&](const StopToken& stop) {
    waiting = true;
    while (!stop.waitFor(UINT64_MAX)) ++wakeUps;
  });
  ASSERT_NE(t, nullptr);
  while (!waiting.load()) std::this_thread::yield();
  EXPECT_TRUE(t->stop(UINT64_MAX));
  EXPECT_EQ(wakeUps.load(), 0) << "a wait without end must not return before the stop";
}

// With no stop requested, waitFor(1) returns false once its millisecond has passed.
TEST(ThreadTest, WaitForReturnsFalseWhenNoStopCame) {
  std::promise<bool> waited;
  auto t = startThread({"w"}, [&](const StopToken& stop) { waited.set_value(stop.waitFor(1)); });
  EXPECT_FALSE(waited.get_future().get());
  EXPECT_TRUE(t->stop(600'000));
}

// The OS thread name is cut to 15 characters, and a name of exactly 15 stays whole. name() keeps
// the full text.
TEST(ThreadTest, OsNameIsTheFirstFifteenCharacters) {
  struct Case {
    std::string name;
    std::string osName;
  };
  for (const Case& c : {Case{"TextFileDisplayTimer", "TextFileDisplay"}, Case{"SyncTimer", "SyncTimer"},
                        Case{"123456789012345", "123456789012345"}}) {
    std::promise<std::string> seen;
    auto t = startThread({c.name}, [&](const StopToken&) {
      // The zeroed buffer keeps the result NUL-terminated even if the call fails.
      char buf[32] = {};
      ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
      seen.set_value(buf);
    });
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(seen.get_future().get(), c.osName);
    EXPECT_EQ(t->name(), c.name) << "the full name stays for the log";
    EXPECT_TRUE(t->stop(600'000));
  }
}

// The mask is set before the body runs, so the body already sees only the wanted CPU. The callback
// reports the mask the thread had before, which it inherited from this thread.
TEST(ThreadTest, AffinityIsAppliedBeforeTheBodyAndOldMaskReported) {
  const std::uint64_t processMask = currentAffinity();
  const std::uint64_t wanted = lowestCpu(processMask);
  std::optional<AffinityResult> reported;
  std::promise<std::uint64_t> bodySaw;
  auto t = startThread(
      {"ScanAxes", wanted}, [&](const StopToken&) { bodySaw.set_value(currentAffinity()); },
      [&](const AffinityResult& r) { reported = r; });
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(bodySaw.get_future().get(), wanted);
  ASSERT_TRUE(reported.has_value());
  EXPECT_TRUE(reported->applied);
  EXPECT_EQ(reported->oldMask, processMask);
  EXPECT_EQ(reported->error, 0);
  EXPECT_TRUE(t->stop(600'000));
}

// An unusable mask makes the callback report applied false with EINVAL, yet the body still runs.
TEST(ThreadTest, ImpossibleAffinityIsReportedAndTheThreadStillRuns) {
  const std::uint64_t processMask = currentAffinity();
  // A CPU this machine lacks (the test machines have far fewer than 64).
  const std::uint64_t missing = std::uint64_t{1} << 63;
  // Guards the test's assumption that bit 63 is not a CPU this thread may use.
  ASSERT_EQ(processMask & missing, 0u);
  std::optional<AffinityResult> reported;
  std::promise<void> ran;
  auto t = startThread(
      {"WXRadar", missing}, [&](const StopToken&) { ran.set_value(); }, [&](const AffinityResult& r) { reported = r; });
  ASSERT_NE(t, nullptr);
  ran.get_future().get();
  ASSERT_TRUE(reported.has_value());
  EXPECT_FALSE(reported->applied);
  EXPECT_EQ(reported->error, EINVAL);
  EXPECT_TRUE(t->stop(600'000));
}

// Without a mask, the affinity callback is never called.
TEST(ThreadTest, NoMaskMeansNoAffinityCallback) {
  bool called = false;
  auto t = startThread({"GPSout"}, [](const StopToken&) {}, [&](const AffinityResult&) { called = true; });
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->stop(600'000));
  EXPECT_FALSE(called);
}

// A body that ignores the stop makes stop(ms) return false and leaves running() true.
TEST(ThreadTest, ThreadIgnoringStopIsLeftRunningWithItsStateAlive) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<bool> sawStop;
  std::atomic<bool> started{false};
  // released is captured as a copy of the shared_future, so the body can wait on it no matter
  // where the test's local lives.
  auto t = startThread({"Stubborn"}, [&, released](const StopToken& stop) {
    started = true;
    released.wait();  // ignores the stop request
    // The token is used after the Thread object is gone: its state must still be there.
    sawStop.set_value(stop.stopRequested() && stop.waitFor(0));
  });
  ASSERT_NE(t, nullptr);
  while (!started.load()) std::this_thread::yield();
  EXPECT_FALSE(t->stop(1));
  EXPECT_TRUE(t->running());
  EXPECT_FALSE(t->stop(0)) << "still not ended";
  // Dropping the handle while the body is still blocked.
  t.reset();
  release.set_value();
  EXPECT_TRUE(sawStop.get_future().get());
}

// Destroying the handle must request the stop and return without joining the body.
TEST(ThreadTest, DestroyingTheHandleNeverBlocksAndAsksTheThreadToStop) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<bool> sawStop;
  auto t = startThread({"Plugin"}, [&, released](const StopToken& stop) {
    released.wait();
    sawStop.set_value(stop.stopRequested());
  });
  ASSERT_NE(t, nullptr);
  t.reset();  // returns although the body is still waiting
  release.set_value();
  EXPECT_TRUE(sawStop.get_future().get());
}

}  // namespace
}  // namespace vexlor::platform

namespace vexlor::platform {
namespace {

// On Linux a nice value is kept per thread, so getpriority with the thread id from gettid reads
// only the calling thread's value.
int niceOfThisThread() {
  errno = 0;
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

// Runs in a separate thread so the test thread keeps its own priority. BelowNormal is base + 5,
// capped at 19: base 0 gives 5, base 17 gives 19. AboveNormal is base - 5, floored at -20.
// Lowering nice again may need a privilege, so an EACCES or EPERM result is accepted, provided the
// nice value did not change.
TEST(ThreadPriorityTest, BelowNormalIsFiveStepsNicerAndRaisingIsReportedHonestly) {
  std::thread([] {
    errno = 0;
    const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    ASSERT_EQ(niceOfThisThread(), base);
    ASSERT_EQ(setThisThreadPriority(ThreadPriority::BelowNormal), 0);
    EXPECT_EQ(niceOfThisThread(), std::min(base + 5, 19));
    EXPECT_EQ(setThisThreadPriority(ThreadPriority::BelowNormal), 0) << "already there";
    // Back to normal and above need a privilege (or a nice limit) this process may not have:
    // either it worked, or the error says so and nothing changed.
    const int before = niceOfThisThread();
    const int normal = setThisThreadPriority(ThreadPriority::Normal);
    if (normal == 0) EXPECT_EQ(niceOfThisThread(), base);
    else EXPECT_TRUE((normal == EACCES || normal == EPERM) && niceOfThisThread() == before) << normal;
    const int above = setThisThreadPriority(ThreadPriority::AboveNormal);
    if (above == 0) EXPECT_EQ(niceOfThisThread(), std::max(base - 5, -20));
    else EXPECT_TRUE(above == EACCES || above == EPERM) << above;
  }).join();
  // After the join, this thread must still have the process's nice value, so the changes touched
  // only the other thread.
  errno = 0;
  EXPECT_EQ(niceOfThisThread(), ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid())))
      << "other threads keep theirs";
}

}  // namespace
}  // namespace vexlor::platform
