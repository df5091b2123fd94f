// The "MainTimer" (50 ms) and "TextFileDisplayTimer" (500 ms) threads, and a send they can abandon at stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/thread.h"
#include "platform/window_system.h"

namespace vexlor::window {

/// The module's thread-start routine (names and the affinity mask).
using ThreadStart = std::function<std::unique_ptr<platform::Thread>(
    const std::string& name, std::function<void(const platform::StopToken&)> body)>;

/// The thread-start routine of the platform without an affinity mask and for tools.
ThreadStart plainThreadStart();

/// Sends `message` to `window` from a worker thread and waits for the result, but gives up
/// (returning nullopt) as soon as the worker is asked to stop, so a stop that runs on the
/// window's own thread never waits for a worker that waits for it.
std::optional<std::int64_t> sendUnlessStopped(platform::WindowSystem& windows, platform::WindowHandle window,
                                              const platform::Message& message, const platform::StopToken& token);

/// What one "MainTimer" round does; empty members are skipped.
struct MainTimerWork {
  std::function<std::uint8_t()> menuDialogByte;  ///< the byte at 0x3365
  std::function<void()> readyCheckForced;
  std::function<void()> postFramelessTick;       ///< post 1287 to "VXLRMAIN"
  /// Message 1127 to the network server's window when it is enabled and exists; sends use
  /// sendUnlessStopped with the token.
  std::function<void(const platform::StopToken&)> networkTick;
};

/// Starts and stops both threads. Call from one thread (the user-interface thread).
class TimerThreads {
 public:
  static constexpr std::uint64_t kMainPeriodMs = 50;
  static constexpr std::uint64_t kTextPeriodMs = 500;
  static constexpr std::uint64_t kStopGraceMs = 1000;

  TimerThreads(ThreadStart start, MainTimerWork work, std::function<void()> textPass);
  ~TimerThreads();
  TimerThreads(const TimerThreads&) = delete;
  TimerThreads& operator=(const TimerThreads&) = delete;

  /// Stops running threads, then starts "MainTimer" and, with `textFile`, "TextFileDisplayTimer".
  void start(bool textFile);
  /// Asks both to stop and waits up to `graceMs` each; true when both ended.
  bool stop(std::uint64_t graceMs = kStopGraceMs);
  /// From now on "MainTimer" posts and sends nothing (it still runs its ready checks until
  /// stopped). Set when DLLStop begins: work queued for the user-interface thread while DLLStop
  /// runs would only run, or be destroyed, after this module's code is gone.
  void quiet() { quiet_->store(true); }

  bool mainRunning() const { return main_ != nullptr && main_->running(); }
  bool textRunning() const { return text_ != nullptr && text_->running(); }

 private:
  ThreadStart start_;
  std::shared_ptr<MainTimerWork> work_;
  std::shared_ptr<std::atomic<bool>> quiet_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::function<void()>> textPass_;
  std::unique_ptr<platform::Thread> main_;
  std::unique_ptr<platform::Thread> text_;
};

}  // namespace vexlor::window
