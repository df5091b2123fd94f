// Joysticks, axes and buttons wired into the module: devices, scanners, threads and messages.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/window/window_services.h"
#include "input/axes.h"
#include "input/buttons.h"
#include "input/joysticks.h"
#include "input/keys.h"
#include "input/macros.h"
#include "input/mouse.h"
#include "input/profiles.h"
#include "lua/event_hub.h"
#include "sim/controls/seams.h"
#include "platform/joysticks.h"
#include "platform/registry.h"

namespace vexlor::host {

class Module;

/// Owns the input subsystem for the module and takes the window messages that belong to it
/// (1228, 1229, 1283). Created with the windows, started once the simulator link exists.
class ModuleInput final : public window::WindowServices {
 public:
  explicit ModuleInput(Module& module);
  ~ModuleInput() override;

  /// Scans the devices, loads [Axes] and [Buttons], starts the scanners and the device watch.
  void start();
  /// Reloads [Axes], [Buttons] and [Keys] with the sections the aircraft's profile selects
  /// (after the user edited them, or an aircraft change).
  void loadAssignments();

  /// The keys' and mouse's controls and the macros, for the control path's chain of services.
  std::unique_ptr<controls::ControlServices> controlServices();

  input::KeyHandler* keys() { return keys_.get(); }
  input::KeySender* keySender() { return keySender_.get(); }
  input::Macros* macros() { return macros_.get(); }
  input::MouseHandler* mouse() { return mouse_.get(); }
  input::Profiles* profiles() { return profiles_.get(); }
  void stop();

  input::Joysticks* joysticks() { return joysticks_.get(); }
  input::ButtonScanner* buttons() { return buttons_.get(); }
  input::AxisScanner* axes() { return axes_.get(); }

  // window::WindowServices
  void recordDeviceButton(std::uint64_t word, std::int64_t joystick) override;
  void processButtons(bool oneList, std::int64_t list) override;
  void sendControl(std::uint32_t control, std::int64_t parameter) override;
  void directCalibration(std::uint32_t control, std::int64_t parameter) override;
  bool offerKey(platform::WindowHandle window, const platform::Message& message, std::int64_t& result) override;
  void runMacro(std::uint64_t wParam, std::int64_t lParam) override;
  std::int64_t runInternalControl(std::uint32_t control, std::int64_t parameter) override;
  bool axisControl(std::uint32_t control, std::int64_t value) override;

  /// `LoadCalibration`: reads [JoystickCalibration], or the profile's calibration section when one
  /// is named, into the calibration and writes it back in canonical form. False when a profile
  /// section is named and does not exist (the caller then loads the default section).
  bool LoadCalibration(std::string_view profileSection = {});
  /// `WriteCalibration`: writes the calibration in force back to the section it came from.
  void WriteCalibration();

 private:
  class Output;
  class Controls;
  void watchDevices();
  void startKeysAndMouse();
  void loadMacroFiles();
  void watchAircraft();
  input::ActionNames actionNames();
  void act(std::uint32_t code, std::uint32_t parameter, std::uint16_t offset);
  /// True when a plug-in keeps the message from the simulator.
  bool pluginMouse(const platform::Message& m);
  lua::MouseArea simulatorArea() const;
  void startThreads();
  void log(std::string_view line) const;
  std::uint64_t options() const;

  Module& module_;
  std::unique_ptr<platform::JoystickSystem> system_;
  std::unique_ptr<platform::Registry> registry_;
  std::unique_ptr<input::Joysticks> joysticks_;
  std::unique_ptr<Output> output_;
  std::unique_ptr<input::AxisScanner> axes_;
  std::unique_ptr<input::ButtonScanner> buttons_;
  std::unique_ptr<platform::Thread> buttonThread_;
  std::uint64_t watchTimer_ = 0;
  std::uint64_t axisTimer_ = 0;
  std::uint64_t filterTimer_ = 0;
  std::optional<bool> generalTrimReversed_;
  std::string calibrationSection_;  ///< the section the calibration in force was read from  ///< TRIMREV before a section overrode it
  bool autoScan_ = true;
  bool annotate_ = true;
  std::uint64_t initialPressMs_ = 0;
  bool initialDone_ = false;
  std::unique_ptr<input::KeySender> keySender_;
  std::unique_ptr<input::KeyHandler> keys_;
  std::unique_ptr<input::Macros> macros_;
  std::unique_ptr<input::MouseHandler> mouse_;
  std::unique_ptr<input::Profiles> profiles_;
  std::shared_ptr<ModuleInput*> self_ = std::make_shared<ModuleInput*>(this);  // null once gone
  std::uint64_t keyTimer_ = 0;
  std::string title_;
};

}  // namespace vexlor::host
