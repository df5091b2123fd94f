// The message loop of one user-interface thread: posted and sent work, timers and fd readiness.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/clock.h"

namespace vexlor::platform {

using TimerId = std::uint64_t;
using WatchId = std::uint64_t;

/// Readiness of a watched file descriptor, as bits.
enum FdReady : unsigned { kReadable = 1, kWritable = 2, kHangup = 4 };

/// One dispatcher per user-interface thread. All handlers run on the thread that calls run().
/// Every member may be called from any thread unless stated otherwise.
class Dispatcher {
 public:
  explicit Dispatcher(Clock& clock = systemClock());
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  /// Queues work; returns false once quit() was called (the work is dropped).
  bool post(std::function<void()> work);

  /// Runs work on the dispatcher thread and waits for it: inline when called on that thread.
  /// Returns false (work not run) when the dispatcher shuts down before running it, so no
  /// stop can deadlock a sender. From another thread it waits until the loop runs (or quits).
  /// A thread that runs another dispatcher's loop serves the work sent to that dispatcher
  /// while it waits (as a Windows thread does inside SendMessage), so two loops may send to
  /// each other; work posted to it waits for its loop.
  bool send(const std::function<void()>& work);

  /// Calls `fire` every `periodMs` (once when `repeat` is false), first after `periodMs`.
  /// A period of 0 counts as 1 ms, so no timer can keep the loop busy. Timers fire in due
  /// order, ties in creation order; a timer that fell behind fires once, not once per missed
  /// period. Ids are never 0 and never reused.
  TimerId startTimer(std::uint64_t periodMs, std::function<void()> fire, bool repeat = true);
  /// Stops a timer; safe inside its own handler and for ids already gone.
  void killTimer(TimerId id);

  /// Calls `onReady(bits)` on the dispatcher thread whenever fd is ready for `interest`
  /// (level-triggered: it is called again while the fd stays ready). kHangup is always
  /// reported. Returns 0 when the fd cannot be watched (bad fd, already watched).
  /// Unwatch before closing the fd.
  WatchId watchFd(int fd, unsigned interest, std::function<void(unsigned bits)> onReady);
  /// Stops watching; after it returns on the dispatcher thread, onReady is not called again.
  void unwatchFd(WatchId id);
  /// Changes what a watch waits for; 0 pauses it (kHangup is still reported).
  void setWatchInterest(WatchId id, unsigned interest);

  /// Runs the loop on the calling thread (which becomes the owner) until quit().
  void run();
  /// Runs ready work, due timers and fd events once, waiting at most maxWaitMs. For hosts
  /// with their own frame loop. Claims the calling thread as owner.
  void runOnce(std::uint64_t maxWaitMs = 0);
  /// Makes run() return; pending sends are cancelled (their senders get false). Final: later
  /// posts, and sends from other threads, are refused and run()/runOnce() return at once.
  /// Queued posts are dropped unrun when the dispatcher is destroyed.
  void quit();

  /// True on the thread that runs the loop (before any loop ran: the thread that made it).
  bool onOwnerThread() const;
  Clock& clock() const;

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with senders still waiting at destruction
};

}  // namespace vexlor::platform
