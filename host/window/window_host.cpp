// Everything this library runs for the module, wired together: windows, tick, timer threads, [Programs], libraries, start everything.
#include "host/window/window_host.h"

#include <cstdlib>

#include "host/window/window_messages.h"
#include "ipc/offset_area.h"

namespace vexlor::window {
namespace {

constexpr std::string_view kAppDataVariable = "APPDATA";
constexpr std::string_view kWxStationListFile = "/Lockheed Martin/Prepar3D v4/wxstationlist.bin";

}  // namespace

/// The tick steps: this library's own, the rest passed on to the other subsystems.
class WindowHost::Steps final : public TickSteps {
 public:
  // Forwards most steps to the other subsystems (or to the do-nothing default). The ready check,
  // the class hook, the driver and plug-in chains, the main window, the ready word, the [Programs]
  // pass, the D008 stamp and the last program start are served by the host's own parts.
  Steps(WindowHost& host, TickSteps& others) : host_(host), others_(others) {}

  // The tick's check is the unforced one; "MainTimer" passes true instead. The result is not used
  // here.
  void readyCheck() override { (void)host_.readyCheck_->check(false); }
  void hookWindowClasses() override {
    // Hooks once; later ticks see classesHooked() and skip.
    if (!host_.serverWindows_->classesHooked()) host_.serverWindows_->hookWindowClasses();
  }
  bool simConnected() override { return others_.simConnected(); }
  bool dialogUp() override { return others_.dialogUp(); }
  void resubscribeSimEvent() override { others_.resubscribeSimEvent(); }
  void stampWeatherCounter(std::uint32_t stamp) override { others_.stampWeatherCounter(stamp); }
  void restoreMessageWindows(std::uint64_t now) override { others_.restoreMessageWindows(now); }
  void driverChains() override { host_.libraries_->driverChains(); }
  bool networkEnabled() override { return others_.networkEnabled(); }
  void networkTick(bool fourth) override { others_.networkTick(fourth); }
  void pluginChainers(int pass) override { host_.libraries_->pluginChainers(pass); }
  void autoSaveAndGps(std::uint64_t now) override { others_.autoSaveAndGps(now); }
  void firstReady() override { others_.firstReady(); }
  bool mainWindowKnown() override { return host_.serverWindows_->mainWindowKnown(); }
  // Two bytes read from the offset area at the ready-word offset.
  std::uint16_t readyWord() override {
    std::uint16_t word = 0;
    host_.deps_.area->loadRead(ReadyCheck::kReadyWordOffset, &word, sizeof word);
    return word;
  }
  void programsPass() override { host_.programs_->tickPass(); }
  void scanButtons() override { others_.scanButtons(); }
  void startupButtonEmulation() override { others_.startupButtonEmulation(); }
  void timedRestorations(std::uint64_t now) override { others_.timedRestorations(now); }
  void pendingStamps(std::uint64_t now) override {
    // The stamp gets only the low 32 bits of the millisecond clock: 4294967306 ms becomes 10.
    host_.deps_.area->serviceStampD008(static_cast<std::uint32_t>(now));
    others_.pendingStamps(now);
  }
  // The driver input chains and then the plug-ins' pass-1 chainers run before the other
  // subsystems' input pass.
  void inputPass() override {
    host_.libraries_->driverInputChains();
    host_.libraries_->pluginChainers(1);
    others_.inputPass();
  }
  void shortPass() override { others_.shortPass(); }
  std::uint64_t lastProgramStartMs() override { return host_.programs_->lastStartMs(); }
  void focusMainWindow() override { others_.focusMainWindow(); }

