// simhost with a virtual joystick: an [Axes] line moves the ailerons, a [Buttons] line toggles the
// gear, and unplugging and replugging the stick rescans once and keeps both working.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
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

constexpr const char* kSettings =
    "[JoyNames]\r\nAutoAssignLetters=Yes\r\n"
    "[Axes]\r\n0=AX,256,F,65763\r\n"
    "[Buttons]\r\n0=PA,0,C65570\r\n";

class JoystickSimhost : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = host_.connect(10000ms);
    ASSERT_NE(client_, nullptr) << host_.output();
  }
  void TearDown() override {
    if (client_ != nullptr) vexlor_close(client_);
  }
  std::uint32_t gear() {
    std::uint32_t v = 0;
    EXPECT_TRUE(readOffset(client_, 0x0BE8, 4, &v));
    return v;
  }
  // Asks for a status line and looks for `text` in the newest one.
  bool statusShows(const std::string& text) {
    host_.command("status");
    std::this_thread::sleep_for(100ms);
    const std::string out = host_.output();
    const auto last = out.rfind(" ail ");
    return last != std::string::npos && out.compare(last, text.size(), text) == 0;
  }
  void toggleGearAndMoveAilerons(const char* axisValue, const char* ailerons) {
    const std::uint32_t before = gear();
    host_.command("joy button 1 0 press");
    EXPECT_TRUE(eventually([&] { return gear() != before; })) << host_.output() << host_.moduleLog();
    host_.command(std::string("joy axis 1 X ") + axisValue);
    EXPECT_TRUE(eventually([&] { return statusShows(ailerons); })) << host_.output();
  }

  SimhostProcess host_{{"--joy", "Test Stick:046D:C215:6:12:1"}, kSettings};
  vexlor_client* client_ = nullptr;
};

TEST_F(JoystickSimhost, AxisAndButtonFlyTheAircraftAcrossAReplug) {
  // The axis scanner waits until the flight is ready to fly.
  ASSERT_TRUE(eventually([&] { return host_.moduleLog().find("Starting everything now") != std::string::npos; }))
      << host_.moduleLog();
  toggleGearAndMoveAilerons("20000", " ail +0.61");

  host_.command("joy detach 1");
  std::this_thread::sleep_for(600ms);
  host_.command("joy attach 1");
  ASSERT_TRUE(eventually([&] { return host_.moduleLog().find("(Entry from CheckDeviceChange)") != std::string::npos; }));
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(occurrences(host_.moduleLog(), "(Entry from CheckDeviceChange)"), 1);
  toggleGearAndMoveAilerons("-20000", " ail -0.61");

  ASSERT_EQ(host_.stop(), 0);
  const std::string csv = [&] {
    std::ifstream in(host_.root() + "/Modules/JoyScan.csv", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_NE(csv.find("Y, x1E, x046D, xC215, Test Stick, 0, 0, 0"), std::string::npos) << csv;
  std::ifstream ini(host_.root() + "/Modules/VEXLOR5.ini", std::ios::binary);
  const std::string settings(std::istreambuf_iterator<char>(ini), {});
  EXPECT_NE(settings.find("A=Test Stick\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("0=AX,256,F,65763,0,0,0\t-{ TO SIM: AXIS_AILERONS_SET }-"), std::string::npos) << settings;
}

// An axis whose action writes an offset, and an axis range that counts an offset up: both land at
// the offset the action names, not at offset 0.
constexpr const char* kOffsetActionSettings =
    "[JoyNames]\r\nAutoAssignLetters=Yes\r\n"
    "[Axes]\r\n0=AX,256,F,x030066D4,0,0,0,*2,+50000\r\n1=AX,B,-12000,-5000,x120066DC,xFFFF0001\r\n";

TEST(JoystickOffsetActions, AxisAndRangeWriteTheOffsetTheyName) {
  SimhostProcess host({"--joy", "Test Stick:046D:C215:6:12:1"}, kOffsetActionSettings);
  vexlor_client* client = host.connect(10000ms);
  ASSERT_NE(client, nullptr) << host.output();
  ASSERT_TRUE(eventually([&] { return host.moduleLog().find("Starting everything now") != std::string::npos; }))
      << host.moduleLog();
  host.command("joy axis 1 X 20000");  // a reading of about -10000: scaled and moved, and inside the range
  std::int32_t value = 0;
  EXPECT_TRUE(eventually([&] { return readOffset(client, 0x66D4, 4, &value) && value != 0; })) << host.moduleLog();
  EXPECT_NEAR(value, 2 * -10000 + 50000, 4);
  std::uint16_t count = 0;
  EXPECT_TRUE(eventually([&] { return readOffset(client, 0x66DC, 2, &count) && count == 1; })) << count;
  vexlor_close(client);
  ASSERT_EQ(host.stop(), 0);
}

}  // namespace
}  // namespace vexlor::blackbox
