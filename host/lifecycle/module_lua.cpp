// The plug-in host wired into the module: its ports, control and write seams, session seam, tick and stop steps.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "host/lifecycle/module.h"
#include "host/lifecycle/module_input.h"
#include "settings/value_syntax.h"
#include "log/log.h"
#include "lua/sound_devices.h"
#include "platform/desktop.h"
#include "platform/module_pin.h"
#include "platform/text.h"

namespace vexlor::host {
namespace {

constexpr std::string_view kLuaFiles = "LuaFiles";
constexpr std::string_view kLuaPathKey = "LuaPath";
constexpr std::string_view kAutoSection = "Auto";
constexpr std::string_view kAskToClose = "=== Getting Lua plug-ins to close ...";
constexpr const char* kAffinityChanged = "### Changed Lua thread affinity mask from %d [x%02X] to %d [x%02X]";
constexpr const char* kAffinityFailed = "### Failed to set Lua thread affinity mask to %d [x%02X], Error = %d";
constexpr const char* kInitPlugin = "ipcInit";
constexpr std::uint32_t kLuaKillAll = 1084;
constexpr std::uint32_t kTitleOffset = 0x3D00;
constexpr std::uint64_t kTickMs = 55;
constexpr std::string_view kSoundsSection = "Sounds";

// The module's services as the plug-in host reaches them.
class Ports final : public lua::PluginPorts {
 public:
  struct Parts {
    platform::LogSink* log = &platform::noLog();  ///< never null
    std::function<std::uint64_t()> elapsed;
    ipc::OffsetArea* area = nullptr;
    platform::Dispatcher* ui = nullptr;
    std::function<void(std::uint32_t, std::int32_t)> control;
    std::uint64_t affinityMask = 0;
    std::function<void(std::uint32_t, std::span<std::uint8_t>)> underHeld;
    std::function<void(std::uint32_t, std::int32_t)> mouseMacro;
    std::function<bool()> keyQueuesEmpty;
  };
  explicit Ports(Parts parts) : p_(std::move(parts)) {}

  void log(std::string_view line) override { p_.log->line(line); }
  std::uint64_t logOptions() override { return p_.log->options(); }
  std::uint64_t elapsedMs() override { return p_.elapsed(); }
  ipc::OffsetArea& area() override { return *p_.area; }
  bool toUi(std::function<void()> work) override {
    {
      std::lock_guard guard(heldLock_);
      if (holding_) {
        held_.push_back(std::move(work));
        heldArrived_.notify_one();
        return true;
      }
    }
    return p_.ui && p_.ui->post(std::move(work));
  }

  /// While module stop holds the user-interface thread waiting for plug-ins to close, their work
  /// for that thread is kept here and run by the wait (runHeldWork) instead of the host's loop.
  void holdUiWork(bool on) {
    std::vector<std::function<void()>> left;
    {
      std::lock_guard guard(heldLock_);
      holding_ = on;
      if (!on) left.swap(held_);
    }
    for (auto& work : left) (void)(p_.ui && p_.ui->post(std::move(work)));
  }
  /// On the user-interface thread: waits up to `ms` for held work and runs what there is.
  void runHeldWork(std::uint64_t ms) {
    std::vector<std::function<void()>> now;
    {
      std::unique_lock guard(heldLock_);
      heldArrived_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return !held_.empty(); });
      now.swap(held_);
    }
    for (auto& work : now) work();
  }
  void executeControl(std::uint32_t control, std::int32_t parameter) override {
    if (p_.control) p_.control(control, parameter);
  }
  std::unique_ptr<platform::Thread> startThread(const std::string& name,
                                                std::function<void(const platform::StopToken&)> body) override {
    return platform::startThread({name, p_.affinityMask}, std::move(body), [this](const platform::AffinityResult& r) {
      if (affinityLogged_.exchange(true)) return;  // only the first change since module start is logged
      char line[160];
      const auto mask = static_cast<int>(p_.affinityMask);
      if (r.applied) {
        std::snprintf(line, sizeof line, kAffinityChanged, static_cast<int>(r.oldMask), static_cast<int>(r.oldMask),
                      mask, mask);
      } else {
        std::snprintf(line, sizeof line, kAffinityFailed, mask, mask, r.error);
      }
      p_.log->line(line);
    });
  }
  void keepLoaded() override { platform::pinThisModule(); }
  bool keyQueuesEmpty() override { return !p_.keyQueuesEmpty || p_.keyQueuesEmpty(); }
  void mouseMacro(std::uint32_t rectangle, std::int32_t parameter) override {
    if (p_.mouseMacro) p_.mouseMacro(rectangle, parameter);
  }
  void underHeld(std::uint32_t offset, std::span<std::uint8_t> window) override {
    if (p_.underHeld) p_.underHeld(offset, window);
  }

