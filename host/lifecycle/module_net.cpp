// The network server wired to the module: its settings, seams, start-everything step and stop step.
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "host/lifecycle/module.h"
#include "host/lifecycle/module_input.h"
#include "host/window/window_messages.h"
#include "settings/value_syntax.h"
#include "net/server.h"
#include "platform/net_socket.h"

namespace vexlor::host {
namespace {

// Settings reads and writes for the server go to the module's settings file; with a null settings
// pointer, reads give nullopt and writes are dropped.
class FileSettings final : public net::SettingsStore {
 public:
  explicit FileSettings(ModuleSettings* s) : settings_(s) {}
  std::optional<std::string> read(std::string_view section, std::string_view key) override {
    return settings_ ? settings_->file().readString(section, key) : std::nullopt;
  }
  void write(std::string_view section, std::string_view key, std::string_view value) override {
    if (settings_) (void)settings_->file().writeString(section, key, value);
  }

 private:
  ModuleSettings* settings_;
};

// Nothing here closes programs, the simulator or computers: requests are logged only.
class LoggedPower final : public net::PowerControl {
 public:
  explicit LoggedPower(platform::LogSink& log) : log_(log) {}
  void closeStartedPrograms() override { log_.line("LanvexServer: request to close the started programs (logged only)"); }
  void closeSimulator() override { log_.line("LanvexServer: request to close the simulator (logged only)"); }
  void powerOff() override { log_.line("LanvexServer: request to power this computer off (logged only)"); }
  void closeWindows(std::string_view windowClass) override {
    log_.line("LanvexServer: request to close windows of class " + std::string(windowClass) + " (logged only)");
  }
  void shutdownComputer(std::string_view name) override {
    log_.line("LanvexServer: request to shut down computer " + std::string(name) + " (logged only)");
  }

 private:
  platform::LogSink& log_;
};

// Button words that clients report at 0x8000 become the words of their PC (the client's number)
// for the button scans, on the user-interface thread where the scans run.
class RemoteButtons final : public net::ClientInput {
 public:
  explicit RemoteButtons(std::function<void(int, std::vector<std::uint32_t>)> deliver) : deliver_(std::move(deliver)) {}
  void remoteButtons(int clientNumber, std::span<const std::uint8_t> states) override {
    // Client numbers below 1 are dropped without delivery.
    if (clientNumber < 1) return;
    // Each 4 bytes of the states become one word, and a trailing partial word is dropped: 10 bytes
    // give 2 words, and the last 2 bytes are ignored.
    std::vector<std::uint32_t> words(states.size() / 4);
    std::memcpy(words.data(), states.data(), words.size() * 4);
    deliver_(clientNumber, std::move(words));
  }

 private:
  std::function<void(int, std::vector<std::uint32_t>)> deliver_;
};

// Station QNHs from the weather snapshot file go to the weather interface on the user-interface
// thread, where it runs.
class SnapshotWeather final : public net::WeatherData {
 public:
  SnapshotWeather(std::function<void(std::string, int)> deliver, std::function<bool()> logging)
      : deliver_(std::move(deliver)), logging_(std::move(logging)) {}
  // Only forwards to deliver_; the post to the UI thread is inside the function that
  // startNetworkServer passes in.
  void stationQnh(std::string_view station, int qnhSixteenths) override { deliver_(std::string(station), qnhSixteenths); }
  bool logging() override { return logging_(); }

 private:
  std::function<void(std::string, int)> deliver_;
  std::function<bool()> logging_;
};

// The server's state in the simulator's main window title, as the offset monitor sets it: the
// title it had at start is kept, and each text is set on the user-interface thread.
class MainWindowTitle final : public net::TitleBar {
 public:
  MainWindowTitle(platform::Dispatcher* ui, platform::WindowSystem* windows) : ui_(ui), windows_(windows) {
    // The title is read once, at construction, so original() returns the title from before the
    // server changed it; without a window system it stays empty.
    if (windows_) original_ = windows_->title(windows_->find(window::kSimulatorMainClass));
  }
  std::string original() override { return original_; }
  void set(std::string_view text) override {
    // Stored in last before the checks, so the latest text is kept even when there is no window
    // system or dispatcher to show it.
    last = text;
    if (!windows_ || !ui_) return;
    (void)ui_->post([windows = windows_, text = std::string(text)] {
      (void)windows->setTitle(windows->find(window::kSimulatorMainClass), text);
    });
  }

 private:
  platform::Dispatcher* ui_;
  platform::WindowSystem* windows_;
  std::string original_;
};

}  // namespace

// Owns everything the server points into, together with the server itself, so all of it lives as
// long as the shared pointer held in net_.
struct Module::NetWiring {
  FileSettings store;
  net::HotKeys hotKeys;
  MainWindowTitle title;
  LoggedPower power;
  std::unique_ptr<RemoteButtons> input;
  std::unique_ptr<SnapshotWeather> weather;
  // Declared last, so the server is destroyed before the adapters above that it holds pointers to.
  std::unique_ptr<net::Server> server;

