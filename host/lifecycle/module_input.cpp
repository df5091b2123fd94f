// Joysticks, axes and buttons wired into the module: devices, scanners, threads and messages.
#include "host/lifecycle/module_input.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/folders.h"
#include "platform/loadable_library.h"
#include "platform/desktop.h"
#include "platform/text.h"

#include "host/lifecycle/module.h"
#include "settings/general_settings.h"
#include "settings/registry_file.h"
#include "settings/value_syntax.h"
#include "host/window/window_messages.h"
#include "lua/event_hub.h"
#include "lua/plugin_host.h"
#include "sim/controls/control_numbers.h"

namespace vexlor::host {
namespace {

constexpr std::string_view kAxes = "Axes";
constexpr std::string_view kButtons = "Buttons";
constexpr std::string_view kKeys = "Keys";
constexpr std::string_view kMacroFiles = "MacroFiles";
constexpr std::string_view kMacroExtension = ".MCRO";
constexpr std::uint32_t kAircraftTitle = 0x3D00;
constexpr std::uint64_t kKeyServeMs = 10;
constexpr const char* kAircraftLine = "Aircraft \"%s\": profile \"%s\"";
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
    if (const std::uint32_t control = input::directCalibrationControl(input); control != 0) post(control, value);
  }
  void command(std::uint32_t c, std::int32_t v) override {
    if (m_.mainWindow_) m_.mainWindow_->command(c, v);
  }
  void post(std::uint32_t c, std::int32_t v) override {
    auto* host = m_.windowHost();
    if (!host || !m_.env_.windows) return;
    const auto window = m_.env_.windows->find(window::kModuleClass);
    if (window != 0)
      (void)m_.env_.windows->post(window, {window::kMsgSendControl, c, static_cast<std::int64_t>(v)});
  }
  // Buttons run on the user-interface thread: straight to the control path.
  void control(std::uint32_t code, std::uint32_t parameter, std::uint16_t offset, bool) override {
    if (m_.executor_) (void)m_.executor_->execute(code, static_cast<std::int32_t>(parameter), offset, true);
  }
  void key(std::uint32_t keyAction, KeyMode mode) override {
    if (auto* sender = m_.input_ ? m_.input_->keySender() : nullptr)
      (void)sender->SendKeyToFS(keyAction, mode == KeyMode::PressRelease ? input::KeySender::kPressRelease
                                           : mode == KeyMode::Down       ? input::KeySender::kPress
                                                                         : input::KeySender::kRelease);
  }

 private:
  Module& m_;
};

ModuleInput::ModuleInput(Module& module) : module_(module) {}

ModuleInput::~ModuleInput() {
  *self_ = nullptr;
  stop();
}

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
  registry_ = std::make_unique<settings::RegistryFile>(*module_.env_.fileSystem, platform::defaultRegistryPath());
  output_ = std::make_unique<Output>(module_);

  input::JoysticksDeps deps;
  deps.system = system_.get();
  deps.registry = registry_.get();
  deps.settings = &settings->file();
  deps.files = module_.env_.fileSystem;
  const auto slash = module_.env_.modulePath.find_last_of('/');
  deps.joyScanPath = (slash == std::string::npos ? std::string(".") : module_.env_.modulePath.substr(0, slash)) + "/JoyScan.csv";
  deps.area = module_.area_.get();
  deps.log = &module_.lines();
  deps.joyScanFile = settings::parseYesNo(general.text("JoyScanFile"), true);
  deps.installDevices = true;
  deps.monitorJoys = monitor;
  deps.afterScan = [this] {
    if (axes_) axes_->limitSettle();
  };
  joysticks_ = std::make_unique<input::Joysticks>(std::move(deps));

  axes_ = std::make_unique<input::AxisScanner>(input::AxisScanner::Deps{
      joysticks_.get(), output_.get(), module_.env_.clock, module_.area_.get(), &module_.lines()});
  buttons_ = std::make_unique<input::ButtonScanner>(input::ButtonScanner::Deps{
      joysticks_.get(), module_.area_.get(), output_.get(), module_.env_.clock, &module_.lines(),
      [this](int j) {
        auto* t = axes_->current();
        return t && t->rawMask[static_cast<std::size_t>(j)] != 0;
      },
      [this](int j) { return module_.pluginHost() && module_.pluginHost()->events().watchesJoystick(j); },
      [this](std::span<const std::uint32_t> words, std::span<const std::uint8_t> povs) {
        if (module_.pluginHost()) module_.pluginHost()->events().onScan(words, povs);
      }});

  joysticks_->ScanDevices(false, "GetRegisteredOptions");
  startKeysAndMouse();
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
    module_.env_.ui->killTimer(keyTimer_);
    if (buttonThread_) {
      log("=== ... Button scanning ...");
      (void)buttonThread_->stop(2000);
    }
    log("=== ... Axis scanning ...");
    if (axisTimer_) module_.env_.ui->killTimer(axisTimer_);
    axes_->stop();
  });
  keyTimer_ = module_.env_.ui->startTimer(kKeyServeMs, [this] {
    if (keySender_) keySender_->ServeKeyQueue();
  });
  module_.stopSequence_.add(StopStep::ReleaseJoysticks, [this] { joysticks_->ReleaseJoysticks(); });
  module_.stopSequence_.add(StopStep::FreeButtons, [this] { buttons_->load({}, buttons_->settings()); });
}

