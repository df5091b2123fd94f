// The desktop as plug-ins reach it: windows, monitors, the pointer, focus and synthetic input.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vexlor::platform {

struct ScreenRect {
  int left = 0, top = 0, width = 0, height = 0;
};

using WindowId = std::uint64_t;

/// Supplied by the host (`simhost` exports it as `VexlorDesktop`); without a desktop the module
/// uses NoDesktop, whose every call answers false or nothing. Calls may come from any thread.
class Desktop {
 public:
  virtual ~Desktop() = default;
  /// Entry 0 the whole primary screen, then each monitor.
  virtual std::vector<ScreenRect> monitors() { return {}; }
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
  /// Focus to `window`, or to the simulator's main window when nullopt.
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
  /// The simulator's main window's client area in screen pixels.
  virtual std::optional<ScreenRect> simulatorClient() { return std::nullopt; }
  virtual std::optional<std::pair<int, int>> pointer() { return std::nullopt; }
  virtual bool movePointer(int x, int y) { (void)x, (void)y; return false; }
  /// Mouse actions go to the simulator's main window as its mouse messages: button 0 left,
  /// 1 middle, 2 right; wheel steps in units of 120.
  virtual bool mouseButton(int button, bool down) { (void)button, (void)down; return false; }
  virtual bool mouseWheel(int delta, bool horizontal) { (void)delta, (void)horizontal; return false; }
};

/// No desktop: every call answers false.
class NoDesktop final : public Desktop {};

/// The host exports `extern "C" void* VexlorDesktop()`.
inline constexpr const char* kDesktopSymbol = "VexlorDesktop";
/// The host's desktop, or null when it publishes none.
Desktop* hostDesktop();

}  // namespace vexlor::platform
