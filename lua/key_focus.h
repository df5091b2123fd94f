// `ipc.keypressplus`: the key control, with the focus handling and waits its flags 4 and 8 ask for.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/desktop.h"

namespace vexlor::lua {

/// What the sequence does to the world; every member is needed.
struct KeyFocusSteps {
  /// The window holding the focus (0 the simulator's), nullopt when unknown.
  std::function<std::optional<platform::WindowId>()> foreground;
  /// Focus to the window, or to the simulator's main window for nullopt.
  std::function<void(std::optional<platform::WindowId>)> focus;
  /// The control through the control path, waiting until it ran.
  std::function<void(std::uint32_t control, std::int32_t parameter)> control;
  /// True when the module's key queues hold nothing more to send.
  std::function<bool()> keyQueuesEmpty;
  /// Waits; false when a stop came first (the sequence then ends at once).
  std::function<bool(std::uint64_t ms)> wait;
  std::function<std::uint64_t()> nowMs;
};

/// Sends `control` (1070, 1071 or 1072) with `parameter`. Flag 4: the foreground window is
/// remembered, the simulator's window brought to the front, then 100 ms; the very first time
/// (`primed` clear, shared by all plug-ins since module start) also a shift press (1070 with 16),
/// 250 ms, and the focus to the remembered window and back, 100 ms each. Flag 8: 150 ms, then
/// until the key queues are empty (polled every 10 ms, 10 s at most), the focus back to the
/// remembered window and 500 ms. Without flag 8 the wait is 150 ms.
void keyPressPlus(const KeyFocusSteps& steps, std::uint32_t control, std::int32_t parameter, std::int64_t flags,
                  std::atomic<bool>& primed);

}  // namespace vexlor::lua
