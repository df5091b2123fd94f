// Joysticks, axes and buttons wired into the module: devices, scanners, threads and messages.
#include "host/lifecycle/module_input.h"

#include <algorithm>
#include <cctype>

#include "host/lifecycle/module.h"
#include "host/settings/general_settings.h"
#include "host/settings/value_syntax.h"
#include "host/window/window_messages.h"
#include "sim/controls/control_numbers.h"

namespace vexlor::host {
namespace {

constexpr std::string_view kAxes = "Axes";
constexpr std::string_view kButtons = "Buttons";
constexpr std::uint64_t kWatchPeriodMs = 250;
constexpr std::uint64_t kButtonWakeMs = 5;
constexpr std::uint32_t kNotReadyToFly = 0x3365;
constexpr std::uint32_t kNotReady = 0x3364;
constexpr std::uint64_t kInitialReleaseMs = 12 * 55;

constexpr std::string_view kJoystickCalibration = "JoystickCalibration";
constexpr std::uint64_t kFilterTickMs = 55;

}  // namespace

/// Axis actions as the module carries them out.
class ModuleInput::Output final : public input::AxisOutput, public input::ButtonOutput {
 public:
  explicit Output(Module& m) : m_(m) {}
  void direct(int input, std::int32_t value) override {
    if (input < 1 || input > 44) return;
    post(64100 + static_cast<std::uint32_t>(input), value);
  }
  void command(std::uint32_t c, std::int32_t v) override {
    if (m_.mainWindow_) m_.mainWindow_->command(c, v);
  }
  void post(std::uint32_t c, std::int32_t v) override {
    auto* host = m_.windowHost();
    if (!host || !m_.env_.windows) return;
    const auto window = m_.env_.windows->find("VXLRMAIN");
    if (window != 0)
      (void)m_.env_.windows->post(window, {window::kMsgSendControl, c, static_cast<std::int64_t>(v)});
  }
  // Buttons run on the user-interface thread: straight to the control path.
  void control(std::uint32_t code, std::uint32_t parameter, std::uint16_t offset, bool) override {
    if (m_.executor_) (void)m_.executor_->execute(code, static_cast<std::int32_t>(parameter), offset, true);
  }
  void key(std::uint32_t, KeyMode) override {}  // key sending belongs to the key assignments

