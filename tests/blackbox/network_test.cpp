// simhost with the real module serving the network on a loopback port: vexlor-ipc and the client
// library over TCP and UDP follow the flight, a gear write reaches the world, a stop is noticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net_socket.h"
#include "tests/blackbox/eventually.h"
#include "tests/blackbox/simhost_process.h"

namespace vexlor::blackbox {
namespace {

using namespace std::chrono_literals;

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

// Runs the command through the shell and gathers its standard output in 256-byte pieces. The exit
// status is dropped, and output is empty if popen fails.
std::string run(const std::string& command) {
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) text += buffer;
    ::pclose(p);
  }
  return text;
}

template <class T>
bool read(vexlor_client* c, std::uint32_t offset, T& value) {
  // The read is only queued until vexlor_process carries it out, so value is valid only when both
  // succeed. && skips the process call if queueing fails.
  return vexlor_read(c, offset, sizeof value, &value) == VEXLOR_OK && vexlor_process(c) == VEXLOR_OK;
}

TEST(NetworkSimhost, ClientsOverTcpAndUdpFollowTheFlightWriteAndSeeTheStop) {
  const int port = freePort();
  ASSERT_NE(port, 0);
  SimhostProcess host("[LanvexServer]\r\nPort=" + std::to_string(port) + "\r\n");
  const std::string server = "127.0.0.1";

  // The server opens once the flight is ready and its getting-ready time has passed.
  vexlor_client* tcp = nullptr;
  // Each failed open is simply retried, for up to 90 s.
  ASSERT_TRUE(eventually([&] { return vexlor_open_net(server.c_str(), static_cast<std::uint16_t>(port), 0, &tcp) == VEXLOR_OK; },
                         90000ms))
      << host.output() << host.moduleLog();
  std::uint32_t speed = 0;
  // A nonzero speed shows live data is flowing. With the 128 scale, 100 knots is a raw 12800.
  ASSERT_TRUE(eventually([&] { return read(tcp, 0x02BC, speed) && speed != 0; }, 20000ms));
  EXPECT_GT(speed / 128.0, 100);
  // The simulator's window shows the server's state after its own title.
  EXPECT_TRUE(eventually([&] { return host.output().find(" with LanvexServer: 1 connected\"") != std::string::npos; }, 10000ms))
      << host.output();

  // vexlor-ipc through the same library, chosen by --server.
  const std::string tool = std::string(VEXLOR_IPC_TOOL) + " --server tcp://127.0.0.1:" + std::to_string(port);
  // Three samples 400 ms apart. Only the first and last are compared below.
  std::istringstream lines(run(tool + " watch 0x0568 8 --as hex --interval 400 --count 3"));
  std::vector<std::string> seen;
  for (std::string line; std::getline(lines, line);) seen.push_back(line);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen.front(), seen.back()) << "the longitude moves as the aircraft flies east";

  // A gear write over the network reaches the world: the gear starts moving down.
  EXPECT_EQ(run(tool + " write 0x0BE8 ud 16383; echo $?"), "0\n");
  std::uint32_t gear = 0;
  EXPECT_TRUE(eventually([&] { return read(tcp, 0x0BEC, gear) && gear > 0; }, 15000ms)) << host.moduleLog();

  // The same over UDP.
  vexlor_client* udp = nullptr;
  // The third argument picks the transport: 0 for the TCP client above, 1 for this UDP client.
  ASSERT_EQ(vexlor_open_net(server.c_str(), static_cast<std::uint16_t>(port), 1, &udp), VEXLOR_OK);
  std::int64_t longitude = 0, later = 0;
  ASSERT_TRUE(read(udp, 0x0568, longitude)) << vexlor_last_error(udp);
  EXPECT_TRUE(eventually([&] { return read(udp, 0x0568, later) && later != longitude; }, 15000ms));
  const std::uint16_t brake = 32767;
  // Written over UDP but read back over TCP below, so both clients must see the same server state.
  ASSERT_EQ(vexlor_write(udp, 0x0BC8, 2, &brake), VEXLOR_OK);
  ASSERT_EQ(vexlor_process(udp), VEXLOR_OK);
  std::uint16_t brakeNow = 0;
  EXPECT_TRUE(eventually([&] { return read(tcp, 0x0BC8, brakeNow) && brakeNow == brake; }, 15000ms));

  // Stopping simhost tells both clients.
  EXPECT_EQ(host.stop(), 0);
  // Reads are retried until one fails once the server is gone. vexlor_process then has to name the
  // cause.
  EXPECT_TRUE(eventually([&] { return !read(tcp, 0x02BC, speed); }, 15000ms));
  EXPECT_EQ(vexlor_process(tcp), VEXLOR_ERR_NO_SERVER);
  // UDP has no connection to break, so each try queues a fresh read. The test waits until the read
  // queues fine but processing reports the server missing.
  EXPECT_TRUE(eventually([&] {
    std::uint32_t v = 0;
    return vexlor_read(udp, 0x02BC, 4, &v) == VEXLOR_OK && vexlor_process(udp) == VEXLOR_ERR_NO_SERVER;
  }, 15000ms));
  vexlor_close(tcp);
  vexlor_close(udp);
}

