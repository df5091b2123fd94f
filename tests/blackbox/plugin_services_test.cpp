// Plug-ins in simhost reaching the rest of the module: texts on the simulator's screen, L:vars of
// the gauge linkage, shared globals with other PCs, and button words of a network client's PC.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/net_socket.h"
#include "tests/blackbox/eventually.h"
#include "tests/blackbox/simhost_process.h"

namespace vexlor::blackbox {
namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A port free for both TCP and UDP on loopback just now.
int freePort() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto tcp = platform::listenTcp({0x7F000001, 0});
    if (!tcp) continue;
    const auto port = tcp->localAddress().port;
    if (platform::bindUdp({0x7F000001, port})) return port;
  }
  return 0;
}

constexpr const char* kShowPlugin = R"lua(
ipc.createLvar("L:VexTest", 7)
ipc.log("efis " .. tostring(ipc.readLvar("L:EFIS Mode")) .. " vex " .. tostring(ipc.readLvar("VexTest")) ..
        " missing " .. ipc.getLvarId("NoSuchVar"))
ipc.display("Hello from a plug-in", 30)
ipc.sleep(300)
ipc.lineDisplay("line one", 1)
ipc.lineDisplay("line two", 2)
ipc.sleep(1e9)
)lua";

TEST(PluginServicesInSimhost, TextsReachTheScreenAndLvarsTheGaugeLinkage) {
  SimhostProcess host([](const std::string& root) {
    std::ofstream(root + "/Modules/show.lua") << kShowPlugin;
    std::ofstream(root + "/Modules/VEXLOR5.ini") << "[Auto]\r\n1=Lua show\r\n";
  });
  // The expected line is built from the plug-in's log call: 7 is the value it created under
  // "L:VexTest" and read back without the prefix, and -1 is the id given for a name that does not
  // exist.
  ASSERT_TRUE(eventually([&] { return contains(host.moduleLog(), "LUA.0: efis 2 vex 7 missing -1"); }))
      << host.moduleLog() << host.output();
  EXPECT_TRUE(eventually([&] { return contains(host.output(), "Hello from a plug-in"); })) << host.output();
  EXPECT_TRUE(eventually([&] { return contains(host.output(), "line two"); })) << host.output();
  // Checked without waiting, because "line one" is shown 300 ms before "line two", so it should
  // already be in the output once "line two" has appeared.
  EXPECT_TRUE(contains(host.output(), "line one")) << host.output();
  EXPECT_EQ(host.stop(), 0);
}

constexpr const char* kAskPlugin = R"lua(
local answer = ipc.ask("Which runway?")
ipc.log("answer " .. tostring(answer))
)lua";

TEST(PluginServicesInSimhost, AQuestionIsAnsweredByTypingIntoTheSimulatorWindow) {
  SimhostProcess host([](const std::string& root) {
    std::ofstream(root + "/Modules/asks.lua") << kAskPlugin;
    std::ofstream(root + "/Modules/VEXLOR5.ini") << "[Auto]\r\n1=Lua asks\r\n";
  });
  ASSERT_TRUE(eventually([&] { return contains(host.output(), "Which runway?"); })) << host.output() << host.moduleLog();
  // Typing "16L", erasing one character and typing "R" leaves "16R", which the window echoes with
  // a trailing underscore and the plug-in receives on Enter.
  host.command("type 16L");
  host.command("key Backspace");
  host.command("type R");
  EXPECT_TRUE(eventually([&] { return contains(host.output(), "16R_"); })) << host.output();
  host.command("key Enter");
  EXPECT_TRUE(eventually([&] { return contains(host.moduleLog(), "LUA.0: answer 16R"); })) << host.moduleLog();
}

// A GlobalVarRecord: name, value length, kind, then the value.
std::vector<std::uint8_t> record(const std::string& name, std::uint8_t kind, const void* value, std::uint8_t n) {
  // The vector starts zero-filled, so the name's padding, byte 35 and any unused bytes stay zero
  // and a byte-for-byte comparison works. For "gearstate" with an 8-byte double the record is 36 +
  // 8 = 44 bytes, with 8 at byte 33 and the kind at byte 34.
  std::vector<std::uint8_t> r(36 + n, 0);
  std::memcpy(r.data(), name.data(), name.size());
  r[33] = n;
  r[34] = kind;
  std::memcpy(r.data() + 36, value, n);
  return r;
}

