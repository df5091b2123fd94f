// The ready-state check: the ready word at 0x3364, its log lines, the countdown and what it triggers.
#include "host/window/ready_check.h"

#include <cstdio>

#include "ipc/offset_area.h"

namespace vexlor::window {
namespace {

constexpr const char* kReadyFlagsFormat = "Ready Flags: Ready-To-Fly=%c, In Menu=%c, In Dlg=%c";
constexpr std::string_view kCountdownStarting = "### Starting start everything countdown ...";
constexpr std::string_view kCountdownStopping = "### Stopping start everything countdown ...";
// In the 16-bit word read at 0x3364, bits 8 and 9 are the low bits of the byte at 0x3365. The low
// byte is the ready state, where 0 is logged as Ready-To-Fly.
constexpr std::uint16_t kInMenu = 1u << 8;
constexpr std::uint16_t kInDialog = 1u << 9;

}  // namespace

ReadyCheck::ReadyCheck(ipc::OffsetArea& area, const platform::Clock& clock, platform::LogSink& log, ReadyCheckHooks hooks)
    : area_(area), clock_(clock), log_(log), hooks_(std::move(hooks)) {}

std::uint8_t ReadyCheck::check(bool forced) {
  std::uint16_t word = 0;
  area_.loadRead(kReadyWordOffset, &word, sizeof word);
  const auto menuDialog = static_cast<std::uint8_t>(word >> 8);
  // A caller that finds another caller inside returns the byte read above, without logging or
  // touching the countdown.
  std::unique_lock lock(busy_, std::try_to_lock);
  if (!lock.owns_lock()) return menuDialog;

  // A line is written the first time, then only when the word changes.
  if (log_.enabled(kLogExtras) && (!logged_ || word != lastLogged_)) {
    logged_ = true;
    lastLogged_ = word;
    char line[80];
    std::snprintf(line, sizeof line, kReadyFlagsFormat, (word & 0xFF) == 0 ? 'Y' : 'N',
                  (word & kInMenu) != 0 ? 'Y' : 'N', (word & kInDialog) != 0 ? 'Y' : 'N');
    log_.line(line);
  }
  const bool menuOrDialog = (word & (kInMenu | kInDialog)) != 0;
  if (countdownStart_ == 0 && !menuOrDialog) {
    const std::uint64_t now = clock_.nowMs();
    // A clock reading of 0 is stored as 1, because 0 means the countdown is stopped.
    countdownStart_ = now != 0 ? now : 1;
    log_.lineIf(kLogStartCountdown, kCountdownStarting);
  } else if (countdownStart_ != 0 && word != 0 && menuOrDialog) {
    countdownStart_ = 0;
    log_.lineIf(kLogStartCountdown, kCountdownStopping);
  }
  // Example: word 0x0100 (in menu) gives menuDialog 1, so the server is notified even when the
  // check is not forced.
  if (hooks_.networkServerPresent && hooks_.networkServerPresent() && (forced || (menuDialog & 1) != 0) &&
      hooks_.notifyNetworkServer)
    hooks_.notifyNetworkServer();
  // Auto plug-ins run only when the whole word is 0: ready, no menu and no dialog.
  if (word == 0 && hooks_.autoPluginsWaiting && hooks_.autoPluginsWaiting() && hooks_.runAutoPlugins)
    hooks_.runAutoPlugins();
  return menuDialog;
}

}  // namespace vexlor::window
