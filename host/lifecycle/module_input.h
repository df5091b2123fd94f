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
  /// Reloads [Axes] and [Buttons] (after the user edited them, or a profile change).
  void loadAssignments();
  void stop();

  input::Joysticks* joysticks() { return joysticks_.get(); }
  input::ButtonScanner* buttons() { return buttons_.get(); }
  input::AxisScanner* axes() { return axes_.get(); }

  // window::WindowServices
  void recordDeviceButton(std::uint64_t word, std::int64_t joystick) override;
  void processButtons(bool oneList, std::int64_t list) override;
  void sendControl(std::uint32_t control, std::int64_t parameter) override;
  void directCalibration(std::uint32_t control, std::int64_t parameter) override;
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
  void watchDevices();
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
};

}  // namespace vexlor::host
