// The simulator's main window ("FS98MAIN") as the control path's WM_COMMAND target.
#pragma once

#include <atomic>

#include "platform/window_system.h"
#include "sim/controls/seams.h"

namespace vexlor::controls {

/// Sends WM_COMMAND (wParam the control, lParam the parameter) to the first "FS98MAIN" window,
/// found again whenever the remembered one is gone. Without such a window nothing happens.
class Fs98MainWindow final : public MainWindow {
 public:
  explicit Fs98MainWindow(platform::WindowSystem& windows) : windows_(windows) {}
  void command(uint32_t control, int32_t parameter) override;

 private:
  platform::WindowSystem& windows_;
  std::atomic<platform::WindowHandle> window_{0};
};

}  // namespace vexlor::controls
