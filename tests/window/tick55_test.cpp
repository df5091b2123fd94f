// The 55 ms tick under a fake clock: step order, the button lock, fourth ticks, "Sim" re-subscription.
#include "host/window/tick55.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/platform/fake_clock.h"

namespace vexlor::window {
namespace {

// Action steps log their names in call order; query steps return the fields below, so a test
// steers the tick's choices by setting them.
struct RecordingSteps : TickSteps {
  std::vector<std::string> calls;
  bool connected = true, dialog = false, network = true, mainKnown = true;
  std::uint16_t ready = 0;
  std::uint64_t programStart = 0;
  std::vector<std::uint32_t> stamps;

  void readyCheck() override { calls.push_back("ready"); }
  void hookWindowClasses() override { calls.push_back("hook"); }
  bool simConnected() override { return connected; }
  bool dialogUp() override { return dialog; }
  void resubscribeSimEvent() override { calls.push_back("sim"); }
  // Each stamp goes both to the list and to the call log.
  void stampWeatherCounter(std::uint32_t s) override { stamps.push_back(s), calls.push_back("weather"); }
  void restoreMessageWindows(std::uint64_t) override { calls.push_back("windows"); }
  void driverChains() override { calls.push_back("drivers"); }
  bool networkEnabled() override { return network; }
  void networkTick(bool fourth) override { calls.push_back(fourth ? "net4" : "net"); }
  void pluginChainers(int pass) override { calls.push_back("chainer" + std::to_string(pass)); }
  void autoSaveAndGps(std::uint64_t) override { calls.push_back("autosave"); }
  void firstReady() override { calls.push_back("firstready"); }
  bool mainWindowKnown() override { return mainKnown; }
  std::uint16_t readyWord() override { return ready; }
  void programsPass() override { calls.push_back("programs"); }
  void scanButtons() override { calls.push_back("buttons"); }
  void startupButtonEmulation() override { calls.push_back("emulation"); }
  void timedRestorations(std::uint64_t) override { calls.push_back("restore"); }
  void pendingStamps(std::uint64_t) override { calls.push_back("stamps"); }
  void inputPass() override { calls.push_back("input"); }
  void shortPass() override { calls.push_back("short"); }
  std::uint64_t lastProgramStartMs() override { return programStart; }
  void focusMainWindow() override { calls.push_back("focus"); }

  // Counts how often a step name was logged.
  int count(const std::string& name) const { return static_cast<int>(std::count(calls.begin(), calls.end(), name)); }
};

// With the defaults a single tick gives this list: no "sim", since resubscription is not yet due,
// "net" rather than "net4", "short" rather than "input", and no "focus".
TEST(Tick55, StepsRunInOrder) {
  platform::FakeClock clock;
  RecordingSteps steps;
  std::mutex buttons;
  // The tick only tries this mutex around the button scan.
  Tick55 tick(clock, steps, &buttons);
  tick.tick();
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"ready", "hook", "weather", "windows", "drivers", "net", "chainer0",
                                                   "autosave", "firstready", "programs", "buttons", "emulation",
                                                   "restore", "stamps", "short"}));
}

