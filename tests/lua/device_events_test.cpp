// event.gfd from the GoFlight backend's input, event.VRIread on a serial port, and keypressplus's
// focus handling on a fake desktop.
#include <mutex>

#include "lua/goflight.h"
#include "platform/desktop.h"
#include "tests/lua/plugin_fixture.h"
#include "tests/lua/pseudo_terminal.h"

namespace vexlor::lua::test {
namespace {

// A backend whose units report input when the test says so.
class InputGoFlight final : public GoFlight {
 public:
  // Lets the test push input as if model and unit had reported it. The handler is swapped and
  // called under the same lock, so a call from input and a replacement from the host never
  // overlap. A handler that called setInputHandler from inside input would block on the
  // non-recursive mutex.
  int units(int model) override { return model == 4 ? 2 : 0; }
  bool setBrightness(int, int, int) override { return true; }
  std::optional<std::uint32_t> indicators(int, int) override { return 0u; }
  bool setIndicators(int, int, std::uint32_t) override { return true; }
  bool setDisplay(int, int, int, std::string_view) override { return true; }
  bool values(int, int, GoFlightValues&) override { return true; }
  bool setColour(int, int, int, int, int, int) override { return true; }
  void setInputHandler(std::function<void(int, int)> h) override {
    std::lock_guard guard(lock);
    handler = std::move(h);
  }
  // Does nothing while no handler is set.
  void input(int model, int unit) {
    std::lock_guard guard(lock);
    if (handler) handler(model, unit);
  }
  std::mutex lock;
  std::function<void(int, int)> handler;
};

class DeviceEvents : public PluginFixture {
 protected:
  // Copies, under the port lock, each line that begins with the prefix (rfind at 0), so "LUA.0:
  // lgt " leaves out the lgt1 lines.
  std::vector<std::string> linesWith(const std::string& prefix) {
    std::lock_guard guard(ports_.lock);
    std::vector<std::string> out;
    for (const auto& line : ports_.lines)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
};

// One script holds three traps: one with no filter, one for GFLGT and one for GFLGT unit 1. The
// expected lines show GFLGT is model 4. So input 4,1 reaches all three, 4,0 reaches two, and
// models 1 and 2 reach only the unfiltered trap.
TEST_F(DeviceEvents, GoFlightInputReachesTheTrapsWhoseFiltersMatch) {
  InputGoFlight gf;
  HostSeams seams;
  seams.goFlight = &gf;
  restartHost(settings(), seams);
  script("gf", R"(
function any(m, u) ipc.log('any ' .. m .. ' ' .. u) end
function lgt(m, u) ipc.log('lgt ' .. m .. ' ' .. u) end
function lgt1(m, u) ipc.log('lgt1 ' .. m .. ' ' .. u) end
event.gfd('any')
event.Gfd(GFLGT, 'lgt')
event.gfd(GFLGT, 1, 'lgt1')
ipc.log('ready')
)");
  ASSERT_TRUE(run("gf"));
  ASSERT_TRUE(waitForLine("LUA.0: ready"));
  // One input at a time: inputs that come while a call runs merge into one call.
  gf.input(4, 0);
  ASSERT_TRUE(waitForLine("LUA.0: lgt 4 0"));
  ASSERT_TRUE(waitForLine("LUA.0: any 4 0"));
  gf.input(4, 1);
  ASSERT_TRUE(waitForLine("LUA.0: lgt1 4 1"));
  ASSERT_TRUE(waitForLine("LUA.0: lgt 4 1"));
  ASSERT_TRUE(waitForLine("LUA.0: any 4 1"));
  gf.input(1, 3);
  ASSERT_TRUE(waitForLine("LUA.0: any 1 3"));
  gf.input(2, 0);  // a marker: once it is delivered everything before it was
  ASSERT_TRUE(waitForLine("LUA.0: any 2 0"));
  EXPECT_EQ(linesWith("LUA.0: lgt1"), std::vector<std::string>{"LUA.0: lgt1 4 1"}) << "unit 0 and model 1 are not unit 1";
  EXPECT_EQ(linesWith("LUA.0: lgt "), (std::vector<std::string>{"LUA.0: lgt 4 0", "LUA.0: lgt 4 1"})) << "model 1 is not GFLGT";
  // The four are 4,0, 4,1, 1,3 and the 2,0 marker.
  EXPECT_EQ(linesWith("LUA.0: any").size(), 4u);
  restartHost(settings());
  gf.input(4, 0);  // the host it told has gone: nothing is reached
  EXPECT_EQ(linesWith("LUA.0: any").size(), 4u);
}

TEST_F(DeviceEvents, VriReadDeliversEightByteCommandsFromAnOpenSerialPort) {
  PseudoTerminal pty;
  // pcall turns the bad-handle and missing-name errors into values, and select(2, ...) logs only
  // their texts. The loop waits until eight bytes are waiting before registering, so the bytes
  // sent earlier are still delivered.
  script("vri", "h = com.open('" + pty.path() + "', 115200)\n" + R"(
function cmd(handle, text) ipc.log('cmd ' .. handle .. ' [' .. text .. ']') end
ipc.log(select(2, pcall(event.VRIread, 77, 'cmd')))
ipc.log(select(2, pcall(event.vriread, h)))
ipc.log('open')
while com.test(h) < 8 do ipc.sleep(10) end
event.VRIread(h, 'cmd')
ipc.log('ready')
)");
  ASSERT_TRUE(run("vri"));
  ASSERT_TRUE(waitForLine("LUA.0: open"));
  pty.send("CMDCON00");  // before the registration: delivered too
  ASSERT_TRUE(waitForLine("LUA.0: ready"));
  EXPECT_TRUE(hasLine("LUA.0: Bad VRI com handle"));
  EXPECT_TRUE(hasLine("LUA.0: Not enough parameters"));
  ASSERT_TRUE(waitForLine("LUA.0: cmd 1 [CMDCON00]"));
  // Commands are cut every eight bytes whatever the writes look like. 11 bytes give "ADF1+   " and
  // leave "ADF". The next 10 give "ADF2-  C" and leave "MDFUN". "00" brings that to 7 bytes and
  // calls nothing, and "X" completes "MDFUN00X".
  pty.send("ADF1+   ADF");  // one whole command and the start of the next
  ASSERT_TRUE(waitForLine("LUA.0: cmd 1 [ADF1+   ]"));
  pty.send("2-  CMDFUN");
  ASSERT_TRUE(waitForLine("LUA.0: cmd 1 [ADF2-  C]"));
  pty.send("00");
  pty.send("X");
  ASSERT_TRUE(waitForLine("LUA.0: cmd 1 [MDFUN00X]"));
  EXPECT_EQ(linesWith("LUA.0: cmd").size(), 4u) << "commands are always 8 bytes, never less";
}

// Window 42 starts in front. focus without a window brings the simulator forward, logged as "sim",
// and sets current to 0. focus with an id logs that id and puts it back in front.
class FocusDesktop final : public platform::Desktop {
 public:
  std::optional<platform::WindowId> foreground() override {
    std::lock_guard g(lock);
    return current;
  }
  bool focus(std::optional<platform::WindowId> window) override {
    std::lock_guard g(lock);
    current = window.value_or(0);
    moves.push_back(window ? std::to_string(*window) : "sim");
    return true;
  }
  std::mutex lock;
  platform::WindowId current = 42;
  std::vector<std::string> moves;
};

TEST_F(DeviceEvents, KeypressplusBringsTheSimulatorForwardAndGivesTheFocusBack) {
  FocusDesktop desktop;
  HostSeams seams;
  seams.desktop = &desktop;
  restartHost(settings(), seams);
  script("keys", "ipc.keypressplus(71, 9, 4 + 8) ipc.keypressplus(72, 8, 4 + 8) ipc.log('sent')");
  ASSERT_TRUE(run("keys"));
  ASSERT_TRUE(waitForLine("LUA.0: sent"));
  {
    std::lock_guard guard(ports_.lock);
    // The first time since the start a shift press primes the focus change.
    EXPECT_EQ(ports_.controls, (std::vector<std::pair<std::uint32_t, std::int32_t>>{
                                   {1070, 16}, {1070, 9 * 256 + 71}, {1070, 8 * 256 + 72}}));
  }
  std::lock_guard g(desktop.lock);
  // Three round trips for the three sends, each handing the focus back to window 42.
  EXPECT_EQ(desktop.moves, (std::vector<std::string>{"sim", "42", "sim", "42", "sim", "42"}));
  EXPECT_EQ(desktop.current, 42u);
}

}  // namespace
}  // namespace vexlor::lua::test