 private:
  Parts p_;
  std::atomic<bool> affinityLogged_{false};
  std::mutex heldLock_;
  std::condition_variable heldArrived_;
  bool holding_ = false;                          ///< under heldLock_
  std::vector<std::function<void()>> held_;       ///< under heldLock_
};

// The plug-in display and questions through the module's message display.
class PluginTexts final : public lua::TextDisplay {
 public:
  explicit PluginTexts(Module& module) : module_(module) {}
  void show(std::string_view text, std::int32_t time) override { module_.showPluginText(text, time); }
  void question(std::string_view text, std::int64_t lParam) override { module_.showQuestion(text, lParam); }
  lua::MessageWindowPlace messageWindow() override { return module_.messageWindowPlace(); }
  bool placeMessageWindow(bool percent, int left, int top, int width, int height) override {
    return module_.placeMessageWindow(percent, left, top, width, height);
  }

 private:
  Module& module_;
};

// L:vars through the gauge linkage, which exists once the simulator link has started; every
// call runs on the user-interface thread.
class PluginPanels final : public lua::PanelVariables {
 public:
  explicit PluginPanels(std::function<panelvars::PanelAccess*()> access) : access_(std::move(access)) {}
  std::optional<double> read(std::string_view name) override {
    auto* a = access_();
    if (!a) return std::nullopt;
    const int id = a->find(std::string(name).c_str());
    return id < 0 ? std::nullopt : a->read(id);
  }
  int id(std::string_view name) override {
    auto* a = access_();
    return a ? std::max(-1, a->find(std::string(name).c_str())) : -1;
  }
  std::optional<std::string> name(int id) override {
    auto* a = access_();
    return a && id >= 0 ? a->name(id) : std::nullopt;
  }
  void write(std::string_view name, double value, bool create) override {
    auto* a = access_();
    if (!a || name.empty()) return;
    const std::string n(name);
    int id = a->find(n.c_str());
    if (id < 0 && create) id = a->registerVar(n.c_str());
    if (id >= 0) (void)a->write(id, value);
  }

 private:
  std::function<panelvars::PanelAccess*()> access_;
};

// Shared globals over the network server while it runs.
class PluginGlobalsNetwork final : public lua::GlobalsNetwork {
 public:
  explicit PluginGlobalsNetwork(Module& module) : module_(module) {}
  bool running() override { return module_.luaGlobalsServing(); }
  bool send(std::span<const std::uint8_t> record) override { return module_.sendLuaGlobal(record); }
  std::optional<std::vector<std::uint8_t>> receive() override { return module_.receiveLuaGlobal(); }

 private:
  Module& module_;
};

// Lua controls, LuaKillAll and the controls the simulator reports, on top of the module's services.
class PluginControls final : public controls::ControlServices {
 public:
  explicit PluginControls(lua::PluginHost& host) : host_(host) {}
  bool runLua(uint32_t plugin, uint32_t action, int32_t parameter) override {
    return host_.luaControl(plugin, action, parameter);
  }
  bool addedControl(uint32_t control, int32_t) override {
    if (control != kLuaKillAll) return false;
    host_.killAll();
    return true;
  }
  void controlSeen(uint32_t control, int32_t parameter) override { host_.events().onControl(control, parameter); }

 private:
  lua::PluginHost& host_;
};

// Commands written at 0x0D70 and the offset watchers after writes and received data.
class PluginWrites final : public writes::WriteServices {
 public:
  explicit PluginWrites(lua::PluginHost& host) : host_(host) {}
  void runCommand(std::string_view command, std::int32_t parameter) override {
    (void)host_.command(command, parameter, true);
  }
  bool hasOffsetWatchers() override { return host_.events().hasOffsetTraps(); }
  void sound(std::span<std::uint8_t, 256> request) override {
    if (host_.sound() != nullptr) host_.sound()->record(request);
  }
  void runOffsetWatchers() override { host_.events().checkOffsets(); }

 private:
  lua::PluginHost& host_;
};

