// Plug-ins and the simulator window's pointer in simhost: moves and double clicks reach the mouse
// events in each coordinate mode, and ipc.mousemacro clicks a gauge rectangle.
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

}  // namespace
}  // namespace vexlor::blackbox
