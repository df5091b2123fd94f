// The message display, the offset monitor and the weather interface wired into the module: their
// settings, the simulator's text call and windows, the window messages 1284/1286/1288 and the timers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "host/lifecycle/display_window_services.h"
#include "host/lifecycle/module.h"
#include "settings/value_syntax.h"
#include "host/window/window_messages.h"
#include "log/message_display.h"
#include "log/monitor_values.h"
#include "log/offset_monitor.h"
#include "sim/weather/weather_interface.h"

namespace vexlor::host {
namespace {

// Section of the settings file whose keys are read, one by one, to build the message filters in
// startDisplay.
constexpr std::string_view kFiltersSection = "MessageFilters";
// Interval of the user-interface timer that calls the weather pass. The timer starts only when
// there is a user interface and weather is not switched off.
constexpr std::uint64_t kWeatherPassMs = 250;

// The simulator's text call on the session's connection.
class SessionTextOut final : public log::TextOut {
 public:
  // Forwards each call unchanged to the function it is given. In startDisplay that function drops
  // the text while there is no link, session or main client handle.
  explicit SessionTextOut(std::function<void(std::uint32_t, float, std::uint32_t, std::string_view)> send)
      : send_(std::move(send)) {}
  void text(std::uint32_t type, float seconds, std::uint32_t eventId, std::string_view text) override {
    send_(type, seconds, eventId, text);
  }

 private:
  std::function<void(std::uint32_t, float, std::uint32_t, std::string_view)> send_;
};

// The simulator's windows through the host's window system; no desktop here, so never full screen.
class HostSimWindows final : public log::SimWindows {
 public:
  explicit HostSimWindows(platform::WindowSystem* windows) : windows_(windows) {}
  // Looks among the docked child windows first and reports them with true, then among the floating
  // windows with false. When both have the title, the docked one wins.
  std::optional<log::FoundWindow> findByTitle(std::string_view title) override {
    if (!windows_) return std::nullopt;
    if (auto h = windows_->findTitled(window::kSimulatorChildClass, title)) return log::FoundWindow{h, true};
    if (auto h = windows_->findTitled(window::kSimulatorFloatClass, title)) return log::FoundWindow{h, false};
    return std::nullopt;
  }
  std::string titleOf(std::uint64_t window) override { return windows_ ? windows_->title(window) : std::string(); }
  std::optional<log::WindowPlacement> placement(std::uint64_t window) override {
    if (!windows_) return std::nullopt;
    const auto r = windows_->rect(window);
    // No placement when the window system cannot give the window's rectangle.
    if (!r) return std::nullopt;
    return log::WindowPlacement{r->left, r->top, r->width, r->height};
  }
  void place(std::uint64_t window, const log::WindowPlacement& w) override {
    // Whether setRect succeeded is ignored, so the caller learns nothing of a failed move.
    if (windows_) (void)windows_->setRect(window, {w.left, w.top, w.width, w.height});
  }
  std::string mainTitle() override {
    return windows_ ? windows_->title(windows_->find(window::kSimulatorMainClass)) : std::string();
  }
  void setMainTitle(std::string_view title) override {
    if (windows_) (void)windows_->setTitle(windows_->find(window::kSimulatorMainClass), title);
  }
  // The debugger output's stand-in is the standard error stream.
  void debugString(std::string_view text) override {
    // "%.*s" prints exactly text.size() bytes, because a string_view need not end in a null.
    std::fprintf(stderr, "%.*s", static_cast<int>(text.size()), text.data());
  }

 private:
  platform::WindowSystem* windows_;
};

// Adapts the settings file to the display's store. Write and remove results are discarded. It
// keeps only a reference, so the file must outlive the store.
class FileSettingsStore final : public log::SettingsStore {
 public:
  explicit FileSettingsStore(settings::SettingsFile& file) : file_(file) {}
  std::optional<std::string> read(std::string_view section, std::string_view key) override {
    return file_.readString(section, key);
  }
  void write(std::string_view section, std::string_view key, std::string_view value) override {
    (void)file_.writeString(section, key, value);
  }
  void remove(std::string_view section, std::string_view key) override { (void)file_.removeString(section, key); }

