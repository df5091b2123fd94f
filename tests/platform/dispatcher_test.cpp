// The dispatcher: posted and sent work across threads, timers under a fake clock, fd readiness, shutdown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatcher.h"
#include "platform/timer_queue.h"

#include "tests/support/platform/fake_clock.h"

namespace vexlor::platform {
namespace {

// Runs a dispatcher's loop on its own thread for the length of a test.
class LoopThread {
 public:
  explicit LoopThread(Dispatcher& d) : d_(d) {
    std::promise<std::thread::id> started;
    auto id = started.get_future();
    thread_ = std::thread([this, &started] {
      // The first pass claims ownership before anyone is told the loop runs.
      d_.runOnce(0);
      started.set_value(std::this_thread::get_id());
      d_.run();
    });
    id_ = id.get();
  }
  ~LoopThread() {
    d_.quit();
    thread_.join();
  }
  std::thread::id id() const { return id_; }

 private:
  Dispatcher& d_;
  std::thread thread_;
  std::thread::id id_;
};

TEST(DispatcherTest, PostsFromWorkerThreadsAllRunOnTheLoopThreadInOrderPerSender) {
  Dispatcher d;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> offThread{0};
  {
    LoopThread loop(d);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          ASSERT_TRUE(d.post([&, t, i] {
            if (std::this_thread::get_id() != loop.id()) ++offThread;
            seen[t].push_back(i);
          }));
        }
      });
    }
    for (auto& w : workers) w.join();
    // A send queued after every post returns only once they have all run.
    ASSERT_TRUE(d.send([] {}));
  }
  EXPECT_EQ(offThread.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

TEST(DispatcherTest, SendFromWorkerRunsOnLoopThreadAndWaits) {
  Dispatcher d;
  LoopThread loop(d);
  std::vector<std::thread> workers;
  std::atomic<int> done{0};
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        bool ran = false;
        std::thread::id where;
        ASSERT_TRUE(d.send([&] {
          ran = true;
          where = std::this_thread::get_id();
        }));
        // The sender sees the result at once: the work finished before send returned.
        ASSERT_TRUE(ran);
        ASSERT_EQ(where, loop.id());
        ++done;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(done.load(), 800);
}

TEST(DispatcherTest, SendOnOwnerThreadRunsInline) {
  Dispatcher d;
  d.runOnce(0);
  ASSERT_TRUE(d.onOwnerThread());
  std::vector<std::string> order;
  ASSERT_TRUE(d.post([&] {
    order.push_back("post begins");
    EXPECT_TRUE(d.send([&] { order.push_back("nested send"); }));
    order.push_back("post ends");
  }));
  EXPECT_TRUE(d.send([&] { order.push_back("direct send"); }));
  d.runOnce(0);
  EXPECT_EQ(order, (std::vector<std::string>{"direct send", "post begins", "nested send", "post ends"}));
}

TEST(DispatcherTest, TwoLoopsSendingToEachOtherServeTheSendsWhileWaiting) {
  Dispatcher a;
  Dispatcher b;
  LoopThread loopA(a);
  LoopThread loopB(b);
  std::vector<std::string> order;  // written on A's thread only
  ASSERT_TRUE(a.send([&] {
    order.push_back("A handler");
    // A waits for B, and B's work needs A: A must serve B's send while it waits.
    EXPECT_TRUE(b.send([&] {
      EXPECT_TRUE(a.post([&] { order.push_back("post to A"); }));
      EXPECT_TRUE(a.send([&] {
        EXPECT_EQ(std::this_thread::get_id(), loopA.id());
        order.push_back("send to A");
      }));
    }));
    order.push_back("A handler ends");
  }));
  // Posted work is not run inside the wait: it waits for A's loop.
  ASSERT_TRUE(a.send([] {}));
  EXPECT_EQ(order, (std::vector<std::string>{"A handler", "send to A", "A handler ends", "post to A"}));
}

TEST(DispatcherTest, TimersFireInDueOrderUnderFakeClock) {
  FakeClock clock;
  Dispatcher d(clock);
  std::vector<std::string> fired;
  d.startTimer(100, [&] { fired.push_back("A100"); });
  d.startTimer(55, [&] { fired.push_back("B55"); });
  d.startTimer(100, [&] { fired.push_back("C100"); });
  d.startTimer(30, [&] { fired.push_back("once30"); }, false);

  d.runOnce(0);
  EXPECT_TRUE(fired.empty());
  clock.advanceMs(30);
  d.runOnce(0);
  EXPECT_EQ(fired, (std::vector<std::string>{"once30"}));
  clock.advanceMs(80);  // t=110: B (55) and A, C (100) are due
  d.runOnce(0);
  EXPECT_EQ(fired, (std::vector<std::string>{"once30", "B55", "A100", "C100"}));
  fired.clear();
  clock.advanceMs(55);  // t=165: B at 165 (it stays on its cadence of 55, 110, 165)
  d.runOnce(0);
  EXPECT_EQ(fired, (std::vector<std::string>{"B55"}));
  fired.clear();
  clock.advanceMs(35);  // t=200: A, C
  d.runOnce(0);
  EXPECT_EQ(fired, (std::vector<std::string>{"A100", "C100"}));
}

TEST(DispatcherTest, KillTimerInsideHandlersStopsItAndLaterTimersOfThePass) {
  FakeClock clock;
  Dispatcher d(clock);
  int selfKilled = 0;
  int victim = 0;
  TimerId self = 0;
  TimerId victimId = 0;
  self = d.startTimer(50, [&] {
    ++selfKilled;
    d.killTimer(self);
    d.killTimer(victimId);  // due in this same pass, after this one
    d.killTimer(self);      // twice is harmless
  });
  victimId = d.startTimer(50, [&] { ++victim; }, false);
  for (int i = 0; i < 5; ++i) {
    clock.advanceMs(50);
    d.runOnce(0);
  }
  EXPECT_EQ(selfKilled, 1);
  EXPECT_EQ(victim, 0);
  d.killTimer(9999);  // unknown ids are ignored
}

TEST(DispatcherTest, ZeroPeriodTimerDoesNotFireWithoutTimePassing) {
  FakeClock clock;
  Dispatcher d(clock);
  int fired = 0;
  d.startTimer(0, [&] { ++fired; });
  for (int i = 0; i < 100; ++i) d.runOnce(0);
  EXPECT_EQ(fired, 0);
  clock.advanceMs(TimerQueue::kMinPeriodMs);
  d.runOnce(0);
  d.runOnce(0);
  EXPECT_EQ(fired, 1);
}

TEST(DispatcherTest, ZeroPeriodTimerLetsTheRealLoopSleep) {
  // With the real clock, a pass with only a period-0 timer must block, not return at once.
  Dispatcher d;
  int fired = 0;
  d.startTimer(0, [&] { ++fired; });
  int passes = 0;
  while (fired < 3) {
    d.runOnce(1000);
    ++passes;
  }
  // A loop that spun would need thousands of passes for three firings.
  EXPECT_LT(passes, 100);
}

TEST(DispatcherTest, TimerStartedFromAnotherThreadWakesASleepingLoop) {
  Dispatcher d;
  LoopThread loop(d);
  std::promise<std::thread::id> firedOn;
  d.startTimer(20, [&] { firedOn.set_value(std::this_thread::get_id()); }, false);
  EXPECT_EQ(firedOn.get_future().get(), loop.id());
}

TEST(DispatcherTest, ShutdownFinishesWhileWorkersAreBlockedInSend) {
  Dispatcher d;
  d.runOnce(0);  // this thread owns the loop but stops running it
  constexpr int kWorkers = 3;
  std::atomic<int> entered{0};
  std::vector<std::future<bool>> results;
  for (int i = 0; i < kWorkers; ++i) {
    results.push_back(std::async(std::launch::async, [&] {
      ++entered;
      return d.send([] { ADD_FAILURE() << "sent work ran after quit"; });
    }));
  }
  while (entered.load() < kWorkers) std::this_thread::yield();
  d.quit();
  for (auto& r : results) EXPECT_FALSE(r.get());
  EXPECT_FALSE(d.post([] {}));
  EXPECT_FALSE(std::async(std::launch::async, [&] { return d.send([] {}); }).get());
}

TEST(DispatcherTest, QuitInTheMiddleOfTrafficReleasesEverySender) {
  constexpr int kWorkers = 4;
  constexpr int kQuitAfter = 500;
  auto d = std::make_unique<Dispatcher>();
  std::atomic<int> ran{0};
  std::atomic<int> refused{0};
  std::thread loop;
  {
    std::promise<void> owned;
    loop = std::thread([&] {
      d->runOnce(0);
      owned.set_value();
      d->run();
    });
    owned.get_future().wait();
  }
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      // Each worker keeps going until the dispatcher refuses it.
      for (int i = 0;; ++i) {
        const bool accepted = (i + w) % 3 == 0 ? d->post([&] { ++ran; }) : d->send([&] { ++ran; });
        if (!accepted) {
          ++refused;
          return;
        }
        if (i % 7 == 0) d->killTimer(d->startTimer(1, [&] { ++ran; }));
      }
    });
  }
  while (ran.load() < kQuitAfter) std::this_thread::yield();
  d->quit();
  for (auto& w : workers) w.join();
  loop.join();
  d.reset();
  EXPECT_EQ(refused.load(), kWorkers);
}

