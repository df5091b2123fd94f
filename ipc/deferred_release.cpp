// The deferred release: a one-shot dispatcher timer stands in for the sleeping release thread.
#include "ipc/deferred_release.h"

namespace vexlor::ipc {

struct DeferredRelease::State : std::enable_shared_from_this<State> {
  State(platform::Dispatcher& d, RequestProcessor& p) : ui(d), processor(p) {}

  platform::Dispatcher& ui;
  RequestProcessor& processor;
  bool timerRunning = false;  // touched on the dispatcher thread only
  platform::TimerId timer = 0;

  void frameOnUi() {
    if (!processor.deferredPending()) return;
    const std::uint32_t delay = processor.releaseDelayMs();
    if (delay == 0) {
      processor.releaseDeferred();
      return;
    }
    if (timerRunning) return;
    timerRunning = true;
    std::weak_ptr<State> weak = weak_from_this();
    timer = ui.startTimer(
        delay,
        [weak] {
          if (auto state = weak.lock()) {
            state->timerRunning = false;
            state->processor.releaseDeferred();
          }
        },
        false);
  }
};

DeferredRelease::DeferredRelease(platform::Dispatcher& ui, RequestProcessor& processor)
    : state_(std::make_shared<State>(ui, processor)) {}

DeferredRelease::~DeferredRelease() {
  // A timer that still fires finds the state gone and does nothing.
  if (state_->timerRunning) state_->ui.killTimer(state_->timer);
}

void DeferredRelease::onFrame() {
  if (state_->ui.onOwnerThread()) {
    state_->frameOnUi();
    return;
  }
  std::weak_ptr<State> weak = state_;
  state_->ui.post([weak] {
    if (auto state = weak.lock()) state->frameOnUi();
  });
}

}  // namespace vexlor::ipc
