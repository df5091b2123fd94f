// Windows of one user-interface thread: class-named endpoints with procedures, subclassing, send and post.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/dispatcher.h"

namespace vexlor::platform {

/// A window handle: never reused within a process, 0 is "no window".
using WindowHandle = std::uint64_t;

/// A message as window procedures see it.
struct Message {
  std::uint32_t id = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
};

/// Message numbers shared by every window.
enum StandardMessage : std::uint32_t {
  kWmCreate = 0x0001,
  kWmDestroy = 0x0002,
  kWmActivate = 0x0006,
  kWmKillFocus = 0x0008,
  kWmSetText = 0x000C,
  kWmClose = 0x0010,
  kWmSetCursor = 0x0020,  ///< lParam high word: the mouse message that caused it
  kWmKeyDown = 0x0100,
  kWmKeyUp = 0x0101,
  kWmSysKeyDown = 0x0104,
  kWmSysKeyUp = 0x0105,
  kWmCommand = 0x0111,
  kWmTimer = 0x0113,
  kWmMouseMove = 0x0200,
  kWmLButtonDown = 0x0201,
  kWmLButtonUp = 0x0202,
  kWmLButtonDblClk = 0x0203,
  kWmRButtonDown = 0x0204,
  kWmRButtonUp = 0x0205,
  kWmRButtonDblClk = 0x0206,
  kWmMButtonDown = 0x0207,
  kWmMButtonUp = 0x0208,
  kWmMButtonDblClk = 0x0209,
  kWmMouseWheel = 0x020A,   ///< wParam high word: the signed delta, 120 per notch
  kWmParentNotify = 0x0210, ///< wParam low word: the child's message (a button press)
  kWmMouseHWheel = 0x020E,
  kWmDeviceChange = 0x0219,
  kWmUser = 0x0400,
};

using WindowProc = std::function<std::int64_t(WindowHandle, const Message&)>;

/// A window's position and size in pixels.
struct WindowRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

/// The windows of the thread that runs `dispatcher`. Procedures run on that thread only.
/// Every member may be called from any thread.
class WindowSystem {
 public:
  explicit WindowSystem(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;

  /// Creates a window of `className` with `proc` and sends it WM_CREATE.
  WindowHandle create(std::string_view className, std::string_view title, WindowProc proc);
  /// Sends WM_DESTROY and removes the window; later messages to it return 0.
  void destroy(WindowHandle window);
  /// The first live window of that class (case-insensitive), or 0.
  WindowHandle find(std::string_view className) const;
  std::string className(WindowHandle window) const;
  std::string title(WindowHandle window) const;
  /// The first live window of that class (case-insensitive) with exactly that title, or 0.
  WindowHandle findTitled(std::string_view className, std::string_view title) const;
  /// Changes the title, then sends the window WM_SETTEXT (the new title is read with title()).
  /// False for a missing window.
  bool setTitle(WindowHandle window, std::string_view title);
  /// Position and size (all 0 until set); setRect is false for a missing window.
  std::optional<WindowRect> rect(WindowHandle window) const;
  bool setRect(WindowHandle window, const WindowRect& rect);

  /// Replaces the window's procedure and returns the one it had (empty for no window), so the
  /// new procedure can pass messages on to it.
  WindowProc subclass(WindowHandle window, WindowProc proc);

  /// Runs the procedure and returns its result: inline on the window thread, else waits.
  /// 0 for a missing window or when the thread stops before handling it.
  std::int64_t send(WindowHandle window, const Message& message);
  /// Queues the message; false for a missing window or a stopping thread.
  bool post(WindowHandle window, const Message& message);

  Dispatcher& dispatcher() const { return dispatcher_; }

 private:
  struct Entry {
    std::string className;
    std::string title;
    std::shared_ptr<WindowProc> proc;
    WindowRect rect;
  };
  std::shared_ptr<WindowProc> procOf(WindowHandle window) const;

  Dispatcher& dispatcher_;
  mutable std::mutex mutex_;
  std::unordered_map<WindowHandle, Entry> windows_;
  WindowHandle nextHandle_ = 0x10000;
};

}  // namespace vexlor::platform
