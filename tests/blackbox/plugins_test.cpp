// Plug-ins in simhost with the real module: an [Auto] plug-in that acts on the world, and a plug-in
// started and killed through its Lua controls at 0x3110 by an outside program while the flight goes on.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <cstdint>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/blackbox/eventually.h"
#include "tests/blackbox/simhost_process.h"

namespace vexlor::blackbox {
namespace {

using namespace std::chrono_literals;

template <typename T>
T read(vexlor_client* client, std::uint32_t offset) {
  T value{};
  EXPECT_TRUE(readOffset(client, offset, sizeof value, &value)) << std::hex << offset;
  return value;
}

template <typename T>
void write(vexlor_client* client, std::uint32_t offset, T value) {
  ASSERT_TRUE(writeOffset(client, offset, sizeof value, &value)) << std::hex << offset;
}

// vexlor-ipc against this simhost's endpoints; its exit status.
int vexlorIpc(const SimhostProcess& host, const std::string& args) {
  const std::string command = std::string(VEXLOR_IPC_TOOL) + " --folder '" + host.endpointFolder() + "' " + args + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lowers the gear once the indicated airspeed is below the plug-in's parameter (knots).
constexpr const char* kGearPlugin = R"lua(
ipc.log("gear watch below " .. ipcPARAM)
function speed(offset, value)
  local knots = value / 128
  if knots < ipcPARAM and ipc.readUD(0x0BE8) == 0 then
    ipc.log("slow: gear down")
    ipc.writeUD(0x0BE8, 16383)
  end
end
event.offset(0x02BC, "UD", "speed")
)lua";

// Busy for ever: counts at 0x66C0 and sends flaps controls through the control path.
constexpr const char* kBusyPlugin = R"lua(
ipc.log("busy")
local n = 0
while true do
  n = n + 1
  ipc.writeUD(0x66C0, n)
  if n == 100 then ipc.control(65759) end
end
)lua";

void prepare(const std::string& root) {
  std::ofstream(root + "/Modules/gearwatch.lua") << kGearPlugin;
  std::ofstream(root + "/Modules/busy.lua") << kBusyPlugin;
  // gearwatch is file 2, busy file 1: the numbering follows [LuaFiles].
  std::ofstream(root + "/Modules/VEXLOR5.ini") << "[Auto]\r\n1=Lua gearwatch,100\r\n[LuaFiles]\r\n1=busy\r\n2=gearwatch\r\n";
}

class PluginsInSimhost : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = host_.connect(10000ms);
    ASSERT_NE(client_, nullptr) << host_.output();
    ASSERT_TRUE(eventually([&] { return read<std::uint32_t>(client_, 0x02BC) != 0; })) << host_.moduleLog();
  }
  void TearDown() override {
    if (client_ != nullptr) vexlor_close(client_);
  }

  SimhostProcess host_{prepare};
  vexlor_client* client_ = nullptr;
};

TEST_F(PluginsInSimhost, AutoPluginLowersTheGearWhenTheAirspeedDrops) {
  ASSERT_TRUE(eventually([&] { return host_.moduleLog().find("LUA.0: gear watch below 100") != std::string::npos; }))
      << host_.moduleLog();
  EXPECT_EQ(read<std::uint32_t>(client_, 0x0BE8), 0u) << "flying fast: gear stays up";
  host_.command("set AIRSPEED TRUE 50 knots");
  EXPECT_TRUE(eventually([&] { return host_.moduleLog().find("LUA.0: slow: gear down") != std::string::npos; }))
      << host_.moduleLog();
  host_.command("status");
  EXPECT_TRUE(eventually([&] { return host_.output().find("gear down") != std::string::npos; })) << host_.output();
}