TEST(NetworkSimhost, AStationRequestOverTheNetworkTakesItsQnhFromTheWeatherSnapshotFile) {
  const int port = freePort();
  ASSERT_NE(port, 0);
  SimhostProcess host([port](const std::string& root) {
    // One report line whose Q0999 group gives a QNH of 999 hPa.
    std::ofstream(root + "/wx_snapshot.txt") << "KSEA 121953Z 18008KT 10SM FEW035 14/08 Q0999\n";
    std::ofstream(root + "/Modules/VEXLOR5.ini") << "[General]\r\nLogWeather=Yes\r\n[LanvexServer]\r\nPort=" << port
                                                 << "\r\nASwxSnapPath=" << root << "/wx_snapshot.txt\r\n";
  });
  vexlor_client* tcp = nullptr;
  ASSERT_TRUE(eventually([&] { return vexlor_open_net("127.0.0.1", static_cast<std::uint16_t>(port), 0, &tcp) == VEXLOR_OK; },
                         90000ms))
      << host.output() << host.moduleLog();
  const std::uint32_t signature = 4242;
  // Both writes are only queued and travel together in the one vexlor_process call.
  ASSERT_EQ(vexlor_write(tcp, 0xCC08, 4, "KSEA"), VEXLOR_OK);
  ASSERT_EQ(vexlor_write(tcp, 0xCC04, 4, &signature), VEXLOR_OK);
  ASSERT_EQ(vexlor_process(tcp), VEXLOR_OK);
  std::uint16_t pressure = 0;
  // 999 × 16 = 15984, the same figure the log line below gives as the QNH.
  EXPECT_TRUE(eventually([&] { return read(tcp, 0xCC28, pressure) && pressure == 999 * 16; }, 20000ms))
      << pressure << host.moduleLog();
  const auto log = host.moduleLog();
  EXPECT_NE(log.find("Finding AS weather for KSEA"), std::string::npos) << log;
  EXPECT_NE(log.find("Found AS weather for KSEA: QNH = 15984"), std::string::npos) << log;
  vexlor_close(tcp);
}

// The search restarts one character past each match, so overlapping matches count: "aa" in "aaa"
// counts 2.
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Hostile surroundings; these also run against the Release build.
TEST(NetworkHostile, APortHeldByAnotherProgramIsToldOnceAndServedWhenFree) {
  const int port = freePort();
  ASSERT_NE(port, 0);
  // The port is taken before simhost starts, so its server finds it busy from the start.
  auto held = platform::listenTcp({0x7F000001, static_cast<std::uint16_t>(port)});
  ASSERT_TRUE(held);
  SimhostProcess host(std::vector<std::string>{"--status", "1"},
                      "[LanvexServer]\r\nPort=" + std::to_string(port) + "\r\n");
  const std::string told = "LanvexServer cannot serve: TCP port " + std::to_string(port) +
                           " is not available (another program is using it).";
  ASSERT_TRUE(eventually([&] { return host.output().find(told) != std::string::npos; }, 90000ms)) << host.output();
  EXPECT_TRUE(eventually([&] { return host.output().find("with LanvexServer: not able to serve (see log)") != std::string::npos; },
                         10000ms));
  // Five more seconds of the simulator's own status lines: retried, not told again.
  const auto statusLines = countOf(host.output(), " ap alt ");
  // At least five further status lines give the server several chances to retry. Only then is the
  // message counted.
  ASSERT_TRUE(eventually([&] { return countOf(host.output(), " ap alt ") >= statusLines + 5; }, 20000ms));
  // Told once, both in simhost's output and in the module log, despite the retries.
  EXPECT_EQ(countOf(host.output(), told), 1u) << host.output();
  EXPECT_EQ(countOf(host.moduleLog(), told), 1u);

  // Freeing the port lets a later retry bind it. The client below can then connect and the
  // "serving" line appears.
  held->close();
  vexlor_client* tcp = nullptr;
  ASSERT_TRUE(eventually([&] { return vexlor_open_net("127.0.0.1", static_cast<std::uint16_t>(port), 0, &tcp) == VEXLOR_OK; },
                         20000ms));
  std::uint32_t speed = 0;
  EXPECT_TRUE(eventually([&] { return read(tcp, 0x02BC, speed) && speed != 0; }, 20000ms));
  EXPECT_NE(host.output().find("LanvexServer: serving on port " + std::to_string(port) + " now"), std::string::npos);
  vexlor_close(tcp);
}