void ModuleInput::loadAssignments() {
  auto& file = module_.settings()->file();
  const input::ActionNames names = actionNames();
  // A choice's section, read from the file it lives in (the settings file or a profile file).
  auto read = [&](const input::SectionChoice& c) {
    if (c.file.empty() || c.file == file.path()) return file.readSection(c.section).value_or(settings::SectionLines{});
    settings::SettingsFile other(*module_.env_.fileSystem, c.file);
    return other.readSection(c.section).value_or(settings::SectionLines{});
  };
  auto write = [&](const input::SectionChoice& c, const std::vector<std::string>& lines) {
    if (c.file.empty() || c.file == file.path()) {
      (void)file.writeSection(c.section, lines);
      return;
    }
    settings::SettingsFile other(*module_.env_.fileSystem, c.file);
    (void)other.writeSection(c.section, lines);
  };
  auto choose = [&](std::string_view base) {
    return profiles_ ? profiles_->SelectSection(base) : input::SectionChoice{file.path(), std::string(base), false};
  };

  // Axes and calibration: the specific section instead of the general one.
  const auto axesChoice = choose(kAxes);
  const input::SectionChoice axesFrom = axesChoice.specific ? axesChoice : input::SectionChoice{file.path(), std::string(kAxes), false};
  auto axes = input::parseAxesSection(read(axesFrom), *joysticks_, {annotate_, names});
  write(axesFrom, axes.lines);
  axes_->publish(std::move(axes.tables));
  joysticks_->ScanDevices(false, "SetDirectAxisList");  // SetDirectAxisList: a scan must have been made
  // The calibration in force: the profile's section when it has one in this file, else the general one.
  const input::SectionChoice calibration = choose("JoystickCalibration");
  const bool own = calibration.specific && calibration.file == file.path();
  if (!own || !LoadCalibration(calibration.section)) (void)LoadCalibration();
  if (module_.calibration_) module_.calibration_->setDirectList(axes_->directList());

  // Buttons and keys: the general entries, and the specific ones added.
  const input::SectionChoice buttonsGeneral{file.path(), std::string(kButtons), false};
  auto buttons = input::parseButtonsSection(read(buttonsGeneral), *joysticks_, annotate_, names);
  write(buttonsGeneral, buttons.lines);
  auto buttonEntries = std::move(buttons.entries);
  if (const auto c = choose(kButtons); c.specific) {
    auto specific = input::parseButtonsSection(read(c), *joysticks_, annotate_, names);
    write(c, specific.lines);
    // The specific entries are examined first.
    for (auto& e : specific.entries) e.profile = true;
    specific.entries.insert(specific.entries.end(), std::make_move_iterator(buttonEntries.begin()),
                            std::make_move_iterator(buttonEntries.end()));
    buttonEntries = std::move(specific.entries);
  }
  buttons_->load(std::move(buttonEntries), buttons.settings);
  if (keySender_) keySender_->setKeyboardFocus(buttons.settings.keyboardFocus);

  if (keys_) {
    const input::SectionChoice keysGeneral{file.path(), std::string(kKeys), false};
    auto keys = input::parseKeysSection(read(keysGeneral), annotate_, names, false);
    // A settings file without key assignments does not gain an empty section.
    if (!keys.lines.empty() || file.readSection(kKeys)) write(keysGeneral, keys.lines);
    if (const auto c = choose(kKeys); c.specific) {
      auto specific = input::parseKeysSection(read(c), annotate_, names, true, input::kMaxKeyEntries - keys.entries.size());
      write(c, specific.lines);
      keys.entries.insert(keys.entries.end(), specific.entries.begin(), specific.entries.end());
    }
    keys_->load(std::move(keys.entries));
  }
}

