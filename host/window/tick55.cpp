// The 55 ms housekeeping tick on the user-interface thread: fourteen steps in a fixed order.
#include "host/window/tick55.h"

namespace vexlor::window {

Tick55::Tick55(const platform::Clock& clock, TickSteps& steps, std::mutex* buttonLock)
    : clock_(clock), steps_(steps), buttonLock_(buttonLock) {}

Tick55::~Tick55() { stop(); }

void Tick55::start(platform::Dispatcher& ui) {
  if (timer_ != 0) return;
  ui_ = &ui;
  timer_ = ui.startTimer(kPeriodMs, [this] { tick(); });
}

void Tick55::stop() {
  if (timer_ == 0) return;
  ui_->killTimer(timer_);
  timer_ = 0;
}

void Tick55::tick() {
  // 1
  const std::uint64_t now = clock_.nowMs();
  ++ticks_;
  const bool fourth = ticks_ % 4 == 0;
  if (firstTickMs_ == 0) {
    firstTickMs_ = now;
    nextResubscribeMs_ = now + kFirstResubscribeMs;
  }
  steps_.readyCheck();
  steps_.hookWindowClasses();

  // 2: the schedule runs whether or not the link is up, so a late connection keeps the pace.
  if (now >= nextResubscribeMs_) {
    nextResubscribeMs_ = now + kResubscribeEveryMs;
    if (steps_.simConnected() && !steps_.dialogUp()) steps_.resubscribeSimEvent();
  }

  // 3: readers use the counter to see that something changed, so it must always move on.
  const auto stamp = static_cast<std::uint32_t>(now);
  weatherStamp_ = stamp > weatherStamp_ ? stamp : weatherStamp_ + 1;
  steps_.stampWeatherCounter(weatherStamp_);

  steps_.restoreMessageWindows(now);                     // 4
  steps_.driverChains();                                 // 5
  if (steps_.networkEnabled()) steps_.networkTick(fourth);  // 6
  steps_.pluginChainers(0);                              // 7
  steps_.autoSaveAndGps(now);                            // 8

  // 9
  const std::uint16_t ready = steps_.readyWord();
  if (!firstReadyDone_ && ready == 0) {
    firstReadyDone_ = true;
    steps_.firstReady();
  }

  // 10
  if (ready == 0 && steps_.mainWindowKnown()) {
    steps_.programsPass();
    if (buttonLock_ == nullptr) {
      steps_.scanButtons();
    } else if (std::unique_lock lock(*buttonLock_, std::try_to_lock); lock.owns_lock()) {
      steps_.scanButtons();
    }
    steps_.startupButtonEmulation();
  }

  steps_.timedRestorations(now);  // 11
  steps_.pendingStamps(now);      // 12

  // 13
  if (fourth) steps_.inputPass();
  else steps_.shortPass();

  // 14: once per program start
  const std::uint64_t started = steps_.lastProgramStartMs();
  if (started != 0 && started != focusHandledFor_ && now - started >= kFocusBackAfterMs) {
    focusHandledFor_ = started;
    steps_.focusMainWindow();
  }
}

}  // namespace vexlor::window
