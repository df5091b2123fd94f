// The whole of this library in the module's life: start, start everything, and DLLStop in its order.
#include "host/window/window_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "host/window/window_messages.h"
#include "ipc/offset_area.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::window {
namespace {

// Folder of the test libraries, taken from the VEXLOR_WINDOW_PLUGINS macro.
const std::string kPlugins = VEXLOR_WINDOW_PLUGINS;

class WindowHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's, giving each test its own folder.
    char pattern[] = "/tmp/vexlor-host-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    // The fake simulator main window counts WM_COMMAND messages; this count later shows whether
    // they reach its own procedure.
    main_ = windows_.create(kSimulatorMainClass, "Prepar3D", [this](platform::WindowHandle, const platform::Message& m) {
      if (m.id == platform::kWmCommand) ++commandsToSimulator_;
      return std::int64_t{0};
    });
    // The network window answers every message with 1, giving a send something to wait on.
    network_ = windows_.create("LanvexServer", "", [](platform::WindowHandle, const platform::Message&) {
      return std::int64_t{1};
    });
  }
  // Removes the whole folder through the shell; the single quotes keep the path one argument.
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }

  WindowHostDeps deps() {
    WindowHostDeps d;
    d.windows = &windows_;
    d.clock = &clock_;
    d.area = &area_;
    d.launcher = &launcher_;
    d.log = &log_;
    // Sleeps only add to slept_, so no step really waits.
    d.sleepMs = [this](std::uint64_t ms) { slept_ += ms; };
    // One [Programs] entry with KILL that starts the helper in wait mode, writing to child in the
    // test folder, so stop must kill it.
    d.programsSection = {{"Run1", "KILL," + std::string(VEXLOR_WINDOW_CHILD) + " " + dir_ + "/child wait"}};
    d.moduleFolder = kPlugins;
    // Every variable lookup yields the test folder, which places wxstationlist.bin under it.
    d.environment = [this](std::string_view) -> std::optional<std::string> { return dir_; };
    d.networkTimerTick = [this](const platform::StopToken& token) {
      // Set before the send, so the test knows when the worker is inside it.
      workerSending_ = true;
      (void)sendUnlessStopped(windows_, network_, {kMsgNetworkTick, 0, 0}, token);
    };
    return d;
  }
  std::vector<std::string> lines() { return log_.lines(); }
  static bool loaded(const char* file) {
    // RTLD_NOLOAD only finds a library already in the process and never loads one; the reference
    // taken is dropped again with dlclose.
    void* handle = ::dlopen((kPlugins + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) ::dlclose(handle);
    return handle != nullptr;
  }
  void runFor(std::uint64_t ms) {
    // Steps the fake clock by 55 ms and pumps one round without blocking; 1600 ms is 30 steps.
    for (std::uint64_t t = 0; t < ms; t += 55) {
      clock_.advanceMs(55);
      ui_.runOnce(0);
    }
  }

  std::string dir_;
  platform::FakeClock clock_;
  platform::Dispatcher ui_{clock_};
  platform::WindowSystem windows_{ui_};
  platform::ProcessLauncher launcher_{ui_};
  ipc::OffsetArea area_;
  platform::WindowHandle main_ = 0;
  platform::WindowHandle network_ = 0;
  int commandsToSimulator_ = 0;
  platform::RecordingLog log_{1};
  std::uint64_t slept_ = 0;
  std::atomic<bool> workerSending_{false};
};

// Inputs that count as a ready flight for the one-second check.
host::StartInputs readyInputs(std::uint64_t now) {
  host::StartInputs in;
  in.nowMs = now;
  in.received0366 = true;
  in.titleFirstByte = 'C';
  in.loadComplete = true;
  return in;
}

