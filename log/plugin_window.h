// Where plug-ins put the simulator's message window ("setdisplay", "getdisplay"), and the plug-in
// display window a placement still waits for.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "log/display_ports.h"

namespace vexlor::log {

class PluginWindow {
 public:
  /// The message window's state and placement: 0 when it is not there, 1 docked, -1 floating.
  struct State {
    int shown = 0;
    WindowPlacement where;
  };

  /// `show` puts a text on the display ("" clears it): how a missing message window is made to appear.
  PluginWindow(SimWindows* windows, std::function<void(std::string_view)> show)
      : windows_(windows), show_(std::move(show)) {}

  [[nodiscard]] State get();
  /// Moves and shows the message window; in percent mode the four numbers are percentages of the
  /// main window (sizes at most 100, and within it). False when no message window could be had:
  /// the placement then waits for the plug-in display window.
  bool set(bool percent, int left, int top, int width, int height);
  /// Before a plug-in text is shown: a waiting placement goes to the "LUA display" window once it exists.
  void beforePluginText();

 private:
  std::optional<FoundWindow> messageWindow();
  SimWindows* windows_;
  std::function<void(std::string_view)> show_;
  std::optional<WindowPlacement> pending_;
};

}  // namespace vexlor::log
