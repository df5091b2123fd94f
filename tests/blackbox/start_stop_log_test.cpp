// The whole log of a start and a stop through simhost, line by line, with times and paths masked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/blackbox/eventually.h"
#include "tests/blackbox/simhost_process.h"

namespace vexlor::blackbox {
namespace {

using namespace std::chrono_literals;

// The log's lines with what changes from run to run replaced: the times before each line,
// the private folder, the clock, the module's address and the measured frame rates.
std::vector<std::string> maskedLines(const std::string& log, const std::string& root) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  const std::regex time("^ *[0-9]+ ");
  const std::regex clock("System time = [0-9/: ]+(, Simulator time = [0-9:]+ \\([0-9:]+Z\\))?");
  const std::regex base("^Module base=[0-9A-F]+$");
  const std::regex rates("[0-9]+\\.[0-9] fps");
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (auto at = line.find(root); at != std::string::npos; at = line.find(root)) line.replace(at, root.size(), "<root>");
    if (const auto at = line.find(SIMHOST_PATH); at != std::string::npos) line.replace(at, std::string_view(SIMHOST_PATH).size(), "<simhost>");
    line = std::regex_replace(line, time, "T ");
    line = std::regex_replace(line, clock, "System time = <clock>");
    line = std::regex_replace(line, base, "Module base=<base>");
    line = std::regex_replace(line, rates, "<rate> fps");
    // The running-time average appears only once the simulator has run a whole second.
    if (line.starts_with("Average frame rate for running time of ")) continue;
    lines.push_back(line);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

TEST(StartStopLog, EveryFixedLineOfAStartAndAStop) {
  SimhostProcess sim;
  std::string log;
  for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
    log = sim.moduleLog();
    if (log.find("### Mode is NORMAL") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(sim.stop(), 0) << sim.output();
  std::vector<std::string> lines = maskedLines(sim.moduleLog(), sim.root());
  // The device scan runs when the input subsystem first looks for joysticks; its block is checked
  // whole, apart from where it falls among the simulator connection's lines.
  std::vector<std::string> scan;
  const auto first = std::find(lines.begin(), lines.end(), "T #### Initialising Dlrectinput Axis Scanning ...");
  const auto last = std::find(first, lines.end(), "T #### Completed Dlrectinput Axis Scanning");
  if (first != lines.end() && last != lines.end()) {
    scan.assign(first, last + 1);
    lines.erase(first, last + 1);
  }
  std::vector<std::string> expectedScan = {
      "T #### Initialising Dlrectinput Axis Scanning ...",
      "T    (Entry from GetRegisteredOptions)",
      "T ---------------------- Joystick Device Scan -----------------------",
  };
  for (int n = 0; n < 16; ++n) expectedScan.push_back("T UserDevices: " + std::to_string(n) + ".GUID=");
  for (const char* line : {"T ---------- Making INI JoyNames Section ----------", "T     JoyID Used= INI 0000, REG 0000",
                           "T   Checking and assigning Joy Letters as needed", "T #### Completed Dlrectinput Axis Scanning"}) {
    expectedScan.push_back(line);
  }
  EXPECT_EQ(joined(scan), joined(expectedScan));
  // The main window is hooked 1.5 s after the module's windows start: a close that comes sooner
  // is not heard by the module (the next test waits for it).
  std::erase(lines, "T === Closing session: waiting for DLLStop to be called ...");
  // "T " stands for the time before a line.
  const std::vector<std::string> expected = {
      "********* VEXLOR5, Version 5.157 (26th June 2020) *********",
      "Running inside Prepar3D v4",
      "Module base=<base>",
      "T System time = <clock>",
      "T <simhost> version = 4.5.14.0",
      "T Reading options from \"<root>/Modules/VEXLOR5.ini\"",
      "T FS path = \"<root>/\"",
      "T FLT path = \"<root>/Flights/\"",
      "T LogOptions=00000000 00000001",
      "T Using DialogMode",
      "T Controllers are set to ON, using RawInput within P3D",
      "T Advanced Weather Interface Enabled",
      "T -------------------------------------------------------------------",
      "T SimConnect_Open succeeded: waiting to check version okay",
      "T Running in \"Lockheed Martin Prepar3D v4\", Version: 4.5.12.30293 (SimConnect: 4.5.0.0)",
      "T Initialising SimConnect data requests now",
      "T VEXLOR Menu entry added",
      "T ... Using Prepar3D with Professional License",
      "T Opened separate AI Traffic client okay",
      "T User Aircraft ID 1 supplied, now being used",
      "T ### The user object is 'Vexlor Twin Jet'",
      "T ### Mode is NORMAL",
      "T === QUIT notified! Saving \"Previous Flight\" ...",
      "T === DLLStop called ...",
      "T === Closing external processes we started ...",
      "T === About to kill any Lua plug-ins still running ...",
      "T === Closing global Lua thread",
      "T === About to kill my timers ...",
      "T === Restoring window procs ...",
      "T === Unloading libraries ...",
      "T === stopping other threads ...",
      "T === ... Button scanning ...",
      "T === ... Axis scanning ...",
      "T === Releasing joystick devices ...",
      "T === Freeing macro memory",
      "T === Removing any offset overrides",
      "T === Clearing any displays left",
      "T === Calling SimConnect_Close ...",
      "T === SimConnect_Close done!",
      "T === AI slots deleted!",
      "T === Freeing button memory ...",
      "T === Deleting wxstationlist.bin file ...",
      "T === Closing my Windows ...",
      "T === Freeing FS libraries ...",
      "T === Closing devices ...",
      "T === Closing the Log ... Bye Bye! ...",
      "T System time = <clock>",
      "T *** VEXLOR log file being closed",
      "Minimum frame rate was <rate> fps, Maximum was <rate> fps",
      "Maximum AI traffic for session was 0 aircraft",
      "Memory managed: 0 Allocs, 0 Freed",
      "********* VEXLOR Log file closed ***********",
  };
  EXPECT_EQ(joined(lines), joined(expected));
}

// Closing the simulator as a user does: the main window hears the close, the module's connection
// hears the simulator quit, and "Previous Flight" is saved, unless SavePreviousFlight says No.
TEST(StartStopLog, PreviousFlightIsSavedAtCloseOnlyWhenAsked) {
  struct Case {
    const char* settings;
    bool saved;
  };
  for (const Case& c : {Case{"", true}, Case{"[General]\r\nSavePreviousFlight=No\r\n", false}}) {
    SCOPED_TRACE(c.settings);
    SimhostProcess sim{std::string(c.settings)};
    const std::string flight = sim.root() + "/Flights/Previous Flight.FLT";
    std::remove(flight.c_str());
    // By then the module has hooked the simulator's main window.
    ASSERT_TRUE(eventually([&] { return sim.moduleLog().find("Starting everything now") != std::string::npos; }, 60s));
    ASSERT_EQ(sim.stop(), 0) << sim.output();
    const std::string log = sim.moduleLog();
    EXPECT_NE(log.find("=== Closing session: waiting for DLLStop to be called ..."), std::string::npos) << log;
    EXPECT_EQ(log.find("=== QUIT notified! Saving \"Previous Flight\" ...") != std::string::npos, c.saved) << log;
    std::ifstream in(flight);
    ASSERT_EQ(in.good(), c.saved);
    if (!c.saved) continue;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Title=Saved by VEXLOR5"), std::string::npos) << text.str();
  }
}

// The AI traffic notes right after the start's separator line, as the traffic settings make them.
TEST(StartStopLog, TrafficNotesFollowTheSettings) {
  struct Case {
    const char* settings;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"[General]\r\nProvideAIairports=No\r\n[Traffic Limiter]\r\nTrafficLimit=20\r\n",
       {"T ### Note: AI Traffic Dep/Arr airports not being obtained!", "T ### Traffic limited by user parameter to 20 aircraft"}},
      {"[General]\r\nProvideAIdata=No\r\nProvideAIairports=No\r\n[Traffic Limiter]\r\nTrafficLimit=20\r\n",
       {"T ### Note: AI Traffic related facilities and data are inhibited!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    SimhostProcess sim{std::string(c.settings)};
    ASSERT_TRUE(eventually([&] { return sim.moduleLog().find("SimConnect_Open succeeded") != std::string::npos; }, 60s));
    ASSERT_EQ(sim.stop(), 0) << sim.output();
    const std::vector<std::string> lines = maskedLines(sim.moduleLog(), sim.root());
    const auto separator = std::find(lines.begin(), lines.end(), "T -------------------------------------------------------------------");
    ASSERT_NE(separator, lines.end());
    std::vector<std::string> after(separator + 1, std::min(lines.end(), separator + 1 + static_cast<long>(c.notes.size())));
    EXPECT_EQ(joined(after), joined(c.notes));
  }
}

}  // namespace
}  // namespace vexlor::blackbox