TEST(Tick55, ButtonLockHeldElsewhereSkipsOnlyTheScan) {
  platform::FakeClock clock;
  RecordingSteps steps;
  std::mutex buttons;
  Tick55 tick(clock, steps, &buttons);
  std::mutex m;
  std::condition_variable cv;
  bool held = false, release = false;
  // Takes the button lock, then parks on the condition variable until release is set, so the lock
  // stays held across the tick.
  std::thread scanner([&] {
    std::lock_guard hold(buttons);
    std::unique_lock lock(m);
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(m);
    // The tick must not begin before the scanner really holds the lock.
    cv.wait(lock, [&] { return held; });
  }
  tick.tick();  // would never return if the tick waited for the lock
  EXPECT_EQ(steps.count("buttons"), 0);
  // Only the scan is skipped: emulation still runs and the tick still ends with "short".
  EXPECT_EQ(steps.count("emulation"), 1);
  EXPECT_EQ(steps.calls.back(), "short");
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  scanner.join();
  // Once the lock is free the next tick scans again.
  tick.tick();
  EXPECT_EQ(steps.count("buttons"), 1);
}

TEST(Tick55, EveryFourthTickIsTheInputPass) {
  platform::FakeClock clock;
  RecordingSteps steps;
  Tick55 tick(clock, steps);
  for (int i = 0; i < 8; ++i) tick.tick();
  // Of eight ticks, the fourth and eighth run the input pass and give the network step its fourth
  // flag; the other six run the short pass, and chainer 0 runs every tick.
  EXPECT_EQ(steps.count("input"), 2);
  EXPECT_EQ(steps.count("short"), 6);
  EXPECT_EQ(steps.count("net4"), 2);
  EXPECT_EQ(steps.count("chainer0"), 8);
  // The input pass comes on the fourth and eighth ticks.
  std::vector<int> inputTicks;
  int n = 0;
  for (const auto& c : steps.calls) {
    // "ready" is each tick's first call, so n numbers the ticks.
    if (c == "ready") ++n;
    if (c == "input") inputTicks.push_back(n);
  }
  EXPECT_EQ(inputTicks, (std::vector<int>{4, 8}));
}

TEST(Tick55, SimResubscribesAt27500ThenEvery2500UnlessADialogIsUp) {
  platform::FakeClock clock;
  RecordingSteps steps;
  Tick55 tick(clock, steps);
  std::vector<std::uint64_t> at;
  const std::uint64_t start = clock.nowMs();
  for (int i = 0; i < 700; ++i) {  // 38.5 s
    const int before = steps.count("sim");
    // The dialog is up from 32,000 ms until just before 35,000 ms.
    steps.dialog = clock.nowMs() - start >= 32'000 && clock.nowMs() - start < 35'000;
    tick.tick();
    if (steps.count("sim") != before) at.push_back(clock.nowMs() - start);
    clock.advanceMs(55);
  }
  // Ticks fall on multiples of 55 ms (27,500 is one); each next one is due 2,500 ms after the
  // last, at the first tick from then on. The dialog swallows the one due at 32,560.
  EXPECT_EQ(at, (std::vector<std::uint64_t>{27'500, 30'030, 35'090, 37'620}));
}

TEST(Tick55, NoResubscriptionWithoutALinkAndFirstReadyOnce) {
  platform::FakeClock clock;
  RecordingSteps steps;
  // No link, so resubscription never happens however long the run.
  steps.connected = false;
  steps.ready = 1;
  Tick55 tick(clock, steps);
  for (int i = 0; i < 600; ++i) {
    // A nonzero ready word holds the flight back for the first ten ticks.
    if (i == 10) steps.ready = 0;
    tick.tick();
    clock.advanceMs(55);
  }
  EXPECT_EQ(steps.count("sim"), 0);
  // The first-ready step runs once, although the remaining 590 ticks are all ready and each runs
  // the programs pass.
  EXPECT_EQ(steps.count("firstready"), 1);
  EXPECT_EQ(steps.count("programs"), 590);
}

TEST(Tick55, NoProgramsOrButtonsBeforeTheMainWindowAndAReadyFlight) {
  platform::FakeClock clock;
  RecordingSteps steps;
  steps.mainKnown = false;
  Tick55 tick(clock, steps);
  tick.tick();
  steps.mainKnown = true;
  // Any nonzero ready word blocks, the high byte included, just as an unknown main window does.
  steps.ready = 0x0100;
  tick.tick();
  EXPECT_EQ(steps.count("programs") + steps.count("buttons") + steps.count("emulation"), 0);
}

TEST(Tick55, WeatherStampStrictlyIncreasesOnAStillClock) {
  platform::FakeClock clock;
  RecordingSteps steps;
  Tick55 tick(clock, steps);
  // Three ticks on a still clock get the clock value plus 0, 1 and 2, so each stamp exceeds the
  // last.
  for (int i = 0; i < 3; ++i) tick.tick();
  clock.advanceMs(100);
  tick.tick();
  const auto base = static_cast<std::uint32_t>(clock.nowMs() - 100);
  // After 100 ms the stamp follows the clock again: base + 100.
  EXPECT_EQ(steps.stamps, (std::vector<std::uint32_t>{base, base + 1, base + 2, base + 100}));
}

TEST(Tick55, FocusGoesBackFifteenSecondsAfterEachProgramStart) {
  platform::FakeClock clock;
  RecordingSteps steps;
  Tick55 tick(clock, steps);
  steps.programStart = clock.nowMs();
  clock.advanceMs(14'999);
  tick.tick();
  EXPECT_EQ(steps.count("focus"), 0);
  clock.advanceMs(1);
  // The limit is inclusive: at exactly 15,000 ms focus returns, and the second tick at the same
  // time does not repeat it.
  tick.tick();
  tick.tick();
  EXPECT_EQ(steps.count("focus"), 1);
  // A new program start rearms the 15-second wait.
  steps.programStart = clock.nowMs();
  clock.advanceMs(15'000);
  tick.tick();
  EXPECT_EQ(steps.count("focus"), 2);
}

TEST(Tick55, TimerDrivesTheTickOnTheDispatcher) {
  platform::FakeClock clock;
  RecordingSteps steps;
  platform::Dispatcher ui;
  Tick55 tick(clock, steps);
  tick.start(ui);
  while (tick.ticks() < 2) ui.runOnce(100);
  tick.stop();
  const auto ticks = tick.ticks();
  // A further pump adds no tick, so stop removed the timer.
  ui.runOnce(120);
  EXPECT_EQ(tick.ticks(), ticks);
}

}  // namespace
}  // namespace vexlor::window