input::ActionNames ModuleInput::actionNames() {
  input::ActionNames names;
  names.control = [this](std::uint32_t c) {
    return module_.controlPath_ ? std::string(module_.controlPath_->nameOf(c)) : std::string();
  };
  names.macroFile = [this](std::uint32_t n) { return macros_ ? macros_->fileName(static_cast<int>(n)) : std::string(); };
  names.macroName = [this](std::uint32_t n, std::uint32_t m) {
    return macros_ ? macros_->macroName(static_cast<int>(n), static_cast<int>(m)) : std::string();
  };
  names.keyName = [](std::uint32_t k) { return input::keyName(static_cast<int>(k)); };
  return names;
}

void ModuleInput::act(std::uint32_t code, std::uint32_t parameter, std::uint16_t offset) {
  if (module_.executor_) (void)module_.executor_->execute(code, static_cast<std::int32_t>(parameter), offset, true);
}

void ModuleInput::startKeysAndMouse() {
  auto* settings = module_.settings();
  auto& general = settings->general();
  auto& host = platform::hostDesktop();
  auto yes = [&](std::string_view key, bool otherwise) {
    const std::string& v = general.text(key);
    return v.empty() ? otherwise : settings::parseYesNo(v, otherwise);
  };

  keySender_ = std::make_unique<input::KeySender>(input::KeySender::Deps{
      [&host](std::span<const platform::KeyRecord> records) { return host.sendKeys(records); },
      [&host] { (void)host.focus(std::nullopt); }, module_.env_.clock, &module_.lines()});

  input::KeyHandler::Deps keyDeps;
  keyDeps.area = module_.area_.get();
  keyDeps.keyDown = [&host](int k) { return host.keyDown(k); };
  keyDeps.clock = module_.env_.clock;
  keyDeps.log = &module_.lines();
  keyDeps.act = [this](std::uint32_t c, std::uint32_t p, std::uint16_t o, bool) { act(c, p, o); };
  keyDeps.writeOffset = [this](std::uint32_t offset, const void* data, std::uint32_t size) {
    (void)module_.area_->writeOwn(offset, size, data, 1);
  };
  keyDeps.builtIn = [this](int which) {
    // New log and throttle sync are controls of their own; the others belong to facilities not built here.
    if (which == input::kNewLog) act(1137, 0, 0);
    if (which == input::kThrottleSync) act(1142, 0, 0);  // throttle sync toggle
  };
  keyDeps.sendingShift = [this] { return keySender_ && keySender_->holdsShift(); };
  keyDeps.pluginKey = [this](int key, int shifts, bool down, bool repeat) {
    lua::PluginHost* plugins = module_.pluginHost();
    const auto transition = !down ? lua::KeyTransition::Up : repeat ? lua::KeyTransition::Repeat : lua::KeyTransition::Down;
    return plugins && plugins->events().onKey(key, shifts, transition);
  };
  keys_ = std::make_unique<input::KeyHandler>(std::move(keyDeps));
  std::array<input::BuiltInHotkey, 10> hotkeys{};
  for (std::size_t i = 0; i < hotkeys.size(); ++i) {
    const std::string& v = general.text(input::kBuiltInHotkeyNames[i]);
    int key = 0, shifts = 8;
    if (std::sscanf(v.c_str(), "%d,%d", &key, &shifts) >= 1 && key > 0 && key < 256) hotkeys[i] = {key, shifts};
  }
  keys_->setBuiltIns(hotkeys);

  input::Macros::Deps macroDeps;
  macroDeps.files = module_.env_.fileSystem;
  macroDeps.sendKey = [this](std::uint32_t k) { (void)keySender_->SendKeyToFS(k, input::KeySender::kPressRelease); };
  macroDeps.act = [this](std::uint32_t c, std::uint32_t p, std::uint16_t o) { act(c, p, o); };
  macroDeps.gaugeMouse = [&host](std::uint32_t r, int t) { return host.gaugeMouse(r, t); };
  macroDeps.readLvar = [this](std::string_view name) -> std::optional<double> {
    if (!module_.panelAccess_) return std::nullopt;
    const std::string n(name);
    const int id = module_.panelAccess_->find(n.c_str());
    return id < 0 ? std::nullopt : module_.panelAccess_->read(id);
  };
  macroDeps.writeLvar = [this](std::string_view name, double value) {
    if (!module_.panelAccess_) return false;
    const std::string n(name);
    const int id = module_.panelAccess_->find(n.c_str());
    return id >= 0 && module_.panelAccess_->write(id, value);
  };
  macroDeps.panelsOff = [this] { return module_.early_.noPanelsAccess; };
  macroDeps.log = &module_.lines();
  macros_ = std::make_unique<input::Macros>(std::move(macroDeps));
  loadMacroFiles();

  input::MouseSettings ms;
  ms.wheelTrim = yes("MouseWheelTrim", false);
  // The speed is written back as used, so the file never claims more than the wheel does.
  const std::string trimSpeedText = general.text("MouseWheelTrimSpeed");
  ms.trimSpeed = trimSpeedText.empty() ? input::kMinTrimSpeed : input::trimSpeedOf(settings::parseNumber(trimSpeedText));
  if (!trimSpeedText.empty() && settings::parseNumber(trimSpeedText) != ms.trimSpeed) {
    general.setText("MouseWheelTrimSpeed", std::to_string(ms.trimSpeed));
    (void)settings->writeBackGeneral();
  }
  ms.wheelMove = yes("MouseWheelMove", false);
  ms.useMidButton = yes("UseMidMouseBtn", true);
  ms.mouseLook = yes("EnableMouseLook", false);
  ms.delayedZoom = yes("DelayedMouseLookZoom", false);
  input::MouseHandler::Deps mouseDeps;
  mouseDeps.send = [this](std::uint32_t c, std::int32_t p) { act(c, static_cast<std::uint32_t>(p), 0); };
  mouseDeps.command = [this](std::uint32_t c, std::int32_t v) {
    if (module_.mainWindow_) module_.mainWindow_->command(c, v);
  };
  mouseDeps.cursor = [&host] { return host.pointerInClient(); };
  mouseDeps.setCursor = [&host](platform::Point p) { (void)host.movePointerInClient(p); };
  mouseDeps.showCursor = [&host](bool show) { (void)host.showPointer(show); };
  mouseDeps.clientSize = [this]() -> std::optional<platform::Point> {
    auto* windows = module_.env_.windows;
    const auto main = windows ? windows->find(window::kSimulatorMainClass) : 0;
    auto rect = main ? windows->rect(main) : std::nullopt;
    if (!rect) return std::nullopt;
    return platform::Point{rect->width, rect->height};
  };
  mouseDeps.startTimer = [this](std::uint64_t ms, std::function<void()> f) {
    return module_.env_.ui->startTimer(ms, std::move(f), false);
  };
  mouseDeps.killTimer = [this](std::uint64_t id) { module_.env_.ui->killTimer(id); };
  // Plug-ins see the wheel in steps of 120 at the pointer; they never take it from the simulator.
  mouseDeps.pluginWheel = [this, &host](int delta, bool horizontal) {
    if (lua::PluginHost* plugins = module_.pluginHost()) {
      const platform::Point at = host.pointerInClient().value_or(platform::Point{});
      const int steps = delta >= 0 ? (delta + 60) / 120 : -((-delta + 60) / 120);
      return plugins->events().onMouse(horizontal ? lua::MouseKind::Horiz : lua::MouseKind::Wheel, at.x, at.y, steps, 0,
                                       simulatorArea());
    }
    return false;
  };
  mouseDeps.clock = module_.env_.clock;
  mouseDeps.changed = [this](const input::MouseSettings& now) {
    auto& g = module_.settings()->general();
    g.setText("MouseWheelTrim", now.wheelTrim ? "Yes" : "No");
    g.setText("MouseWheelTrimSpeed", std::to_string(now.trimSpeed));
    g.setText("MouseWheelMove", now.wheelMove ? "Yes" : "No");
    g.setText("EnableMouseLook", now.mouseLook ? "Yes" : "No");
    (void)module_.settings()->writeBackGeneral();
  };
  mouse_ = std::make_unique<input::MouseHandler>(std::move(mouseDeps), ms);

  // Profiles, with the aircraft loaded now.
  auto& file = settings->file();
  input::Profiles::Deps profileDeps;
  profileDeps.files = module_.env_.fileSystem;
  profileDeps.main = &file;
  const auto slash = file.path().find_last_of('/');
  profileDeps.profilesFolder = (slash == std::string::npos ? std::string(".") : file.path().substr(0, slash)) + "/Profiles";
  profileDeps.area = module_.area_.get();
  profileDeps.log = &module_.lines();
  profileDeps.makeFolder = [](const std::string& f) { return platform::makeFolder(f); };
  profileDeps.folderExists = [](const std::string& f) { return platform::isFolder(f); };
  profiles_ = std::make_unique<input::Profiles>(std::move(profileDeps), input::profileModeOf(general.text("UseProfiles")),
                                                input::matchModeOf(general.text("ShortAircraftNameOk")));
  if (profiles_->mode() == input::ProfileMode::Off && !profiles_->StartupCheck()) {
    general.setText("UseProfiles", "Yes");
    general.setText("ShortAircraftNameOk", "Substring");
    (void)settings->writeBackGeneral();
  }
  if (profiles_->mode() == input::ProfileMode::Files) profiles_->ConvertProfilesToFiles();
  char title[256] = {};
  module_.area_->loadRead(kAircraftTitle, title, sizeof title - 1);
  title_ = title;
  profiles_->setAircraft(title_);
}

