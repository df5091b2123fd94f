// What the message display and the offset monitor reach outside themselves: the simulator's text call,
// its windows, the settings file and the log.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vexlor::log {

/// The simulator's text call (type, duration in seconds, event id, text without its terminating zero).
class TextOut {
 public:
  virtual ~TextOut() = default;
  virtual void text(std::uint32_t type, float seconds, std::uint32_t eventId, std::string_view text) = 0;
};

/// A window's placement in pixels.
struct WindowPlacement {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowPlacement&) const = default;
};

/// A simulator window found by its title.
struct FoundWindow {
  std::uint64_t handle = 0;
  bool docked = false;  ///< a child of the main window rather than a floating window
};

/// The simulator's windows as the display and the monitor see them. Every default answers
/// "no such window", so a host without windows simply shows nothing there.
class SimWindows {
 public:
  virtual ~SimWindows() = default;
  /// A docked ("FS98CHILD" child of the main window) or else floating ("FS98FLOAT") window with that title.
  virtual std::optional<FoundWindow> findByTitle(std::string_view title) { (void)title; return std::nullopt; }
  virtual std::string titleOf(std::uint64_t window) { (void)window; return {}; }
  virtual std::optional<WindowPlacement> placement(std::uint64_t window) { (void)window; return std::nullopt; }
  /// Places and shows the window.
  virtual void place(std::uint64_t window, const WindowPlacement& where) { (void)window, (void)where; }
  /// True when the simulator's main window covers the whole desktop.
  virtual bool mainFullScreen() { return false; }
  virtual std::string mainTitle() { return {}; }
  virtual void setMainTitle(std::string_view title) { (void)title; }
  /// The debugger output.
  virtual void debugString(std::string_view text) { (void)text; }
};

/// Keys of the settings file, for the windows' placements and the monitor's entries.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::optional<std::string> read(std::string_view section, std::string_view key) = 0;
  virtual void write(std::string_view section, std::string_view key, std::string_view value) = 0;
  virtual void remove(std::string_view section, std::string_view key) = 0;
};

}  // namespace vexlor::log
