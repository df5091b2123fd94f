// The SimConnect window keeper: for a while after the link asks, its window is kept tall, placed and in front.
#include "host/window/simconnect_window_keeper.h"

#include <cstdio>

namespace vexlor::window {
namespace {

constexpr std::string_view kSimConnectWindowTitle = "SimConnectWindow";
constexpr const char* kMoveFailedFormat = "Moving SimConnect Window failed! Error %08X";

}  // namespace

void SimConnectWindowKeeper::onMainWindowMessage(std::uint64_t nowMs, platform::WindowHandle mainWindow) {
  if (!active(nowMs)) return;
  const platform::WindowHandle found = windows_.findVisible(kSimConnectWindowTitle);
  if (found == 0) {
    windows_.toForeground(mainWindow);
    return;
  }
  if (windows_.height(found) < kMinHeight) windows_.setHeight(found, kMinHeight);
  if (windows_.placingEnabled() && (!moved_ || nowMs - lastMoveMs_ >= kMoveGapMs)) {
    moved_ = true;
    lastMoveMs_ = nowMs;
    if (const std::uint32_t error = windows_.moveToSaved(found); error != 0 && log_.enabled(kLogSoundsDisplays)) {
      char line[64];
      std::snprintf(line, sizeof line, kMoveFailedFormat, error);
      log_.line(line);
    }
  }
  windows_.focus(found);
  windows_.toForeground(found);
}

}  // namespace vexlor::window
