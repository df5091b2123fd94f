// The left-click conversion: after control 1130 the next left click in the simulator becomes a right click.
#pragma once

#include <cstdint>
#include <functional>

namespace vexlor::window {

/// Runs on the user-interface thread.
class LeftClickConversion {
 public:
  enum class State : int { Off = 0, Armed = 1, Pending = -1 };

  /// `rightButton(true)` presses the right button, `rightButton(false)` releases it.
  explicit LeftClickConversion(std::function<void(bool down)> rightButton) : rightButton_(std::move(rightButton)) {}

  /// Control 1130.
  void arm() { state_ = State::Armed; }
  /// A middle-button release ends a swap that has not happened yet.
  void cancel() { state_ = State::Off; }
  /// Sees a mouse message; true when the message is swallowed.
  bool onMessage(std::uint32_t message);
  State state() const { return state_; }

 private:
  std::function<void(bool)> rightButton_;
  State state_ = State::Off;
};

}  // namespace vexlor::window
