// The simulator link wired into the module: OffsetMap, control path, write path and session.
#include "host/lifecycle/chained_control_services.h"
#include "host/lifecycle/module.h"
#include "host/lifecycle/module_input.h"
#include "host/lifecycle/simlink_adapters.h"
#include "host/lifecycle/traffic_adapters.h"
#include "settings/general_settings.h"
#include "settings/ini_text.h"
#include "platform/text.h"
#include "log/log.h"
#include "platform/host_exports.h"
#include "sim/controls/controls_list_file.h"
#include "sim/controls/exports.h"
#include "sim/session/session_settings_read.h"

namespace vexlor::host {
namespace {

// Lines logged by openSimulatorConnection and logTrafficNotes; kTrafficLimited is a printf-style
// format that takes the limit as an int.
constexpr std::string_view kStartSeparator = "-------------------------------------------------------------------";
constexpr std::string_view kTrafficInhibited = "### Note: AI Traffic related facilities and data are inhibited!";
constexpr std::string_view kNoTrafficAirports = "### Note: AI Traffic Dep/Arr airports not being obtained!";
constexpr const char* kTrafficLimited = "### Traffic limited by user parameter to %d aircraft";
constexpr std::string_view kDelayingConnection = "Delaying SimConnect connection ...";
constexpr std::string_view kDelayingDevices = "Delaying connected device checks also ...";

}  // namespace

void Module::startSimulatorLink() {
  link_ = static_cast<sim::SimLink*>(platform::hostSimLink());
  // Without a host link nothing below is built, so session_ stays null and onSimulatorFrame
  // returns at once.
  if (link_ == nullptr) {
    log("### No simulator connection offered by the host: live values are off");
    return;
  }
  mapHooks_ = std::make_unique<MapHooks>(*area_);
  mapHooks_->plugins = plugins_.writes.get();
  areaTarget_ = std::make_unique<AreaTarget>(*area_);
  offsetMap_ = std::make_unique<sim::OffsetMap>(*areaTarget_, *mapHooks_, lines_, *env_.clock);
  mapRows_ = std::make_unique<sim::OffsetMapRows>(*offsetMap_);
  // startTraffic needs link_ and areaTarget_, set above, and must run before
  // TrafficControlServices below takes traffic_.
  startTraffic();

  // Controls: the table from the simulator's event list, sends through the UI thread.
  controls::ControlsSettings controlSettings;
  // Without settings, the defaults of ControlsSettings are used.
  if (settings_) controlSettings = controls::readControlsSettings(settings_->general());
  if (env_.ui) uiThread_ = std::make_unique<controls::DispatcherUiThread<platform::Dispatcher>>(*env_.ui);
  if (env_.windows) mainWindow_ = std::make_unique<controls::Fs98MainWindow>(*env_.windows);
  calibrationLink_ = std::make_unique<CalibrationLink>(*area_);
  calibration_ = std::make_unique<input::Calibration>(
      input::Calibration::Deps{area_.get(), calibrationLink_.get(), &lines_, {}},
      calibrationGeneral());
  // Services are added in this order: calibration, plug-ins, traffic, and then the input services,
  // the last only when input_ exists.
  auto services = std::make_unique<ChainedControlServices>();
  services->add(std::make_unique<CalibrationControlServices>(*calibration_));
  services->add(pluginControlServices());
  services->add(std::make_unique<TrafficControlServices>(traffic_.get()));
  if (input_) services->add(input_->controlServices());
  controlServices_ = std::move(services);
  controlPath_ = std::make_unique<controls::ControlPath>(
      controls::ControlPathDeps{&lines_, area_.get(), mainWindow_.get(), uiThread_.get(), calibration_.get(),
                                controlServices_.get(), env_.clock},
      controlSettings.path);
  // The path is handed to calibrationLink_ only now, since the path itself takes calibration_,
  // which is built on that link.
  calibrationLink_->path = controlPath_.get();
  executor_ = std::make_unique<controls::ControlExecutor>(*controlPath_, controlSettings.executor, env_.clock);
  if (settings_) {
    logControls_ = std::make_unique<LogControlsLink>(*settings_);
    executor_->setLogControls(logControls_.get());
  }
  eventList_ = std::make_unique<controls::PanelsEventList<PanelsLink>>(panels_);
  // The hook registration is passed as a function, so it happens when SessionControls calls it,
  // not here.
  sessionControls_ = std::make_unique<controls::SessionControls>(
      *controlPath_, [this] { return panels_.registerControlHook(&controls::linkageControlHook); }, eventList_.get());
  // The controls list, written once per simulator build (named from its integer build number).
  controlPath_->buildTable(eventList_.get());
  if (settings_ && env_.simulatorVersion) {
    const auto slash = env_.modulePath.find_last_of('/');
    // This folder keeps its trailing slash: "/x/mods/m.so" gives "/x/mods/".
    const std::string folder = slash == std::string::npos ? std::string(".") : env_.modulePath.substr(0, slash + 1);
    std::vector<controls::ListedControl> luaControls;
    if (plugins_.host)
      for (auto& [number, name] : plugins_.host->controlNames()) luaControls.push_back({number, std::move(name)});
    const auto outcome = controls::updateControlsList(*env_.fileSystem, folder, env_.simulatorVersion->build,
                                                      controlSettings.controlsListBuild, controlPath_->table(), luaControls);
    controls::storeControlsListBuild(settings_->general(), outcome.buildKey);
    // The returned build key is always stored, but the settings are written back only when a list
    // was written or a previous one was removed.
    if (outcome.written || outcome.previousRemoved) (void)settings_->writeBackGeneral();
  }
  // Cleared again by the CloseSimConnect stop step added below.
  controls::setExportTarget(controlPath_.get());
  offsetExports_.setControlsTable(controlPath_->table().data());

  // Writes: the area's hook, the panel variables.
  panelAccess_ = std::make_unique<panelvars::PanelsLinkAccess<PanelsLink>>(panels_);
  auto writeServices = std::make_unique<ModuleWriteServices>(*area_, [this](std::uint16_t word) {
    // Mirror writes go through the log settings' handler; without settings the word passes through
    // unchanged.
    return settings_ ? settings_->log().handleMirrorWrite(word) : word;
  }, [this](std::uint32_t offset, std::uint32_t size) { traffic_->written(offset, size); });
  // The show-text hook is set only when a display exists.
  if (display_) writeServices->showTextHook = [this](std::uint16_t word, int which) { postShowText(word, which); };
  writeServices->weatherHook = [this](std::uint32_t offset, std::uint32_t size) { weatherWritten(offset, size); };
  writeServices->plugins = plugins_.writes.get();
  writeServices->calibration = calibration_.get();
  // Client-written axes: the AxisCalibration shaping, and with DirectAxesToCalibs calibration.
  clientShaping_ = std::make_unique<input::ClientAxisShaping>();
  bool axesToCalibs = false;
  if (settings_) {
    auto& general = settings_->general();
    clientShaping_->configure(general.text("AxisCalibration"),
                              settings_->file().readSection("AxisCalibration").value_or(settings::SectionLines{}));
    const std::string& toCalibs = general.text("DirectAxesToCalibs");
    // True when DirectAxesToCalibs starts with Yes or All in any letter case: "ALL axes" gives
    // true, and "No" gives false.
    axesToCalibs = platform::startsWithIgnoreCase(toCalibs, "Yes") || platform::startsWithIgnoreCase(toCalibs, "All");
  }
  // axesToCalibs is captured by value, so it is fixed at what the settings held at this point.
  writeServices->clientAxesHook = [this, axesToCalibs](std::uint32_t offset, std::uint32_t size) {
    clientAxesWritten(offset, size, axesToCalibs);
  };
  writeServices_ = std::move(writeServices);
  writePath_ = std::make_unique<writes::WritePath>(writes::WritePathParts{
      *area_, *offsetMap_, *link_, *controlPath_, *executor_, *writeServices_, lines_, *env_.clock, env_.ui,
      panelAccess_.get()});

  startWeather();
  // The session itself.
  sessionHost_ = std::make_unique<SessionHost>(SessionHost::Hooks{
      [this] { return loadComplete(); },
      [this] { startEverything(); },
      [this](std::string_view key, std::string_view value) {
        // Values from the session host go to the General section of the settings file, and are
        // dropped without settings.
        if (settings_) (void)settings_->file().writeString("General", key, value);
      },
      [this](std::string_view title, std::string_view text) {
        env_.notices->notify({platform::NoticeKind::MessageBox, std::string(title), std::string(text)});
      }});
  sim::SessionDeps deps;
  deps.link = link_;
  deps.area = areaTarget_.get();
  deps.rows = mapRows_.get();
  deps.ui = env_.ui;
  deps.clock = env_.clock;
  deps.files = env_.fileSystem;
  deps.log = &lines_;
  deps.seams.host = sessionHost_.get();
  deps.seams.controls = sessionControls_.get();
  deps.seams.writes = writePath_->writeSeam();
  deps.seams.panels = writePath_->panelSeam();
  deps.seams.weather = weatherSeam();
  deps.seams.traffic = traffic_.get();
  deps.seams.addons = addons_.get();
  deps.seams.plugins = plugins_.session.get();
  sim::SessionSettings sessionSettings;
  if (settings_) {
    auto& file = settings_->file();
    // Without settings, the session uses the defaults of SessionSettings.
    sessionSettings = sim::readSessionSettings(
        [&file](std::string_view key) { return file.readString("General", key); }, settings_->log().options());
  }
  session_ = std::make_unique<sim::Session>(std::move(deps), sessionSettings);
  // The write path is built before the session, so it is bound to the session here, before
  // install.
  writePath_->bindSession(session_.get());
  if (axesToCalibs) {
    // The write settings are copied out, the direct-axes flag is set, and the copy is set back.
    auto writeSettings = writePath_->writes().settings();
    writeSettings.directAxesToCalibs = true;
    writePath_->writes().setSettings(writeSettings);
  }
  // Installed last, once the session and the write settings are in place.
  writePath_->install();

  stopSequence_.add(StopStep::RemoveOverrides, [this] { writePath_->stop(); });
  stopSequence_.add(StopStep::CloseSimConnect, [this] {
    // Closing the session also clears the export target that was set above.
    session_->close();
    controls::setExportTarget(nullptr);
  });
  // The connection opens only after everything it feeds has been wired.
  openSimulatorConnection();
}

void Module::openSimulatorConnection() {
  log(kStartSeparator);
  logTrafficNotes();
  // InitDelay is in seconds; a value of 0 or less, no settings, or no dispatcher opens the session
  // at once.
  const std::int64_t delaySeconds = settings_ ? settings_->general().number(settings::key::kInitDelay) : 0;
  if (delaySeconds <= 0 || env_.ui == nullptr) {
    (void)session_->open();
    return;
  }
  log(kDelayingConnection);
  if (settings_->general().flag(settings::key::kInitDelayDevicesToo)) log(kDelayingDevices);
  // A delay of 5 gives a 5000 ms timer; the callback zeroes initDelayTimer_ before opening, so the
  // stop step below does not kill a timer that has already fired.
  initDelayTimer_ = env_.ui->startTimer(static_cast<std::uint64_t>(delaySeconds) * 1000, [this] {
    initDelayTimer_ = 0;
    (void)session_->open();
  }, false);
  // A further CloseSimConnect step, added only on the delayed path, kills a timer that is still
  // pending.
  stopSequence_.add(StopStep::CloseSimConnect, [this] {
    if (initDelayTimer_ != 0 && env_.ui) env_.ui->killTimer(initDelayTimer_);
    initDelayTimer_ = 0;
  });
}

void Module::logTrafficNotes() {
  // With AI data off or traffic inhibited, only the inhibited note is logged and the other notes
  // are skipped.
  const bool inhibited = session_ && (!session_->settings().provideAiData || session_->settings().trafficInhibited);
  if (inhibited) {
    log(kTrafficInhibited);
    return;
  }
  if (!traffic_) return;
  if (!traffic_->settings().airportData) log(kNoTrafficAirports);
  // A limit of 20 logs "### Traffic limited by user parameter to 20 aircraft"; a limit of 0 logs
  // nothing.
  if (traffic_->settings().limit > 0) log(platform::formatText(kTrafficLimited, static_cast<int>(traffic_->settings().limit)));
}

void Module::startEverything() {
  StartSequenceSteps steps;
  steps.startNetworkServer = [this] { startNetworkServer(); };
  steps.registerMouseRect = [this] {
    // Returns false without the PDK; the listener is made and registered only once, and later runs
    // just return true.
    if (pdk_ == nullptr) return false;
    if (!mouseListener_) {
      MouseRectListener::Hooks hooks;
      // Mouse macros are made from the options window; until one is being made the clicks pass.
      hooks.makingMacro = [] { return false; };
      hooks.log = [this](std::string_view line) { log(line); };
      mouseListener_ = std::make_unique<MouseRectListener>(std::move(hooks));
      (void)pdk_->registerMouseListener(mouseListener_.get());
    }
    return true;
  };
  steps.startGpsOutputs = [this] {
    if (devices_) devices_->startGpsOutputs();
  };
  steps.startIpcReadyLua = [this] { pluginsStartEverything(); };
  if (addons_) addons_->check(std::nullopt);  // the first ready pass: families set to connect always
  // Without a window host none of these steps run, including the network server start.
  if (windowHost_) windowHost_->runStartSequence(std::move(steps));
}

void Module::onSimulatorFrame() {
  if (!session_) return;
  // Without the PDK, or when it has no value, the sim time is 0 and the rate is 1.
  const double simTime = pdk_ ? pdk_->simTime().value_or(0) : 0;
  const double simRate = pdk_ ? pdk_->simRate().value_or(1) : 1;
  // Order on each frame: the session, then pending writes, then the monitors, then the add-ons.
  session_->onFrame(frameWatch_.frameRate(), simRate, simTime);
  writePath_->writes().onFrame();
  monitorPass();
  if (addons_) addons_->poll();
}

}  // namespace vexlor::host