 private:
  settings::SettingsFile& file_;
};

}  // namespace

// Members are destroyed in reverse order of declaration. So the weather interface, window
// services, monitor and display go before the store, windows, text output and mirror they were
// built on.
struct DisplayParts {
  log::DisplayMirror mirror;  // read by the network server, so it outlives the display
  std::unique_ptr<SessionTextOut> textOut;
  std::unique_ptr<HostSimWindows> windows;
  std::unique_ptr<FileSettingsStore> store;
  std::unique_ptr<log::MessageDisplay> display;
  std::unique_ptr<log::OffsetMonitor> monitor;
  std::unique_ptr<DisplayWindowServices> windowServices;
  std::unique_ptr<weather::SeededRandom> random;
  std::unique_ptr<weather::WeatherInterface> weather;
  // Zero until startWeather starts the weather timer.
  platform::TimerId weatherTimer = 0;
};

// Deletes the parts here, where DisplayParts is a complete type, so each member's destructor runs.
void Module::deleteDisplayParts(DisplayParts* parts) { delete parts; }

void Module::startDisplay() {
  // The parts are only moved into display_ once every piece has been built, so display_ is never
  // partly filled.
  auto parts = std::make_unique<DisplayParts>();
  parts->textOut = std::make_unique<SessionTextOut>(
      [this](std::uint32_t type, float seconds, std::uint32_t eventId, std::string_view text) {
        if (link_ && session_ && session_->mainHandle() != sim::kNoHandle)
          (void)link_->text(session_->mainHandle(), type, seconds, eventId, text);
      });
  parts->windows = std::make_unique<HostSimWindows>(env_.windows);
  log::DisplaySettings settings;
  log::MessageFilters filters;
  log::MonitorSettings monitorSettings;
  // Without settings the store stays null, and every display, filter and monitor setting keeps its
  // default.
  if (settings_) {
    parts->store = std::make_unique<FileSettingsStore>(settings_->file());
    auto& general = settings_->general();
    // Each flag is false when its key is missing or cannot be parsed as yes or no.
    auto yes = [&](std::string_view key) { return settings::parseYesNo(general.text(key), false); };
    settings.noMessageWindows = yes("NoMessageWindows");
    settings.whiteMessages = yes("WhiteMessages");
    settings.suppressSingleline = yes("SuppressSingleline");
    settings.suppressMultilineFS = yes("SuppressMultilineFS");
    settings.restoreSimcWindows = yes("RestoreSimcWindows");
    auto& file = settings_->file();
    filters = log::MessageFilters::fromSection([&file](std::string_view key) { return file.readString(kFiltersSection, key); });
    monitorSettings = log::readMonitorSettings(*parts->store);
    // The monitor settings are written back through the store only when the file already has a
    // [Monitor] section, so a file without one gains none.
    if (file.readSection("Monitor")) log::writeMonitorSettings(*parts->store, monitorSettings);
  }
  // The store may be null here when there are no settings. The display also writes into the mirror
  // that the network server reads.
  parts->display = std::make_unique<log::MessageDisplay>(
      log::MessageDisplay::Deps{*area_, *parts->textOut, *env_.clock, lines_, parts->windows.get(),
                                parts->store.get(), {}, {}, &parts->mirror},
      settings, std::move(filters));
  parts->monitor = std::make_unique<log::OffsetMonitor>(log::OffsetMonitor::Deps{
      *area_, *parts->display, *env_.clock, lines_, parts->windows.get(), {}, {}});
  // Loading happens after construction; the monitor is built on the display that must already
  // exist.
  parts->monitor->load(monitorSettings);
  parts->windowServices = std::make_unique<DisplayWindowServices>(*parts->display, env_.windows);
  display_.reset(parts.release());
  // At stop the display is cleared with its argument true; this relies on startDisplay having set
  // display_.
  stopSequence_.add(StopStep::ClearDisplays, [this] { (void)display_->display->clear(true); });
}

void Module::startWeather() {
  // The weather interface lives inside the display parts, so it needs startDisplay to have run,
  // and it needs a simulator link.
  if (!display_ || !link_) return;
  weather::WeatherSettings settings;
  settings.noWeatherAtAll = early_.noWeatherAtAll;
  if (settings_) {
    const auto& seconds = settings_->general().text("WeatherReadSeconds");
    // The value is clamped to 0..3600 seconds: "5000" gives 3600 and "-2" gives 0. An empty value
    // keeps the default.
    if (!seconds.empty()) settings.readSeconds = static_cast<int>(std::clamp<std::int64_t>(settings::parseNumber(seconds), 0, 3600));
  }
  // The random source is seeded from the low 32 bits of the clock's milliseconds.
  display_->random = std::make_unique<weather::SeededRandom>(static_cast<std::uint32_t>(env_.clock->nowMs()));
  weather::WeatherInterface::Deps deps{*area_, *env_.clock, *display_->random, &lines_, link_, {}, {}, {}};
  deps.handle = [this] { return session_ ? session_->mainHandle() : sim::kNoHandle; };
  // Without a session the reported mode is all ones.
  deps.reportedMode = [this] { return session_ ? session_->weatherMode() : 0xFFFFFFFFu; };
  // The module's airport list: the simulator's nearest airports, which the traffic code keeps.
  deps.airports = [this](std::string_view icao) -> std::optional<weather::AirportPosition> {
    // No position when there is no traffic code or it does not know the airport.
    if (!traffic_) return std::nullopt;
    const auto place = traffic_->airport(icao);
    if (!place) return std::nullopt;
    return weather::AirportPosition{place->lat, place->lon, place->altM};
  };
  display_->weather = std::make_unique<weather::WeatherInterface>(std::move(deps), settings);
  display_->weather->start();
  // The weather interface is started even when no timer follows. Its passes then come only from
  // callers of weatherSeam. The stop sequence kills the timer only when it was started.
  if (env_.ui && !settings.noWeatherAtAll) {
    display_->weatherTimer = env_.ui->startTimer(kWeatherPassMs, [this] { display_->weather->pass(); });
    stopSequence_.add(StopStep::KillTimers, [this] { env_.ui->killTimer(display_->weatherTimer); });
  }
}

// Null until startDisplay has run.
window::WindowServices* Module::displayWindowServices() { return display_ ? display_->windowServices.get() : nullptr; }

// Null until startWeather has created the weather interface.
sim::WeatherSeam* Module::weatherSeam() { return display_ ? display_->weather.get() : nullptr; }

void Module::displayTick() {
  if (display_) display_->display->tick();
}

std::function<bool(std::uint32_t, std::uint32_t)> Module::monitorWatches() const {
  // An empty function means nothing is watched: either there is no display, or no value or range
  // is in use.
  if (!display_) return {};
  // A copy: the monitor's settings are read once at start and the server may run on its own thread.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
  const auto& s = display_->monitor->settings();
  for (const auto& v : s.values)
    if (v.inUse) spans.emplace_back(v.offset, static_cast<std::uint32_t>(std::max(1, log::monitorTypeSize(v.type))));
  for (const auto& r : s.ranges)
    if (r.length != 0) spans.emplace_back(r.first, r.length);
  if (spans.empty()) return {};
  return [spans = std::move(spans)](std::uint32_t offset, std::uint32_t size) {
    for (const auto& [first, length] : spans)
      if (std::uint64_t(offset) + size > first && offset < std::uint64_t(first) + length) return true;
    return false;
  };
}

namespace {
constexpr std::string_view kMessageWindowTitle = "SimConnect Message Window";
constexpr std::string_view kCreatingText = "INITIAL";
}  // namespace

lua::MessageWindowPlace Module::messageWindowPlace() const {
  if (!env_.windows) return {};
  // Docked windows are tried first. The mode is 1 for docked, -1 for floating, and 0 (the default)
  // when no message window is found.
  for (const bool docked : {true, false}) {
    const auto window = env_.windows->findTitled(docked ? window::kSimulatorChildClass : window::kSimulatorFloatClass,
                                                 kMessageWindowTitle);
    if (window == 0) continue;
    // A window without a rectangle is reported as an all-zero rectangle.
    const auto r = env_.windows->rect(window).value_or(platform::WindowRect{});
    return {docked ? 1 : -1, r.left, r.top, r.width, r.height};
  }
  return {};
}

bool Module::placeMessageWindow(bool percent, int left, int top, int width, int height) {
  if (!env_.windows) return false;
  auto place = messageWindowPlace();
  if (place.mode == 0) {
    // A text makes the simulator open its message window; it is cleared again at once.
    showPluginText(kCreatingText, 0);
    place = messageWindowPlace();
    showPluginText("", 0);
    // The simulator still shows no message window, so there is nothing to place.
    if (place.mode == 0) return false;
  }
  const auto window = env_.windows->findTitled(place.mode == 1 ? window::kSimulatorChildClass : window::kSimulatorFloatClass,
                                               kMessageWindowTitle);
  platform::WindowRect r{left, top, width, height};
  if (percent) {
    const auto main = env_.windows->rect(env_.windows->find(window::kSimulatorMainClass)).value_or(platform::WindowRect{});
    // Docked windows are placed inside the simulator window, floating ones on the screen.
    const int x0 = place.mode == 1 ? 0 : main.left, y0 = place.mode == 1 ? 0 : main.top;
    // Integer percentages of the main window: for a main window of 1000x800 and the values 10, 5,
    // 50, 25, a docked window gets {100, 40, 500, 200}. A floating one is also offset by the main
    // window's left and top.
    r = {x0 + left * main.width / 100, y0 + top * main.height / 100, width * main.width / 100, height * main.height / 100};
  }
  return env_.windows->setRect(window, r);
}

bool Module::overlayDisplayMirror(std::uint32_t offset, std::uint8_t* bytes, std::uint32_t size) const {
  // False when there is no display, so the caller's bytes are then left unchanged.
  return display_ && display_->mirror.overlay(offset, bytes, size);
}

void Module::showPluginText(std::string_view text, std::int32_t time) {
  if (display_) display_->display->showFromSource(2, time, text);
}

void Module::showQuestion(std::string_view text, std::int64_t lParam) {
  if (display_) display_->display->askText(text, lParam);
}

void Module::routeQuestionKeys(std::function<bool(std::uint32_t, std::uint64_t)> keys) {
  // Without a display the key router is dropped.
  if (display_) display_->windowServices->questionKeys = std::move(keys);
}

void Module::monitorPass() {
  if (display_) display_->monitor->pass(0);
}

void Module::postShowText(std::uint16_t word, int which) {
  // As a client's write runs inside its request, the text is shown afterwards from the server window.
  if (env_.windows) (void)env_.windows->post(env_.windows->find(window::kModuleClass), {window::kMsgShowAreaText, word, which});
}

void Module::weatherWritten(std::uint32_t offset, std::uint32_t size) {
  if (display_ && display_->weather) display_->weather->written(offset, size);
}

void Module::weatherStationQnh(std::string_view station, int qnhSixteenths) {
  // The value is clamped into 16 bits: -5 gives 0 and 70000 gives 65535.
  if (display_ && display_->weather)
    display_->weather->stationQnh(station, static_cast<std::uint16_t>(std::clamp(qnhSixteenths, 0, 0xFFFF)));
}

}  // namespace vexlor::host
