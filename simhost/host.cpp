// The stand-in simulator: loads the launch list's modules and drives frames and PDK events.
#include "simhost/host.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/message_endpoint.h"
#include "platform/socket_peers.h"
#include "platform/text.h"
#include "simhost/world/sim_control_catalog.h"
#include "simhost/stand_in_panel.h"
#include "simhost/launch_list.h"
#include "simhost/world/world_link.h"

namespace vexlor::simhost {

namespace {
constexpr const char* kMainWindowClass = "FS98MAIN";
constexpr const char* kMainWindowTitle = "Prepar3D";
constexpr const char* kChildWindowClass = "FS98CHILD";
constexpr const char* kFloatWindowClass = "FS98FLOAT";
constexpr const char* kMessageWindowTitle = "SimConnect Message Window";
constexpr std::uint32_t kMessageWindowType = 0x300;
}  // namespace

namespace {
world::WorldOptions worldOptionsFor(const HostOptions& options) {
  world::WorldOptions world;
  world.engines = options.engines;
  world.flightsFolder = options.root + (options.root.ends_with('/') ? "" : "/") + "Flights";
  // An installation the installer just made has no flights yet; the simulator makes the folder.
  ::mkdir(world.flightsFolder.c_str(), 0755);
  return world;
}
}  // namespace

SimHost::SimHost(platform::Dispatcher& ui, HostOptions options)
    : ui_(ui),
      options_(std::move(options)),
      windows_(ui),
      world_(platform::localFileSystem(), worldOptionsFor(options_)),
      simLink_(world::makeWorldLink(world_)),
      panels_(pdk_) {
  pdk_.setUserObject(world_.vars().text(world_.vars().at("TITLE")), 0);
  // Outside clients are the programs connected to the modules' server windows; the modules' own
  // simulator connections are not counted.
  world_.setOutsideClientCounter([] {
    auto folder = platform::defaultEndpointFolder();
    if (!folder) return std::uint32_t{0};
    return static_cast<std::uint32_t>(platform::connectedPeers(*folder + "/VXLRMAIN") +
                                      platform::connectedPeers(*folder + "/FS98MAIN"));
  });
  world_.setTextSink([this](const std::string& line) { report(line); });
  // Every control the simulator carries out reaches a module's control hook, once registered.
  world_.setCarriedOutObserver([this](std::string_view name, std::uint32_t data) {
    const abi::ControlHook hook = panels_.controlHook();
    if (hook == nullptr) return;
    if (const auto id = world::simulatorControlId(name)) hook(*id, data);
  });
  options_.framesPerSecond = std::clamp(options_.framesPerSecond, 1.0, 1000.0);
  // The simulator's own procedure: whatever modules do not take ends here.
  mainWindow_ = windows_.create(kMainWindowClass, kMainWindowTitle,
                                [this](platform::WindowHandle, const platform::Message& message) -> std::int64_t {
                                  // A module that retitles the window: the user sees the new title.
                                  if (message.id == platform::kWmSetText) {
                                    report("window title: \"" + windows_.title(mainWindow_) + "\"");
                                    return 0;
                                  }
                                  // Keys nothing took reach the simulator, which acts on a few of them.
                                  if (message.id == platform::kWmKeyDown || message.id == platform::kWmSysKeyDown) {
                                    if (!(message.lParam & (std::int64_t{1} << 30)))
                                      keyReached(static_cast<int>(message.wParam & 0xFF));
                                    return 0;
                                  }
                                  // Menu and key commands carry simulator controls, as the simulator's do.
                                  if (message.id != platform::kWmCommand) return 0;
                                  const auto name = world::simulatorControlName(static_cast<std::uint32_t>(message.wParam));
                                  if (!name.empty()) world_.transmitEvent(name, static_cast<std::uint32_t>(message.lParam), 0);
                                  return 0;
                                });
  std::vector<SimEvent> events;
  for (auto& [id, name] : world::simulatorEventListUtf16()) events.push_back({id, std::move(name)});
  panels_.setEvents(std::move(events));
  // A docked panel and an undocked window, whose classes modules hook as they do the simulator's.
  childWindow_ = windows_.create(kChildWindowClass, "Main panel",
                                 [](platform::WindowHandle, const platform::Message&) -> std::int64_t { return 0; });
  floatWindow_ = windows_.create(kFloatWindowClass, "Map",
                                 [](platform::WindowHandle, const platform::Message&) -> std::int64_t { return 0; });
  // The simulator makes its message window when it first shows a text there; it floats.
  world_.setTextTypeObserver([this](std::uint32_t type) {
    if (type != kMessageWindowType || windows_.findTitled(kFloatWindowClass, kMessageWindowTitle) != 0 ||
        windows_.findTitled(kChildWindowClass, kMessageWindowTitle) != 0)
      return;
    const auto w = windows_.create(kFloatWindowClass, kMessageWindowTitle,
                                   [](platform::WindowHandle, const platform::Message&) -> std::int64_t { return 0; });
    (void)windows_.setRect(w, {40, 40, 480, 120});
  });
  joysticks_ = std::make_unique<VirtualJoysticks>(ui_);
  desktop_ = std::make_unique<DesktopInput>(ui_, windows_, mainWindow_, [this](const std::string& l) { report(l); });
  (void)windows_.setRect(mainWindow_, {0, 0, 1024, 768});
  // Stand-in gauges that macros can click: the gear lever, and two switches kept as panel variables.
  desktop_->addGauge({0x1A2, "gear lever", [this] {
                        world_.transmitEvent("GEAR_TOGGLE", 0, 0);
                        report("gear lever: gear handle " + std::string(world_.vars().get(world_.vars().at("GEAR HANDLE POSITION")) > 0.5 ? "down" : "up"));
                      }});
  desktop_->addGauge({0x1A3, "beacon switch", [this] {
                        const double now = panels_.localVar("Beacon Switch") == 0 ? 1 : 0;
                        panels_.setLocalVar("Beacon Switch", now);
                        report("beacon switch: L:Beacon Switch = " + std::to_string(static_cast<int>(now)));
                      }});
  panels_.setLocalVar("Beacon Switch", 0);
  panels_.setLocalVar("Cabin Sign", 0);
  for (const auto& device : options_.joysticks) {
    std::string answer;
    (void)joysticks_->attach(device, answer);
    report(answer);
  }
}

SimHost::~SimHost() {
  for (auto& module : modules_) module->stop();
  modules_.clear();  // the modules' joystick users go before the virtual sticks
}

void SimHost::report(const std::string& line) const {
  if (options_.report) {
    options_.report(line);
  } else {
    std::printf("simhost: %s\n", line.c_str());
    std::fflush(stdout);
  }
}

void SimHost::loadModules() {
  const std::string file = options_.root + "/DLL.XML";
  auto list = readLaunchList(file, options_.root);
  if (!list.error.empty()) {
    report(list.error);
    return;
  }
  for (const auto& entry : list.entries) {
    if (entry.disabled) continue;
    auto loaded = ModuleLoader::load(entry.path);
    if (!loaded.module) {
      report("cannot load module \"" + entry.name + "\": " + loaded.error);
      continue;
    }
    if (options_.panels && loaded.module->panels()) panels_.fill(*loaded.module->panels());
    report("loaded module \"" + entry.name + "\" from " + entry.path);
    modules_.push_back(std::move(loaded.module));
  }
}

void SimHost::run() {
  for (auto& module : modules_) module->start();

  const double frameSeconds = 1.0 / options_.framesPerSecond;
  const auto frameMs = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(1000.0 * frameSeconds));
  auto frameTimer = ui_.startTimer(frameMs, [this, frameSeconds] {
    if (ui_.clock().nowMs() < hungUntilMs_) return;
    simTime_ += frameSeconds;
    pdk_.setSimTime(simTime_);
    world_.advance(frameSeconds);
    pdk_.setSimRate(world_.simRate());
    animateStandInPanel([this](const std::string& name, double value) { panels_.setLocalVar(name, value); },
                                   simTime_);
    pdk_.setUserObject(world_.vars().text(world_.vars().at("TITLE")), world_.paused() ? 1u : 0u);
    if (perFrame_) perFrame_(frameSeconds);
    pdk_.fireFrame();
  });
  auto secondTimer = ui_.startTimer(1000, [this] { pdk_.fireOneSecond(); });
  ui_.startTimer(options_.loadCompleteAfterMs, [this] { pdk_.fireMessage(abi::kLoadingComplete); }, false);
  std::uint64_t statusTimer = 0;
  if (options_.statusSeconds > 0)
    statusTimer = ui_.startTimer(static_cast<std::uint64_t>(options_.statusSeconds * 1000),
                                 [this] { report(world_.statusLine()); });
  if (options_.runSeconds > 0)
    ui_.startTimer(static_cast<std::uint64_t>(options_.runSeconds * 1000), [this] { quit(); }, false);