// Simulator events for `event.sim`, "ipcInit.lua", and [Auto] again after each aircraft load.
class SessionPlugins final : public sim::PluginSeam {
 public:
  SessionPlugins(lua::PluginHost& host, std::function<void()> autoAgain) : host_(host), autoAgain_(std::move(autoAgain)) {}
  void runInitPlugin() override {
    lua::RunRequest request;
    request.name = kInitPlugin;
    request.log = true;
    request.quiet = true;
    (void)host_.RunPlugin(request);
  }
  bool tellWatchers(SimEvent event, std::string_view) override {
    const int kind = event == SimEvent::Quit ? 1 : event == SimEvent::FlightLoaded ? 2 : event == SimEvent::FlightSaved ? 3 : 4;
    const bool told = host_.events().onSim(kind);
    if (event == SimEvent::AircraftLoaded) autoAgain_();
    return told;
  }

 private:
  lua::PluginHost& host_;
  std::function<void()> autoAgain_;
};

// SDL audio started on first use, and an output opened only when a sound is played. Without a
// device to play on that is said once in the log and the driver is not asked again until the
// device list changes: each failed open makes ALSA print a screenful of its own errors.
class LazyAudio final : public platform::AudioSystem {
 public:
  explicit LazyAudio(platform::LogSink& log) : log_(log) {}
  std::vector<std::string> devices() override {
    platform::AudioSystem* a = get();
    return a ? a->devices() : std::vector<std::string>{};
  }
  std::unique_ptr<platform::AudioOutput> open(const std::string& device, platform::RenderFunction render,
                                              std::string* error) override {
    platform::AudioSystem* a = get();
    std::lock_guard guard(mutex_);
    const std::vector<std::string> present = a ? a->devices() : std::vector<std::string>{};
    std::string why = a == nullptr ? "the sound system could not start" : present.empty() ? "none was found" : "";
    if (why.empty()) {
      auto failed = failed_.find(device);
      if (failed != failed_.end() && failed->second == present) {
        why = "it could not be opened";
      } else {
        auto out = a->open(device, std::move(render), &why);
        if (out) {
          failed_.erase(device);
          told_ = false;
          return out;
        }
        failed_[device] = present;
      }
    }
    if (!told_) {
      told_ = true;
      log_.line("Sound: no audio output device (" + why + "): sounds are not played");
    }
    if (error) *error = why;
    return nullptr;
  }

 private:
  platform::AudioSystem* get() {
    std::call_once(once_, [this] { real_ = platform::openSdlAudio(); });
    return real_.get();
  }
  platform::LogSink& log_;
  std::once_flag once_;
  std::unique_ptr<platform::AudioSystem> real_;
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> failed_;  // device name -> the device list then
  bool told_ = false;
};

// The sound folder: the simulator's Sound folder, or [Sounds] Path (absolute, or below it); the
// numbered devices, every present device listed once.
lua::SoundSettings soundSettings(settings::SettingsFile* file, const std::string& simulatorFolder, platform::AudioSystem& audio,
                                 platform::LogSink& log, bool logSound) {
  lua::SoundSettings s;
  s.folder = simulatorFolder + "Sound/";
  if (file != nullptr) {
    std::string path = file->readString(kSoundsSection, "Path").value_or("");
    for (char& c : path)
      if (c == '\\') c = '/';
    if (!path.empty()) s.folder = path.front() == '/' ? path : s.folder + path;
    if (s.folder.back() != '/') s.folder += '/';
    (void)file->writeString(kSoundsSection, "Path", s.folder);
    for (int n = 1; n <= 16; ++n) s.devices[static_cast<std::size_t>(n)] = file->readString(kSoundsSection, "Device" + std::to_string(n)).value_or("");
  }
  if (logSound) log.line("Sound: Path=" + s.folder);
  const auto filled = lua::numberSoundDevices(s.devices, audio.devices(), [&](const std::string& description) {
    if (logSound) log.line("Sound: EnumDevice=" + description);
  });
  if (file != nullptr) {
    for (int n : filled)
      (void)file->writeString(kSoundsSection, "Device" + std::to_string(n), s.devices[static_cast<std::size_t>(n)]);
  }
  return s;
}

// The command texts of one [Auto] section in key order ("0" to "99").
std::vector<std::string> autoCommands(settings::SettingsFile& file, std::string_view section) {
  std::vector<std::string> commands;
  for (int key = 0; key <= 99; ++key) {
    auto value = file.readString(section, std::to_string(key));
    if (value && !value->empty()) commands.push_back(value->substr(0, 199));
  }
  return commands;
}

