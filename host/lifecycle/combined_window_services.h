// The window messages of the input subsystem and of the message display, offered as one service.
#pragma once

#include <functional>
#include <string_view>

#include "host/window/window_services.h"

namespace vexlor::host {

/// Buttons, device words, sent controls and direct calibration go to `input`; texts, questions
/// and message windows go to `display`. Either may be null (that part is then off). The flight
/// save at close goes to the simulator link through `flights`.
class CombinedWindowServices final : public window::WindowServices {
 public:
  struct Flights {
    std::function<bool()> savePreviousFlightOn;
    std::function<void(std::string_view title, std::string_view description)> save;
  };

  CombinedWindowServices(window::WindowServices* input, window::WindowServices* display)
      : input_(input), display_(display) {}

  // A question on the screen takes the typing first.
  bool offerKey(platform::WindowHandle window, const platform::Message& message, std::int64_t& result) override {
    if (display_ && display_->offerKey(window, message, result)) return true;
    return input_ && input_->offerKey(window, message, result);
  }
  void recordDeviceButton(std::uint64_t button, std::int64_t joystick) override {
    if (input_) input_->recordDeviceButton(button, joystick);
  }
  void processButtons(bool oneList, std::int64_t list) override {
    if (input_) input_->processButtons(oneList, list);
  }
  void sendControl(std::uint32_t control, std::int64_t parameter) override {
    if (input_) input_->sendControl(control, parameter);
  }
  void directCalibration(std::uint32_t control, std::int64_t parameter) override {
    if (input_) input_->directCalibration(control, parameter);
  }
  void runMacro(std::uint64_t wParam, std::int64_t lParam) override {
    if (input_) input_->runMacro(wParam, lParam);
  }
  bool axisControl(std::uint32_t control, std::int64_t value) override { return input_ && input_->axisControl(control, value); }
  std::int64_t runInternalControl(std::uint32_t control, std::int64_t parameter) override {
    return input_ ? input_->runInternalControl(control, parameter) : 0;
  }

  void showAreaText(std::uint64_t controlWord, std::int64_t source) override {
    if (display_) display_->showAreaText(controlWord, source);
  }
  void luaText(std::uint64_t text, std::int64_t flags) override {
    if (display_) display_->luaText(text, flags);
  }
  void question(std::uint64_t text, std::int64_t flags) override {
    if (display_) display_->question(text, flags);
  }
  void clearDisplayState() override {
    if (display_) display_->clearDisplayState();
  }
  void displayWindowEvent(platform::WindowHandle window, window::DisplayWindowEvent event) override {
    if (display_) display_->displayWindowEvent(window, event);
  }

  bool savePreviousFlightOn() override { return flights.savePreviousFlightOn && flights.savePreviousFlightOn(); }
  void saveFlight(std::string_view title, std::string_view description) override {
    if (flights.save) flights.save(title, description);
  }

  Flights flights;

 private:
  window::WindowServices* input_;
  window::WindowServices* display_;
};

}  // namespace vexlor::host
