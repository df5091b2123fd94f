// Plug-in devices in simhost with the real module: a plug-in answering lines on a pseudo-terminal
// "serial port" drives an offset a client reads; vexlor-ipc writing the 0x4200 record makes
// simhost's audio output hold the sound; a plug-in's mouse actions reach the simulator window.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/blackbox/eventually.h"
#include "tests/blackbox/simhost_process.h"

// Passed to posix_spawn so the tool inherits the test's environment.
extern char** environ;

namespace vexlor::blackbox {
namespace {

using namespace std::chrono_literals;

// The plug-in opens the slave path as its serial port while the test talks through the master; raw
// mode keeps the CR byte and the answer bytes as they are.
struct Pty {
  Pty() {
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_CLOEXEC
    // keeps the master out of spawned processes.
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master);
    ::unlockpt(master);
    path = ::ptsname(master);
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
  }
  ~Pty() { ::close(master); }
  // Reads until count bytes have arrived, a 10-second poll passes with nothing, or read fails; it
  // returns whatever it has, so a short answer shows up as a mismatch rather than a hang.
  std::string receive(std::size_t count) {
    std::string out;
    char buf[256];
    while (out.size() < count) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) break;
      // Asks for no more than is still wanted, so any extra bytes stay unread in the terminal.
      const ssize_t n = ::read(master, buf, std::min(sizeof buf, count - out.size()));
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  int master = -1;
  std::string path;
};

// Each line that arrives sets 0x66D0 to its number and is answered.
std::string serialPlugin(const std::string& port) {
  // The script writes the first run of digits in each line to 0x66D0 as an unsigned word and
  // answers with "ok " followed by the line.
  return "h = com.open('" + port + R"(', 115200)
ipc.log('serial panel on ' .. h)
function line(handle, data, n)
  local value = tonumber(data:match('%d+'))
  if value then ipc.writeUW(0x66D0, value) end
  com.write(handle, 'ok ' .. data)
end
event.com(h, 64, -1, 13, 'line')
)";
}

TEST(DevicePluginsInSimhost, SerialPanelDrivesAnOffset) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  // The callback writes the plug-in and an [Auto] entry that starts it into the root before
  // simhost starts.
  SimhostProcess host([&](const std::string& root) {
    std::ofstream(root + "/Modules/serialpanel.lua") << serialPlugin(pty.path);
    std::ofstream(root + "/Modules/VEXLOR5.ini") << "[Auto]\r\n1=Lua serialpanel\r\n";
  });
  vexlor_client* client = host.connect(10000ms);
  ASSERT_NE(client, nullptr) << host.output();
  // Waiting for the log line means the port is open before the test writes to it.
  ASSERT_TRUE(eventually([&] { return host.moduleLog().find("serial panel on 1") != std::string::npos; })) << host.moduleLog();
  ASSERT_EQ(::write(pty.master, "1234\r", 5), 5);
  // The 8 bytes are "ok " (3) followed by the echoed "1234\r" (5).
  EXPECT_EQ(pty.receive(8), "ok 1234\r");
  std::uint16_t value = 0;
  // The plug-in writes the offset on its own schedule, so the value is polled.
  EXPECT_TRUE(eventually([&] { return readOffset(client, 0x66D0, 2, &value) && value == 1234; })) << value;
  vexlor_close(client);
}

// A mono 16-bit 44.1 kHz square wave of the given amplitude.
void writeWave(const std::string& path, int amplitude, int frames) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + static_cast<std::uint32_t>(frames) * 2);
  out.write("WAVEfmt ", 8);
  // A PCM format chunk of size 16: mono, 44100 Hz, 88200 bytes per second (44100 x 2), 2-byte
  // frames, 16 bits.
  u32(16), u16(1), u16(1), u32(44100), u32(88200), u16(2), u16(16);
  out.write("data", 4);
  u32(static_cast<std::uint32_t>(frames) * 2);
  // Each half cycle is 40 frames, a period of 80 frames, so 8820 frames last 0.2 s.
  for (int i = 0; i < frames; ++i) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>((i / 40) % 2 ? amplitude : -amplitude)));
}

// Reads the file as raw 16-bit samples and returns the largest absolute value; a missing or empty
// file gives 0.
int peakOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  int peak = 0;
  std::int16_t s;
  while (in.read(reinterpret_cast<char*>(&s), 2)) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

