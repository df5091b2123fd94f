// simhost with virtual sticks and [JoystickCalibration]: a calibrated aileron fed directly, and a
// throttle mapped to the four engines of a four-engine aircraft that a client takes over and gives back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "tests/blackbox/eventually.h"
#include "tests/blackbox/simhost_process.h"

namespace vexlor::blackbox {
namespace {

using namespace std::chrono_literals;

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class CalibrationSimhost {
 public:
  CalibrationSimhost(std::vector<std::string> args, const std::string& settings) : host_(std::move(args), settings) {}

  // The newest status line, asked for afresh.
  std::string status() {
    host_.command("status");
    std::this_thread::sleep_for(150ms);
    const std::string out = host_.output();
    const auto at = out.rfind(" ail ");
    if (at == std::string::npos) return {};
    const auto start = out.rfind('\n', at);
    const auto end = out.find('\n', at);
    return out.substr(start == std::string::npos ? 0 : start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
  }
  // The number after `label` in the newest status line; NaN when absent.
  double field(const std::string& label) {
    const std::string line = status();
    const auto at = line.find(label);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(line.c_str() + at + label.size(), nullptr);
  }
  bool ready() {
    return eventually([&] { return host_.moduleLog().find("Starting everything now") != std::string::npos; });
  }

  SimhostProcess host_;
};

constexpr const char* kAileronSettings =
    "[General]\r\nDebug=marlin\r\nLogExtras=8\r\n"
    "[JoyNames]\r\nAutoAssignLetters=Yes\r\n"
    "[Axes]\r\n0=AX,256,D,1\r\n"
    "[JoystickCalibration]\r\nAileron=-16000,-512,512,16000\r\n";

TEST(CalibrationSimhost, DirectAileronGivesFullDeflectionOnceAndZeroAtCentre) {
  CalibrationSimhost sim({"--joy", "Test Stick:046D:C215:6:12:1"}, kAileronSettings);
  ASSERT_TRUE(sim.ready()) << sim.host_.moduleLog();
  sim.host_.command("joy axis 1 X 32767");
  EXPECT_TRUE(eventually([&] { return std::fabs(sim.field(" ail ")) == 1.0; })) << sim.host_.output();
  sim.host_.command("joy axis 1 X 32500");  // still past the calibrated end: nothing new to send
  std::this_thread::sleep_for(500ms);
  sim.host_.command("joy axis 1 X 600");    // inside the centre zone
  EXPECT_TRUE(eventually([&] { return sim.field(" ail ") == 0.0; })) << sim.host_.output();
  const std::string log = sim.host_.moduleLog();
  // The scanner hands the stick's X over inverted, as the simulator's aileron axis expects it.
  EXPECT_EQ(occurrences(log, "Axis calibration: Control=65763, Original=-16384, Calibrated=-16383\r\n"), 1) << log;
  EXPECT_EQ(occurrences(log, "Calibrated=-16383"), 1) << log;
  EXPECT_NE(log.find("Direct Axis Control 65763=-16384 (cal=-16383): sent as Event\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Axis calibration: Control=65763, Original=-300, Calibrated=0\r\n"), std::string::npos) << log;
  ASSERT_EQ(sim.host_.stop(), 0);
}

constexpr const char* kEngineSettings =
    "[General]\r\nDebug=marlin\r\nLogExtras=8\r\n"
    "[JoyNames]\r\nAutoAssignLetters=Yes\r\n"
    "[Axes]\r\n0=AY,256,D,9\r\n"
    "[JoystickCalibration]\r\nThrottle1=-16384,-16384,-16384,16383\r\nMapThr1to234=Yes\r\n";

TEST(CalibrationSimhost, ThrottleDrivesFourEnginesUntilAClientTakesItOver) {
  CalibrationSimhost sim({"--joy", "Test Stick:046D:C215:6:12:1", "--engines", "4"}, kEngineSettings);
  vexlor_client* client = sim.host_.connect(10000ms);
  ASSERT_NE(client, nullptr) << sim.host_.output();
  ASSERT_TRUE(sim.ready()) << sim.host_.moduleLog();
  auto allEngines = [&](double percent) {
    const std::string line = sim.status();
    for (int e = 1; e <= 4; ++e) {
      const std::string label = " eng" + std::to_string(e) + " thr ";
      const auto at = line.find(label);
      if (at == std::string::npos || std::lround(std::strtod(line.c_str() + at + label.size(), nullptr)) != percent)
        return false;
    }
    return line.find(" eng5 ") == std::string::npos;
  };
  // The scanner hands Y over inverted: the stick pushed forward (-32768) is full throttle.
  sim.host_.command("joy axis 1 Y -32768");
  EXPECT_TRUE(eventually([&] { return allEngines(100); })) << sim.host_.moduleLog();
  sim.host_.command("joy axis 1 Y 0");
  EXPECT_TRUE(eventually([&] { return allEngines(50); })) << sim.host_.output();

  // The client takes the throttles: the stick is ignored, the client's levers count.
  const std::uint8_t throttles = 0x08;
  ASSERT_TRUE(writeOffset(client, 0x310A, 1, &throttles));
  sim.host_.command("joy axis 1 Y -32768");
  std::this_thread::sleep_for(1000ms);
  EXPECT_TRUE(allEngines(50)) << sim.status();
  std::int16_t published = 0;
  ASSERT_TRUE(readOffset(client, 0x3330, 2, &published));
  EXPECT_EQ(published, 16384) << "the stick's value is still published for the client";
  const std::int16_t quarter = 4096;
  for (std::uint32_t n = 0; n < 4; ++n) ASSERT_TRUE(writeOffset(client, 0x088C + 0x98 * n, 2, &quarter));
  EXPECT_TRUE(eventually([&] { return allEngines(25); })) << sim.host_.output();

  // Given back: the stick moves the engines again.
  const std::uint8_t none = 0;
  ASSERT_TRUE(writeOffset(client, 0x310A, 1, &none));
  sim.host_.command("joy axis 1 Y 32767");
  EXPECT_TRUE(eventually([&] { return allEngines(0); })) << sim.host_.output();
  vexlor_close(client);
  ASSERT_EQ(sim.host_.stop(), 0);
}

// The direct calibration controls from every source that sends controls: a key, a button and a
// client through 0x3110 with the value at 0x3114.
constexpr const char* kDirectControlSettings =
    "[JoyNames]\r\nAutoAssignLetters=Yes\r\n"
    "[Keys]\r\n0=123,8,64101,8000 ;F12 feeds the aileron input\r\n"
    "[Buttons]\r\n0=PA,0,C64101,-16000\r\n"
    "[JoystickCalibration]\r\nAileron=-16000,-512,512,16000\r\n";

TEST(CalibrationSimhost, DirectCalibrationControlsWorkFromKeysButtonsAndClients) {
  CalibrationSimhost sim({"--joy", "Test Stick:046D:C215:6:12:1"}, kDirectControlSettings);
  vexlor_client* client = sim.host_.connect(10000ms);
  ASSERT_NE(client, nullptr) << sim.host_.output();
  ASSERT_TRUE(sim.ready()) << sim.host_.moduleLog();
  auto aileron = [&] { return std::fabs(sim.field(" ail ")); };
  // 8000 calibrated over -16000..16000 with a centre of +-512: (8000 - 512) / 15488 of full.
  sim.host_.command("key F12");
  EXPECT_TRUE(eventually([&] { return std::fabs(aileron() - 7488.0 / 15488) < 0.02; })) << sim.host_.moduleLog();
  sim.host_.command("joy button 1 0 press");
  EXPECT_TRUE(eventually([&] { return aileron() == 1.0; })) << sim.host_.moduleLog();
  const std::int32_t centre = 300;  // inside the centre zone
  const std::uint32_t control = 64101;
  ASSERT_TRUE(writeOffset(client, 0x3114, 4, &centre));
  ASSERT_TRUE(writeOffset(client, 0x3110, 4, &control));
  EXPECT_TRUE(eventually([&] { return aileron() == 0.0; })) << sim.host_.moduleLog();
  vexlor_close(client);
  ASSERT_EQ(sim.host_.stop(), 0);
}

// Controls the simulator carries out itself (its own trim and gear events) reach the module, each
// seen once.
TEST(CalibrationSimhost, TheSimulatorsOwnEventsAreSeen) {
  CalibrationSimhost sim({}, "[General]\r\nLogEvents=Yes\r\n");
  ASSERT_TRUE(sim.ready()) << sim.host_.moduleLog();
  sim.host_.command("event ELEV_TRIM_UP");
  sim.host_.command("event GEAR_TOGGLE");
  const std::string trim = "*** EVENT: Cntrl= 65615 (0x0001004f), Param= 0 (0x00000000)";
  const std::string gear = "*** EVENT: Cntrl= 65570 (0x00010022), Param= 0 (0x00000000)";
  EXPECT_TRUE(eventually([&] { return sim.host_.moduleLog().find(gear) != std::string::npos; }))
      << sim.host_.output() << sim.host_.moduleLog();
  const std::string log = sim.host_.moduleLog();
  EXPECT_EQ(occurrences(log, trim), 1) << log;
  EXPECT_EQ(occurrences(log, gear), 1) << log;
  ASSERT_EQ(sim.host_.stop(), 0);
}

}  // namespace
}  // namespace vexlor::blackbox
