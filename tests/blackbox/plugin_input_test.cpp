// Plug-ins and the input simhost gives them: moves and double clicks reach the mouse events in
// each coordinate mode, ipc.mousemacro clicks a gauge rectangle, a virtual joystick's buttons and
// hat reach event.button, a held key's repeats reach event.key, and the controls the simulator
// carries out reach event.control.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/blackbox/eventually.h"
#include "tests/blackbox/simhost_process.h"

namespace vexlor::blackbox {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPointerPlugin = R"lua(
function show(what) return function(x, y, state, keys) ipc.log(what .. ' ' .. x .. ' ' .. y .. ' ' .. state .. ' ' .. keys) end end
screenMove, windowMove, percentMove = show('screen'), show('window'), show('percent')
left, right = show('left'), show('right')
event.mousemove('screenMove')
event.mousemove(1, 'windowMove')
event.MouseMove(2, 'percentMove')
event.mouseleft(1, 'left')
event.mouseright(1, 'right')
ipc.log('pointer ready')
)lua";

class PluginPointer : public ::testing::Test {
 protected:
  static void prepare(const std::string& root) {
    std::ofstream(root + "/Modules/pointer.lua") << kPointerPlugin;
    std::ofstream(root + "/Modules/clicker.lua") << "ipc.mousemacro(0x1A2) ipc.log('clicked')\n";
    std::ofstream(root + "/Modules/VEXLOR5.ini") << "[Auto]\r\n1=Lua pointer\r\n[LuaFiles]\r\n1=pointer\r\n2=clicker\r\n";
  }
  bool logged(const std::string& text) {
    return eventually([&] { return host_.moduleLog().find(text) != std::string::npos; });
  }
  SimhostProcess host_{prepare};
};

TEST_F(PluginPointer, MovesAndDoubleClicksReachTheMouseEvents) {
  ASSERT_TRUE(logged("LUA.0: pointer ready")) << host_.moduleLog() << host_.output();
  host_.command("window size 800 600");
  host_.command("mouse move 200 150");
  // The window sits at the screen's corner in simhost: screen and window places agree.
  EXPECT_TRUE(logged("LUA.0: screen 200 150 0 0")) << host_.moduleLog();
  EXPECT_TRUE(logged("LUA.0: window 200 150 0 0"));
  EXPECT_TRUE(logged("LUA.0: percent 25 25 0 0"));
  host_.command("mouse double left");
  EXPECT_TRUE(logged("LUA.0: left 200 150 3 1")) << host_.moduleLog();
  host_.command("mouse double right");
  EXPECT_TRUE(logged("LUA.0: right 200 150 3 2"));
  host_.command("mouse down left");
  EXPECT_TRUE(logged("LUA.0: left 200 150 1 1"));
  host_.command("mouse up left");
  EXPECT_TRUE(logged("LUA.0: left 200 150 0 0"));
  // Outside the client area the key-state word has 0x8000 added.
  host_.command("mouse move 900 100");
  EXPECT_TRUE(logged("LUA.0: window 900 100 0 32768")) << host_.moduleLog();
  EXPECT_EQ(host_.stop(), 0) << host_.output();
}

TEST_F(PluginPointer, MouseMacroClicksTheGaugeRectangle) {
  ASSERT_TRUE(logged("Starting everything now")) << host_.moduleLog();
  host_.command("lua clicker");
  ASSERT_TRUE(logged("clicked")) << host_.moduleLog() << host_.output();
  EXPECT_TRUE(eventually([&] { return host_.output().find("gauge rectangle x1A2 (gear lever) clicked, type 3") != std::string::npos; }))
      << host_.output();
  EXPECT_TRUE(eventually([&] { return host_.output().find("gear lever: gear handle") != std::string::npos; }));
  EXPECT_EQ(host_.stop(), 0) << host_.output();
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Joystick 0 has no assignment at all: the plug-in's button events alone must get it read.
constexpr const char* kJoystickPlugin = R"lua(
function button(j, b, s) ipc.log('button ' .. j .. ' ' .. b .. ' ' .. s) end
function hat(j, v, s) ipc.log('hat now ' .. v) end
event.button(0, 2, 3, 'button')
event.button(0, 34, 3, 'button')
event.button(0, 40, 'hat')
ipc.log('joystick ready')
)lua";

class PluginJoystick : public ::testing::Test {
 protected:
  static void prepare(const std::string& root) {
    std::ofstream(root + "/Modules/joywatch.lua") << kJoystickPlugin;
    std::ofstream(root + "/Modules/VEXLOR5.ini") << "[Auto]\r\n1=Lua joywatch\r\n";
  }
  bool logged(const std::string& text) {
    return eventually([&] { return host_.moduleLog().find(text) != std::string::npos; });
  }
  SimhostProcess host_{{"--joy", "Plug-in Stick:046D:C215:2:8:1"}, prepare};
};

