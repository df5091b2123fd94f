// simhost's desktop: pointer state and mouse messages to the simulator's main window.
#include "simhost/sim_desktop.h"

#include <algorithm>

namespace vexlor::simhost {
namespace {
// Indexed by button 0 to 2, the range mouseButton accepts.
constexpr std::uint32_t kButtonDown[3] = {0x0201, 0x0207, 0x0204};  // left, middle, right
constexpr std::uint32_t kButtonUp[3] = {0x0202, 0x0208, 0x0205};
constexpr std::uint32_t kMouseWheel = 0x020A, kMouseHWheel = 0x020E;
}  // namespace

std::optional<std::pair<int, int>> SimDesktop::pointer() {
  std::lock_guard guard(lock_);
  return std::pair{x_, y_};
}

bool SimDesktop::movePointer(int x, int y) {
  std::lock_guard guard(lock_);
  // Clamped to the 1920x1080 screen, so x 2000 becomes 1919; an out-of-range move still reports
  // success.
  x_ = std::clamp(x, 0, kScreen.width - 1);
  y_ = std::clamp(y, 0, kScreen.height - 1);
  return true;
}

bool SimDesktop::toSimulator(std::uint32_t message, std::uint64_t wParam) {
  const auto window = windows_.find("FS98MAIN");
  // A zero id means there is no such window, and the message is dropped with false.
  if (window == 0) return false;
  std::int64_t position;
  {
    std::lock_guard guard(lock_);
    // Packs y above bit 16 and x into the low 16 bits; for example, x 100 and y 50 give 0x320064.
    position = (static_cast<std::int64_t>(y_) << 16) | (x_ & 0xFFFF);
  }
  return windows_.post(window, {message, wParam, position});
}

bool SimDesktop::mouseButton(int button, bool down) {
  if (button < 0 || button > 2) return false;
  return toSimulator(down ? kButtonDown[button] : kButtonUp[button], 0);
}

bool SimDesktop::mouseWheel(int delta, bool horizontal) {
  // The delta goes into the high 16 bits as its 16-bit two's complement, so -120 becomes 0xFF88
  // shifted left by 16.
  return toSimulator(horizontal ? kMouseHWheel : kMouseWheel, static_cast<std::uint64_t>(static_cast<std::uint16_t>(delta)) << 16);
}

}  // namespace vexlor::simhost
