// The "MainTimer" (50 ms) and "TextFileDisplayTimer" (500 ms) threads, and a send they can abandon at stop.
#include "host/window/timer_threads.h"

#include <condition_variable>
#include <mutex>

namespace vexlor::window {
namespace {

// The thread names are passed to the ThreadStart routine; the header and users refer to these
// threads by them.
constexpr const char* kMainTimerName = "MainTimer";
constexpr const char* kTextTimerName = "TextFileDisplayTimer";
// How often a waiting sender looks at its stop request.
constexpr auto kStopLookInterval = std::chrono::milliseconds(5);

// Shared between the waiting sender and the posted work; the mutex guards `finished` and `result`,
// and the condition variable wakes the sender when the send returns.
struct SendState {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::int64_t result = 0;
};

}  // namespace

ThreadStart plainThreadStart() {
  return [](const std::string& name, std::function<void(const platform::StopToken&)> body) {
    return platform::startThread({name, 0}, std::move(body));
  };
}

std::optional<std::int64_t> sendUnlessStopped(platform::WindowSystem& windows, platform::WindowHandle window,
                                              const platform::Message& message, const platform::StopToken& token) {
  auto state = std::make_shared<SendState>();
  // The work holds its own reference: a sender that gave up leaves it a live state to finish.
  const bool queued = windows.dispatcher().post([state, &windows, window, message] {
    const std::int64_t result = windows.send(window, message);
    std::lock_guard lock(state->mutex);
    state->finished = true;
    state->result = result;
    state->done.notify_all();
  });
  // A failed post means nothing will ever set `finished`, so waiting would never end.
  if (!queued) return std::nullopt;
  std::unique_lock lock(state->mutex);
  // Waiting in 5 ms slices rather than indefinitely lets a stop request be seen within about one
  // slice, even while the user-interface thread is itself blocked in the stop; a spurious wake
  // only repeats the check.
  while (!state->finished) {
    if (token.stopRequested()) return std::nullopt;
    state->done.wait_for(lock, kStopLookInterval);
  }
  return state->result;
}

TimerThreads::TimerThreads(ThreadStart start, MainTimerWork work, std::function<void()> textPass)
    : start_(std::move(start)),
      work_(std::make_shared<MainTimerWork>(std::move(work))),
      textPass_(std::make_shared<std::function<void()>>(std::move(textPass))) {}

TimerThreads::~TimerThreads() { (void)stop(); }

// Stopping first means a second start replaces the old threads instead of adding to them.
void TimerThreads::start(bool textFile) {
  (void)stop();
  // The body captures only shared copies of the work and the quiet flag; waitFor returning true
  // ends the loop. The forced ready check runs even when quiet; only the post and the network tick
  // are skipped.
  main_ = start_(kMainTimerName, [work = work_, quiet = quiet_](const platform::StopToken& token) {
    while (!token.waitFor(kMainPeriodMs)) {
      if (work->menuDialogByte && work->menuDialogByte() != 0 && work->readyCheckForced) work->readyCheckForced();
      if (quiet->load()) continue;
      if (work->postFramelessTick) work->postFramelessTick();
      if (work->networkTick) work->networkTick(token);
    }
  });
  if (textFile) {
    text_ = start_(kTextTimerName, [pass = textPass_](const platform::StopToken& token) {
      while (!token.waitFor(kTextPeriodMs)) {
        if (*pass) (*pass)();
      }
    });
  }
}

// Each thread is asked to stop before `ended` is combined, so a failed main stop still stops the
// text thread. For example, main false and text true gives false. Both pointers are reset either
// way, so a later stop returns true.
bool TimerThreads::stop(std::uint64_t graceMs) {
  bool ended = true;
  if (main_) ended = main_->stop(graceMs) && ended;
  if (text_) ended = text_->stop(graceMs) && ended;
  main_.reset();
  text_.reset();
  return ended;
}

}  // namespace vexlor::window
