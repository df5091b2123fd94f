// The module's windows: the hidden "VXLRMAIN" server window, the subclassed simulator windows and their message tables.
#include "host/window/server_windows.h"

#include <cstdio>
#include <cstdlib>

#include "settings/ini_text.h"
#include "host/window/window_messages.h"
#include "ipc/offset_area.h"
#include "platform/code_address.h"
#include "platform/text.h"

namespace vexlor::window {
namespace {

constexpr std::string_view kClosingSession = "=== Closing session: waiting for DLLStop to be called ...";
constexpr std::string_view kPreviousFlightTitle = "Previous Flight";
constexpr std::string_view kPreviousFlightDescription = "Saved by VEXLOR5";
constexpr const char* kDeactivatedFormat = "Deactivated for PID=%d, \"%s\"";
constexpr const char* kDeactivatedUnknown = "Deactivated: culprit unknown";
constexpr const char* kLostFocusFormat = "Lost focus to PID=%d, \"%s\"";
constexpr const char* kLostFocusUnknown = "Focus lost: culprit unknown";
constexpr std::string_view kReconnectByRequestLine = "**** SimConnect reconnecting now by request ... ****";
constexpr std::string_view kReconnectStalledLine = "**** SimConnect Data Stalled! Re-connecting now ... ****";
constexpr std::string_view kReconnectForApplicationLine = "**** SimConnect reconnecting now for application ... ****";
constexpr std::string_view kRestartTraffic = "**** Restarting traffic scanning by user request ****";
constexpr std::string_view kControllersOff = "Controllers are set to OFF";
constexpr std::string_view kControllersDirectInput = "Controllers are set to ON, using DirectInput within P3D";
constexpr std::string_view kControllersRawInput = "Controllers are set to ON, using RawInput within P3D";
// This path is appended to the APPDATA value to reach the simulator settings file read when the
// server window is created.
constexpr std::string_view kSimulatorSettingsFile = "/Lockheed Martin/Prepar3D v4/Prepar3D.cfg";
constexpr std::string_view kControlsSection = "CONTROLS";
constexpr std::string_view kJoysticksKey = "JOYSTICKS";
constexpr std::string_view kDirectInputKey = "EnableDirectInput";
constexpr std::string_view kAppDataVariable = "APPDATA";

// Only key-down and key-up count as key messages for the chain procedure.
bool isKeyMessage(std::uint32_t id) { return id == platform::kWmKeyDown || id == platform::kWmKeyUp; }

}  // namespace

// Converted left clicks press and release the right button through
// WindowServices::sendRightButton.
ServerWindows::ServerWindows(ServerWindowsDeps deps)
    : deps_(std::move(deps)),
      windows_(*deps_.windows),
      commands_(*deps_.area, *deps_.services, *deps_.log),
      leftClick_([this](bool down) { deps_.services->sendRightButton(down); }) {}

// Timers are killed first, so no search, subclass or tick callback runs while the procedures are
// restored and the module window is destroyed.
ServerWindows::~ServerWindows() {
  killTimers();
  restoreWindowProcs();
  closeWindows();
}

std::optional<std::string> ServerWindows::environment(std::string_view name) const {
  // When deps_.environment is set, it replaces getenv.
  if (deps_.environment) return deps_.environment(name);
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool ServerWindows::findSimulatorWindow() {
  // The main window handle is found once and kept. Later calls skip the search and only retry the
  // class hooks.
  if (mainWindow_.load() == 0) {
    const platform::WindowHandle found = windows_.find(kSimulatorMainClass);
    if (found == 0) return false;
    mainWindow_ = found;
  }
  hookWindowClasses();
  return true;
}

void ServerWindows::searchThenStart() {
  if (findSimulatorWindow()) {
    windowStart();
    return;
  }
  // A search that is already running is not started twice. The timer callback kills itself and
  // starts the windows once the main window appears.
  if (searchTimer_ != 0) return;
  searchTimer_ = windows_.dispatcher().startTimer(kSearchPeriodMs, [this] {
    if (!findSimulatorWindow()) return;
    windows_.dispatcher().killTimer(searchTimer_);
    searchTimer_ = 0;
    windowStart();
  });
}

void ServerWindows::windowStart() {
  // started_ keeps the windows from being created twice when searchThenStart is called again.
  if (started_) return;
  started_ = true;
  if (deps_.beforeWindows) deps_.beforeWindows();
  // Row 0 gets a window of its own; row 1 is the simulator's main window, subclassed below.
  const platform::WindowHandle own = windows_.create(
      kModuleClass, kModuleClass,
      [this](platform::WindowHandle window, const platform::Message& m) { return serverProc(window, m); });
  moduleWindow_ = own;
  auto later = [this] {
    // The timer id is cleared first, so killTimers does not kill a timer that has already fired.
    subclassTimer_ = 0;
    subclassMainWindow();
    if (deps_.afterSubclass) deps_.afterSubclass();
  };
  subclassTimer_ = windows_.dispatcher().startTimer(kSubclassDelayMs, later, false);
  // When no timer can be started, the main window is subclassed at once.
  if (subclassTimer_ == 0) later();
}

void ServerWindows::subclassMainWindow() {
  const platform::WindowHandle main = mainWindow_.load();
  // Nothing happens before the main window is known, or after it is already subclassed.
  if (main == 0 || mainSubclassed_) return;
  savedMain_ = windows_.subclass(
      main, [this](platform::WindowHandle window, const platform::Message& m) { return mainProc(window, m); });
  // The window counts as subclassed only when the platform handed back the previous procedure.
  // savedMain_ keeps that procedure for forwarding and for restoring.
  mainSubclassed_ = static_cast<bool>(savedMain_);
}

void ServerWindows::hookWindowClasses() {
  auto hook = [this](std::string_view className, bool child, Hook& h) {
    // Our stand-in hooks one window, not a class: when that window is gone, hook the next one.
    if (h.window != 0 && windows_.className(h.window).empty()) h = Hook{};
    if (h.window != 0) return;
    // Only the first window of the class that is found gets hooked.
    const platform::WindowHandle first = windows_.find(className);
    if (first == 0) return;
    h.saved = windows_.subclass(first, [this, child](platform::WindowHandle window, const platform::Message& m) {
      return classProc(child, window, m);
    });
    // A failed subclass leaves the hook empty, so the next call tries again.
    if (h.saved) h.window = first;
  };
  hook(kSimulatorChildClass, true, child_);
  hook(kSimulatorFloatClass, false, float_);
}

void ServerWindows::killTimers() {
  auto& ui = windows_.dispatcher();
  if (searchTimer_ != 0) ui.killTimer(searchTimer_);
  if (subclassTimer_ != 0) ui.killTimer(subclassTimer_);
  searchTimer_ = subclassTimer_ = 0;
  // The tick is stopped along with the timers, whether or not it was started.
  if (deps_.tick != nullptr) deps_.tick->stop();
}

void ServerWindows::restoreWindowProcs() {
  if (mainSubclassed_) {
    (void)windows_.subclass(mainWindow_.load(), std::move(savedMain_));
    mainSubclassed_ = false;
  }
  auto restore = [this](Hook& h) {
    // Only the window hooked gets its procedure back; another window of the class never had ours.
    if (h.window != 0 && !windows_.className(h.window).empty()) (void)windows_.subclass(h.window, std::move(h.saved));
    h = Hook{};
  };
  restore(child_);
  restore(float_);
}

void ServerWindows::closeWindows() {
  // exchange makes the destroy happen only once, even if closeWindows runs again.
  if (const platform::WindowHandle own = moduleWindow_.exchange(0); own != 0) windows_.destroy(own);
}

std::int64_t ServerWindows::deliverFromOutside(std::string_view windowClass, std::uint32_t message,
                                               std::uint64_t wParam, std::int64_t lParam) {
  // Every other number carries addresses or starts work inside this process.
  if (!deps_.isRequestMessage || !deps_.isRequestMessage(message)) return 0;
  const platform::Message m{message, wParam, lParam};
  if (windowClass == kModuleClass) {
    const platform::WindowHandle own = moduleWindow_.load();
    // While there is no module window, requests to it go straight to the IPC handler with
    // kTagVxlrMain. With no handler the result is 0.
    return own != 0 ? windows_.send(own, m) : (deps_.ipc ? deps_.ipc(message, wParam, lParam, ipc::kTagVxlrMain) : 0);
  }
  if (mainSubclassed_) return windows_.send(mainWindow_.load(), m);
  // Until the main window is subclassed its requests are served as the subclass would.
  return deps_.ipc ? deps_.ipc(message, wParam, lParam, ipc::kTagFs98Main) : 0;
}

std::int64_t ServerWindows::installChain(std::int64_t address) {
  const auto* code = reinterpret_cast<const void*>(address);
  // Only a nonzero address in executable memory is accepted. The sender gets 1 when it is
  // installed and 0 otherwise.
  if (address == 0 || !platform::isExecutableAddress(code)) return 0;
  chain_ = reinterpret_cast<ChainProc>(address);
  return 1;
}

std::int64_t ServerWindows::toChain(const platform::Message& m, bool& handled) {
  const ChainProc chain = chain_.load();
  // handled tells callers whether a chain procedure exists; without one the result is 0.
  handled = chain != nullptr;
  return handled ? chain(mainWindow_.load(), m.id, m.wParam, m.lParam) : 0;
}

std::int64_t ServerWindows::toSaved(platform::WindowHandle window, const platform::Message& m) {
  // The result is 0 when the main window was never subclassed.
  return savedMain_ ? savedMain_(window, m) : 0;
}

std::int64_t ServerWindows::toSavedCommand(platform::WindowHandle window, std::optional<std::int64_t> taken,
                                           std::uint64_t control, std::int64_t parameter) {
  if (taken) return *taken;
  // When the filter passes, the saved procedure receives a WM_COMMAND with the control and
  // parameter, whichever message brought them.
  return toSaved(window, {platform::kWmCommand, control, parameter});
}

void ServerWindows::scanButtons(bool oneList, std::int64_t list) {
  // The scan may post or send more button messages; a nested one would walk the same lists
  // again while the outer walk is half done.
  if (inButtons_) return;
  inButtons_ = true;
  deps_.services->processButtons(oneList, list);
  // The flag is cleared after processButtons returns, so a later scan that is not nested runs
  // normally.
  inButtons_ = false;
}

void ServerWindows::onServerCreate() {
  // JOYSTICKS defaults to "1" and EnableDirectInput to empty, so a missing file or key logs
  // RawInput.
  std::string joysticks = "1";
  std::string directInput;
  const auto appData = environment(kAppDataVariable);
  // An unset or oversized variable names no file we should open.
  if (deps_.files != nullptr && appData && !appData->empty() && appData->size() <= kMaxEnvironmentPath) {
    auto read = deps_.files->readFile(*appData + std::string(kSimulatorSettingsFile));
    if (read.status.ok()) {
      settings::IniText ini(std::move(read.data));
      if (auto v = ini.value(kControlsSection, kJoysticksKey)) joysticks = *v;
      if (auto v = ini.value(kControlsSection, kDirectInputKey)) directInput = *v;
    }
  }
  // Any '0' in the JOYSTICKS value means off, for example "0" but also "10". Otherwise, "True"
  // anywhere in EnableDirectInput selects DirectInput.
  if (joysticks.find('0') != std::string::npos) deps_.log->line(kControllersOff);
  else if (directInput.find("True") != std::string::npos) deps_.log->line(kControllersDirectInput);
  else deps_.log->line(kControllersRawInput);

  // The tick starts on the user-interface dispatcher once the server window exists. HID devices
  // are listed only with LogOptions bit 13.
  if (deps_.tick != nullptr) deps_.tick->start(windows_.dispatcher());
  if (deps_.log->enabled(kLogHidDevices)) deps_.services->listHidDevices();
  deps_.services->registerDeviceNotification();
}

std::int64_t ServerWindows::serverProc(platform::WindowHandle, const platform::Message& m) {
  WindowServices& s = *deps_.services;
  const auto w = m.wParam;
  const auto l = m.lParam;
  // Request messages reach the IPC handler before the switch, tagged kTagVxlrMain.
  if (deps_.isRequestMessage && deps_.isRequestMessage(m.id))
    return deps_.ipc ? deps_.ipc(m.id, w, l, ipc::kTagVxlrMain) : 0;
  switch (m.id) {
    case platform::kWmCreate:
      onServerCreate();
      return 0;
    case platform::kWmClose:
      s.unregisterDeviceNotification();
      s.clearDisplayState();
      return 0;
    // Key messages reaching the module window go only to an installed chain procedure; without one
    // they return 0.
    case platform::kWmKeyDown:
    case platform::kWmKeyUp: {
      bool handled = false;
      return toChain(m, handled);
    }
    case platform::kWmDeviceChange:
      s.deviceChange(w, l);
      return 1;
    case kMsgProcess64:
    case kMsgIdentify:
    case kMsgProcess64Offset8:
      return deps_.ipc ? deps_.ipc(m.id, w, l, ipc::kTagVxlrMain) : 0;
    case kMsgSetChainProc:
      return installChain(l);
    case kMsgDeviceButton:
      s.recordDeviceButton(w, l);
      // The button is always recorded, but the scan is skipped while the options dialog is open.
      if (!s.optionsDialogOpen()) scanButtons(false, 0);
      return 0;
    case kMsgScanButtons:
      // wParam 1 selects the one-list scan, with lParam naming the list.
      scanButtons(w == 1, l);
      return 0;
    case kMsgSendControl: {
      const auto control = static_cast<std::uint32_t>(w);
      // Controls in the direct calibration range go to directCalibration; every other control is
      // sent as usual.
      if (control >= kFirstDirectCalibration && control <= kLastDirectCalibration) s.directCalibration(control, l);
      else s.sendControl(control, l);
      return 0;
    }
    case kMsgShowAreaText:
      s.showAreaText(w, l);
      return 0;
    case kMsgLuaWrite:
      s.luaWrite(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(l));
      return 0;
    case kMsgLuaText:
      s.luaText(w, l);
      return 0;
    case kMsgFramelessTick:
      s.framelessTick();
      return 0;
    case kMsgQuestion:
      s.question(w, l);
      return 0;
    case kMsgReconnect:
      // wParam picks the log line: kReconnectByRequest, kReconnectStalled, or any other value as a
      // reconnect for an application.
      deps_.log->line(w == kReconnectByRequest ? kReconnectByRequestLine
                     : w == kReconnectStalled ? kReconnectStalledLine
                                                      : kReconnectForApplicationLine);
      s.reconnect(w);
      return 0;
    case kMsgPanelVarFirst:
    case kMsgPanelVarFirst + 1:
    case kMsgPanelVarFirst + 2:
    case kMsgPanelVarLast:
    case kMsgCalculator:
      // The four panel-variable messages and the calculator message return 0 when panels access is
      // unavailable.
      return s.noPanelsAccess() ? 0 : s.panelVariables(m.id, w, l);
    case kMsgRestartTraffic:
      deps_.log->line(kRestartTraffic);
      s.restartTraffic();
      return 0;
    case kMsgRunMacro:
      s.runMacro(w, l);
      return 0;
    // Unknown messages are answered with 0, and no other procedure sees them.
    default:
      return 0;
  }
}

void ServerWindows::logCulprit(const char* format, const char* unknown, std::uint64_t other) {
  // Nothing is logged, and no owner is looked up, unless LogOptions bit 4 is set.
  if (!deps_.log->enabled(kLogExtras)) return;
  // A zero handle, or one whose owner cannot be found, logs the unknown line.
  const auto owner = other != 0 ? deps_.services->ownerOf(other) : std::nullopt;
  if (!owner) {
    deps_.log->line(unknown);
    return;
  }
  deps_.log->line(platform::formatText(format, owner->pid, owner->executable.c_str()));
}

std::int64_t ServerWindows::mainProc(platform::WindowHandle window, const platform::Message& m) {
  // The observer sees every message first, requests included.
  if (observer_) observer_();
  WindowServices& s = *deps_.services;
  const auto w = m.wParam;
  const auto l = m.lParam;
  if (deps_.isRequestMessage && deps_.isRequestMessage(m.id))
    return deps_.ipc ? deps_.ipc(m.id, w, l, ipc::kTagFs98Main) : 0;
  switch (m.id) {
    case platform::kWmActivate:
      // Only a deactivation (low word of wParam equal to kWaInactive) is logged, with lParam taken
      // as the other window. The message always goes on to the saved procedure.
      if ((w & 0xFFFF) == kWaInactive) logCulprit(kDeactivatedFormat, kDeactivatedUnknown, static_cast<std::uint64_t>(l));
      return toSaved(window, m);
    case platform::kWmKillFocus:
      // wParam is taken as the window that gained the focus.
      logCulprit(kLostFocusFormat, kLostFocusUnknown, w);
      return toSaved(window, m);
    case platform::kWmClose:
      // The close may still be cancelled: the timer threads stop at DLLStop, not here.
      if (s.savePreviousFlightOn()) s.saveFlight(kPreviousFlightTitle, kPreviousFlightDescription);
      deps_.log->lineIf(kLogGeneral, kClosingSession);
      return toSaved(window, m);
    case platform::kWmLButtonDown:
    case platform::kWmLButtonUp:
    case platform::kWmRButtonUp:
    case platform::kWmRButtonDown: {
      // The input handling (plug-in mouse events) sees the buttons before the left-click conversion.
      std::int64_t taken = 0;
      if (s.offerKey(window, m, taken)) return taken;
      // A right press is never offered to the left-click conversion. A converted press or a
      // swallowed release returns 0 without reaching the saved procedure.
      return m.id != platform::kWmRButtonDown && leftClick_.onMessage(m.id) ? 0 : toSaved(window, m);
    }
    case platform::kWmSetCursor:
      // The high word of lParam is the mouse message. A middle-button release cancels the
      // conversion, and the cursor message then takes the common path below.
      if (((static_cast<std::uint64_t>(l) >> 16) & 0xFFFF) == platform::kWmMButtonUp) leftClick_.cancel();
      break;
    case kMsgSetChainProc:
      return installChain(l);
    case kMsgAxisControl:
      // Each of the four control messages goes through the command filter before the saved
      // procedure.
      return toSavedCommand(window, commands_.onAxisControl(w, l), w, l);
    case kMsgControlFromSim:
      return toSavedCommand(window, commands_.onControl(w, l), w, l);
    case kMsgSendLowControl:
      return toSavedCommand(window, commands_.onLowControl(w, l), w, l);
    case platform::kWmCommand:
      return toSavedCommand(window, commands_.onCommand(w, l), w, l);
    case kMsgPlaySound:
      s.playSound(w, l);
      return 0;
    default:
      break;
  }
  // On the common path, the input handling may take the message first. Key messages then go to the
  // chain procedure if one exists, and everything else reaches the saved procedure.
  std::int64_t result = 0;
  if (s.offerKey(window, m, result)) return result;
  if (isKeyMessage(m.id)) {
    bool handled = false;
    result = toChain(m, handled);
    if (handled) return result;
  }
  return toSaved(window, m);
}

std::int64_t ServerWindows::classProc(bool child, platform::WindowHandle window, const platform::Message& m) {
  WindowServices& s = *deps_.services;
  // One procedure serves both hooked classes, and `child` picks which hook's saved procedure is
  // used.
  Hook& hook = child ? child_ : float_;
  platform::WindowProc& saved = hook.saved;
  std::int64_t result = 0;
  if (m.id == platform::kWmDestroy) {
    // The saved procedure runs first, while `saved` still refers to the hook's procedure.
    // Resetting the hook before this would leave an empty procedure to call.
    result = saved ? saved(window, m) : 0;
    // The hooked window is going: the next tick hooks the class through another one.
    if (hook.window == window) hook = Hook{};
    return result;
  }
  // The input handling sees every message except WM_DESTROY before the display events are
  // reported.
  if (s.offerKey(window, m, result)) return result;
  switch (m.id) {
    case platform::kWmCreate:
      s.displayWindowEvent(window, DisplayWindowEvent::Shown);
      break;
    case kWmShowWindow:
      // A show message with wParam 0 is a hide and reports nothing.
      if (m.wParam != 0) s.displayWindowEvent(window, DisplayWindowEvent::Shown);
      break;
    case kWmMove:
    case kWmSize:
      s.displayWindowEvent(window, DisplayWindowEvent::Moved);
      break;
    case platform::kWmClose:
      s.displayWindowEvent(window, DisplayWindowEvent::Closed);
      break;
    case platform::kWmLButtonDown:
    case platform::kWmLButtonUp:
    case platform::kWmRButtonUp:
      // Unlike the main window's procedure, this one has no right-press case. A swallowed click
      // returns 0 before the saved procedure.
      if (leftClick_.onMessage(m.id)) return 0;
      break;
    default:
      break;
  }
  // A class hook without a saved procedure answers 0.
  return saved ? saved(window, m) : 0;
}

}  // namespace vexlor::window
