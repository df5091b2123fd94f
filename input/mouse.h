// The mouse wheel, the middle button and mouse look: trim, view move and zoom, the middle-button
// modes, and the cursor position turned into pan heading and pitch.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/clock.h"
#include "platform/desktop.h"

namespace vexlor::input {

struct MouseSettings {
  bool wheelTrim = false;     ///< MouseWheelTrim
  int trimSpeed = 1;          ///< MouseWheelTrimSpeed, 1-16
  bool wheelMove = false;     ///< MouseWheelMove
  bool useMidButton = true;   ///< UseMidMouseBtn
  bool mouseLook = false;     ///< EnableMouseLook
  bool delayedZoom = false;   ///< DelayedMouseLookZoom
};

/// MouseWheelTrimSpeed as used: below 1 gives 1, above 16 gives 16.
inline constexpr int kMinTrimSpeed = 1, kMaxTrimSpeed = 16;
constexpr int trimSpeedOf(std::int64_t setting) {
  return setting < kMinTrimSpeed ? kMinTrimSpeed : setting > kMaxTrimSpeed ? kMaxTrimSpeed : static_cast<int>(setting);
}

namespace mousectl {
inline constexpr std::uint32_t kTrimDown = 65607, kTrimUp = 65615, kZoomIn = 65656, kZoomOut = 65655;
inline constexpr std::uint32_t kWheelForward = 66528, kWheelBack = 66529, kWheelRight = 66526, kWheelLeft = 66527;
inline constexpr std::uint32_t kMiddleAction = 66530, kPanPitch = 66503, kPanHeading = 66504, kSimMouseLook = 66734;
inline constexpr std::uint32_t kWheelTrimToggle = 1080, kWheelTrimFast = 1081, kWheelTrimSlow = 1082,
                               kWheelTrimSpeedToggle = 1083, kMouseLookOn = 1127, kMouseLookOff = 1128,
                               kMouseLookToggle = 1129, kPointerToggle = 1139, kMouseMoveOption = 1145,
                               kMouseLookOption = 1146;
}  // namespace mousectl

/// Runs on the user-interface thread.
class MouseHandler {
 public:
  struct Deps {
    std::function<void(std::uint32_t control, std::int32_t parameter)> send;     ///< simulator controls
    std::function<void(std::uint32_t control, std::int32_t value)> command;      ///< to the simulator window
    std::function<std::optional<platform::Point>()> cursor;                       ///< client coordinates
    std::function<void(platform::Point)> setCursor;
    std::function<void(bool show)> showCursor;
    std::function<std::optional<platform::Point>()> clientSize;                   ///< width, height
    std::function<std::uint64_t(std::uint64_t ms, std::function<void()>)> startTimer;  ///< one-shot
    std::function<void(std::uint64_t)> killTimer;
    const platform::Clock* clock = &platform::systemClock();
    std::function<bool(int delta, bool horizontal)> pluginWheel;
    std::function<void(const MouseSettings&)> changed;  ///< a control changed a setting
  };
  MouseHandler(Deps deps, MouseSettings settings);

  const MouseSettings& settings() const { return settings_; }
  int lookState() const { return look_; }
  int wheelToggle() const { return wheelToggle_; }

  /// Wheel messages (delta in units of 120 per notch): true when consumed.
  bool wheel(int delta);
  bool horizontalWheel(int delta);
  /// A cursor message for a mouse move: true when consumed.
  bool cursorMoved();
  /// The parent notification of a middle-button press, and the cursor message of its release.
  bool middlePress();
  void middleRelease();
  void spaceKey(bool down) { spaceHeld_ = down; }

  /// Controls 1080-1083, 1127-1129, 1139, 1145, 1146; false for any other.
  bool control(std::uint32_t control, std::int32_t parameter);
  /// The simulator carried out its own mouse-look control 66734.
  void mouseLookSeen(std::int32_t parameter);

  /// Pan values for a cursor position, clamped to ±16384 when it lies outside the client area.
  static std::int32_t panHeading(int x, int width);
  static std::int32_t panPitch(int y, int height);

 private:
  void send(std::uint32_t c, std::int32_t p = 0) {
    if (deps_.send) deps_.send(c, p);
  }
  void sendTimes(std::uint32_t c, int n) {
    for (int i = 0; i < n; ++i) send(c);
  }
  void startLook(int previous);
  void measure();
  void centre();
  void middleTimer();
  void notify() {
    if (deps_.changed) deps_.changed(settings_);
  }

  Deps deps_;
  MouseSettings settings_;
  int look_ = 0;  ///< 0 off, -1 ours, 1 the simulator's
  int wheelToggle_ = 0;
  int middle_ = 0;  ///< 0 none, 1 pending, -1 released before the timer
  std::uint64_t middleTimer_ = 0;
  bool spaceHeld_ = false;
  std::optional<platform::Point> remembered_;
  bool needMeasure_ = false;
  int width_ = 1, height_ = 1;
  std::uint64_t lastWheelMs_ = 0;
  bool wheelSeen_ = false;
  int zoomCounter_ = 0;
  bool hidden_ = false;
};

}  // namespace vexlor::input