 private:
  Module& m_;
};

ModuleInput::ModuleInput(Module& module) : module_(module) {}

ModuleInput::~ModuleInput() { stop(); }

void ModuleInput::log(std::string_view line) const { module_.log(line); }

std::uint64_t ModuleInput::options() const {
  return module_.settings_ ? module_.settings_->log().options() : 0;
}

void ModuleInput::start() {
  auto* settings = module_.settings();
  if (settings == nullptr || module_.env_.ui == nullptr) return;
  auto& general = settings->general();
  const std::string autoScan = general.text("AutoScanDevices");
  autoScan_ = autoScan.empty() || settings::parseYesNo(autoScan, true);
  annotate_ = settings::parseYesNo(general.text("Annotate"), true);
  std::uint16_t monitor = 0;
  for (const auto& r : settings::parseNumberList(general.text("MonitorJoys")))
    for (auto n = r.low; n <= r.high && n < 16; ++n)
      if (n >= 0) monitor |= static_cast<std::uint16_t>(1u << n);

  system_ = platform::openSdlJoysticks();
  if (!system_) log("*** JOY ERROR: the game-controller layer could not start");
  registry_ = std::make_unique<platform::RegistryFile>(*module_.env_.fileSystem, platform::defaultRegistryPath());
  output_ = std::make_unique<Output>(module_);

  input::JoysticksDeps deps;
  deps.system = system_.get();
  deps.registry = registry_.get();
  deps.settings = &settings->file();
  deps.files = module_.env_.fileSystem;
  const auto slash = module_.env_.modulePath.find_last_of('/');
  deps.joyScanPath = (slash == std::string::npos ? std::string(".") : module_.env_.modulePath.substr(0, slash)) + "/JoyScan.csv";
  deps.area = module_.area_.get();
  deps.log = [this](std::string_view line) { log(line); };
  deps.logOptions = [this] { return options(); };
  deps.joyScanFile = settings::parseYesNo(general.text("JoyScanFile"), true);
  deps.installDevices = true;
  deps.monitorJoys = monitor;
  deps.afterScan = [this] {
    if (axes_) axes_->limitSettle();
  };
  joysticks_ = std::make_unique<input::Joysticks>(std::move(deps));

  axes_ = std::make_unique<input::AxisScanner>(input::AxisScanner::Deps{
      joysticks_.get(), output_.get(), module_.env_.clock, module_.area_.get(), [this](std::string_view l) { log(l); },
      [this] { return options(); }});
  buttons_ = std::make_unique<input::ButtonScanner>(input::ButtonScanner::Deps{
      joysticks_.get(), module_.area_.get(), output_.get(), module_.env_.clock, [this](std::string_view l) { log(l); },
      [this] { return options(); },
      [this](int j) {
        auto* t = axes_->current();
        return t && t->rawMask[static_cast<std::size_t>(j)] != 0;
      }});

  joysticks_->ScanDevices(false, "GetRegisteredOptions");
  loadAssignments();
  startThreads();
  (void)system_;  // the first poll only primes the device list
  if (system_) (void)system_->poll();
  watchTimer_ = module_.env_.ui->startTimer(kWatchPeriodMs, [this] { watchDevices(); });
  filterTimer_ = module_.env_.ui->startTimer(kFilterTickMs, [this] {
    if (module_.calibration_) module_.calibration_->FilterTick();
  });

  module_.stopSequence_.add(StopStep::StopOtherThreads, [this] {
    module_.env_.ui->killTimer(watchTimer_);
    module_.env_.ui->killTimer(filterTimer_);
    if (axisTimer_) module_.env_.ui->killTimer(axisTimer_);
    axes_->stop();
    if (buttonThread_) (void)buttonThread_->stop(2000);
  });
  module_.stopSequence_.add(StopStep::ReleaseJoysticks, [this] { joysticks_->ReleaseJoysticks(); });
  module_.stopSequence_.add(StopStep::FreeButtons, [this] { buttons_->load({}, buttons_->settings()); });
}

void ModuleInput::loadAssignments() {
  auto& file = module_.settings()->file();
  input::ActionNames names;
  names.control = [this](std::uint32_t c) {
    return module_.controlPath_ ? std::string(module_.controlPath_->nameOf(c)) : std::string();
  };
  auto axes = input::parseAxesSection(file.readSection(kAxes).value_or(settings::SectionLines{}), *joysticks_,
                                      {annotate_, names});
  (void)file.writeSection(kAxes, axes.lines);
  axes_->publish(std::move(axes.tables));
  joysticks_->ScanDevices(false, "SetDirectAxisList");  // SetDirectAxisList: a scan must have been made
  (void)LoadCalibration();
  if (module_.calibration_) module_.calibration_->setDirectList(axes_->directList());
  auto buttons = input::parseButtonsSection(file.readSection(kButtons).value_or(settings::SectionLines{}), *joysticks_,
                                            annotate_, names);
  (void)file.writeSection(kButtons, buttons.lines);
  buttons_->load(std::move(buttons.entries), buttons.settings);
}

void ModuleInput::startThreads() {
  auto starter = [this](const std::string& name, std::function<void(const platform::StopToken&)> body) {
    return module_.threads_.start(name, std::move(body));
  };
  axes_->start(starter);
  if (!axes_->threaded())
    axisTimer_ = module_.env_.ui->startTimer(55, [this] { axes_->tickCycle(); });
  if (buttons_->settings().pollInterval == 0) return;
  buttonThread_ = starter("ScanButtons", [this](const platform::StopToken& token) {
    std::uint64_t accumulated = 0;
    while (!token.waitFor(kButtonWakeMs)) {
      std::uint8_t notReady = 0;
      module_.area_->loadRead(kNotReadyToFly, &notReady, 1);
      if (notReady) continue;
      accumulated += kButtonWakeMs;
      const bool full = accumulated >= static_cast<std::uint64_t>(buttons_->settings().pollInterval);
      if (full) accumulated = 0;
      const auto window = module_.env_.windows ? module_.env_.windows->find("VXLRMAIN") : 0;
      if (window != 0) (void)module_.env_.windows->post(window, {window::kMsgScanButtons, full ? 0u : 1u, 0});
    }
  });
}

void ModuleInput::watchDevices() {
  if (system_) {
    for (const auto& change : system_->poll())
      joysticks_->deviceChange(change, autoScan_, module_.env_.clock->nowMs());
  }
  // InitialButton: pressed when first ready, released twelve ticks later.
  const auto& st = buttons_->settings();
  if (st.initialJoystick < 0 || initialDone_) return;
  std::uint8_t notReady = 1;
  module_.area_->loadRead(kNotReady, &notReady, 1);
  const auto now = module_.env_.clock->nowMs();
  if (initialPressMs_ == 0 && notReady == 0) {
    buttons_->forceInitialButton(true);
    initialPressMs_ = now;
  } else if (initialPressMs_ != 0 && now - initialPressMs_ >= kInitialReleaseMs) {
    buttons_->forceInitialButton(false);
    initialDone_ = true;
  }
}

void ModuleInput::stop() {
  if (axes_) axes_->stop();
  if (buttonThread_) {
    (void)buttonThread_->stop(2000);
    buttonThread_.reset();
  }
}

void ModuleInput::recordDeviceButton(std::uint64_t word, std::int64_t joystick) {
  if (buttons_) buttons_->recordDeviceButton(static_cast<std::uint32_t>(word), static_cast<int>(joystick));
}

void ModuleInput::processButtons(bool oneList, std::int64_t) {
  if (buttons_) buttons_->scanRequest(oneList);
}

void ModuleInput::sendControl(std::uint32_t control, std::int64_t parameter) {
  if (module_.executor_) (void)module_.executor_->execute(control, static_cast<std::int32_t>(parameter), 0, true);
}

void ModuleInput::directCalibration(std::uint32_t control, std::int64_t parameter) {
  // The whole 64-bit parameter goes in: calibration saturates it rather than wrapping.
  if (module_.calibration_) module_.calibration_->DirectInput(static_cast<int>(control - 64100), parameter, true);
}

std::int64_t ModuleInput::runInternalControl(std::uint32_t control, std::int64_t parameter) {
  if (module_.calibration_)
    module_.calibration_->runInternalControl(control, input::saturateInput(parameter));
  return 0;
}

bool ModuleInput::axisControl(std::uint32_t control, std::int64_t value) {
  return module_.calibration_ && module_.calibration_->gateAxisControl(control, input::saturateInput(value));
}

bool ModuleInput::LoadCalibration(std::string_view profileSection) {
  if (!module_.calibration_ || module_.settings() == nullptr) return false;
  auto& file = module_.settings()->file();
  const std::string_view section = profileSection.empty() ? kJoystickCalibration : profileSection;
  auto lines = file.readSection(section);
  if (!lines && !profileSection.empty()) return false;
  calibrationSection_ = std::string(section);
  auto load = input::parseCalibrationSection(lines.value_or(settings::SectionLines{}));
  (void)file.writeSection(section, load.lines);
  module_.calibration_->setGeneral(module_.calibrationGeneral());
  // The section's ReversedElevatorTrim overrides the general one while it is set.
  if (module_.controlPath_) {
    if (!generalTrimReversed_) generalTrimReversed_ = module_.controlPath_->config().elevatorTrimReversed;
    module_.controlPath_->setElevatorTrimReversed(load.settings.reversedElevatorTrim.value_or(*generalTrimReversed_));
  }
  module_.calibration_->load(std::move(load.settings));
  return true;
}

void ModuleInput::WriteCalibration() {
  if (!module_.calibration_ || module_.settings() == nullptr || calibrationSection_.empty()) return;
  auto& file = module_.settings()->file();
  const auto lines = file.readSection(calibrationSection_).value_or(settings::SectionLines{});
  (void)file.writeSection(calibrationSection_, input::writeCalibrationSection(module_.calibration_->settings(), lines));
}

}  // namespace vexlor::host

