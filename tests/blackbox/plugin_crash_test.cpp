// A plug-in whose C module faults, in simhost with the real module: the crash is logged, its entry
// freed, the other plug-ins and the flight go on. Also run against the Release build.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "tests/blackbox/eventually.h"
#include "tests/blackbox/simhost_process.h"

namespace vexlor::blackbox {
namespace {

using namespace std::chrono_literals;

// Returns 0 when the read fails. The failure is recorded but does not stop the test.
std::uint32_t readUD(vexlor_client* client, std::uint32_t offset) {
  std::uint32_t value = 0;
  EXPECT_TRUE(readOffset(client, offset, 4, &value));
  return value;
}

// The C module is copied into Modules/lua, where crasher.lua's require looks for it. [Auto] starts
// only the counter, and [LuaFiles] numbers the three scripts 1 to 3 for luaRun.
void prepare(const std::string& root) {
  std::filesystem::create_directories(root + "/Modules/lua");
  std::filesystem::copy_file(CRASH_PROBE_PATH, root + "/Modules/lua/crash_probe.so");
  std::ofstream(root + "/Modules/counter.lua")
      << "n = 0 function tick() n = n + 1 ipc.writeUD(0x66C0, n) end event.timer(20, 'tick')\n";
  std::ofstream(root + "/Modules/crasher.lua")
      << "local fault = require('crash_probe') ipc.log('faulting') fault('null') ipc.log('survived')\n";
  std::ofstream(root + "/Modules/again.lua") << "ipc.log('again')\n";
  std::ofstream(root + "/Modules/VEXLOR5.ini") << "[Auto]\r\n1=Lua counter\r\n[LuaFiles]\r\n1=crasher\r\n2=counter\r\n3=again\r\n";
}

// The file number sits at bit 16 and up. luaRun(1) is 0x80810000 and luaRun(3) is 0x80830000.
constexpr std::uint32_t luaRun(std::uint32_t file) { return 0x80800000u + file * 0x10000; }

TEST(PluginCrash, TheCrashIsLoggedItsEntryFreedAndTheRestGoesOn) {
  SimhostProcess host(prepare);
  vexlor_client* client = host.connect(10000ms);
  ASSERT_NE(client, nullptr) << host.output();
  ASSERT_TRUE(eventually([&] { return host.moduleLog().find("Starting everything now") != std::string::npos; }))
      << host.moduleLog();
  // The counter must already be running, so its going on after the crash means something.
  ASSERT_TRUE(eventually([&] { return readUD(client, 0x66C0) > 0; })) << host.moduleLog();

  std::uint32_t run = luaRun(1);
  ASSERT_TRUE(writeOffset(client, 0x3110, 4, &run));
  const std::regex crash("LUA\\.1: Crash C0000005 at [0-9A-F]+: \"" + host.root() + "/Modules/crasher\\.lua\"");
  ASSERT_TRUE(eventually([&] { return std::regex_search(host.moduleLog(), crash); })) << host.moduleLog() << host.output();
  EXPECT_NE(host.moduleLog().find("LUA.1: faulting"), std::string::npos);
  // No "survived" shows the script stopped at the fault rather than going past it.
  EXPECT_EQ(host.moduleLog().find("survived"), std::string::npos);

  // The counter goes on, the entry is free for the next plug-in, the flight goes on.
  const std::uint32_t counted = readUD(client, 0x66C0);
  EXPECT_TRUE(eventually([&] { return readUD(client, 0x66C0) > counted + 5; })) << host.moduleLog();
  run = luaRun(3);
  ASSERT_TRUE(writeOffset(client, 0x3110, 4, &run));
  // "again" logs under LUA.1, the slot the crashed script held, which shows that slot was freed.
  EXPECT_TRUE(eventually([&] { return host.moduleLog().find("LUA.1: again") != std::string::npos; })) << host.moduleLog();
  const std::uint32_t frames = readUD(client, 0x02BC);
  EXPECT_TRUE(eventually([&] { return readUD(client, 0x02BC) != frames; }));
  // Signal 0 sends nothing. It only checks that the process still exists.
  EXPECT_EQ(::kill(host.pid(), 0), 0) << "simhost lives";
  vexlor_close(client);
  EXPECT_EQ(host.stop(), 0) << host.output();
}

}  // namespace
}  // namespace vexlor::blackbox