  ui_.run();

  ui_.killTimer(frameTimer);
  ui_.killTimer(secondTimer);
  if (statusTimer != 0) ui_.killTimer(statusTimer);
  for (auto& module : modules_) module->stop();
}

namespace {

// The forms "help" shows for a command, as the answer to a command line that lacks its words.
std::string formsOf(std::string_view verb) {
  for (const auto& c : world::commandForms())
    if (c.verb == verb) return std::string(c.forms);
  return world::commandUsage();
}

}  // namespace

void SimHost::command(const std::string& line) {
  const std::string verb = platform::toLowerAscii(line.substr(0, line.find(' ')));
  const std::string rest = line.find(' ') == std::string::npos ? std::string() : line.substr(line.find(' ') + 1);
  // "hang N": the simulator stops for N seconds, as a stalled one does (no frames, no data).
  if (verb == "hang") {
    if (rest.empty()) {
      report("error: " + formsOf(verb));
      return;
    }
    const double seconds = std::atof(rest.c_str());
    hungUntilMs_ = ui_.clock().nowMs() + static_cast<std::uint64_t>(std::max(0.0, seconds) * 1000);
    report("hanging for " + std::to_string(seconds) + " s");
    return;
  }
  // A typed event must be one the simulator has: a misspelt name would otherwise vanish silently.
  if (verb == "event" && !rest.empty()) {
    std::string name = platform::toUpperAscii(rest.substr(0, rest.find(' ')));
    if (!name.empty() && !world::World::knowsEvent(name) && !world::simulatorControlId(name)) {
      report("error: unknown event \"" + name + "\" (\"events\" lists those the world carries out)");
      return;
    }
  }
  if (verb == "joy") {
    std::string answer;
    const bool ok = joysticks_->command(line, answer);
    report((ok ? "" : "error: ") + answer);
    return;
  }
  // "lvar NAME": a local panel variable of the loaded aircraft, as its gauges hold it.
  if (verb == "lvar") {
    if (rest.empty()) {
      report("error: " + formsOf(verb));
      return;
    }
    report("L:" + rest + " = " + platform::formatText("%g", panels_.localVar(rest)));
    return;
  }
  if (verb == "key" || verb == "mouse" || verb == "window" || verb == "gauges") {
    std::string answer;
    const bool ok = desktop_->command(line, answer);
    report((ok ? "" : "error: ") + (ok || !answer.empty() ? answer : formsOf(verb)));
    return;
  }
  if (verb == "addon") {
    if (!addons_) addons_ = std::make_unique<AddonPublisher>(*simLink_, world_);
    auto result = addons_->command(line);
    report((result.ok ? "" : "error: ") + result.message);
    return;
  }
  // "lua NAME [param]" and "lua kill NAME": plug-in commands, written to the module's command
  // buffer (0x0D6C parameter, 0x0D70 text) as any add-on could.
  if (verb == "lua") {
    luaCommand(rest);
    return;
  }
  // "type TEXT": characters typed into the simulator window ("key NAME" presses keys).
  if (verb == "type") {
    if (rest.empty()) {
      report("error: " + formsOf(verb));
      return;
    }
    typeCommand(line);
    return;
  }
  // "ready yes|no": whether the flight is ready to fly, as the module's not-ready byte shows it
  // (0x3364: 0 ready), for what waits on a ready flight.
  if (verb == "ready") {
    readyCommand(rest);
    return;
  }
  auto result = world_.command(line);
  report((result.ok ? "" : "error: ") + result.message);
}

