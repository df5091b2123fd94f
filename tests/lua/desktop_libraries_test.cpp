// mouse and gfd with a fake desktop and a fake GoFlight backend; without them calls answer nothing.
#include <map>
#include <mutex>

#include "lua/goflight.h"
#include "platform/desktop.h"
#include "tests/lua/plugin_fixture.h"

namespace vexlor::lua::test {
namespace {

// Stands in for the desktop with two 1920x1080 monitors and a simulator client area at 100,50
// sized 800x600. The pointer sits where movePointer last put it, and button and wheel calls are
// recorded as strings. Each member takes the lock because the plug-in thread calls them while the
// test reads the results.
class FakeDesktop final : public platform::Desktop {
 public:
  std::vector<platform::ScreenRect> monitors() override { return {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}; }
  std::optional<platform::ScreenRect> simulatorClient() override { return platform::ScreenRect{100, 50, 800, 600}; }
  std::optional<platform::Point> pointer() override {
    std::lock_guard g(lock);
    return platform::Point{x, y};
  }
  bool movePointer(int nx, int ny) override {
    std::lock_guard g(lock);
    x = nx, y = ny;
    return true;
  }
  bool mouseButton(int button, bool down) override {
    std::lock_guard g(lock);
    actions.push_back((down ? "down " : "up ") + std::to_string(button));
    return true;
  }
  bool mouseWheel(int delta, bool horizontal) override {
    std::lock_guard g(lock);
    actions.push_back((horizontal ? "hwheel " : "wheel ") + std::to_string(delta));
    return true;
  }
  std::mutex lock;
  int x = 0, y = 0;
  std::vector<std::string> actions;
};

// Reports two units only for model 4, and remembers the last brightness, indicator bits per unit
// and display text so the test can check what reached it. values fills one button word and one
// dial so the Lua reads have something to return.
class FakeGoFlight final : public GoFlight {
 public:
  int units(int model) override { return model == 4 ? 2 : 0; }
  bool setBrightness(int, int, int level) override { brightness = level; return true; }
  std::optional<std::uint32_t> indicators(int, int unit) override { return bits[unit]; }
  bool setIndicators(int, int unit, std::uint32_t b) override { bits[unit] = b; return true; }
  bool setDisplay(int, int, int, std::string_view text) override { shown = std::string(text); return true; }
  bool values(int, int, GoFlightValues& out) override {
    // Bit 2 of word 1 is the one the script later tests as button 34 (32 + 2).
    out.buttons[1] = 0x4;
    out.dials[2] = -3;
    return true;
  }
  bool setColour(int, int, int, int, int, int) override { return true; }
  std::map<int, std::uint32_t> bits;
  int brightness = -1;
  std::string shown;
};

class DesktopLibraries : public PluginFixture {};

// The expected positions trace through the client area: 50% of 800 plus 100 gives 500 and 50% of
// 600 plus 50 gives 350. That position is also 400,300 inside the client, or 50,50 in percent.
// Moving to 10,20 in mode 1 gives 110,70 on the screen, and 10/800 and 20/600 give 1 and 3
// percent.
TEST_F(DesktopLibraries, MouseOnTheSimulatorWindow) {
  FakeDesktop desktop;
  HostSeams seams;
  seams.desktop = &desktop;
  restartHost(settings(), seams);
  script("m", R"(
mouse.move(50, 50, 2)
ipc.log('pos ' .. table.concat({mouse.getpos()}, ' '))
mouse.move(10, 20, 1)
ipc.log('pos ' .. table.concat({mouse.getpos()}, ' '))
mouse.click(2, 1)
mouse.wheel(-2)
mouse.Click(0)
ipc.log('done')
)");
  ASSERT_TRUE(run("m"));
  ASSERT_TRUE(waitForLine("LUA.0: pos 500 350 400 300 50 50"));
  ASSERT_TRUE(waitForLine("LUA.0: pos 110 70 10 20 1 3"));
  ASSERT_TRUE(waitForLine("LUA.0: done"));
  std::lock_guard g(desktop.lock);
  // click(2, 1) yields only a press, wheel(-2) reaches the desktop as -240 (two steps of 120), and
  // the capitalised Click gives a press and a release.
  EXPECT_EQ(desktop.actions, (std::vector<std::string>{"down 2", "wheel -240", "down 0", "up 0"}));
}

TEST_F(DesktopLibraries, GoFlightCodesLightsAndValues) {
  FakeGoFlight gf;
  HostSeams seams;
  seams.goFlight = &gf;
  restartHost(settings(), seams);
  script("g", R"(
ipc.log(table.concat({gfd.GetNumDevices(GFLGT), gfd.GetName(GFLGT), gfd.GetName(40), gfd.SetBright(GFLGT, 5, 3),
                      gfd.SetBright(25, 0, 3), gfd.SetBright(GFLGT, 1, 99), gfd.SetLights(GFLGT, 0, 0xFF, 0x04),
                      gfd.ReadLights(GFLGT, 0), gfd.ReadLights(GF45, 0), gfd.ClearLight(GFLGT, 0, 7), gfd.readLights(GFLGT, 0),
                      gfd.SetDisplay(GFLGT, 1, 0, '  12.345678901234567'), gfd.GetValues(GFLGT, 1), gfd.Dial(2),
                      gfd.TestButton(34) and 'b34' or 'no', gfd.BlankAll()}, ' '))
)");
  ASSERT_TRUE(run("g"));
  // From the expected line: a unit past the two that exist answers 2, an unknown model answers 1,
  // and ReadLights on a model without units answers -2. ClearLight of bit 7 turns 248 into 120
  // (248 - 128).
  ASSERT_TRUE(waitForLine("LUA.0: 2 GFLGT GFunknown 2 1 0 0 248 -2 0 120 0 0 -3 b34 0"));
  // The asked level of 99 reaches the backend as 8.
  EXPECT_EQ(gf.brightness, 8);
  EXPECT_EQ(gf.shown, "      ");
}

TEST_F(DesktopLibraries, WithoutDesktopOrBackendNothingAnswers) {
  script("none", R"(
mouse.move(1, 1) mouse.click(0, 1)
ipc.log('pos ' .. table.concat({mouse.getpos()}, ' ') .. ' gfd ' .. gfd.GetNumDevices(GFLGT) .. ' ' .. gfd.SetBright(GFLGT, 0, 1) ..
        ' ' .. gfd.ReadLights(GFLGT, 0))
)");
  ASSERT_TRUE(run("none"));
  // With no seams, every getpos field reads 0, the unit count is 0, SetBright answers 2 and
  // ReadLights -2, as for a model without units.
  EXPECT_TRUE(waitForLine("LUA.0: pos 0 0 0 0 0 0 gfd 0 2 -2"));
}

}  // namespace
}  // namespace vexlor::lua::test