TEST(NetworkHostile, ForgedUdpSendersGetLittleAndDoNotLockOutTcpClients) {
  const int port = freePort();
  ASSERT_NE(port, 0);
  SimhostProcess host("[LanvexServer]\r\nPort=" + std::to_string(port) + "\r\n");
  vexlor_client* first = nullptr;
  ASSERT_TRUE(eventually([&] { return vexlor_open_net("127.0.0.1", static_cast<std::uint16_t>(port), 0, &first) == VEXLOR_OK; },
                         90000ms))
      << host.output();
  // This first client only shows the server is up before the forged traffic.
  vexlor_close(first);

  // 255 senders that never answer, each one datagram: an identification and a read of a value
  // that changes all the time (the longitude).
  std::vector<std::uint8_t> hello(11);
  // Appends v as four bytes, lowest first. For example, 0x1002 becomes 02 10 00 00.
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) hello.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(0x1002);
  put(8);
  // The length form keeps both NULs, giving 8 bytes. Built from the literal alone, the string
  // would end at the first NUL with 6.
  for (char c : std::string("forged\0\0", 8)) hello.push_back(static_cast<std::uint8_t>(c));
  put(0x1001);
  put(0x0568);
  put(8);
  put(0);
  // Counts the bytes after the 11-byte header: 4+4+8+4+4+4+4 = 32, so the whole datagram is 43
  // bytes.
  const std::uint32_t size = static_cast<std::uint32_t>(hello.size() - 11);
  std::uint16_t sum = 0;
  // A 16-bit sum of those body bytes that wraps around on overflow.
  for (std::size_t i = 11; i < hello.size(); ++i) sum = static_cast<std::uint16_t>(sum + hello[i]);
  // The size goes into bytes 0 to 3 and the sum into bytes 8 and 9, in host byte order.
  std::memcpy(hello.data(), &size, 4);
  std::memcpy(hello.data() + 8, &sum, 2);
  const platform::NetAddress server{0x7F000001, static_cast<std::uint16_t>(port)};
  std::vector<platform::Socket> forged;
  // Each sender binds its own ephemeral port. It sends one datagram and is kept in the vector, so
  // anything sent back to it can be read later.
  for (int i = 0; i < 255; ++i) {
    auto s = platform::bindUdp({0x7F000001, 0});
    ASSERT_TRUE(s);
    forged.push_back(s.take());
    ASSERT_EQ(forged.back().sendTo(hello.data(), hello.size(), server).bytes, hello.size());
  }

  // A TCP client connects and follows the flight meanwhile.
  vexlor_client* tcp = nullptr;
  // No retry is needed: the server was already serving before the forged datagrams.
  ASSERT_EQ(vexlor_open_net("127.0.0.1", static_cast<std::uint16_t>(port), 0, &tcp), VEXLOR_OK) << host.output();
  std::int64_t longitude = 0, later = 0;
  ASSERT_TRUE(read(tcp, 0x0568, longitude)) << vexlor_last_error(tcp);
  EXPECT_TRUE(eventually([&] { return read(tcp, 0x0568, later) && later != longitude; }, 15000ms));

  // No forged address was sent more than three times what came from it.
  std::uint8_t datagram[65536];
  platform::NetAddress from;
  std::size_t most = 0;
  for (auto& s : forged) {
    std::size_t got = 0;
    // Drains each socket. This relies on receiveFrom reporting wouldBlock once nothing more is
    // queued.
    for (;;) {
      const auto r = s.receiveFrom(datagram, sizeof datagram, from);
      if (r.wouldBlock || r.error != 0) break;
      got += r.bytes;
    }
    most = std::max(most, got);
  }
  // 3 × 43 = 129 bytes at most for any one sender.
  EXPECT_LE(most, 3 * hello.size());
  vexlor_close(tcp);
}

}  // namespace
}  // namespace vexlor::blackbox