 private:
  WindowHost& host_;
  TickSteps& others_;
};

// The services and the thread routine are filled in before any part copies them. A null
// otherTickSteps falls back to the member noOtherSteps_, which lives as long as the host. The
// parts are built in dependency order: steps_ needs the others, tick_ needs steps_, and the
// ServerWindows deps need tick_ and timers_.
WindowHost::WindowHost(WindowHostDeps deps) : deps_(std::move(deps)) {
  if (deps_.services == nullptr) deps_.services = &defaultServices_;
  if (!deps_.threads) deps_.threads = plainThreadStart();
  TickSteps& others = deps_.otherTickSteps != nullptr ? *deps_.otherTickSteps : noOtherSteps_;

  readyCheck_ = std::make_unique<ReadyCheck>(*deps_.area, *deps_.clock, *deps_.log, deps_.readyHooks);

  host::Programs::Deps programDeps;
  programDeps.launcher = deps_.launcher;
  programDeps.clock = deps_.clock;
  programDeps.log = deps_.log;
  programDeps.notices = deps_.notices;
  programDeps.sleepMs = deps_.sleepMs;
  programDeps.readDelay = deps_.readProgramsDelay;
  programDeps.writeDelay = deps_.writeProgramsDelay;
  programs_ = std::make_unique<host::Programs>(std::move(programDeps), deps_.programsSection);

  libraries_ = std::make_unique<PluginModules>(
      PluginModules::Deps{deps_.moduleFolder, deps_.files, deps_.log, deps_.reloadAxisAssignments, deps_.sleepMs});
  menus_ = std::make_unique<MenuList>(deps_.menuHooks);
  startEverything_ = std::make_unique<host::StartEverything>(*deps_.log, deps_.trafficInhibited);
  textTail_ = std::make_unique<TextFileTail>(*deps_.filePeek, deps_.textFile, deps_.deliverTextRecord);
  steps_ = std::make_unique<Steps>(*this, others);
  tick_ = std::make_unique<Tick55>(*deps_.clock, *steps_, deps_.buttonLock);

  MainTimerWork work;
  // Captures the area pointer rather than the host, since it runs on the "MainTimer" thread.
  work.menuDialogByte = [area = deps_.area] {
    std::uint8_t byte = 0;
    area->loadRead(ReadyCheck::kMenuDialogOffset, &byte, 1);
    return byte;
  };
  // Runs on the "MainTimer" thread whenever the menu/dialog byte is nonzero.
  work.readyCheckForced = [this] { (void)readyCheck_->check(true); };
  work.postFramelessTick = [this] {
    // A zero handle means the module window does not exist yet, so no message is posted.
    if (const auto own = serverWindows_->moduleWindow(); own != 0)
      (void)deps_.windows->post(own, {kMsgFramelessTick, 0, 0});
  };
  work.networkTick = deps_.networkTimerTick;
  timers_ = std::make_unique<TimerThreads>(deps_.threads, std::move(work), [this] { textTail_->pass(); });

  ServerWindowsDeps windowDeps;
  windowDeps.windows = deps_.windows;
  windowDeps.clock = deps_.clock;
  windowDeps.area = deps_.area;
  windowDeps.services = deps_.services;
  windowDeps.log = deps_.log;
  windowDeps.ipc = deps_.ipc;
  windowDeps.isRequestMessage = deps_.isRequestMessage;
  windowDeps.tick = tick_.get();
  // The [General] options are read before the [Programs] startup pass, so the pass sees them.
  windowDeps.beforeWindows = [this] {
    if (deps_.readOptions) deps_.readOptions();
    programs_->startupPass();
  };
  // The timer threads are started here, from the window start's afterSubclass callback, after
  // serverWindows_ exists; their work uses serverWindows_ and textTail_.
  windowDeps.afterSubclass = [this] {
    // The text-file thread runs only when a display file path is configured.
    timers_->start(!deps_.textFile.path.empty());
    if (deps_.startWeatherRadar) deps_.startWeatherRadar();
  };
  windowDeps.files = deps_.files;
  windowDeps.environment = deps_.environment;
  serverWindows_ = std::make_unique<ServerWindows>(std::move(windowDeps));
  // Without keeper windows there is no keeper and no main-window observer.
  if (deps_.keeperWindows != nullptr) {
    keeper_ = std::make_unique<SimConnectWindowKeeper>(*deps_.keeperWindows, *deps_.log);
    serverWindows_->setMainWindowObserver(
        [this] { keeper_->onMainWindowMessage(deps_.clock->nowMs(), serverWindows_->mainWindow()); });
  }
}

// The window timers are killed and the threads asked to stop while every part they call still
// exists. timers_ is declared after serverWindows_, so it is also destroyed first.
WindowHost::~WindowHost() {
  serverWindows_->killTimers();
  timers_->stop();
}

void WindowHost::start() { serverWindows_->searchThenStart(); }

void WindowHost::onOneSecond(const host::StartInputs& inputs, host::StartSequenceSteps steps,
                             const std::function<void()>& aiRequests) {
  // The AI requests run only when StartEverything asks for them and a callback was given.
  const auto actions = startEverything_->onSecond(inputs);
  if (actions.startNow) runStartSequence(std::move(steps));
  if (actions.aiRequests && aiRequests) aiRequests();
}

void WindowHost::runStartSequence(host::StartSequenceSteps steps) {
  // A caller-supplied loadLibraries wins. The default loads with the linkage table and the
  // simulator's main window.
  if (!steps.loadLibraries)
    steps.loadLibraries = [this] { libraries_->load(deps_.linkage, serverWindows_->mainWindow()); };
  host::runStartSequence(*deps_.area, steps, *deps_.log);
}

void WindowHost::attachStopSteps(const std::function<void(host::StopStep, std::function<void()>)>& add) {
  // Quiet comes first, so "MainTimer" posts nothing to the user-interface thread for the rest of
  // the stop.
  add(host::StopStep::DllStopCalled, [this] { timers_->quiet(); });
  add(host::StopStep::CloseExternalProcesses, [this] { programs_->closeAtStop(); });
  // Same order as in the destructor. The destructor's second stop finds both threads reset and
  // returns true.
  add(host::StopStep::KillTimers, [this] {
    serverWindows_->killTimers();
    timers_->stop();
  });
  add(host::StopStep::RestoreWindowProcs, [this] { serverWindows_->restoreWindowProcs(); });
  add(host::StopStep::UnloadLibraries, [this] {
    libraries_->unload();
    // The functions behind the items lived in the libraries just unloaded.
    menus_->clear();
  });
  add(host::StopStep::DeleteWxStationList, [this] {
    // With no usable path nothing is removed; a failed remove is ignored.
    if (auto path = wxStationListPath()) (void)deps_.files->remove(*path);
  });
  add(host::StopStep::CloseWindows, [this] { serverWindows_->closeWindows(); });
}

std::optional<std::string> WindowHost::wxStationListPath() const {
  std::optional<std::string> appData;
  // When the environment seam is set it alone decides; a nullopt from it does not fall back to
  // getenv.
  if (deps_.environment) {
    appData = deps_.environment(kAppDataVariable);
  } else if (const char* value = std::getenv(std::string(kAppDataVariable).c_str())) {
    appData = value;
  }
  // An unset or oversized variable names no file we should touch.
  if (!appData || appData->empty() || appData->size() > ServerWindows::kMaxEnvironmentPath) return std::nullopt;
  // No separator is added: the constant starts with a slash, so "D:\Data" yields "D:\Data"
  // followed directly by that relative path.
  return *appData + std::string(kWxStationListFile);
}

}  // namespace vexlor::window
