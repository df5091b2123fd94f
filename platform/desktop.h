// The host's desktop as the module reaches it: keyboard state and synthetic keys, the pointer and
// mouse actions, gauge clicks, and the windows, monitors and focus that plug-in libraries use.
// Keys and mouse actions go to the simulator's main window, never to the real desktop.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vexlor::platform {

struct ScreenRect {
  int left = 0, top = 0, width = 0, height = 0;
};

struct Point {
  int x = 0;
  int y = 0;
};

using WindowId = std::uint64_t;

/// One keyboard input record as a synthetic-input call takes it.
struct KeyRecord {
  std::uint16_t virtualKey = 0;
  std::uint16_t scanCode = 0;
  bool up = false;
  bool extended = false;
};

/// Supplied by the host (`simhost` exports it as `VexlorDesktop`); without a desktop the module
/// uses NoDesktop, whose every call answers false or nothing. Calls may come from any thread.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // --- keyboard
  /// Whether the key is held now (the keyboard state of the user-interface thread).
  virtual bool keyDown(int virtualKey) const { (void)virtualKey; return false; }
  /// Sends the records, in order, as key messages to the simulator's main window; returns how
  /// many were sent.
  virtual int sendKeys(std::span<const KeyRecord> records) { (void)records; return 0; }

  // --- pointer and mouse
  /// The pointer in screen pixels.
  virtual std::optional<Point> pointer() { return std::nullopt; }
  virtual bool movePointer(int x, int y) { (void)x, (void)y; return false; }
  /// Shows or hides the pointer over the simulator's windows.
  virtual bool showPointer(bool show) { (void)show; return false; }
  /// Mouse actions go to the simulator's main window as its mouse messages: button 0 left,
  /// 1 middle, 2 right; wheel steps in units of 120.
  virtual bool mouseButton(int button, bool down) { (void)button, (void)down; return false; }
  virtual bool mouseWheel(int delta, bool horizontal) { (void)delta, (void)horizontal; return false; }
  /// The simulator's panel system performs mouse click type `clickType` on gauge rectangle
  /// `rectangle`; false when it refuses (no such rectangle).
  virtual bool gaugeMouse(std::uint32_t rectangle, int clickType) { (void)rectangle, (void)clickType; return false; }

  // --- windows, monitors and focus
  /// Entry 0 the whole primary screen, then each monitor.
  virtual std::vector<ScreenRect> monitors() { return {}; }
  /// The simulator's main window's client area in screen pixels.
  virtual std::optional<ScreenRect> simulatorClient() { return std::nullopt; }
  /// The main window of process `pid`, or of the top-level window titled exactly `title`.
  virtual std::optional<WindowId> windowOfProcess(int pid) { (void)pid; return std::nullopt; }
  virtual std::optional<WindowId> windowTitled(std::string_view title) { (void)title; return std::nullopt; }
  /// The process owning `window`, or 0.
  virtual int processOf(WindowId window) { (void)window; return 0; }
  /// Moves and/or sizes without changing z-order or activation.
  virtual bool place(WindowId window, std::optional<ScreenRect> position, bool move, bool size) {
    (void)window, (void)position, (void)move, (void)size;
    return false;
  }
  /// 4 maximised, 2 minimised, 1 hidden, else shown.
  virtual bool showState(WindowId window, int mode) { (void)window, (void)mode; return false; }
  /// Focus to `window`, or to the simulator's main window (brought to the front) when nullopt.
  virtual bool focus(std::optional<WindowId> window) { (void)window; return false; }
  /// The window holding the focus, nullopt when none or unknown; 0 stands for the simulator's.
  virtual std::optional<WindowId> foreground() { return std::nullopt; }
  /// Keys to a program's window: synthesised (focus moves) or posted (no focus change).
  virtual bool key(WindowId window, int virtualKey, int shifts, bool post) {
    (void)window, (void)virtualKey, (void)shifts, (void)post;
    return false;
  }
  virtual bool postMessage(WindowId window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    (void)window, (void)message, (void)wParam, (void)lParam;
    return false;
  }

  /// The pointer in the simulator's client coordinates; nullopt without a pointer or a client area.
  std::optional<Point> pointerInClient() {
    const auto at = pointer();
    const auto client = simulatorClient();
    if (!at || !client) return std::nullopt;
    return Point{at->x - client->left, at->y - client->top};
  }
  /// Moves the pointer to client coordinates; false without a client area.
  bool movePointerInClient(Point at) {
    const auto client = simulatorClient();
    return client && movePointer(at.x + client->left, at.y + client->top);
  }
};

/// No desktop: every call answers false.
class NoDesktop final : public Desktop {};

/// The host exports `extern "C" void* VexlorDesktop()`: a Desktop, or null.
inline constexpr const char* kDesktopSymbol = "VexlorDesktop";
/// The host's desktop, or a NoDesktop when it publishes none.
Desktop& hostDesktop();

/// The scan code the keyboard layout (US) gives a virtual key; 0 when it has none.
std::uint16_t scanCodeOf(std::uint16_t virtualKey);

}  // namespace vexlor::platform