  NetWiring(ModuleSettings* s, platform::LogSink& log, platform::Dispatcher* ui, platform::WindowSystem* windows)
      : store(s), title(ui, windows), power(log) {}
};

void Module::startNetworkServer() {
  // With no dispatcher there is no server; a second call after a successful start returns here
  // because net_ already holds the wiring.
  if (env_.ui == nullptr || net_.load()) return;
  // Built before the enabled check, because that check reads through the wiring's own store.
  auto wiring = std::make_shared<NetWiring>(settings_.get(), lines_, env_.ui, env_.windows);
  // A missing Lanvexenabled entry lets the server start; only an entry that parses as no stops
  // here, and the unused wiring is released.
  if (auto enabled = wiring->store.read(net::kServerSection, "Lanvexenabled"); enabled && !net::parseYesNoText(*enabled, true))
    return;
  net::ServerDeps deps;
  deps.dispatcher = env_.ui;
  deps.area = area_.get();
  deps.clock = env_.clock;
  deps.settings = &wiring->store;
  const auto slash = env_.modulePath.find_last_of('/');
  // The folder has no trailing slash: "/x/mods/m.so" gives "/x/mods", and a path with no slash
  // gives ".".
  deps.moduleFolder = slash == std::string::npos ? std::string(".") : env_.modulePath.substr(0, slash);
  deps.moduleLog = &lines_;
  deps.notices = env_.notices;
  deps.frameRate = [this] { return frameWatch_.frameRate(); };
  deps.startThread = [this](const std::string& name, std::function<void(const platform::StopToken&)> body) {
    return threads_.start(name, std::move(body));
  };
  deps.hotKeys = &wiring->hotKeys;
  deps.title = &wiring->title;
  deps.power = &wiring->power;
  // Button words arrive from the server and are posted to the UI thread; input_ and its buttons
  // are checked only when the post runs, and word j is set as word j of that PC.
  wiring->input = std::make_unique<RemoteButtons>([this](int pc, std::vector<std::uint32_t> words) {
    (void)env_.ui->post([this, pc, words = std::move(words)] {
      auto* buttons = input_ ? input_->buttons() : nullptr;
      if (!buttons) return;
      for (std::size_t j = 0; j < words.size(); ++j) buttons->setRemoteWords(pc, static_cast<int>(j), words[j]);
    });
  });
  deps.input = wiring->input.get();
  // Station QNHs are posted to the UI thread the same way; the logging test reads the Weather log
  // bit on each call and is false without settings.
  wiring->weather = std::make_unique<SnapshotWeather>(
      [this](std::string station, int qnh) {
        (void)env_.ui->post([this, station = std::move(station), qnh] { weatherStationQnh(station, qnh); });
      },
      [this] { return settings_ && settings_->log().enabled(log::LogBit::Weather); });
  deps.weather = wiring->weather.get();
  deps.displayMirror = [this](std::uint32_t offset, std::uint8_t* bytes, std::uint32_t size) {
    return overlayDisplayMirror(offset, bytes, size);
  };
  // Without settings the Lua globals are served; otherwise LanvexLuaGlobals is parsed with yes as
  // its default.
  deps.luaGlobals = !settings_ || settings::parseYesNo(settings_->general().text("LanvexLuaGlobals"), true);
  deps.computerName = platform::computerName(15);
  deps.monitorWatches = monitorWatches();
  wiring->server = std::make_unique<net::Server>(std::move(deps));
  // Started before it is stored in net_, so onNetworkFrame and the Lua-global calls see no server
  // until start has returned.
  wiring->server->start();
  net_.store(wiring);
  stopSequence_.add(StopStep::CloseNetworkServer, [this] {
    auto* ui = env_.ui;
    auto net = net_.load();
    // From another thread the stop runs on the UI thread through send; when already on that
    // thread, or when send reports failure, it runs directly here.
    if (ui->onOwnerThread() || !ui->send([net] { net->server->stop(true); })) net->server->stop(true);
  });
}

void Module::onNetworkFrame() {
  // Does nothing until the server has been stored by startNetworkServer.
  if (auto net = net_.load()) net->server->onFrame();
}

bool Module::luaGlobalsServing() {
  auto net = net_.load();
  // False before the server is stored, or once it reports it is not running.
  return net && net->server->running();
}

bool Module::sendLuaGlobal(std::span<const std::uint8_t> record) {
  auto net = net_.load();
  return net && net->server->sendLuaGlobal(record);
}

std::optional<std::vector<std::uint8_t>> Module::receiveLuaGlobal() {
  auto net = net_.load();
  return net ? net->server->receiveLuaGlobal() : std::nullopt;
}

int Module::sendExtraData(std::uint32_t kind, const void* data, std::uint32_t length) {
  auto net = net_.load();
  // Returns 1 only when a server exists and accepts the data, otherwise 0.
  return net && net->server->sendExtraData(kind, data, length) ? 1 : 0;
}

}  // namespace vexlor::host
