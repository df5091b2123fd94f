// A plug-in host over a real OffsetArea, with its user-interface thread, log lines and plug-in files in a private folder.
#include "tests/lua/plugin_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace vexlor::lua::test {
namespace {
const auto kStart = std::chrono::steady_clock::now();
}

void FixturePorts::log(std::string_view line) {
  {
    std::lock_guard guard(lock);
    lines.emplace_back(line);
  }
  changed.notify_all();
}

std::uint64_t FixturePorts::elapsedMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kStart).count());
}

void FixturePorts::executeControl(std::uint32_t control, std::int32_t parameter) {
  {
    std::lock_guard guard(lock);
    controls.emplace_back(control, parameter);
  }
  if (onControl) onControl(control, parameter);
  changed.notify_all();
}

std::unique_ptr<platform::Thread> FixturePorts::startThread(const std::string& name,
                                                            std::function<void(const platform::StopToken&)> body) {
  return platform::startThread({name, 0}, std::move(body));
}

PluginFixture::PluginFixture() {
  char pattern[] = "/tmp/vexlor-lua-test-XXXXXX";
  folder_ = std::string(::mkdtemp(pattern)) + "/";
  uiThread_ = std::thread([this] { ui_.run(); });
  ports_.areaPtr = &area_;
  ports_.ui = &ui_;
  host_ = std::make_unique<PluginHost>(ports_, settings(), HostSeams{nullptr, &panels_, &display_});
  area_.setInterceptor(&host_->events());
  // The module's periodic processing looks at the offset watchers too (a check that finds the
  // event lock busy is skipped and left to the next one).
  ui_.startTimer(20, [this] { host_->events().checkOffsets(); });
}

PluginFixture::~PluginFixture() {
  host_->killAtStop();
  // The periodic check runs on the user-interface thread: stop it before the host goes.
  ui_.quit();
  uiThread_.join();
  area_.setInterceptor(nullptr);
  host_.reset();
  std::filesystem::remove_all(folder_);
}

PluginSettings PluginFixture::settings() const {
  PluginSettings settings;
  settings.moduleFolder = folder_;
  settings.simulatorFolder = folder_;
  settings.luaRerunDelay = 0;
  settings.memoryCap = 64u << 20;
  return settings;
}

void PluginFixture::restartHost(const PluginSettings& settings, HostSeams seams) {
  host_->killAtStop();
  seams.panels = &panels_;
  seams.display = &display_;
  onUi([&] {
    host_ = std::make_unique<PluginHost>(ports_, settings, seams);
    area_.setInterceptor(&host_->events());
  });
}

void PluginFixture::script(const std::string& name, const std::string& text) {
  std::ofstream(folder_ + name + ".lua") << text;
}

bool PluginFixture::run(const std::string& name, std::int32_t param) {
  RunRequest request;
  request.name = name;
  request.param = param;
  return host_->RunPlugin(request) == 1;
}

bool PluginFixture::hasLine(const std::string& text) {
  std::lock_guard guard(ports_.lock);
  for (const auto& line : ports_.lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

bool PluginFixture::waitForLine(const std::string& text) {
  std::unique_lock lock(ports_.lock);
  return ports_.changed.wait_for(lock, std::chrono::seconds(20), [&] {
    for (const auto& line : ports_.lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  });
}

bool PluginFixture::waitIdle() {
  for (int i = 0; i < 2000; ++i) {
    if (host_->running() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void PluginFixture::outsideWrite(std::uint32_t offset, const void* data, std::uint32_t size) {
  // As the module's write processing does, the offset watchers look after each write.
  onUi([&] {
    (void)area_.WriteOffsets(offset, size, data, ipc::kTagVxlrMain, true, false);
    host_->events().checkOffsets();
  });
}

std::string PluginFixture::readString(std::uint32_t offset, std::uint32_t size) {
  std::string s(size, '\0');
  area_.loadRead(offset, s.data(), size);
  return s;
}

}  // namespace vexlor::lua::test
