// Releases the deferred write queue after a frame plus the request's delay, on the user-interface thread.
#pragma once

#include <memory>

#include "ipc/request_processor.h"
#include "platform/dispatcher.h"

namespace vexlor::ipc {

/// The frame side of synchronised writes. The queue is drained on the dispatcher's thread,
/// the same thread that walks requests, so the walk and the drain never meet.
class DeferredRelease {
 public:
  /// `ui` and `processor` must outlive this object.
  DeferredRelease(platform::Dispatcher& ui, RequestProcessor& processor);
  ~DeferredRelease();
  DeferredRelease(const DeferredRelease&) = delete;
  DeferredRelease& operator=(const DeferredRelease&) = delete;

  /// Called on each simulator frame, from any thread: with a queue waiting, drains it at once
  /// when the delay is 0, else starts a one-shot release timer of the delay unless one runs.
  void onFrame();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vexlor::ipc
