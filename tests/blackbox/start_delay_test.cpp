// [General] InitDelay holds the simulator connection back; the start-up log says so in order.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/blackbox/simhost_process.h"

namespace vexlor::blackbox {
namespace {

using namespace std::chrono_literals;

// Polls the module log for up to 60 s. It returns the last log it read even when `text` never
// appeared, so the assertions can print it.
std::string waitForLog(SimhostProcess& sim, const std::string& text) {
  std::string log;
  for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
    log = sim.moduleLog();
    if (log.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  return log;
}

TEST(StartDelay, ConnectionOpensAfterTheDelayLines) {
  struct Case {
    const char* settings;
    bool delayed;
    bool devicesToo;
  };
  // Covers three starts: no settings file, InitDelay alone, and InitDelay with
  // InitDelayDevicesToo.
  const Case cases[] = {
      {"", false, false},
      {"[General]\nInitDelay=2\n", true, false},
      {"[General]\nInitDelay=2\nInitDelayDevicesToo=Yes\n", true, true},
  };
  for (const Case& c : cases) {
    SimhostProcess sim{std::string(c.settings)};
    const std::string log = waitForLog(sim, "SimConnect_Open succeeded");
    SCOPED_TRACE(c.settings);
    // A line of exactly 67 dashes.
    auto separator = log.find(" " + std::string(67, '-'));
    // log[separator + 68] is the character right after the 67 dashes. Anything other than CR or LF
    // means a longer or labelled dash line, so the search moves on to the next match.
    while (separator != std::string::npos && log[separator + 68] != '\r' && log[separator + 68] != '\n') {
      separator = log.find(" " + std::string(67, '-'), separator + 1);
    }
    const auto delaying = log.find("Delaying SimConnect connection ...");
    const auto devices = log.find("Delaying connected device checks also ...");
    const auto opened = log.find("SimConnect_Open succeeded");
    ASSERT_NE(opened, std::string::npos) << log;
    ASSERT_NE(separator, std::string::npos) << log;
    EXPECT_LT(separator, opened) << log;
    // The delay line must appear exactly when the settings ask for a delay, and must be absent
    // otherwise.
    EXPECT_EQ(delaying != std::string::npos, c.delayed) << log;
    EXPECT_EQ(devices != std::string::npos, c.devicesToo) << log;
    if (c.delayed) {
      EXPECT_LT(delaying, opened) << log;
    }
  }
}

}  // namespace
}  // namespace vexlor::blackbox