void ModuleInput::loadMacroFiles() {
  auto& file = module_.settings()->file();
  const auto slash = module_.env_.modulePath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : module_.env_.modulePath.substr(0, slash);
  auto listed = platform::listFiles(folder);
  const std::vector<std::string> names = listed ? std::move(*listed) : std::vector<std::string>{};
  input::NumberedSection section{[&file](std::string_view key) { return file.readString(kMacroFiles, key); },
                                 [&file](std::string_view key, std::string_view value) {
                                   (void)file.writeString(kMacroFiles, key, value);
                                 }};
  const auto numbered = input::numberFiles(names, kMacroExtension, "Macro", section, module_.lines());
  macros_->clear();
  for (int n = 1; n <= input::kMaxMacroFiles; ++n) {
    if (numbered[static_cast<std::size_t>(n)].empty()) continue;
    const std::string& base = numbered[static_cast<std::size_t>(n)];
    for (const auto& name : names)
      if (name.size() == base.size() + kMacroExtension.size() && platform::equalsIgnoreCase(name.substr(0, base.size()), base) &&
          platform::equalsIgnoreCase(std::string_view(name).substr(base.size()), kMacroExtension))
        macros_->LoadMacroFile(n, folder + "/" + name);
  }
}

void ModuleInput::watchAircraft() {
  if (!profiles_) return;
  char title[256] = {};
  module_.area_->loadRead(kAircraftTitle, title, sizeof title - 1);
  if (title_ == title) return;
  title_ = title;
  // Only a change of the sections that apply makes the assignments load again.
  auto choices = [this] {
    std::string all;
    for (auto base : input::kProfileBases) {
      const auto c = profiles_->SelectSection(base);
      all += c.file + "\n" + c.section + "\n";
    }
    return all;
  };
  const std::string before = choices();
  const std::string profile = profiles_->setAircraft(title_);
  if (options() & input::logbit::kButtonsKeys) {
    char line[600];
    std::snprintf(line, sizeof line, kAircraftLine, title_.c_str(), profile.c_str());
    log(line);
  }
  if (choices() != before) loadAssignments();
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
      if (keySender_) keySender_->ServeKeyQueue();
      std::uint8_t notReady = 0;
      module_.area_->loadRead(kNotReadyToFly, &notReady, 1);
      if (notReady) continue;
      accumulated += kButtonWakeMs;
      const bool full = accumulated >= static_cast<std::uint64_t>(buttons_->settings().pollInterval);
      if (full) accumulated = 0;
      const auto window = module_.env_.windows ? module_.env_.windows->find(window::kModuleClass) : 0;
      if (window != 0) (void)module_.env_.windows->post(window, {window::kMsgScanButtons, full ? 0u : 1u, 0});
    }
  });
}