void SimHost::readyCommand(const std::string& word) {
  constexpr std::uint32_t kNotReadyByte = 0x3364;
  const std::string w = platform::toLowerAscii(word);
  if (w != "yes" && w != "no") {
    report("error: " + formsOf("ready"));
    return;
  }
  const std::uint8_t notReady = w == "no" ? 1 : 0;
  bool sent = false;
  // The byte is the module's own state, not a client's to write: it is set in its read image.
  for (auto& module : modules_) sent = module->setStateByte(kNotReadyByte, notReady) || sent;
  report(!sent ? std::string("error: no module took the command") : notReady ? "flight not ready to fly" : "flight ready to fly");
}

void SimHost::typeCommand(const std::string& line) {
  constexpr std::uint32_t kChar = 0x0102;
  for (const char c : line.substr(5)) (void)windows_.post(mainWindow_, {kChar, static_cast<std::uint8_t>(c), 0});
}

void SimHost::keyReached(int virtualKey) {
  // The simulator's own keys for a few things, so a user sees which keys got through.
  struct Reaction {
    int key;
    const char* event;
    const char* what;
  };
  static constexpr Reaction kReactions[] = {{'G', "GEAR_TOGGLE", "gear toggled"},
                                            {'L', "ALL_LIGHTS_TOGGLE", "lights toggled"},
                                            {'P', "PAUSE_TOGGLE", "pause toggled"}};
  std::string text = "key " + DesktopInput::nameOf(virtualKey) + " reached the simulator";
  for (const auto& r : kReactions) {
    if (r.key != virtualKey || desktop_->keyDown(0x11) || desktop_->keyDown(0x12) || desktop_->keyDown(0x10)) continue;
    world_.transmitEvent(r.event, 0, 0);
    text += std::string(": ") + r.what;
  }
  report(text);
}