TEST_F(PluginsInSimhost, LuaControlsAtTheControlOffsetStartAndKillAPlugin) {
  constexpr std::uint32_t kRunBusy = 0x80800000u + 1 * 0x10000;
  constexpr std::uint32_t kKillBusy = kRunBusy + 1;
  // Plug-in controls are taken once everything has started (a slow start on a busy machine).
  ASSERT_TRUE(eventually([&] { return host_.moduleLog().find("Starting everything now") != std::string::npos; }))
      << host_.moduleLog();
  write<std::uint32_t>(client_, 0x3114, 0);
  // The user's way: the Lua control written at 0x3110 with vexlor-ipc.
  ASSERT_EQ(vexlorIpc(host_, "write 0x3110 ud " + std::to_string(kRunBusy)), 0);
  ASSERT_TRUE(eventually([&] { return read<std::uint32_t>(client_, 0x66C0) > 100; })) << host_.moduleLog();
  // Slot 0 or 1: the [Auto] plug-in may start before or after it.
  EXPECT_TRUE(eventually([&] { return host_.moduleLog().find(": busy") != std::string::npos; }));
  // FLAPS_DOWN from the plug-in: the flaps handle (0x0BDC) moves down a notch.
  EXPECT_TRUE(eventually([&] { return read<std::uint32_t>(client_, 0x0BDC) != 0; }))
      << "the plug-in's control reached the world";

  // A kill within half of LuaRerunDelay of the start only lets the plug-in stop by itself (a
  // bouncing button must not kill what it just started): kill it when it is older than that.
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(vexlorIpc(host_, "write 0x3110 ud " + std::to_string(kKillBusy)), 0);
  ASSERT_TRUE(eventually([&] { return host_.moduleLog().find("busy.lua\": killed") != std::string::npos; }))
      << host_.moduleLog() << host_.output();
  const std::uint32_t stopped = read<std::uint32_t>(client_, 0x66C0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(read<std::uint32_t>(client_, 0x66C0), stopped) << "nothing writes after the kill";
  // The flight goes on.
  const auto before = read<std::uint32_t>(client_, 0x02BC);
  EXPECT_TRUE(eventually([&] { return read<std::uint32_t>(client_, 0x02BC) != before; }));
  EXPECT_EQ(host_.stop(), 0);
  const std::string log = host_.moduleLog();
  EXPECT_NE(log.find("=== About to kill any Lua plug-ins still running ..."), std::string::npos);
  EXPECT_EQ(log.find("*** LUA Error"), std::string::npos) << log;
}

// [Auto.name] sections run for an aircraft whose title holds the name (simhost flies the
// "Vexlor Twin Jet"), beside the plain [Auto] section; a section for another aircraft does not.
class AircraftAutoSections : public ::testing::Test {
 protected:
  SimhostProcess host_{[](const std::string& root) {
    std::ofstream(root + "/Modules/twin.lua") << "ipc.writeUW(0x66C0, 77)\n";
    std::ofstream(root + "/Modules/heavy.lua") << "ipc.writeUW(0x66C2, 88)\n";
    std::ofstream(root + "/Modules/VEXLOR5.ini", std::ios::binary) << "[Auto.twin]\r\n1=Lua twin\r\n"
                                                                       "[Auto.Heavy]\r\n1=Lua heavy\r\n";
  }};
};

TEST_F(AircraftAutoSections, OnlyTheLoadedAircraftsSectionRuns) {
  vexlor_client* client = host_.connect(10000ms);
  ASSERT_NE(client, nullptr) << host_.output();
  EXPECT_TRUE(eventually([&] { return read<std::uint16_t>(client, 0x66C0) == 77; })) << host_.moduleLog();
  EXPECT_EQ(read<std::uint16_t>(client, 0x66C2), 0);
  vexlor_close(client);
}

// Ctrl-C while plug-ins wait for the simulator's close: each is told, has its say in the log,
// and simhost then stops cleanly (the log and settings are written at the end of a stop). Also
// run against the Release build.
constexpr const char* kOnClose = R"lua(
function closing(kind) ipc.log('told of close ' .. kind) end
event.sim(CLOSE, 'closing')
ipc.log('waiting for close')
)lua";
constexpr const char* kOnAny = R"lua(
function seen(kind) ipc.log('sim event ' .. kind) end
event.sim(ANY, 'seen')
ipc.log('waiting for anything')
)lua";

TEST(PluginStop, CtrlCWithCloseEventsStopsCleanly) {
  SimhostProcess host([](const std::string& root) {
    std::ofstream(root + "/Modules/onclose.lua") << kOnClose;
    std::ofstream(root + "/Modules/onany.lua") << kOnAny;
    std::ofstream(root + "/Modules/VEXLOR5.ini", std::ios::binary) << "[Auto]\r\n1=Lua onclose\r\n2=Lua onany\r\n";
  });
  ASSERT_TRUE(eventually([&] {
    const std::string log = host.moduleLog();
    return log.find(": waiting for close") != std::string::npos && log.find(": waiting for anything") != std::string::npos;
  })) << host.moduleLog() << host.output();
  const int status = host.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "exit status " + std::to_string(status))
      << "\n" << host.output();
  const std::string log = host.moduleLog();
  EXPECT_NE(log.find(": told of close 1"), std::string::npos) << log;
  EXPECT_NE(log.find(": sim event 1"), std::string::npos) << log;
  EXPECT_NE(log.find("=== About to kill any Lua plug-ins still running ..."), std::string::npos) << log;
  // The log reached its end: nothing was lost to a crash on the way.
  EXPECT_NE(log.find("********* VEXLOR Log file closed ***********"), std::string::npos) << log;
}

}  // namespace
}  // namespace vexlor::blackbox