// The aircraft-specific [Auto.name] sections whose name occurs in the loaded aircraft's title.
std::vector<std::string> aircraftAutoSections(settings::SettingsFile& file, const std::string& title) {
  std::vector<std::string> sections;
  if (title.empty()) return sections;
  for (const std::string& section : file.sectionNames()) {
    if (!platform::startsWithIgnoreCase(section, "Auto.")) continue;
    const std::string name = section.substr(5);
    if (!name.empty() && platform::containsIgnoreCase(title, name)) sections.push_back("Auto." + name);
  }
  return sections;
}

}  // namespace

void Module::startPlugins() {
  lua::PluginSettings luaSettings;
  const auto slash = env_.modulePath.find_last_of('/');
  luaSettings.moduleFolder = slash == std::string::npos ? std::string("./") : env_.modulePath.substr(0, slash + 1);
  luaSettings.simulatorFolder = simulatorFolder_;
  if (settings_) {
    auto& general = settings_->general();
    luaSettings.logLua = settings_->log().enabled(log::LogBit::Lua);
    luaSettings.debugLua = settings::parseYesNo(general.text("DebugLua"), false);
    luaSettings.timeForLuaClosing =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(settings::parseNumber(general.text("TimeForLuaClosing")), 0, 20));
    luaSettings.luaRerunDelay =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(settings::parseNumber(general.text("LuaRerunDelay")), 0, 1000));
    luaSettings.lanvexLuaGlobals = settings::parseYesNo(general.text("LanvexLuaGlobals"), true);
    const std::string loop = general.text("ComReadLoopTime");
    const std::int64_t loopMs = loop.empty() ? 20 : settings::parseNumber(loop);
    luaSettings.comReadLoopMs = loopMs < 0 || loopMs > 20 ? 20 : static_cast<std::uint32_t>(loopMs);
  }

  Ports::Parts parts;
  parts.log = &lines_;
  parts.elapsed = [this] { return env_.clock->nowMs() - startMs_; };
  parts.area = area_.get();
  parts.ui = env_.ui;
  parts.control = [this](std::uint32_t control, std::int32_t parameter) {
    if (!executor_) return;
    // Controls from plug-ins carry the repeat indication, as the server window's control message does.
    lua::PluginHost::setRepeatIndication(true);
    (void)executor_->execute(control, parameter);
    lua::PluginHost::setRepeatIndication(false);
  };
  parts.affinityMask = early_.luaAffinityMask;
  parts.underHeld = [this](std::uint32_t offset, std::span<std::uint8_t> window) {
    if (writePath_) writePath_->writes().overrides().underlying(offset, window);
  };
  parts.mouseMacro = [this](std::uint32_t rectangle, std::int32_t parameter) {
    if (input_ && input_->macros()) input_->macros()->mouseAction(rectangle, static_cast<std::uint32_t>(parameter));
  };
  parts.keyQueuesEmpty = [this] { return !input_ || !input_->keySender() || input_->keySender()->idle(); };
  plugins_.ports = std::make_unique<Ports>(std::move(parts));
  const bool logSound = settings_ && (settings_->log().options() & lua::kLogSound);
  plugins_.hid = platform::openHidapi();
  plugins_.audio = std::make_unique<LazyAudio>(lines_);
  lua::SoundEngine::Deps soundDeps;
  soundDeps.audio = plugins_.audio.get();
  soundDeps.log = &lines_;
  plugins_.sound = std::make_unique<lua::SoundEngine>(
      std::move(soundDeps), soundSettings(settings_ ? &settings_->file() : nullptr, simulatorFolder_, *plugins_.audio,
                                          lines_, logSound));
  plugins_.goFlight = lua::loadGoFlight(settings_ && settings::parseYesNo(settings_->general().text("NoGFDEV"), false));
  plugins_.texts = std::make_unique<PluginTexts>(*this);
  plugins_.panels = std::make_unique<PluginPanels>([this] { return panelAccess_.get(); });
  plugins_.network = std::make_unique<PluginGlobalsNetwork>(*this);
  lua::HostSeams seams;
  seams.network = plugins_.network.get();
  seams.display = plugins_.texts.get();
  seams.panels = plugins_.panels.get();
  seams.hid = plugins_.hid.get();
  seams.launcher = launcher_.get();
  seams.desktop = &platform::hostDesktop();
  seams.sound = plugins_.sound.get();
  seams.goFlight = plugins_.goFlight.get();
  plugins_.host = std::make_unique<lua::PluginHost>(*plugins_.ports, luaSettings, seams);
  routeQuestionKeys([this](std::uint32_t message, std::uint64_t code) { return plugins_.host->questionKey(message, code); });
  auto& host = *plugins_.host;
  plugins_.controls = std::make_unique<PluginControls>(host);
  plugins_.writes = std::make_unique<PluginWrites>(host);
  plugins_.session = std::make_unique<SessionPlugins>(host, [this] {
    if (!plugins_.everythingStarted) return;
    (void)plugins_.host->KillPlugin(nullptr, false, false, lua::KillMode::AutoOnly);
    rebuildPluginFiles();
    runAutoSections();
  });
  area_->setInterceptor(&host.events());
  rebuildPluginFiles();

  // HID arrivals and removals, handled on the user-interface thread as the device-change message is.
  if (env_.ui) {
    plugins_.deviceWatch = std::make_unique<lua::DeviceChangeWatch>(
        *env_.ui, platform::openHidrawMonitor(), plugins_.host->devices(), [this] {
          const bool autoScan = !settings_ || settings::parseYesNo(settings_->general().text("AutoScanDevices"), true);
          const std::uint64_t options = settings_ ? settings_->log().options() : 0;
          return autoScan || (options & 0x2000) || (options & 0x2000000);
        });
  }

  // The periodic processing: offset watchers and waiting shared-global records.
  if (env_.ui) {
    plugins_.tick = env_.ui->startTimer(kTickMs, [this] {
      plugins_.host->events().checkOffsets();
      plugins_.host->globals().takeRecords();
      plugins_.host->tick();
      const auto foreground = platform::hostDesktop().foreground();
      plugins_.sound->tick(!foreground || *foreground == 0);
    });
  }
  stopSequence_.add(StopStep::DllStopCalled, [this] {
    if (!plugins_.host->signalClose()) return;
    log(kAskToClose);
    // The wait does not run the host's message loop from inside DLLStop: that re-enters the
    // simulator mid-stop, and the loop's code run from this module on the main thread leaves a
    // thread-local destructor there that keeps the module mapped past its unload, so its static
    // destructors ran at exit and faulted when a library they closed unmapped it. Plug-ins' work
    // for this thread is run by the wait itself.
    auto& ports = static_cast<Ports&>(*plugins_.ports);
    const bool onUi = env_.ui && env_.ui->onOwnerThread();
    if (onUi) ports.holdUiWork(true);
    plugins_.host->waitForClose([&] {
      if (onUi) ports.runHeldWork(10);
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    if (onUi) ports.holdUiWork(false);
  });
  stopSequence_.add(StopStep::CloseExternalProcesses, [this] { plugins_.host->programs().closeAtStop(); });
  stopSequence_.add(StopStep::KillLuaPlugins, [this] {
    if (env_.ui && plugins_.tick) env_.ui->killTimer(plugins_.tick);
    plugins_.deviceWatch.reset();
    plugins_.host->killAtStop();
    // Sounds stop and the audio devices close at stop, not at unload: SDL's audio threads load
    // libraries, and an unload holds the dynamic loader they would wait for.
    plugins_.sound->closeOutputs();
    plugins_.audio.reset();
    area_->setInterceptor(nullptr);
    routeQuestionKeys({});
  });
}

void Module::rebuildPluginFiles() {
  if (!settings_) return;
  auto& file = settings_->file();
  lua::LuaFilesSection section{
      [&file](std::string_view key) { return file.readString(kLuaFiles, key); },
      [&file](std::string_view key, std::string_view value) { (void)file.writeString(kLuaFiles, key, value); }};
  plugins_.host->rebuildFileList(section, file.readString(kLuaFiles, kLuaPathKey).value_or(""));
}

void Module::runAutoSections() {
  if (!settings_) return;
  auto& file = settings_->file();
  plugins_.host->runAuto(autoCommands(file, kAutoSection));
  char title[257] = {};
  area_->loadRead(kTitleOffset, title, 256);
  for (const auto& section : aircraftAutoSections(file, title)) plugins_.host->runAuto(autoCommands(file, section));
}

std::unique_ptr<controls::ControlServices> Module::pluginControlServices() {
  if (plugins_.controls) return std::move(plugins_.controls);
  return std::make_unique<controls::ControlServices>();
}

void Module::pluginsStartEverything() {
  if (!plugins_.host) return;
  plugins_.host->runReady();
  if (plugins_.everythingStarted) return;
  plugins_.everythingStarted = true;
  runAutoSections();  // the [Auto] plug-ins start when the flight is first ready to fly
}

}  // namespace vexlor::host
