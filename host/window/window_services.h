// The subsystems the window procedures hand their messages to; each member is a seam with a safe default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_system.h"

namespace vexlor::window {

/// Who owns a window, for the activation and focus log lines.
struct WindowOwner {
  int pid = 0;
  std::string executable;
};

/// What a hooked simulator window tells the display features.
enum class DisplayWindowEvent { Shown, Moved, Closed };

/// Work the module's windows pass on. All members run on the user-interface thread. A
/// subsystem that does not exist yet keeps the default, which does nothing (or declines).
class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // Key handling of the hot keys and key assignments: true when it took the message.
  virtual bool offerKey(platform::WindowHandle /*window*/, const platform::Message& /*message*/,
                        std::int64_t& /*result*/) {
    return false;
  }

  // Buttons and devices
  virtual void deviceChange(std::uint64_t /*event*/, std::int64_t /*data*/) {}
  virtual void recordDeviceButton(std::uint64_t /*button*/, std::int64_t /*joystick*/) {}
  /// Processes the button assignments: one list (`list`) or all of them.
  virtual void processButtons(bool /*oneList*/, std::int64_t /*list*/) {}
  virtual bool optionsDialogOpen() { return false; }
  virtual bool joystickScannerOpen() { return false; }
  virtual void registerDeviceNotification() {}
  virtual void unregisterDeviceNotification() {}
  virtual void listHidDevices() {}

  // Controls
  virtual void sendControl(std::uint32_t /*control*/, std::int64_t /*parameter*/) {}
  /// Controls 64101 to 64144: the direct calibration inputs.
  virtual void directCalibration(std::uint32_t /*control*/, std::int64_t /*parameter*/) {}
  /// True when the control path is told to stop this control.
  virtual bool stopThese(std::uint32_t /*control*/) { return false; }
  /// The module's internal controls 64000 to 64998; returns the result of the message.
  virtual std::int64_t runInternalControl(std::uint32_t /*control*/, std::int64_t /*parameter*/) { return 0; }
  /// Control from an axis source through the client gate to the axis processing; true when taken.
  virtual bool axisControl(std::uint32_t /*control*/, std::int64_t /*value*/) { return false; }

  // Display and plug-ins
  virtual void showAreaText(std::uint64_t /*controlWord*/, std::int64_t /*source*/) {}
  virtual void luaWrite(std::uint32_t /*offset*/, std::uint32_t /*length*/) {}
  virtual void luaText(std::uint64_t /*text*/, std::int64_t /*flags*/) {}
  virtual void question(std::uint64_t /*text*/, std::int64_t /*flags*/) {}
  virtual void clearDisplayState() {}
  virtual void displayWindowEvent(platform::WindowHandle /*window*/, DisplayWindowEvent /*event*/) {}

  // Simulator link and the rest
  virtual void framelessTick() {}
  virtual void reconnect(std::uint64_t /*reason*/) {}
  /// 1290 to 1293 and 1300: local panel variables and the calculator.
  virtual std::int64_t panelVariables(std::uint32_t /*message*/, std::uint64_t /*wParam*/, std::int64_t /*lParam*/) {
    return 0;
  }
  virtual bool noPanelsAccess() { return false; }
  virtual void restartTraffic() {}
  virtual void runMacro(std::uint64_t /*wParam*/, std::int64_t /*lParam*/) {}
  virtual void playSound(std::uint64_t /*wParam*/, std::int64_t /*lParam*/) {}
  virtual bool savePreviousFlightOn() { return true; }
  virtual void saveFlight(std::string_view /*title*/, std::string_view /*description*/) {}
  virtual std::optional<WindowOwner> ownerOf(platform::WindowHandle /*window*/) { return std::nullopt; }

  // The mouse: the right button as the left-click conversion sends it.
  virtual void sendRightButton(bool /*down*/) {}
};

}  // namespace vexlor::window