TEST(DispatcherTest, QuitFromHandlerCancelsSendsQueuedBehindIt) {
  Dispatcher d;
  d.runOnce(0);
  ASSERT_TRUE(d.post([&] { d.quit(); }));
  auto sender = std::async(std::launch::async, [&] { return d.send([] { ADD_FAILURE() << "ran"; }); });
  // Whether the send is queued behind the quitting post or refused after it, it gets false.
  d.run();
  EXPECT_FALSE(sender.get());
}

TEST(DispatcherTest, DestroyingTheDispatcherReleasesABlockedSender) {
  auto d = std::make_unique<Dispatcher>();
  d->runOnce(0);
  std::atomic<bool> entering{false};
  auto sender = std::async(std::launch::async, [&, raw = d.get()] {
    entering = true;
    return raw->send([] {});
  });
  while (!entering.load()) std::this_thread::yield();
  // Give the sender a chance to be inside send; destruction must release it either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  d.reset();
  EXPECT_FALSE(sender.get());
}

TEST(DispatcherTest, PipeReadinessBecomesCallsOnTheOwnerThread) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Dispatcher d;
  std::string got;
  unsigned lastBits = 0;
  const WatchId id = d.watchFd(fds[0], kReadable, [&](unsigned bits) {
    lastBits = bits;
    char buf[16];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
  });
  ASSERT_NE(id, 0u);
  EXPECT_EQ(d.watchFd(fds[0], kReadable, [](unsigned) {}), 0u) << "the same fd twice";
  EXPECT_EQ(d.watchFd(-1, kReadable, [](unsigned) {}), 0u);

  d.runOnce(0);
  EXPECT_TRUE(got.empty());
  std::thread writer([&] { ASSERT_EQ(::write(fds[1], "abc", 3), 3); });
  while (got.size() < 3) d.runOnce(1000);
  writer.join();
  EXPECT_EQ(got, "abc");
  EXPECT_TRUE(lastBits & kReadable);

  ::close(fds[1]);
  d.runOnce(1000);
  EXPECT_TRUE(lastBits & kHangup);

  d.unwatchFd(id);
  lastBits = 0;
  d.runOnce(0);
  EXPECT_EQ(lastBits, 0u);
  d.unwatchFd(id);  // twice is harmless
  ::close(fds[0]);
}

