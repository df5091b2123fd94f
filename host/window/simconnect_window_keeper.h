// The SimConnect window keeper: for a while after the link asks, its window is kept tall, placed and in front.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/window/log_bits.h"
#include "platform/log_sink.h"
#include "platform/window_system.h"

namespace vexlor::window {

/// What the keeper does to windows; the display features own placement.
class KeeperWindows {
 public:
  virtual ~KeeperWindows() = default;
  /// A visible window with this title: a "FS98CHILD" child of the main window or a
  /// "FS98FLOAT" window; 0 when none.
  virtual platform::WindowHandle findVisible(std::string_view title) = 0;
  virtual int height(platform::WindowHandle window) = 0;
  virtual void setHeight(platform::WindowHandle window, int height) = 0;
  virtual bool placingEnabled() = 0;
  /// Moves it to its saved position at the bottom of the Z order; 0, or the error.
  virtual std::uint32_t moveToSaved(platform::WindowHandle window) = 0;
  virtual void focus(platform::WindowHandle window) = 0;
  virtual void toForeground(platform::WindowHandle window) = 0;
};

/// Runs on the user-interface thread, from the main window's procedure.
class SimConnectWindowKeeper {
 public:
  static constexpr std::uint64_t kKeepMs = 5000;
  static constexpr std::uint64_t kMoveGapMs = 200;
  static constexpr int kMinHeight = 300;

  SimConnectWindowKeeper(KeeperWindows& windows, platform::LogSink& log) : windows_(windows), log_(log) {}

  /// The simulator link asks for it: keep the window for the next 5 s.
  void keep(std::uint64_t nowMs) { until_ = nowMs + kKeepMs; }
  bool active(std::uint64_t nowMs) const { return nowMs < until_; }
  /// Every message to the main window while active.
  void onMainWindowMessage(std::uint64_t nowMs, platform::WindowHandle mainWindow);

 private:
  KeeperWindows& windows_;
  platform::LogSink& log_;
  std::uint64_t until_ = 0;
  std::uint64_t lastMoveMs_ = 0;
  bool moved_ = false;
};

}  // namespace vexlor::window