void SimHost::luaCommand(const std::string& words) {
  std::istringstream in(words);
  std::string first, name;
  in >> first;
  std::int32_t parameter = 0;
  std::string text;
  if (first == "kill") {
    in >> name;
    text = "LuaKill " + name;
  } else {
    name = first;
    in >> parameter;
    text = "Lua " + name;
  }
  if (name.empty() || text.size() > 120) {
    report("error: lua NAME [param] | lua kill NAME");
    return;
  }
  std::vector<std::uint8_t> block(4 + text.size() + 1, 0);
  std::memcpy(block.data(), &parameter, 4);
  std::memcpy(block.data() + 4, text.data(), text.size());
  bool sent = false;
  for (auto& module : modules_)
    sent = module->writeOffsets(0x0D6C, static_cast<std::uint32_t>(block.size()), block.data()) || sent;
  report(sent ? text + " sent" : "error: no module took the command");
}

void SimHost::quit() {
  // Closing runs on the user-interface thread while its loop still serves messages, as the
  // simulator's does: the main window hears WM_CLOSE, the connected clients get the Quit notice,
  // and only once the loop has handed them that notice is each module stopped.
  ui_.post([this] {
    if (closing_) return;
    closing_ = true;
    windows_.send(mainWindow_, {platform::kWmClose, 0, 0});
    world_.quit();
    // A client dispatches its notice in work it posts when told: the stop is posted behind it,
    // and once more behind what that dispatch posts in turn (the saved flight's own notice).
    ui_.post([this] {
      ui_.post([this] {
        for (auto& module : modules_) module->stop();
        windows_.destroy(floatWindow_);
        windows_.destroy(childWindow_);
        windows_.destroy(mainWindow_);
        ui_.quit();
      });
    });
  });
}

}  // namespace vexlor::simhost
