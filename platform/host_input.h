// Keyboard state, synthetic input, the pointer and gauge clicks: what the host offers the module for
// keys and the mouse. Keys and mouse actions go to the simulator's main window, never the desktop.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vexlor::platform {

/// One keyboard input record as a synthetic-input call takes it.
struct KeyRecord {
  std::uint16_t virtualKey = 0;
  std::uint16_t scanCode = 0;
  bool up = false;
  bool extended = false;
};

struct Point {
  int x = 0;
  int y = 0;
};

/// The host exports `extern "C" void* VexlorHostInput()`: a HostInput, or null.
inline constexpr const char* kHostInputSymbol = "VexlorHostInput";

/// Input services of the simulator's host. Every call may come from any thread; without a desktop
/// (no host) each call answers false or nothing.
class HostInput {
 public:
  virtual ~HostInput() = default;
  /// Whether the key is held now (the keyboard state of the user-interface thread).
  virtual bool keyDown(int virtualKey) const = 0;
  /// Sends the records, in order, as key messages to the simulator's main window; returns how
  /// many were sent.
  virtual int sendKeys(std::span<const KeyRecord> records) = 0;
  /// Gives the simulator's main window the keyboard focus and brings it to the front.
  virtual bool focusMain() = 0;
  /// The cursor in the main window's client coordinates.
  virtual std::optional<Point> cursor() const = 0;
  virtual bool setCursor(Point at) = 0;
  /// Shows or hides the pointer over the simulator's windows.
  virtual bool showCursor(bool show) = 0;
  /// The simulator's panel system performs mouse click type `clickType` on gauge rectangle
  /// `rectangle`; false when it refuses (no such rectangle).
  virtual bool gaugeMouse(std::uint32_t rectangle, int clickType) = 0;
};

/// The host's input services, or a stand-in that answers false when the host offers none.
HostInput& hostInput();

/// The scan code the keyboard layout (US) gives a virtual key; 0 when it has none.
std::uint16_t scanCodeOf(std::uint16_t virtualKey);

}  // namespace vexlor::platform
