// A LanvexServer on loopback with its own dispatcher thread and OffsetArea, for the server tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "ipc/offset_area.h"
#include "net/server.h"
#include "platform/dispatcher.h"

namespace vexlor::net::testing {

using namespace std::chrono_literals;

/// Settings held in memory, keyed "Section/Key".
class MemorySettings final : public SettingsStore {
 public:
  // The map key is the section and key joined by a slash. A key that was never written reads as
  // nullopt. The mutex lets the loop thread and the test thread use the store at once.
  std::optional<std::string> read(std::string_view section, std::string_view key) override {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::string(section) + "/" + std::string(key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void write(std::string_view section, std::string_view key, std::string_view value) override {
    std::lock_guard lock(mutex_);
    values_[std::string(section) + "/" + std::string(key)] = std::string(value);
  }
  // Writes under kServerSection, so a test names only the key.
  void set(const std::string& key, const std::string& value) { write(kServerSection, key, value); }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

/// Polls until `done` holds or `timeout` passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10000ms) {
  // Polls every 5 ms against the steady clock.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last check after the deadline, so a condition that became true during the final sleep
  // still counts.
  return done();
}

/// The server runs on `loop`'s thread; settings are set before start().
class ServerFixture {
 public:
  ServerFixture() {
    // Port 0 lets the system pick a free port; tests read the real one through port().
    settings.set("Port", "0");
    char pattern[] = "/tmp/vexlor-net-XXXXXX";
    // mkdtemp fills in the X's in place; the server's log goes in this folder, and the destructor
    // removes it.
    folder = ::mkdtemp(pattern);
  }
  ~ServerFixture() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  /// Starts the server and waits for it to serve.
  bool start(std::function<void(ServerDeps&)> adjust = {}) {
    // The loop must already run on its thread, or the send below would never be handled.
    loopThread = std::thread([this] { loop.run(); });
    ServerDeps deps;
    deps.dispatcher = &loop;
    deps.area = &area;
    deps.settings = &settings;
    deps.moduleFolder = folder;
    deps.frameRate = [] { return 50.0; };
    deps.computerName = "testserver";
    deps.readyDelayMs = 1;
    deps.title = &title;
    deps.startThread = [](const std::string& name, std::function<void(const platform::StopToken&)> body) {
      return platform::startThread({name, 0}, std::move(body));
    };
    // adjust runs after the defaults, so a test can replace any of them, such as the clock.
    if (adjust) adjust(deps);
    server = std::make_unique<Server>(std::move(deps));
    (void)loop.send([this] { server->start(); });
    // False if the server is not serving within ten seconds.
    return eventually([this] { return server->serving(); });
  }
  void stop() {
    // Makes a second call, such as the destructor's after a test's own stop(), do nothing, because
    // server was reset.
    if (!server) return;
    (void)loop.send([this] { server->stop(true); });
    if (server->settings().threadForNetwork) server->stop(true);
    // The server is reset only after the loop thread has ended, so no queued task touches a
    // destroyed server.
    loop.quit();
    if (loopThread.joinable()) loopThread.join();
    server.reset();
  }
  std::string log() const {
    // Reads the whole log as bytes; a missing file gives an empty string.
    std::ifstream in(folder + "/LanvexServer.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int port() const { return server->tcpPort(); }

  platform::Dispatcher loop;
  std::thread loopThread;
  ipc::OffsetArea area;
  MemorySettings settings;
  TitleBar title;
  std::string folder;
  std::unique_ptr<Server> server;
};

}  // namespace vexlor::net::testing
