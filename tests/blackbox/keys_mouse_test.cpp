// simhost with key, mouse, macro and profile settings: a [Keys] line, the wheel, a button running a
// macro, and a profile that switches with the aircraft, each watched acting on the world.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "tests/blackbox/eventually.h"
#include "tests/blackbox/simhost_process.h"

namespace vexlor::blackbox {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSettings =
    "[General]\r\nMouseWheelTrim=Yes\r\nMouseWheelTrimSpeed=2\r\nUseProfiles=Yes\r\n"
    "[JoyNames]\r\nAutoAssignLetters=Yes\r\n"
    "[Buttons]\r\n0=PA,0,CM1:1\r\n"
    "[Keys]\r\n0=123,8,65570 ;gear on F12\r\n1=121,8,M1:3 ;F10 types G through a macro\r\n"
    "[Profile.Heavy]\r\n1=Heavy\r\n"
    "[Keys.Heavy]\r\n0=122,8,65751 ;landing lights on F11\r\n"
    "[JoystickCalibration.Heavy]\r\nAileron=-16000,-512,512,16000\r\n";

constexpr const char* kMacros =
    "[Macros]\r\n1=Gear and sign\r\n1.1=RX1A2\r\n1.2=M1:2,1\r\n2=L:Cabin Sign=SET\r\n3=Type G=K71,8\r\n";

class KeysMouseSimhost : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = host_.connect(10000ms);
    ASSERT_NE(client_, nullptr) << host_.output();
    ASSERT_TRUE(eventually([&] { return host_.moduleLog().find("Starting everything now") != std::string::npos; }))
        << host_.moduleLog();
  }
  void TearDown() override {
    if (client_ != nullptr) vexlor_close(client_);
  }
  template <class T>
  T read(std::uint32_t offset) {
    T v{};
    EXPECT_TRUE(readOffset(client_, offset, sizeof v, &v));
    return v;
  }
  bool printed(const std::string& text) { return host_.output().find(text) != std::string::npos; }

  // A virtual stick whose button 0 runs the macro.
  SimhostProcess host_{{"--joy", "Test Stick:046D:C215:6:12:1"}, [](const std::string& root) {
                         std::ofstream(root + "/Modules/VEXLOR5.ini", std::ios::binary) << kSettings;
                         std::ofstream(root + "/Modules/Test.MCRO", std::ios::binary) << kMacros;
                       }};
  vexlor_client* client_ = nullptr;
};

