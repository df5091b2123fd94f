// The one way the module starts threads: named, with the affinity mask, stoppable cooperatively.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vexlor::platform {

/// What a thread body sees: a stop request and a wake-up it can wait on.
class StopToken {
 public:
  virtual ~StopToken() = default;
  virtual bool stopRequested() const = 0;
  /// Sleeps up to ms, returning early (true) when a stop is requested. Very long waits
  /// (UINT64_MAX included) last until the stop.
  virtual bool waitFor(std::uint64_t ms) const = 0;
};

/// A started thread. Threads are never killed: stop() asks, waits a grace period, and a
/// thread that ignores the request is detached and left running (its state stays alive).
class Thread {
 public:
  virtual ~Thread() = default;
  virtual const std::string& name() const = 0;
  /// Requests the stop, wakes the thread and waits up to graceMs. Returns true if it ended;
  /// false leaves it detached and running. Called on the thread itself it only requests.
  virtual bool stop(std::uint64_t graceMs) = 0;
  virtual bool running() const = 0;
};

struct ThreadOptions {
  std::string name;              ///< shown in the log and as the OS thread name (first 15 chars)
  std::uint64_t affinityMask = 0;  ///< 0 leaves the affinity as it is
};

/// Result of applying an affinity mask, so the caller can write its log lines.
struct AffinityResult {
  bool applied = false;
  std::uint64_t oldMask = 0;
  int error = 0;
};

/// A thread's scheduling priority relative to the process's main thread.
enum class ThreadPriority { BelowNormal, Normal, AboveNormal };

/// Sets the calling thread's priority: 5 nice steps below or above the main thread's, or equal.
/// Returns 0, or the system's error number when it was refused (raising a priority usually needs
/// a privilege; so does returning to normal from below); the priority is then unchanged.
int setThisThreadPriority(ThreadPriority priority);

/// Starts `body` on a new thread. `onAffinity` (may be empty) is called on the starting
/// thread with the outcome when a mask was asked for. Returns null if the thread cannot start.
std::unique_ptr<Thread> startThread(const ThreadOptions& options,
                                    std::function<void(const StopToken&)> body,
                                    const std::function<void(const AffinityResult&)>& onAffinity = {});

}  // namespace vexlor::platform
