// A plug-in host over a real OffsetArea, with its user-interface thread, log lines and plug-in files in a private folder.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/offset_area.h"
#include "lua/plugin_host.h"
#include "platform/dispatcher.h"

namespace vexlor::lua::test {

class FixturePorts final : public PluginPorts {
 public:
  void log(std::string_view line) override;
  std::uint64_t logOptions() override { return options; }
  std::uint64_t elapsedMs() override;
  ipc::OffsetArea& area() override { return *areaPtr; }
  bool toUi(std::function<void()> work) override { return ui->post(std::move(work)); }
  void executeControl(std::uint32_t control, std::int32_t parameter) override;
  std::unique_ptr<platform::Thread> startThread(const std::string& name,
                                                std::function<void(const platform::StopToken&)> body) override;

  void mouseMacro(std::uint32_t rectangle, std::int32_t parameter) override {
    {
      std::lock_guard guard(lock);
      mouseMacros.emplace_back(rectangle, parameter);
      mouseMacroOnUi.push_back(ui->onOwnerThread());
    }
    changed.notify_all();
  }

  void underHeld(std::uint32_t offset, std::span<std::uint8_t> window) override {
    std::lock_guard guard(lock);
    for (const auto& [at, byte] : underneath)
      if (at >= offset && at < offset + window.size()) window[at - offset] = byte;
  }

  std::map<std::uint32_t, std::uint8_t> underneath;  ///< bytes that holds hide, by offset
  ipc::OffsetArea* areaPtr = nullptr;
  platform::Dispatcher* ui = nullptr;
  std::atomic<std::uint64_t> options{1};
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::vector<std::pair<std::uint32_t, std::int32_t>> controls;
  std::vector<std::pair<std::uint32_t, std::int32_t>> mouseMacros;
  std::vector<bool> mouseMacroOnUi;
  std::function<void(std::uint32_t, std::int32_t)> onControl;
};

/// The message display as the plug-in host sees it: every text and question, in order.
class FakeDisplay final : public TextDisplay {
 public:
  void show(std::string_view text, std::int32_t time) override {
    std::lock_guard guard(lock);
    shown.emplace_back(std::string(text), time);
  }
  void question(std::string_view text, std::int64_t lParam) override {
    std::lock_guard guard(lock);
    questions.emplace_back(std::string(text), lParam);
  }
  std::pair<std::string, std::int32_t> lastShown() {
    std::lock_guard guard(lock);
    return shown.empty() ? std::pair<std::string, std::int32_t>{"<none>", 0} : shown.back();
  }
  MessageWindowPlace messageWindow() override {
    std::lock_guard guard(lock);
    return window;
  }
  bool placeMessageWindow(bool percent, int left, int top, int width, int height) override {
    std::lock_guard guard(lock);
    placed.push_back({percent ? 1 : 0, left, top, width, height});
    return window.mode != 0;
  }
  std::string lastQuestion() {
    std::lock_guard guard(lock);
    return questions.empty() ? "<none>" : questions.back().first;
  }
  std::mutex lock;
  std::vector<std::pair<std::string, std::int32_t>> shown;
  std::vector<std::pair<std::string, std::int64_t>> questions;
  MessageWindowPlace window{1, 10, 20, 300, 100};
  std::vector<std::array<int, 5>> placed;  ///< percent flag, left, top, width, height
};

/// Panel variables by name, settable from the test.
class FakePanels final : public PanelVariables {
 public:
  std::optional<double> read(std::string_view name) override {
    std::lock_guard guard(lock);
    auto it = values.find(std::string(name));
    return it == values.end() ? std::nullopt : std::optional(it->second);
  }
  void set(const std::string& name, double value) {
    std::lock_guard guard(lock);
    values[name] = value;
  }
  std::mutex lock;
  std::map<std::string, double> values;
};

class PluginFixture : public ::testing::Test {
 protected:
  PluginFixture();
  ~PluginFixture() override;

  /// Settings for a host over the private folder.
  PluginSettings settings() const;
  /// Replaces the host (on the user-interface thread, where the periodic check runs).
  void restartHost(const PluginSettings& settings, HostSeams seams = {});
  /// Writes NAME.lua into the private plug-in folder.
  void script(const std::string& name, const std::string& text);
  /// Starts NAME; true when a thread was created.
  bool run(const std::string& name, std::int32_t param = 0);
  /// Waits (up to 20 s) for a log line containing `text`.
  bool waitForLine(const std::string& text);
  bool hasLine(const std::string& text);
  /// Waits (up to 20 s) until no plug-in runs.
  bool waitIdle();
  /// Runs work on the user-interface thread and waits.
  void onUi(const std::function<void()>& work) { ASSERT_TRUE(ui_.send(work)); }
  /// Key messages (message, code) to an open question, on the user-interface thread; each must be taken.
  void typeKeys(const std::vector<std::pair<std::uint32_t, std::uint64_t>>& keys) {
    for (const auto& [message, code] : keys) {
      bool taken = false;
      onUi([&] { taken = host_->questionKey(message, code); });
      EXPECT_TRUE(taken) << message << " " << code;
    }
  }
  /// An outside program's write, as the request service makes it on the user-interface thread.
  void outsideWrite(std::uint32_t offset, const void* data, std::uint32_t size);
  std::string readString(std::uint32_t offset, std::uint32_t size);

  std::string folder_;
  ipc::OffsetArea area_;
  FakePanels panels_;
  FakeDisplay display_;
  platform::Dispatcher ui_;
  std::thread uiThread_;
  FixturePorts ports_;
  std::unique_ptr<PluginHost> host_;
};

}  // namespace vexlor::lua::test