void ModuleInput::watchDevices() {
  watchAircraft();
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
  // Offset actions (axes, axis ranges) carry their offset in the low 16 bits, as at 0x3110.
  const auto call = input::splitOffsetAction(control);
  if (module_.executor_)
    (void)module_.executor_->execute(call.control, static_cast<std::int32_t>(parameter), call.offset, true);
}

void ModuleInput::directCalibration(std::uint32_t control, std::int64_t parameter) {
  // The whole 64-bit parameter goes in: calibration saturates it rather than wrapping.
  if (module_.calibration_) module_.calibration_->runInternalControl(control, parameter);
}

std::int64_t ModuleInput::runInternalControl(std::uint32_t control, std::int64_t parameter) {
  if (module_.calibration_) module_.calibration_->runInternalControl(control, parameter);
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
      const auto shaped = clientShaping_->shape(axis, value, logging ? &lines_ : nullptr);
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

namespace vexlor::host {

/// The keys', mouse's and macros' part of the control path's services.
class ModuleInput::Controls final : public controls::ControlServices {
 public:
  explicit Controls(std::shared_ptr<ModuleInput*> self) : self_(std::move(self)) {}
  void mouseLookSeen(int32_t value) override {
    if (auto* in = *self_; in && in->mouse_) in->mouse_->mouseLookSeen(value);
  }
  bool runMacro(uint32_t file, uint32_t macro, int32_t parameter) override {
    auto* in = *self_;
    if (!in || !in->macros_) return false;
    in->macros_->RunMacro(input::macroAction(file, macro), static_cast<std::uint32_t>(parameter));
    return true;
  }
  bool addedControl(uint32_t control, int32_t parameter) override {
    auto* in = *self_;
    if (!in) return false;
    if (control >= 1070 && control <= 1072 && in->keySender_) {
      const auto p = static_cast<std::uint32_t>(parameter);
      const std::uint32_t key = input::keyActionFromLine(p & 0xFF, (p >> 8) & 0xFF);
      return in->keySender_->SendKeyToFS(key, control == 1070   ? input::KeySender::kPressRelease
                                              : control == 1071 ? input::KeySender::kPress
                                                                : input::KeySender::kRelease);
    }
    return in->mouse_ && in->mouse_->control(control, parameter);
  }

 private:
  std::shared_ptr<ModuleInput*> self_;
};

std::unique_ptr<controls::ControlServices> ModuleInput::controlServices() { return std::make_unique<Controls>(self_); }

bool ModuleInput::offerKey(platform::WindowHandle, const platform::Message& m, std::int64_t& result) {
  result = 0;
  const auto l = static_cast<std::uint64_t>(m.lParam);
  switch (m.id) {
    case platform::kWmKeyDown:
    case platform::kWmSysKeyDown: {
      const int key = static_cast<int>(m.wParam & 0xFF);
      if (key == input::vk::kSpace && mouse_) mouse_->spaceKey(true);
      return keys_ && keys_->keyDown(key, (l >> 24) & 1, (l >> 29) & 1, (l >> 30) & 1);
    }
    case platform::kWmKeyUp:
    case platform::kWmSysKeyUp: {
      const int key = static_cast<int>(m.wParam & 0xFF);
      if (key == input::vk::kSpace && mouse_) mouse_->spaceKey(false);
      return keys_ && keys_->keyUp(key, (l >> 24) & 1, (l >> 29) & 1);
    }
    case platform::kWmSetCursor: {
      const auto cause = (l >> 16) & 0xFFFF;
      if (cause == platform::kWmMouseMove && mouse_ && mouse_->cursorMoved()) {
        result = 1;
        return true;
      }
      if (cause == platform::kWmMButtonUp && mouse_) mouse_->middleRelease();
      return false;
    }
    case platform::kWmParentNotify:
      return (m.wParam & 0xFFFF) == platform::kWmMButtonDown && mouse_ && mouse_->middlePress();
    case platform::kWmMouseWheel:
      return mouse_ && mouse_->wheel(static_cast<std::int16_t>((m.wParam >> 16) & 0xFFFF));
    case platform::kWmMouseHWheel:
      return mouse_ && mouse_->horizontalWheel(static_cast<std::int16_t>((m.wParam >> 16) & 0xFFFF));
    default:
      return pluginMouse(m);
  }
}

lua::MouseArea ModuleInput::simulatorArea() const {
  auto* windows = module_.env_.windows;
  const auto main = windows ? windows->find(window::kSimulatorMainClass) : 0;
  const auto rect = main ? windows->rect(main) : std::nullopt;
  return rect ? lua::MouseArea{rect->left, rect->top, rect->width, rect->height} : lua::MouseArea{};
}

// Moves and button changes in the simulator window, for plug-ins' mouse events (window
// coordinates; state 1 down, 0 up or a move, 3 a double click; the message's key-state word).
bool ModuleInput::pluginMouse(const platform::Message& m) {
  lua::PluginHost* plugins = module_.pluginHost();
  if (plugins == nullptr) return false;
  struct Kind {
    std::uint32_t message;
    lua::MouseKind kind;
    int state;
  };
  static constexpr Kind kKinds[] = {
      {platform::kWmMouseMove, lua::MouseKind::Move, 0},        {platform::kWmLButtonDown, lua::MouseKind::Left, 1},
      {platform::kWmLButtonUp, lua::MouseKind::Left, 0},        {platform::kWmLButtonDblClk, lua::MouseKind::Left, 3},
      {platform::kWmRButtonDown, lua::MouseKind::Right, 1},     {platform::kWmRButtonUp, lua::MouseKind::Right, 0},
      {platform::kWmRButtonDblClk, lua::MouseKind::Right, 3},   {platform::kWmMButtonDown, lua::MouseKind::Middle, 1},
      {platform::kWmMButtonUp, lua::MouseKind::Middle, 0},      {platform::kWmMButtonDblClk, lua::MouseKind::Middle, 3}};
  const auto l = static_cast<std::uint64_t>(m.lParam);
  const auto x = static_cast<std::int16_t>(l & 0xFFFF), y = static_cast<std::int16_t>((l >> 16) & 0xFFFF);
  for (const Kind& k : kKinds)
    if (k.message == m.id)
      return plugins->events().onMouse(k.kind, x, y, k.state, static_cast<std::int32_t>(m.wParam & 0xFFFF), simulatorArea());
  return false;
}

void ModuleInput::runMacro(std::uint64_t wParam, std::int64_t lParam) {
  if (macros_) macros_->RunMacro(static_cast<std::uint32_t>(wParam), static_cast<std::uint32_t>(lParam));
}

}  // namespace vexlor::host