TEST_F(WindowHostTest, FullStopOrderWithAWorkerWaitingInASend) {
  WindowHost host(deps());
  host.start();
  runFor(1600);
  ASSERT_TRUE(host.serverWindows().mainSubclassed());
  ASSERT_TRUE(host.timerThreads().mainRunning());
  EXPECT_GT(host.tick().ticks(), 20u);
  EXPECT_TRUE(host.programs().entries()[0].started);

  // Start everything loads the libraries.
  int ai = 0;
  // Three checks, at now, 6 s and 16 s later: libraries are loaded by the second, and the AI
  // callback runs only once across all three.
  host.onOneSecond(readyInputs(clock_.nowMs()), {}, [&] { ++ai; });
  host.onOneSecond(readyInputs(clock_.nowMs() + 6000), {}, [&] { ++ai; });
  EXPECT_TRUE(host.libraries().hwLinkLoaded());
  EXPECT_TRUE(loaded("plugin_good.dll"));
  host.onOneSecond(readyInputs(clock_.nowMs() + 16'000), {}, [&] { ++ai; });
  EXPECT_EQ(ai, 1);

  // Stop must delete this file; the check after the run proves it.
  const std::string wx = dir_ + "/Lockheed Martin/Prepar3D v4/wxstationlist.bin";
  ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/Lockheed Martin/Prepar3D v4'").c_str()), 0);
  std::ofstream(wx) << "stations";

  // The worker is now waiting for this very thread, which runs DLLStop and serves nothing.
  while (!workerSending_.load()) std::this_thread::yield();
  host::StopSequence stop;
  // Each stop step and its action go into the sequence; clearing the log leaves only the stop's
  // own lines to order.
  host.attachStopSteps([&](host::StopStep step, std::function<void()> action) { stop.add(step, std::move(action)); });
  log_.clear();
  ASSERT_TRUE(stop.run(log_));

  const auto got = lines();
  // Index of the first line starting with text, or got.size() when none does, so the last check
  // proves the closing line exists.
  auto at = [&](std::string_view text) {
    return std::find_if(got.begin(), got.end(), [&](const std::string& l) { return l.starts_with(text); }) - got.begin();
  };
  const auto closing = at("=== Closing external processes");
  const auto kill = at("About to KILL process");
  const auto timers = at("=== About to kill my timers");
  const auto procs = at("=== Restoring window procs");
  const auto unload = at("=== Unloading libraries");
  const auto windows = at("=== Closing my Windows");
  const auto last = at("=== Closing the Log");
  EXPECT_LT(closing, kill);
  EXPECT_LT(kill, timers);
  EXPECT_LT(timers, procs);
  EXPECT_LT(procs, unload);
  EXPECT_LT(unload, windows);
  EXPECT_LT(windows, last);
  EXPECT_LT(last, static_cast<long>(got.size()));

  EXPECT_FALSE(host.timerThreads().mainRunning());
  EXPECT_FALSE(loaded("plugin_good.dll"));
  EXPECT_FALSE(loaded("HwLink64.DLL"));
  EXPECT_EQ(host.serverWindows().moduleWindow(), 0u);
  EXPECT_NE(::access(wx.c_str(), F_OK), 0);
  // The simulator's own procedure is back: internal controls reach it untouched.
  windows_.send(main_, {platform::kWmCommand, 64500, 0});
  EXPECT_EQ(commandsToSimulator_, 1);
  const auto ticks = host.tick().ticks();
  runFor(200);
  // Time passing adds no tick: the tick timer ended with the stop.
  EXPECT_EQ(host.tick().ticks(), ticks);
}

TEST_F(WindowHostTest, WxStationListPathSkipsUnsetAndOversizedVariables) {
  auto d = deps();
  d.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  // An unset variable gives no path.
  EXPECT_FALSE(WindowHost(std::move(d)).wxStationListPath());
  d = deps();
  d.environment = [](std::string_view) -> std::optional<std::string> { return std::string(5000, 'a'); };
  // A 5000-character value gives no path either.
  EXPECT_FALSE(WindowHost(std::move(d)).wxStationListPath());
  d = deps();
  d.environment = [](std::string_view) -> std::optional<std::string> { return "/home/u/.config"; };
  EXPECT_EQ(WindowHost(std::move(d)).wxStationListPath(), "/home/u/.config/Lockheed Martin/Prepar3D v4/wxstationlist.bin");
}

}  // namespace
}  // namespace vexlor::window