TEST_F(KeysMouseSimhost, KeysWheelMacrosAndProfilesActOnTheWorld) {
  // F12 is programmed: the gear moves and the simulator never sees the key.
  const auto gear = read<std::uint32_t>(0x0BE8);
  host_.command("key F12");
  EXPECT_TRUE(eventually([&] { return read<std::uint32_t>(0x0BE8) != gear; })) << host_.output() << host_.moduleLog();
  EXPECT_FALSE(printed("key F12 reached the simulator"));
  // G is not: it reaches the simulator, which toggles the gear itself.
  host_.command("key G");
  EXPECT_TRUE(eventually([&] { return printed("key G reached the simulator: gear toggled"); })) << host_.output();

  // A key sent by the module (a macro's key action through the send queue) reaches the simulator.
  host_.command("key F10");
  EXPECT_TRUE(eventually([&] {
    const std::string out = host_.output();
    const auto first = out.find("key G reached the simulator");
    return first != std::string::npos && out.find("key G reached the simulator", first + 1) != std::string::npos;
  })) << host_.output() << host_.moduleLog();
  EXPECT_FALSE(printed("key F10 reached the simulator"));

  // One wheel notch trims the elevator (two steps at speed 2).
  const auto trim = read<std::int16_t>(0x0BC0);
  host_.command("mouse wheel 120");
  EXPECT_TRUE(eventually([&] { return read<std::int16_t>(0x0BC0) != trim; })) << host_.output();

  // A button running a macro: the gauge click moves the gear, the nested macro sets the panel
  // variable from the parameter it is given.
  const auto gear2 = read<std::uint32_t>(0x0BE8);
  host_.command("joy button 1 0 press");
  EXPECT_TRUE(eventually([&] { return read<std::uint32_t>(0x0BE8) != gear2; })) << host_.output() << host_.moduleLog();
  EXPECT_TRUE(printed("gauge rectangle x1A2 (gear lever) clicked, type 3"));
  EXPECT_TRUE(eventually([&] {
    host_.command("lvar Cabin Sign");
    std::this_thread::sleep_for(100ms);
    return printed("L:Cabin Sign = 1");
  })) << host_.output();

  // A profile for the new aircraft: 0x9540 names it and its keys join the general ones.
  host_.command("aircraft Boeing Heavy Lifter");
  EXPECT_TRUE(eventually([&] {
    char name[64] = {};
    return readOffset(client_, 0x9540, 64, name) && std::strcmp(name, "Heavy") == 0;
  })) << host_.moduleLog();
  const auto lights = read<std::uint16_t>(0x0D0C);
  host_.command("key F11");
  EXPECT_TRUE(eventually([&] { return read<std::uint16_t>(0x0D0C) != lights; })) << host_.output() << host_.moduleLog();
  EXPECT_FALSE(printed("key F11 reached the simulator"));
  const auto gear3 = read<std::uint32_t>(0x0BE8);
  host_.command("key F12");
  EXPECT_TRUE(eventually([&] { return read<std::uint32_t>(0x0BE8) != gear3; }));

  // The profile's calibration section is the one loaded now: it is written back in its canonical
  // form, which adds the options it lacked.
  EXPECT_TRUE(eventually([&] {
    std::ifstream in(host_.root() + "/Modules/VEXLOR5.ini", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("[JoystickCalibration.Heavy]");
    if (at == std::string::npos) return false;
    const std::string section = text.substr(at, text.find("\n[", at) - at);
    return section.find("RudderBlendLowest") != std::string::npos;
  }));
}

// A plug-in's key event: F9 pressed in the simulator window calls its function, which writes an
// offset a client reads.
class PluginKeyEvent : public ::testing::Test {
 protected:
  SimhostProcess host_{[](const std::string& root) {
    std::ofstream(root + "/Modules/keywatch.lua") << "function pressed(key, shifts) ipc.writeUW(0x66C0, 1000 + key) end\n"
                                                     "event.key(120, 0, \"pressed\")\n";
    std::ofstream(root + "/Modules/VEXLOR5.ini", std::ios::binary) << "[Auto]\r\n1=Lua keywatch\r\n";
  }};
};

TEST_F(PluginKeyEvent, APressedKeyReachesThePluginsFunction) {
  vexlor_client* client = host_.connect(10000ms);
  ASSERT_NE(client, nullptr) << host_.output();
  std::uint16_t value = 0;
  EXPECT_TRUE(eventually([&] {
    host_.command("key F9");
    std::this_thread::sleep_for(300ms);
    return readOffset(client, 0x66C0, 2, &value) && value == 1120;
  })) << value << host_.moduleLog();
  vexlor_close(client);
}
// A wheel trim speed past the top is used as 16, and the file says so.
TEST(MouseWheelTrimSpeed, IsWrittenBackAsUsed) {
  SimhostProcess host("[General]\r\nMouseWheelTrim=Yes\r\nMouseWheelTrimSpeed=20\r\n");
  auto settings = [&] {
    std::ifstream in(host.root() + "/Modules/VEXLOR5.ini", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_TRUE(eventually([&] { return settings().find("MouseWheelTrimSpeed=16\r\n") != std::string::npos; }))
      << settings();
  EXPECT_EQ(settings().find("MouseWheelTrimSpeed=20"), std::string::npos);
  ASSERT_EQ(host.stop(), 0);
}

}  // namespace
}  // namespace vexlor::blackbox