namespace vexlor::host {

input::CalibrationGeneral Module::calibrationGeneral() {
  input::CalibrationGeneral g;
  if (settings_ == nullptr) return g;
  auto& general = settings_->general();
  g.axesWrongRange = settings::parseYesNo(general.text("AxesWrongRange"), false);
  g.throttleSyncAll = settings::parseYesNo(general.text("ThrottleSyncAll"), false);
  g.disconnTrimForAP = settings::parseYesNo(general.text("DisconnTrimForAP"), false);
  const std::string threshold = general.text("BrakeReleaseThreshold");
  if (!threshold.empty())
    g.brakeReleaseThreshold = static_cast<int>(std::clamp<std::int64_t>(settings::parseNumber(threshold), 0, 100));
  return g;
}

}  // namespace vexlor::host

namespace vexlor::host {

void Module::clientAxesWritten(std::uint32_t offset, std::uint32_t size, bool toCalibration) {
  if (CalibrationLink::writingOwn || !area_) return;
  constexpr std::uint32_t kWords[] = {0x0BB2, 0x0BB6, 0x0BBA, 0x088C, 0x088E, 0x0890, 0x0BC4, 0x0BC6};
  for (const std::uint32_t at : kWords) {
    if (at < offset || at + 2 > offset + size) continue;
    std::int16_t value = 0;
    area_->loadWrite(at, &value, 2);
    const bool surface = at == 0x0BB2 || at == 0x0BB6 || at == 0x0BBA;
    std::uint8_t flags = 0;
    area_->loadWrite(0x3109, &flags, 1);
    if (surface && clientShaping_ && clientShaping_->on() && (flags & 1) == 0) {
      using Axis = input::ClientAxisShaping::Axis;
      const Axis axis = at == 0x0BB2 ? Axis::Elevator : at == 0x0BB6 ? Axis::Aileron : Axis::Rudder;
      const bool logging = settings_ && (settings_->log().options() & 0x04) != 0;
      const auto shaped = clientShaping_->shape(axis, value, logging ? std::function<void(std::string_view)>(
                                                                         [this](std::string_view l) { log(l); })
                                                                   : std::function<void(std::string_view)>());
      value = static_cast<std::int16_t>(std::clamp<std::int32_t>(shaped, -32768, 32767));
      area_->storeWrite(at, &value, 2);
    }
    if ((at == 0x0BB2 || at == 0x0BB6) && calibration_) {
      // The helicopter trim applies to what clients write as it does to calibrated values.
      if (const std::int32_t trim = calibration_->activeHeloTrim(at == 0x0BB6); trim != 0) {
        value = static_cast<std::int16_t>(std::clamp<std::int32_t>(value - trim, -16383, 16383));
        area_->storeWrite(at, &value, 2);
      }
    }
    if (!toCalibration || !calibration_) continue;
    std::int16_t parkingBrake = 0;
    area_->loadRead(0x0BC8, &parkingBrake, 2);
    if (const auto feed = input::clientAxisFeed(at, value, parkingBrake)) calibration_->DirectInput(feed->input, feed->value, false);
  }
}

}  // namespace vexlor::host