TEST_F(PluginJoystick, ButtonsAndTheHatReachTheButtonEvents) {
  ASSERT_TRUE(logged("LUA.0: joystick ready")) << host_.moduleLog() << host_.output();
  host_.command("joy button 1 2 down");
  EXPECT_TRUE(logged("LUA.0: button 0 2 1")) << host_.moduleLog() << host_.output();
  host_.command("joy button 1 2 up");
  EXPECT_TRUE(logged("LUA.0: button 0 2 0")) << host_.moduleLog();
  // East is POV button 34; moving on to south-east leaves it.
  host_.command("joy hat 1 0 e");
  EXPECT_TRUE(logged("LUA.0: button 0 34 1")) << host_.moduleLog();
  EXPECT_TRUE(logged("LUA.0: hat now 34"));
  host_.command("joy hat 1 0 se");
  EXPECT_TRUE(logged("LUA.0: button 0 34 0")) << host_.moduleLog();
  EXPECT_TRUE(logged("LUA.0: hat now 35"));
  host_.command("joy hat 1 0 c");
  EXPECT_TRUE(logged("LUA.0: hat now 0"));
  EXPECT_EQ(host_.stop(), 0) << host_.output();
}

// F9 held: mode 7 is called on the press, on the keyboard's repeats and on the release; mode 3 on
// the press and the release only.
constexpr const char* kKeyPlugin = R"lua(
held, plain = 0, 0
function onHeld() held = held + 1 ipc.log('held call ' .. held) end
function onPlain() plain = plain + 1 ipc.log('plain call ' .. plain) end
event.key(120, 0, 7, 'onHeld')
event.key(120, 0, 3, 'onPlain')
ipc.log('keys ready')
)lua";

TEST(PluginKeyRepeats, AHeldKeyRepeatsOnlyForModeSeven) {
  SimhostProcess host([](const std::string& root) {
    std::ofstream(root + "/Modules/keyrepeat.lua") << kKeyPlugin;
    std::ofstream(root + "/Modules/VEXLOR5.ini") << "[Auto]\r\n1=Lua keyrepeat\r\n";
  });
  auto logged = [&](const std::string& text) {
    return eventually([&] { return host.moduleLog().find(text) != std::string::npos; });
  };
  ASSERT_TRUE(logged("LUA.0: keys ready")) << host.moduleLog() << host.output();
  // Held for 550 ms the key repeats five times (every 100 ms), then it is released.
  host.command("key F9 hold 550");
  ASSERT_TRUE(logged("LUA.0: plain call 2")) << host.moduleLog() << host.output();
  EXPECT_TRUE(logged("LUA.0: held call 4")) << host.moduleLog();
  // A second press is reported like the first.
  host.command("key F9");
  EXPECT_TRUE(logged("LUA.0: plain call 4")) << host.moduleLog();
  EXPECT_EQ(host.stop(), 0) << host.output();
  EXPECT_EQ(occurrences(host.moduleLog(), "plain call"), 4) << host.moduleLog();
}

// Controls the simulator carries out reach event.control through the gauge linkage's control hook.
constexpr const char* kControlPlugin = R"lua(
function squawk(c, p) ipc.log('control ' .. c .. ' ' .. p) end
function strobes(c, p) ipc.log('strobes seen') end
event.control(65715, 100, 'squawk')
event.control(65560, 'strobes')
ipc.log('controls ready')
)lua";

TEST(PluginControlEvents, ControlsSentInTheSimulatorCountByTheirMinimumChange) {
  SimhostProcess host([](const std::string& root) {
    std::ofstream(root + "/Modules/controlwatch.lua") << kControlPlugin;
    std::ofstream(root + "/Modules/VEXLOR5.ini") << "[Auto]\r\n1=Lua controlwatch\r\n";
  });
  auto logged = [&](const std::string& text) {
    return eventually([&] { return host.moduleLog().find(text) != std::string::npos; });
  };
  ASSERT_TRUE(logged("LUA.0: controls ready")) << host.moduleLog() << host.output();
  host.command("event XPNDR_SET 0");
  ASSERT_TRUE(logged("LUA.0: control 65715 0")) << host.moduleLog() << host.output();
  host.command("event XPNDR_SET 50");   // less than 100 away from 0: not counted
  host.command("event XPNDR_SET 120");
  ASSERT_TRUE(logged("LUA.0: control 65715 120")) << host.moduleLog();
  host.command("event XPNDR_SET 130");  // less than 100 away from 120
  host.command("event STROBES_TOGGLE");
  ASSERT_TRUE(logged("LUA.0: strobes seen")) << host.moduleLog();
  EXPECT_EQ(occurrences(host.moduleLog(), "LUA.0: control 65715"), 2) << host.moduleLog();
  EXPECT_EQ(host.stop(), 0) << host.output();
}

}  // namespace
}  // namespace vexlor::blackbox
