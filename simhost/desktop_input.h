// simhost's desktop: one screen, the keyboard, the pointer and gauge rectangles. Keys and mouse
// actions become messages to its main window, and "key", "mouse" and "window" commands drive them.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/dispatcher.h"
#include "platform/desktop.h"
#include "platform/window_system.h"

namespace vexlor::simhost {

/// What a click on a stand-in gauge rectangle does.
struct GaugeRectangle {
  std::uint32_t id;
  const char* name;
  std::function<void()> click;
};

/// One 1920x1080 screen; the simulator's main window ("FS98MAIN") fills it and always has the
/// focus. Mouse buttons and wheels go to that window as its mouse messages (pointer position in
/// the client area in lParam), so the module's own mouse handling and plug-in mouse events see them.
class DesktopInput final : public platform::Desktop {
 public:
  DesktopInput(platform::Dispatcher& ui, platform::WindowSystem& windows, platform::WindowHandle main,
               std::function<void(const std::string&)> report);

  void addGauge(GaugeRectangle gauge) { gauges_.push_back(std::move(gauge)); }

  // platform::Desktop
  bool keyDown(int virtualKey) const override;
  int sendKeys(std::span<const platform::KeyRecord> records) override;
  std::optional<platform::Point> pointer() override;
  bool movePointer(int x, int y) override;
  bool showPointer(bool show) override;
  bool mouseButton(int button, bool down) override;
  bool mouseWheel(int delta, bool horizontal) override;
  bool gaugeMouse(std::uint32_t rectangle, int clickType) override;
  std::vector<platform::ScreenRect> monitors() override { return {kScreen, kScreen}; }
  std::optional<platform::ScreenRect> simulatorClient() override { return kScreen; }
  std::optional<platform::WindowId> foreground() override { return platform::WindowId{0}; }
  bool focus(std::optional<platform::WindowId> window) override { return !window; }

  /// "key [mods+]NAME [down|up|press|hold MS]", "mouse move X Y", "mouse wheel D",
  /// "mouse down|up left|middle|right", "window size W H", "gauges". False with a usage answer.
  bool command(const std::string& line, std::string& answer);

  /// The virtual key of a name ("F12", "G", "Space", "Num5", ...); 0 when unknown.
  static int keyCode(std::string_view name);
  static std::string nameOf(int virtualKey);

 private:
  static constexpr platform::ScreenRect kScreen{0, 0, 1920, 1080};
  void key(int virtualKey, bool down, bool repeat = false);
  void mouseMessage(std::uint32_t id, std::uint64_t wParam, std::int64_t lParam);
  /// The pointer as a mouse message's lParam.
  std::int64_t pointerParam() const;

  platform::Dispatcher& ui_;
  platform::WindowSystem& windows_;
  platform::WindowHandle main_;
  std::function<void(const std::string&)> report_;
  std::array<std::atomic<bool>, 256> down_{};
  mutable std::mutex mutex_;
  platform::Point pointer_{0, 0};
  bool shown_ = true;
  std::vector<GaugeRectangle> gauges_;
};

}  // namespace vexlor::simhost
