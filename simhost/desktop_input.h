// simhost's keyboard, pointer and gauge rectangles: keys and mouse actions become messages to its
// main window, and "key", "mouse" and "window" commands drive them.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/dispatcher.h"
#include "platform/host_input.h"
#include "platform/window_system.h"

namespace vexlor::simhost {

/// What a click on a stand-in gauge rectangle does.
struct GaugeRectangle {
  std::uint32_t id;
  const char* name;
  std::function<void()> click;
};

class DesktopInput final : public platform::HostInput {
 public:
  DesktopInput(platform::Dispatcher& ui, platform::WindowSystem& windows, platform::WindowHandle main,
               std::function<void(const std::string&)> report);

  void addGauge(GaugeRectangle gauge) { gauges_.push_back(std::move(gauge)); }

  // platform::HostInput
  bool keyDown(int virtualKey) const override;
  int sendKeys(std::span<const platform::KeyRecord> records) override;
  bool focusMain() override { return true; }
  std::optional<platform::Point> cursor() const override;
  bool setCursor(platform::Point at) override;
  bool showCursor(bool show) override;
  bool gaugeMouse(std::uint32_t rectangle, int clickType) override;

  /// "key [mods+]NAME [down|up|press|hold MS]", "mouse move X Y", "mouse wheel D",
  /// "mouse down|up left|middle|right", "window size W H", "gauges". False with a usage answer.
  bool command(const std::string& line, std::string& answer);

  /// The virtual key of a name ("F12", "G", "Space", "Num5", ...); 0 when unknown.
  static int keyCode(std::string_view name);
  static std::string nameOf(int virtualKey);

 private:
  void key(int virtualKey, bool down, bool repeat = false);
  void mouseMessage(std::uint32_t id, std::uint64_t wParam, std::int64_t lParam);

  platform::Dispatcher& ui_;
  platform::WindowSystem& windows_;
  platform::WindowHandle main_;
  std::function<void(const std::string&)> report_;
  std::array<std::atomic<bool>, 256> down_{};
  mutable std::mutex mutex_;
  platform::Point cursor_{0, 0};
  bool shown_ = true;
  std::vector<GaugeRectangle> gauges_;
};

}  // namespace vexlor::simhost
