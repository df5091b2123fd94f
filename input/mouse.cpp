// The mouse wheel, the middle button and mouse look.
#include "input/mouse.h"

#include <algorithm>

namespace vexlor::input {
namespace {

constexpr std::uint64_t kMiddleTimerMs = 500;
constexpr std::uint64_t kZoomPauseMs = 1500;
constexpr int kBigWheel = 240;
constexpr std::int32_t kPanLimit = 16384;

int notches(int d) { return d > 0 ? (d - 1) / 120 + 1 : (-d - 1) / 120 + 1; }

}  // namespace

// trimSpeedOf clamps the stored speed into 1-16, so the doubling and halving in control start from
// a valid value.
MouseHandler::MouseHandler(Deps deps, MouseSettings settings) : deps_(std::move(deps)), settings_(settings) {
  settings_.trimSpeed = trimSpeedOf(settings_.trimSpeed);
}

std::int32_t MouseHandler::panHeading(int x, int width) {
  // Maps the left edge to 16384, the centre to 0 and the right edge to -16384. For example, width
  // 800 and x 200 give 16384 - 8192 = 8192. The 64-bit product avoids overflow, and max(width, 1)
  // avoids dividing by zero.
  const std::int64_t v = 16384 - std::int64_t{x} * 32768 / std::max(width, 1);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -kPanLimit, kPanLimit));
}

std::int32_t MouseHandler::panPitch(int y, int height) {
  // Reversed in sign from heading: the top edge gives -16384 and the bottom edge gives 16384.
  const std::int64_t v = std::int64_t{y} * 32768 / std::max(height, 1) - 16384;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -kPanLimit, kPanLimit));
}

// Handlers are tried in this order: the plugin, then mouse-look zoom, then trim, then view move.
// Only the first one that applies consumes the message.
bool MouseHandler::wheel(int d) {
  if (d == 0) return false;
  if (deps_.pluginWheel && deps_.pluginWheel(d, false)) return true;
  // Rounds up to whole notches: 120 gives 1, 121 gives 2, and -240 gives 2.
  const int n = notches(d);
  if (settings_.mouseLook && look_ != 0) {
    const auto now = deps_.clock->nowMs();
    bool zoom = true;
    if (settings_.delayedZoom) {
      const int size = d > 0 ? d : -d;
      // The first event after a pause of 1.5 s resets the count and never zooms by n. A big one
      // (240 or more) still sends one step.
      if (!wheelSeen_ || now - lastWheelMs_ > kZoomPauseMs) {
        zoomCounter_ = 0;
        zoom = false;
        if (size >= kBigWheel) send(d > 0 ? mousectl::kZoomIn : mousectl::kZoomOut);
      } else {
        ++zoomCounter_;
        // Within a run, the fourth quick event is the first to zoom (counter 0, 1, 2, 3), unless
        // an earlier one is big.
        zoom = zoomCounter_ >= 3 || size >= kBigWheel;
      }
    }
    wheelSeen_ = true;
    lastWheelMs_ = now;
    if (zoom) sendTimes(d > 0 ? mousectl::kZoomIn : mousectl::kZoomOut, n);
    return true;
  }
  if (settings_.wheelTrim && !spaceHeld_ && look_ == 0 && wheelToggle_ == 0) {
    // A forward roll trims down. Delta 240 at speed 4 sends 8 steps.
    sendTimes(d > 0 ? mousectl::kTrimDown : mousectl::kTrimUp, n * settings_.trimSpeed);
    return true;
  }
  // View move needs trim off or the middle-button toggle set, so trim and move never share the
  // wheel.
  if (settings_.wheelMove && look_ == 0 && !(settings_.wheelTrim && wheelToggle_ == 0)) {
    send(d > 0 ? mousectl::kWheelForward : mousectl::kWheelBack);
    return true;
  }
  return false;
}

bool MouseHandler::horizontalWheel(int d) {
  if (deps_.pluginWheel && deps_.pluginWheel(d, true)) return true;
  if (settings_.wheelMove && look_ == 0 && !(settings_.wheelTrim && wheelToggle_ == 0)) {
    send(d > 0 ? mousectl::kWheelRight : mousectl::kWheelLeft);
    return true;
  }
  return false;
}

void MouseHandler::measure() {
  // A missing size leaves 1x1, so the pan division stays defined.
  auto size = deps_.clientSize ? deps_.clientSize() : std::nullopt;
  width_ = size ? std::max(size->x, 1) : 1;
  height_ = size ? std::max(size->y, 1) : 1;
}

void MouseHandler::centre() {
  const platform::Point middle{width_ / 2, height_ / 2};
  if (deps_.setCursor) deps_.setCursor(middle);
  remembered_ = middle;
  if (deps_.command) {
    deps_.command(mousectl::kPanHeading, 0);
    deps_.command(mousectl::kPanPitch, 0);
  }
}

