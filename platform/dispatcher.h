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

  /// Queues work; returns false once the dispatcher is shutting down (the work is dropped).
  bool post(std::function<void()> work);

  /// Runs work on the dispatcher thread and waits for it: inline when called on that thread.
  /// Returns false (work not run) when the dispatcher shuts down before running it, so no
  /// stop can deadlock a sender.
  bool send(const std::function<void()>& work);

  /// Calls `fire` every `periodMs` (once when `repeat` is false), first after `periodMs`.
  /// A period of 0 fires on every loop pass. Timers fire in due order.
  TimerId startTimer(std::uint64_t periodMs, std::function<void()> fire, bool repeat = true);
  /// Stops a timer; safe inside its own handler and for ids already gone.
  void killTimer(TimerId id);

  /// Calls `onReady(bits)` on the dispatcher thread whenever fd is ready for `interest`.
  WatchId watchFd(int fd, unsigned interest, std::function<void(unsigned bits)> onReady);
  /// Stops watching; after it returns on the dispatcher thread, onReady is not called again.
  void unwatchFd(WatchId id);

  /// Runs the loop on the calling thread (which becomes the owner) until quit().
  void run();
  /// Runs ready work, due timers and fd events once, waiting at most maxWaitMs. For tests
  /// and for hosts with their own frame loop. Claims the calling thread as owner.
  void runOnce(std::uint64_t maxWaitMs = 0);
  /// Makes run() return; pending sends are cancelled (their senders get false).
  void quit();

  /// True on the thread that runs the loop.
  bool onOwnerThread() const;
  Clock& clock() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vexlor::platform