int runIpcTool(const std::string& folder, std::vector<std::string> args) {
  args.insert(args.begin(), {VEXLOR_IPC_TOOL, "--folder", folder});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int status = -1;
  if (::posix_spawn(&pid, VEXLOR_IPC_TOOL, nullptr, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
  // status starts at -1, which WIFEXITED rejects, so a failed spawn or an abnormal exit returns
  // -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DevicePluginsInSimhost, SoundRecordPlaysIntoTheAudioOutput) {
  char pattern[] = "/tmp/vexlor-audio-XXXXXX";
  // mkdtemp replaces the XXXXXX in pattern in place and returns the new folder's path.
  const std::string audioFolder = ::mkdtemp(pattern);
  const std::string audio = audioFolder + "/out.raw";
  SimhostProcess host({"--audio-file", audio}, std::string());
  vexlor_client* client = host.connect(10000ms);
  ASSERT_NE(client, nullptr) << host.output();
  std::filesystem::create_directories(host.root() + "/Sound");
  writeWave(host.root() + "/Sound/beep.wav", 12000, 8820);
  // Play (1), device 0, no direction (index 8), reference 5, "beep".
  ASSERT_EQ(runIpcTool(host.endpointFolder(), {"write", "0x4200", "hex", "01800000050000006265657000"}), 0);
  std::uint8_t reply[4] = {};
  ASSERT_TRUE(readOffset(client, 0x4200, 4, reply));
  EXPECT_EQ(reply[0], 0) << "the command is cleared";
  EXPECT_EQ(reply[2], 1) << "playing";
  // The threshold sits a little under the wave's 12000 peak, and the wait is stretched to 10 s.
  EXPECT_TRUE(eventually([&] { return peakOf(audio) >= 11900; }, 10000ms)) << peakOf(audio);
  // Query (4) until finished.
  EXPECT_TRUE(eventually([&] {
    (void)runIpcTool(host.endpointFolder(), {"write", "0x4200", "hex", "04800000050000006265657000"});
    // Every poll sends the query again, then checks the state byte for 3.
    return readOffset(client, 0x4200, 4, reply) && reply[2] == 3;
  }));
  vexlor_close(client);
  std::filesystem::remove_all(audioFolder);
}

// The plug-in mouse library reaches simhost's desktop: the pointer in the simulator window, and a
// wheel notch the module's own wheel handling turns into elevator trim.
TEST(DevicePluginsInSimhost, PluginMouseActsOnTheSimulatorWindow) {
  SimhostProcess host([&](const std::string& root) {
    std::ofstream(root + "/Modules/pointer.lua") << R"(
mouse.move(50, 25, 2)
ipc.log('pointer ' .. table.concat({mouse.getpos()}, ' '))
while ipc.readUB(0x66C0) == 0 do ipc.sleep(20) end
mouse.wheel(1)
ipc.log('wheeled')
)";
    // MouseWheelTrim=Yes lets the module turn the wheel notch into trim.
    std::ofstream(root + "/Modules/VEXLOR5.ini") << "[General]\r\nMouseWheelTrim=Yes\r\n[Auto]\r\n1=Lua pointer\r\n";
  });
  vexlor_client* client = host.connect(10000ms);
  ASSERT_NE(client, nullptr) << host.output();
  std::int16_t trim = 0;
  // The starting trim is read before the plug-in is released, so any later change comes from the
  // wheel.
  ASSERT_TRUE(readOffset(client, 0x0BC0, 2, &trim));
  const std::uint8_t go = 1;  // the plug-in turns the wheel once the trim was read
  ASSERT_TRUE(writeOffset(client, 0x66C0, 1, &go));
  EXPECT_TRUE(eventually([&] { return host.moduleLog().find("pointer 960 270 960 270 50 25") != std::string::npos; }))
      << host.moduleLog();
  ASSERT_TRUE(eventually([&] { return host.moduleLog().find("wheeled") != std::string::npos; })) << host.moduleLog();
  std::int16_t now = trim;
  // Only a change from the starting value is required, not a direction or an amount.
  EXPECT_TRUE(eventually([&] { return readOffset(client, 0x0BC0, 2, &now) && now != trim; })) << host.output();
  vexlor_close(client);
}

}  // namespace
}  // namespace vexlor::blackbox
