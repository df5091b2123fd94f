// `ipc.keypressplus`: the key control, with the focus handling and waits its flags 4 and 8 ask for.
#include "lua/key_focus.h"

namespace vexlor::lua {
namespace {

constexpr std::int64_t kFocusFirst = 4;
constexpr std::int64_t kWaitForQueues = 8;
constexpr std::uint32_t kKeyPressRelease = 1070;
constexpr std::int32_t kShiftKey = 16;
constexpr std::uint64_t kFocusSettleMs = 100;
constexpr std::uint64_t kFirstShiftMs = 250;
constexpr std::uint64_t kAfterKeyMs = 150;
constexpr std::uint64_t kQueuePollMs = 10;
constexpr std::uint64_t kQueueLimitMs = 10000;
constexpr std::uint64_t kFocusBackMs = 500;

// The focus call's form of a remembered window: the simulator's own (0) is the main window.
std::optional<platform::WindowId> target(std::optional<platform::WindowId> window) {
  return window && *window != 0 ? window : std::nullopt;
}

}  // namespace

void keyPressPlus(const KeyFocusSteps& steps, std::uint32_t control, std::int32_t parameter, std::int64_t flags,
                  std::atomic<bool>& primed) {
  std::optional<platform::WindowId> remembered;
  if (flags & (kFocusFirst | kWaitForQueues)) remembered = steps.foreground();
  if (flags & kFocusFirst) {
    steps.focus(std::nullopt);
    if (!steps.wait(kFocusSettleMs)) return;
    if (!primed.exchange(true)) {
      steps.control(kKeyPressRelease, kShiftKey);
      if (!steps.wait(kFirstShiftMs)) return;
      steps.focus(target(remembered));
      if (!steps.wait(kFocusSettleMs)) return;
      steps.focus(std::nullopt);
      if (!steps.wait(kFocusSettleMs)) return;
    }
  }
  steps.control(control, parameter);
  if (!steps.wait(kAfterKeyMs) || !(flags & kWaitForQueues)) return;
  const std::uint64_t until = steps.nowMs() + kQueueLimitMs;
  while (!steps.keyQueuesEmpty() && steps.nowMs() < until)
    if (!steps.wait(kQueuePollMs)) return;
  // Only a window that was known can have the focus back.
  if (remembered) steps.focus(target(remembered));
  (void)steps.wait(kFocusBackMs);
}

}  // namespace vexlor::lua
