// The server window's display messages (1284 client texts, 1286 plug-in texts, 1288 questions)
// handed to the message display, and the hooked simulator windows' notices for the placements.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "host/window/window_messages.h"
#include "host/window/window_services.h"
#include "log/message_display.h"
#include "platform/window_system.h"

namespace vexlor::host {

class DisplayWindowServices final : public window::WindowServices {
 public:
  /// Longest plug-in text taken from a message.
  static constexpr std::size_t kPluginTextMax = 8191;

  DisplayWindowServices(log::MessageDisplay& display, platform::WindowSystem* windows)
      : display_(display), windows_(windows) {}
  /// 1284: wParam the control word (signed 16 bits), lParam the source (0 at 0x3380, 1 at 0x8400).
  void showAreaText(std::uint64_t controlWord, std::int64_t source) override {
    if (source != 0 && source != 1) return;
    display_.showFromSource(static_cast<int>(source), static_cast<std::int16_t>(controlWord));
  }
  // Plug-in texts come by a synchronous message: the pointer is valid while it is handled.
  void luaText(std::uint64_t text, std::int64_t flags) override {
    display_.showFromSource(2, static_cast<std::int32_t>(flags), bounded(text));
  }
  void question(std::uint64_t text, std::int64_t flags) override { display_.askText(bounded(text), flags); }
  bool offerKey(platform::WindowHandle, const platform::Message& message, std::int64_t& result) override {
    if (!questionKeys || !questionKeys(message.id, message.wParam)) return false;
    result = 0;
    return true;
  }
  /// Typing for an open plug-in question; true when it took the key.
  std::function<bool(std::uint32_t, std::uint64_t)> questionKeys;
  void clearDisplayState() override { (void)display_.clear(false); }
  void displayWindowEvent(platform::WindowHandle window, window::DisplayWindowEvent event) override {
    const bool docked = windows_ && windows_->className(window) == window::kSimulatorChildClass;
    switch (event) {
      case window::DisplayWindowEvent::Shown:
        display_.windowNotice(window, docked);
        display_.restorePlacement(window, docked);
        break;
      case window::DisplayWindowEvent::Moved: display_.windowNotice(window, docked); break;
      case window::DisplayWindowEvent::Closed: display_.savePlacements(); break;
    }
  }

 private:
  static std::string_view bounded(std::uint64_t text) {
    const auto* p = reinterpret_cast<const char*>(text);
    return p ? std::string_view(p, ::strnlen(p, kPluginTextMax)) : std::string_view{};
  }
  log::MessageDisplay& display_;
  platform::WindowSystem* windows_;
};

}  // namespace vexlor::host