// The plug-in sets "gearstate" again every 100 ms until a "fromclient" global arrives, then logs
// it and ends.
constexpr const char* kGlobalsPlugin = R"lua(
while true do
  ipc.set("gearstate", 42)
  local v = ipc.get("fromclient")
  if v then ipc.log("client says " .. v) break end
  ipc.sleep(100)
end
)lua";

TEST(PluginServicesInSimhost, SharedGlobalsGoToAndComeFromOtherPcs) {
  auto bound = platform::bindUdp({0x7F000001, 0});
  ASSERT_TRUE(bound);
  // This socket plays the other PC: its port is named in LuaGlobalsTo, so the host's global
  // updates are sent here.
  platform::Socket otherPc = bound.take();
  const int globalsPort = freePort();
  ASSERT_NE(globalsPort, 0);
  SimhostProcess host([&](const std::string& root) {
    std::ofstream(root + "/Modules/globals.lua") << kGlobalsPlugin;
    // The network server's own port comes from a second freePort call, separate from the globals
    // port.
    std::ofstream(root + "/Modules/VEXLOR5.ini")
        << "[Auto]\r\n1=Lua globals\r\n[LanvexServer]\r\nPort=" << freePort() << "\r\nLuaGlobalsPort=" << globalsPort
        << "\r\nLuaGlobalsTo=127.0.0.1:" << otherPc.localAddress().port << "\r\n";
  });
  const double fortyTwo = 42;
  // The number 42 is expected to arrive as an 8-byte double with kind 3.
  const auto expected = record("gearstate", 3, &fortyTwo, 8);
  std::uint8_t got[512];
  platform::NetAddress from;
  ASSERT_TRUE(eventually([&] {
    const auto r = otherPc.receiveFrom(got, sizeof got, from);
    // Packets that do not match, and polls with nothing waiting, just lead to another poll, for up
    // to 90 seconds.
    return r.error == 0 && !r.wouldBlock && std::vector<std::uint8_t>(got, got + r.bytes) == expected;
  }, 90000ms))
      << host.moduleLog();
  // Three bytes for "hi" so the value carries its terminating zero byte.
  const auto reply = record("fromclient", 4, "hi", 3);
  const platform::NetAddress server{0x7F000001, static_cast<std::uint16_t>(globalsPort)};
  EXPECT_TRUE(eventually([&] {
    (void)otherPc.sendTo(reply.data(), reply.size(), server);
    return contains(host.moduleLog(), "LUA.0: client says hi");
  })) << host.moduleLog();
}

TEST(PluginServicesInSimhost, ButtonWordsOfANetworkClientsPcActOnItsButtonLines) {
  const int port = freePort();
  ASSERT_NE(port, 0);
  // PC 1 (the first client named in [ClientNames]), joystick 0, button 0 pressed: gear down.
  SimhostProcess host("[Buttons]\r\n0=P1000,0,C66080\r\n[LanvexServer]\r\nPort=" + std::to_string(port) + "\r\n");
  vexlor_client* client = nullptr;
  // Opening is retried until the host's network server accepts connections.
  ASSERT_TRUE(eventually([&] { return vexlor_open_net("127.0.0.1", static_cast<std::uint16_t>(port), 0, &client) == VEXLOR_OK; },
                         90000ms))
      << host.moduleLog();
  std::uint32_t gear = 1;
  ASSERT_TRUE(eventually([&] {
    // The read is carried out by vexlor_process. A gear value of 0 means the gear is up before the
    // button is pressed.
    return vexlor_read(client, 0x0BE8, 4, &gear) == VEXLOR_OK && vexlor_process(client) == VEXLOR_OK && gear == 0;
  })) << "the gear starts up";
  const std::uint32_t pressed = 1;
  // Bit 0 of the word at 0x8000 is button 0 of joystick 0 on this client's PC, matching the
  // [Buttons] entry above.
  ASSERT_EQ(vexlor_write(client, 0x8000, 4, &pressed), VEXLOR_OK);
  ASSERT_EQ(vexlor_process(client), VEXLOR_OK);
  EXPECT_TRUE(eventually([&] {
    // Any nonzero value counts, because only the change from gear up is asserted.
    return vexlor_read(client, 0x0BE8, 4, &gear) == VEXLOR_OK && vexlor_process(client) == VEXLOR_OK && gear != 0;
  })) << host.moduleLog();
  vexlor_close(client);
}

}  // namespace
}  // namespace vexlor::blackbox