TEST(DispatcherTest, WatchFromAnotherThreadReportsWritableOnTheLoopThread) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Dispatcher d;
  LoopThread loop(d);
  std::promise<std::pair<unsigned, std::thread::id>> seen;
  std::atomic<bool> once{false};
  WatchId id = 0;
  id = d.watchFd(fds[1], kWritable, [&](unsigned bits) {
    if (!once.exchange(true)) seen.set_value({bits, std::this_thread::get_id()});
  });
  ASSERT_NE(id, 0u);
  const auto [bits, where] = seen.get_future().get();
  EXPECT_TRUE(bits & kWritable);
  EXPECT_FALSE(bits & kReadable);
  EXPECT_EQ(where, loop.id());
  // After unwatching on the loop thread no further call can come, so the fds may close.
  ASSERT_TRUE(d.send([&] { d.unwatchFd(id); }));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(DispatcherTest, UnwatchInsideAHandlerStopsTheOtherWatchOfThePass) {
  int a[2];
  int b[2];
  ASSERT_EQ(::pipe(a), 0);
  ASSERT_EQ(::pipe(b), 0);
  ASSERT_EQ(::write(a[1], "x", 1), 1);
  ASSERT_EQ(::write(b[1], "y", 1), 1);
  Dispatcher d;
  int calls = 0;
  WatchId wa = 0;
  WatchId wb = 0;
  wa = d.watchFd(a[0], kReadable, [&](unsigned) {
    ++calls;
    d.unwatchFd(wa);
    d.unwatchFd(wb);
  });
  wb = d.watchFd(b[0], kReadable, [&](unsigned) {
    ++calls;
    d.unwatchFd(wa);
    d.unwatchFd(wb);
  });
  for (int i = 0; i < 3; ++i) d.runOnce(0);
  EXPECT_EQ(calls, 1);
  for (int fd : {a[0], a[1], b[0], b[1]}) ::close(fd);
}

}  // namespace
}  // namespace vexlor::platform
