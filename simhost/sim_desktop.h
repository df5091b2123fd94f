// simhost's desktop: one screen, the simulator window, a pointer, and mouse actions as window messages.
#pragma once

#include <mutex>

#include "platform/desktop.h"
#include "platform/window_system.h"

namespace vexlor::simhost {

/// One 1920x1080 screen; the simulator's main window ("FS98MAIN") fills it and always has the
/// focus. Mouse buttons and wheels go to that window as its mouse messages (pointer position in
/// the client area in lParam), so the module's own mouse handling and plug-in mouse events see them.
class SimDesktop final : public platform::Desktop {
 public:
  explicit SimDesktop(platform::WindowSystem& windows) : windows_(windows) {}
  std::vector<platform::ScreenRect> monitors() override { return {kScreen, kScreen}; }
  std::optional<platform::ScreenRect> simulatorClient() override { return kScreen; }
  std::optional<platform::WindowId> foreground() override { return platform::WindowId{0}; }
  bool focus(std::optional<platform::WindowId> window) override { return !window; }
  std::optional<std::pair<int, int>> pointer() override;
  bool movePointer(int x, int y) override;
  bool mouseButton(int button, bool down) override;
  bool mouseWheel(int delta, bool horizontal) override;

 private:
  static constexpr platform::ScreenRect kScreen{0, 0, 1920, 1080};
  bool toSimulator(std::uint32_t message, std::uint64_t wParam);
  platform::WindowSystem& windows_;
  std::mutex lock_;
  int x_ = 0, y_ = 0;
};

}  // namespace vexlor::simhost
