// The timer threads: their rounds, and a stop on the window thread while a worker waits in a send.
#include "host/window/timer_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vexlor::window {
namespace {

TEST(TimerThreads, MainTimerRoundsPostAndCheckOnlyWhenNotReady) {
  std::atomic<int> posts{0}, checks{0};
  std::atomic<std::uint8_t> byte{0};
  MainTimerWork work;
  work.menuDialogByte = [&] { return byte.load(); };
  work.readyCheckForced = [&] { ++checks; };
  work.postFramelessTick = [&] { ++posts; };
  TimerThreads threads(plainThreadStart(), work, {});
  threads.start(false);
  EXPECT_TRUE(threads.mainRunning());
  EXPECT_FALSE(threads.textRunning());
  while (posts.load() < 2) std::this_thread::yield();
  EXPECT_EQ(checks.load(), 0);
  byte = 1;
  const int seen = posts.load();
  while (posts.load() < seen + 2) std::this_thread::yield();
  EXPECT_GE(checks.load(), 1);
  // Quiet: the checks go on, the posts stop.
  threads.quiet();
  const int quietFrom = posts.load() + 1;  // a round may be past its look at the flag
  const int checked = checks.load();
  while (checks.load() < checked + 3) std::this_thread::yield();
  EXPECT_LE(posts.load(), quietFrom);
  EXPECT_TRUE(threads.stop());
  EXPECT_FALSE(threads.mainRunning());
}

TEST(TimerThreads, TextThreadRunsPassesAndRestartReplacesThreads) {
  std::atomic<int> passes{0};
  TimerThreads threads(plainThreadStart(), {}, [&] { ++passes; });
  threads.start(true);
  while (passes.load() < 1) std::this_thread::yield();
  threads.start(true);  // stops the running pair first
  EXPECT_TRUE(threads.textRunning());
  EXPECT_TRUE(threads.stop());
}

TEST(TimerThreads, StopOnTheWindowThreadEndsAWorkerBlockedInASend) {
  platform::Dispatcher ui;
  platform::WindowSystem windows(ui);
  std::atomic<int> served{0};
  // Made before the loop starts, on the thread that owns the dispatcher until then.
  const platform::WindowHandle network =
      windows.create("LanvexServer", "", [&](platform::WindowHandle, const platform::Message&) -> std::int64_t {
        return ++served;
      });
  std::atomic<bool> sending{false};
  std::atomic<int> abandoned{0};
  MainTimerWork work;
  work.networkTick = [&](const platform::StopToken& token) {
    sending = true;
    if (!sendUnlessStopped(windows, network, {1127, 0, 0}, token)) ++abandoned;
  };
  TimerThreads threads(plainThreadStart(), work, {});
  bool stopped = false;
  std::chrono::steady_clock::duration stopTook{};
  std::thread loop([&] {
    threads.start(false);
    // DLLStop runs on this thread while the worker waits in its send to this very thread.
    ui.post([&] {
      while (!sending.load()) std::this_thread::yield();
      const auto before = std::chrono::steady_clock::now();
      stopped = threads.stop(60'000);
      stopTook = std::chrono::steady_clock::now() - before;
      ui.quit();
    });
    ui.run();
  });
  loop.join();
  EXPECT_TRUE(stopped);  // ended within the grace, not left behind
  // The blocked send gives up at the stop request instead of sitting out the grace.
  EXPECT_LT(stopTook, std::chrono::seconds(30));
  EXPECT_FALSE(threads.mainRunning());
  EXPECT_EQ(abandoned.load(), 1);
}

TEST(TimerThreads, SendUnlessStoppedReturnsTheResult) {
  platform::Dispatcher ui;
  platform::WindowSystem windows(ui);
  std::optional<std::int64_t> got;
  const auto w = windows.create("X", "", [](platform::WindowHandle, const platform::Message& m) -> std::int64_t {
    return m.id == 1127 ? 55 : 0;
  });
  std::thread loop([&] {
    auto worker = platform::startThread({"worker", 0}, [&](const platform::StopToken& token) {
      got = sendUnlessStopped(windows, w, {1127, 0, 0}, token);
      ui.quit();
    });
    ui.run();
    (void)worker->stop(1000);
  });
  loop.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, 55);
}

}  // namespace
}  // namespace vexlor::window
