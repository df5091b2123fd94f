// WM_COMMAND to the simulator's main window.
#include "sim/controls/fs98_main_window.h"

namespace vexlor::controls {
namespace {
constexpr char kMainWindowClass[] = "FS98MAIN";
}

// The cached handle is reused while its class name is non-empty; otherwise the window is looked up
// again and cached, even when the lookup fails.
void Fs98MainWindow::command(uint32_t control, int32_t parameter) {
  platform::WindowHandle w = window_.load();
  if (w == 0 || windows_.className(w).empty()) {
    w = windows_.find(kMainWindowClass);
    window_.store(w);
    if (w == 0) return;
  }
  (void)windows_.send(w, {platform::kWmCommand, control, parameter});
}

}  // namespace vexlor::controls
