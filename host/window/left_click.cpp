// The left-click conversion: after control 1130 the next left click in the simulator becomes a right click.
#include "host/window/left_click.h"

#include "platform/window_system.h"

namespace vexlor::window {

bool LeftClickConversion::onMessage(std::uint32_t message) {
  switch (message) {
    case platform::kWmLButtonDown:
      if (state_ == State::Armed) {
        rightButton_(true);
        state_ = State::Pending;
        return true;
      }
      if (state_ == State::Pending) {
        // The release of the converted click never came: finish it so no button stays down,
        // and let this press through as an ordinary click.
        rightButton_(false);
        state_ = State::Off;
      }
      return false;
    case platform::kWmLButtonUp:
      if (state_ == State::Off) return false;
      rightButton_(false);
      state_ = State::Off;
      return true;
    case platform::kWmRButtonUp:
      state_ = State::Off;
      return false;
    default:
      return false;
  }
}

}  // namespace vexlor::window