void MouseHandler::startLook(int previous) {
  measure();
  // The next cursor move measures again, in case the window was still settling when look started.
  needMeasure_ = true;
  // Look that takes over from the simulator's own look (previous 1), or starts with no remembered
  // spot, begins centred. Otherwise the cursor and view return to where look last left them.
  if (!remembered_ || previous == 1) {
    centre();
    return;
  }
  if (deps_.setCursor) deps_.setCursor(*remembered_);
  if (deps_.command) {
    deps_.command(mousectl::kPanHeading, panHeading(remembered_->x, width_));
    deps_.command(mousectl::kPanPitch, panPitch(remembered_->y, height_));
  }
}

bool MouseHandler::cursorMoved() {
  // Any cursor move shows a pointer that kPointerToggle hid.
  if (hidden_) {
    if (deps_.showCursor) deps_.showCursor(true);
    hidden_ = false;
  }
  if (!settings_.mouseLook || look_ == 0) return false;
  if (needMeasure_) {
    needMeasure_ = false;
    measure();
    if (!remembered_ || look_ == 1) centre();
  }
  auto at = deps_.cursor ? deps_.cursor() : std::nullopt;
  if (!at) return true;
  // Only an axis whose coordinate changed is sent again.
  if (!remembered_ || at->x != remembered_->x)
    if (deps_.command) deps_.command(mousectl::kPanHeading, panHeading(at->x, width_));
  if (!remembered_ || at->y != remembered_->y)
    if (deps_.command) deps_.command(mousectl::kPanPitch, panPitch(at->y, height_));
  remembered_ = at;
  return true;
}

bool MouseHandler::middlePress() {
  if (!settings_.useMidButton) return false;
  // A second press while one is pending flips the wheel mode instead of starting look.
  if (middle_ != 0) {
    wheelToggle_ ^= 1;
    middle_ = 0;
    // Left running, the timer would turn mouse look on after a quick double click and leave it on.
    if (middleTimer_ != 0 && deps_.killTimer) deps_.killTimer(middleTimer_);
    middleTimer_ = 0;
    return true;
  }
  if (settings_.wheelMove) {
    if (settings_.mouseLook) {
      // With both wheel move and mouse look on, the press waits 500 ms to tell a single click from
      // a double one.
      middle_ = 1;
      if (deps_.startTimer) middleTimer_ = deps_.startTimer(kMiddleTimerMs, [this] { middleTimer(); });
      return true;
    }
    send(mousectl::kMiddleAction);
    return true;
  }
  if (settings_.mouseLook) {
    control(mousectl::kMouseLookOn, 0);
    return true;
  }
  return false;
}

void MouseHandler::middleRelease() {
  if (!settings_.useMidButton) return;
  if (middle_ != 0) {
    middle_ = -1;
  } else if (settings_.mouseLook && look_ == -1) {
    control(mousectl::kMouseLookOff, 0);
  }
}

void MouseHandler::middleTimer() {
  // A press still held (1) when the timer fires turns look on. A quick release (-1) sends the
  // middle action only when the wheel toggle is set.
  if ((middle_ == 0 || middle_ == 1) && settings_.mouseLook) control(mousectl::kMouseLookOn, 0);
  else if (middle_ == -1 && wheelToggle_) send(mousectl::kMiddleAction);
  middle_ = 0;
  if (middleTimer_ != 0 && deps_.killTimer) deps_.killTimer(middleTimer_);
  middleTimer_ = 0;
}

bool MouseHandler::control(std::uint32_t c, std::int32_t) {
  using namespace mousectl;
  switch (c) {
    case kWheelTrimToggle: settings_.wheelTrim = !settings_.wheelTrim; break;
    // The speed goes 1, 2, 4, 8, then 16. Any speed above 7 jumps to 16.
    case kWheelTrimFast: settings_.trimSpeed = settings_.trimSpeed * 2 > 14 ? 16 : settings_.trimSpeed * 2; break;
    case kWheelTrimSlow: settings_.trimSpeed = std::max(1, settings_.trimSpeed / 2); break;
    case kWheelTrimSpeedToggle: settings_.trimSpeed = settings_.trimSpeed < 3 ? 4 : 1; break;
    case kMouseMoveOption: settings_.wheelMove = !settings_.wheelMove; break;
    case kMouseLookOption: settings_.mouseLook = !settings_.mouseLook; break;
    case kPointerToggle:
      hidden_ = !hidden_;
      if (deps_.showCursor) deps_.showCursor(!hidden_);
      // Returns before notify, because no setting changed.
      return true;
    case kMouseLookOn:
    case kMouseLookOff:
    case kMouseLookToggle: {
      const int previous = look_;
      // The simulator's look is switched off (66734 with 2) before ours takes over or stops.
      if (previous == 1) send(kSimMouseLook, 2);
      const bool on = c == kMouseLookOn || (c == kMouseLookToggle && previous == 0);
      look_ = on ? -1 : 0;
      if (on) startLook(previous);
      return true;
    }
    default: return false;
  }
  notify();
  return true;
}

void MouseHandler::mouseLookSeen(std::int32_t parameter) {
  if (!settings_.mouseLook) return;
  // 1 sets the simulator's look on, any other nonzero value sets it off, and 0 toggles it.
  if (parameter == 1) look_ = 1;
  else if (parameter != 0) look_ = 0;
  else look_ = look_ == 1 ? 0 : 1;
  if (look_ != 0) needMeasure_ = true;
}

}  // namespace vexlor::input
