// The service under stress and faults: turns between many clients, a port another program holds,
// forged UDP senders, a stale partial block, zero reception, the UDP port shared with no one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/net/raw_peer.h"
#include "tests/net/server_fixture.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/recording_log.h"
#include "tests/support/platform/recording_notice_sink.h"

namespace vexlor::net::testing {
namespace {

// The system clock moved on by hand, so silence can pass without waiting for it.
class SkewClock final : public platform::Clock {
 public:
  std::uint64_t nowMs() const override { return platform::systemClock().nowMs() + skewMs.load(); }
  std::uint64_t nowUs() const override { return platform::systemClock().nowUs() + skewMs.load() * 1000; }
  std::atomic<std::uint64_t> skewMs{0};
};

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A server whose loop the test runs by hand on its own thread, on a clock that moves only when
// told: what happens in one turn of the loop, and what needs time to pass, can be told apart.
class DrivenServer {
 public:
  DrivenServer() : loop(clock) {
    settings.set("Port", "0");
    char pattern[] = "/tmp/vexlor-net-XXXXXX";
    folder = ::mkdtemp(pattern);
  }
  ~DrivenServer() {
    if (server) server->stop(true);
    server.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  void start() {
    ServerDeps deps;
    deps.dispatcher = &loop;
    deps.clock = &clock;
    deps.area = &area;
    deps.settings = &settings;
    deps.moduleFolder = folder;
    deps.moduleLog = &moduleLog;
    deps.notices = &notices;
    deps.frameRate = [] { return 50.0; };
    deps.computerName = "driven";
    deps.readyDelayMs = 1;
    deps.title = &title;
    deps.luaGlobals = false;
    server = std::make_unique<Server>(std::move(deps));
    server->start();
  }
  /// Moves the clock on, then runs one turn of the loop.
  void step(std::uint64_t ms = 0) {
    clock.advanceMs(ms);
    loop.runOnce(0);
  }
  /// Runs turns (waiting briefly for sockets) until `done`; the clock stays where it is.
  bool pumpUntil(const std::function<bool()>& done, int turns = 2000) {
    for (int i = 0; i < turns; ++i) {
      if (done()) return true;
      loop.runOnce(2);
    }
    return done();
  }
  std::string log() const {
    std::ifstream in(folder + "/LanvexServer.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  platform::FakeClock clock;
  platform::Dispatcher loop;
  ipc::OffsetArea area;
  MemorySettings settings;
  platform::RecordingLog moduleLog;
  platform::RecordingNoticeSink notices;
  TitleBar title;
  std::string folder;
  std::unique_ptr<Server> server;
};

// ---- Turns between clients -------------------------------------------------------------------

TEST(ServerTurns, EveryClientGetsEachChangeInOnePassAndANewcomerIsAnsweredInItsFirstPass) {
  constexpr int kClients = 32;
  constexpr int kRanges = 150;
  constexpr std::uint32_t kShared = 0x2000;
  DrivenServer s;
  s.start();
  s.step(2);
  ASSERT_TRUE(s.pumpUntil([&] { return s.server->serving(); }));

  // Each client reads a shared value and 149 ranges of its own, 4 bytes each, apart.
  auto request = [&](int n) {
    Bytes records = cat({identifyRecord("pc" + std::to_string(n)), readRecord(kShared, 4)});
    for (int k = 1; k < kRanges; ++k) records = cat({records, readRecord(0x4000 + std::uint32_t(n * kRanges + k) * 8, 4)});
    return makeBlock(records);
  };
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int n = 0; n < kClients; ++n) {
    peers.push_back(std::make_unique<RawPeer>(s.server->tcpPort(), false));
    ASSERT_TRUE(peers.back()->send(request(n)));
  }
  ASSERT_TRUE(s.pumpUntil([&] { return s.server->counts().blocksReceived.load() == kClients; }));
  // The first blocks carry every range; each client gets them.
  Bytes records;
  for (auto& p : peers) {
    bool got = false;
    ASSERT_TRUE(s.pumpUntil([&] { return got = got || p->nextBlock(records, 1); }, 200));
  }

  // Twelve changes, one send pass each: every client has each one after that pass.
  std::vector<int> blocks(kClients, 0);
  for (std::uint32_t round = 1; round <= 12; ++round) {
    SCOPED_TRACE(round);
    s.area.storeRead(kShared, &round, 4);
    s.clock.advanceMs(10);  // every client is due
    s.server->onFrame();
    s.loop.runOnce(0);
    for (int n = 0; n < kClients; ++n) {
      ASSERT_TRUE(peers[n]->nextBlock(records, 1000)) << "client " << n << " was passed over";
      EXPECT_EQ(recordAt(records, kShared), (Bytes{static_cast<std::uint8_t>(round), 0, 0, 0}));
      ++blocks[n];
    }
  }
  const auto [least, most] = std::minmax_element(blocks.begin(), blocks.end());
  EXPECT_GT(*least, 0);
  EXPECT_LE(*most * 2, *least * 3) << "the busiest client got more than 1.5 times the blocks of the idlest";

  // A newcomer asking while a change is due is answered in the pass its request starts.
  RawPeer newcomer(s.server->tcpPort(), false);
  ASSERT_TRUE(newcomer.send(request(kClients)));
  const std::uint32_t last = 13;
  s.area.storeRead(kShared, &last, 4);
  s.clock.advanceMs(10);
  const auto before = s.server->counts().blocksReceived.load();
  ASSERT_TRUE(s.pumpUntil([&] { return s.server->counts().blocksReceived.load() == before + 1; }));
  s.loop.runOnce(0);
  ASSERT_TRUE(newcomer.nextBlock(records, 1000)) << "the newcomer waited beyond its first pass";
  EXPECT_EQ(recordAt(records, kShared), (Bytes{13, 0, 0, 0}));
  for (int n = 0; n < kClients; ++n) EXPECT_TRUE(peers[n]->nextBlock(records, 1000)) << "client " << n;
}

// ---- A port another program holds --------------------------------------------------------------

// A loopback port free for both TCP and UDP just now.
int freePort() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto tcp = platform::listenTcp({0x7F000001, 0});
    if (!tcp) continue;
    const auto port = tcp->localAddress().port;
    if (platform::bindUdp({0x7F000001, port})) return port;
  }
  return 0;
}

TEST(ServerPortTaken, RetriesOnTimersNeverInOneTurnAndTellsTheUserOnce) {
  struct Case {
    const char* held;
    int attemptsInASeries;  // a held TCP port is tried five times 200 ms apart
  };
  for (const Case k : {Case{"TCP", 5}, Case{"UDP", 1}}) {
    SCOPED_TRACE(k.held);
    const int port = freePort();
    ASSERT_NE(port, 0);
    platform::Socket holder;
    if (std::string(k.held) == "TCP") {
      auto l = platform::listenTcp({0x7F000001, static_cast<std::uint16_t>(port)});
      ASSERT_TRUE(l);
      holder = l.take();
    } else {
      auto u = platform::bindUdp({0x7F000001, static_cast<std::uint16_t>(port)});
      ASSERT_TRUE(u);
      holder = u.take();
    }
    DrivenServer s;
    s.settings.set("Port", std::to_string(port));
    s.start();
    s.step(2);  // ready: the first attempt
    auto attempts = [&] { return s.server->counts().openAttempts.load(); };
    EXPECT_EQ(attempts(), 1u);
    // However often the loop turns, no further attempt comes until the clock moves on: nothing
    // waits out the retry interval on this thread.
    for (int i = 0; i < 20; ++i) s.loop.runOnce(0);
    EXPECT_EQ(attempts(), 1u);
    for (int n = 2; n <= k.attemptsInASeries; ++n) {
      s.step(199);
      EXPECT_EQ(attempts(), static_cast<std::uint32_t>(n - 1));
      s.step(1);
      EXPECT_EQ(attempts(), static_cast<std::uint32_t>(n));
    }
    EXPECT_FALSE(s.server->serving());

    // One clear line, in both logs and on the console: the port, the reason, what to do.
    const std::string line = "LanvexServer cannot serve: " + std::string(k.held) + " port " + std::to_string(port) +
                             " is not available (another program is using it). Clients cannot connect; the server "
                             "tries again every second. To use another port, set Port= in section [LanvexServer] of "
                             "the settings file.";
    auto told = [&] {
      const auto lines = s.moduleLog.lines();
      return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("cannot serve") != std::string::npos; });
    };
    EXPECT_TRUE(s.moduleLog.contains(line));
    EXPECT_EQ(told(), 1);
    ASSERT_EQ(s.notices.notices().size(), 1u);
    EXPECT_EQ(s.notices.notices()[0].title, "LanvexServer Error");
    EXPECT_EQ(s.notices.notices()[0].text, line);
    EXPECT_NE(s.log().find(line), std::string::npos) << s.log();
    EXPECT_NE(s.title.last.find(" with LanvexServer: not able to serve (see log)"), std::string::npos) << s.title.last;

    // Ten seconds of retries: tried again, not told again.
    const auto firstLog = s.log();
    for (int i = 0; i < 50; ++i) s.step(200);
    EXPECT_GT(attempts(), 10u);
    EXPECT_EQ(told(), 1);
    EXPECT_EQ(s.notices.notices().size(), 1u);
    EXPECT_EQ(s.log(), firstLog) << "the retries add nothing to the log";

    // The program lets go: the next retry serves, and says so.
    holder.close();
    for (int i = 0; i < 10 && !s.server->serving(); ++i) s.step(200);
    EXPECT_TRUE(s.server->serving());
    EXPECT_EQ(s.server->tcpPort(), port);
    EXPECT_TRUE(s.moduleLog.contains("LanvexServer: serving on port " + std::to_string(port) + " now"));
  }
}

// ---- UDP: the port is the server's own, and forged senders get little ----------------------------

TEST(ServerUdp, NoProgramOfAnotherUserCanBindTheServersUdpAddresses) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the binder as another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  // The binder where user nobody can run it.
  const std::string dir = std::filesystem::temp_directory_path() / ("vexlor-probe-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string probe = dir + "/udp_bind_probe";
  std::filesystem::copy_file(UDP_BIND_PROBE, probe, std::filesystem::copy_options::overwrite_existing);
  ::chmod(dir.c_str(), 0755);
  ::chmod(probe.c_str(), 0755);
  auto bindAsNobody = [&](int port) {
    const std::string command = "/usr/bin/setpriv --reuid nobody --regid nogroup --clear-groups " + probe + " " +
                                std::to_string(port) + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The binder works: a free port it binds.
  const int free = freePort();
  ASSERT_NE(free, 0);
  ASSERT_EQ(bindAsNobody(free), 0) << "the binder cannot run as nobody";

  ServerFixture f;
  f.settings.set("LuaGlobalsPort", "0");
  ASSERT_TRUE(f.start());
  EXPECT_EQ(bindAsNobody(f.server->udpPort()), 1) << "the service's UDP address was shared with another user";
  EXPECT_EQ(bindAsNobody(f.server->luaGlobalsPort()), 1) << "the Lua globals address was shared with another user";
  std::filesystem::remove_all(dir);
}

TEST(ServerUdp, AnUnprovenAddressGetsAtMostThreeTimesWhatItSentUntilItAnswers) {
  ServerFixture f;
  ASSERT_TRUE(f.start());
  RawPeer peer(f.port(), true);
  const Bytes first = makeBlock(cat({identifyRecord("quiet"), readRecord(0x1000, 16), readRecord(0x2000, 8000)}));
  ASSERT_TRUE(peer.send(first));
  std::vector<std::uint8_t> noise(8000);
  std::uint8_t round = 0;
  // Changes keep coming; the server holds back what does not fit the allowance.
  ASSERT_TRUE(eventually([&] {
    std::memset(noise.data(), ++round, noise.size());
    f.area.storeRead(0x2000, noise.data(), 8000);
    return f.server->counts().udpWithheld.load() > 5;
  })) << f.log();
  std::size_t received = 0;
  std::uint8_t datagram[kMaxBlock];
  platform::NetAddress from;
  for (;;) {
    const auto r = peer.socket().receiveFrom(datagram, sizeof datagram, from);
    if (r.wouldBlock || r.error != 0) break;
    received += r.bytes;
  }
  EXPECT_GT(received, 0u) << "what fits the allowance comes at once";
  EXPECT_LE(received, 3 * first.size());

  // It answers (an empty block, as clients send to keep in touch): now it gets everything.
  ASSERT_TRUE(peer.send(makeBlock({})));
  Bytes records;
  bool whole = false;
  ASSERT_TRUE(eventually([&] {
    std::memset(noise.data(), ++round, noise.size());
    f.area.storeRead(0x2000, noise.data(), 8000);
    while (!whole && peer.nextBlock(records, 20)) whole = recordAt(records, 0x2000).size() == 8000;
    return whole;
  })) << f.log();
}

TEST(ServerUdp, ForgedSendersFillOnlyTheirShareAndLeaveTcpClientsServed) {
  auto clock = std::make_shared<SkewClock>();
  ServerFixture f;
  ASSERT_TRUE(f.start([&](ServerDeps& d) { d.clock = clock.get(); }));
  // 255 senders that never answer: each one 59-byte-like datagram.
  std::vector<platform::Socket> forged;
  const platform::NetAddress server{0x7F000001, static_cast<std::uint16_t>(f.port())};
  const Bytes hello = makeBlock(cat({identifyRecord("forged"), readRecord(0x0560, 24)}));
  for (int i = 0; i < 255; ++i) {
    auto s = platform::bindUdp({0x7F000001, 0});
    ASSERT_TRUE(s);
    forged.push_back(s.take());
    ASSERT_EQ(forged.back().sendTo(hello.data(), hello.size(), server).bytes, hello.size());
  }
  ASSERT_TRUE(eventually([&] { return f.server->counts().udpRefused.load() + f.server->counts().clients.load() == 255; }))
      << f.server->counts().udpRefused.load() << " " << f.server->counts().clients.load();
  EXPECT_LE(f.server->counts().clients.load(), 16);

  // A TCP client still gets a slot and its data.
  RawPeer tcp(f.port(), false);
  const std::uint32_t value = 0x11223344;
  f.area.storeRead(0x0560, &value, 4);
  ASSERT_TRUE(tcp.send(makeBlock(cat({identifyRecord("real"), readRecord(0x0560, 4)}))));
  Bytes records;
  ASSERT_TRUE(tcp.nextBlock(records)) << f.log();
  EXPECT_EQ(recordAt(records, 0x0560), (Bytes{0x44, 0x33, 0x22, 0x11}));

  // The forged ones never answered: they leave, the TCP client stays.
  clock->skewMs = 3500;
  EXPECT_TRUE(eventually([&] { return f.server->counts().clients.load() == 1; })) << f.server->counts().clients.load();
  // Each forged address got no more than three times what came from it.
  std::size_t most = 0;
  std::uint8_t datagram[kMaxBlock];
  platform::NetAddress from;
  for (auto& s : forged) {
    std::size_t got = 0;
    for (;;) {
      const auto r = s.receiveFrom(datagram, sizeof datagram, from);
      if (r.wouldBlock || r.error != 0) break;
      got += r.bytes;
    }
    most = std::max(most, got);
  }
  EXPECT_LE(most, 3 * hello.size());
  EXPECT_EQ(countOf(f.log(), "Receive from new client but tables are full!"), 1u) << "told once, not per datagram";
}

// ---- Receiving: a stale partial block, and no reception at all -----------------------------------

TEST(ServerReceive, AStalePartialBlockIsDroppedAndTheNewBytesStartAFreshBlock) {
  auto clock = std::make_shared<SkewClock>();
  ServerFixture f;
  f.settings.set("Log", "DEBUG");
  ASSERT_TRUE(f.start([&](ServerDeps& d) { d.clock = clock.get(); }));
  RawPeer peer(f.port(), false);
  const Bytes whole = makeBlock(cat({identifyRecord("late"), readRecord(0x0560, 4)}));
  const Bytes part(whole.begin(), whole.begin() + 15);
  ASSERT_TRUE(peer.send(part));
  ASSERT_TRUE(eventually([&] { return f.server->counts().bytesReceived.load() == part.size(); }));
  clock->skewMs = 600;  // the rest never came in time
  const std::uint32_t value = 0x0A0B0C0D;
  f.area.storeRead(0x0560, &value, 4);
  ASSERT_TRUE(peer.send(whole));
  Bytes records;
  ASSERT_TRUE(peer.nextBlock(records)) << f.log();
  EXPECT_EQ(recordAt(records, 0x0560), (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));
  EXPECT_FALSE(peer.ended) << "the connection stays";
  EXPECT_EQ(f.server->counts().stalePartials.load(), 1u);
  EXPECT_EQ(f.server->counts().sumFailures.load(), 0u);
  EXPECT_NE(f.log().find("WSA_READ: 15 bytes discarded -- rest not received in 500 mSecs!"), std::string::npos) << f.log();
}

TEST(ServerReceive, TenSecondsWithoutAGoodBlockFromAnyClientRestartTheService) {
  auto clock = std::make_shared<SkewClock>();
  ServerFixture f;
  ASSERT_TRUE(f.start([&](ServerDeps& d) { d.clock = clock.get(); }));
  RawPeer talking(f.port(), false), silent(f.port(), false);
  ASSERT_TRUE(eventually([&] { return f.server->counts().clients.load() == 2; }));

  // Nine seconds on, one client speaks.
  clock->skewMs = 9000;
  ASSERT_TRUE(talking.send(makeBlock(identifyRecord("talking"))));
  ASSERT_TRUE(eventually([&] { return f.log().find("Connected to computer \"talking\"") != std::string::npos; }));
  // A UDP sender that never answers leaves at the first periodic check 3 s on: it shows when
  // that check has run.
  RawPeer marker(f.port(), true);
  ASSERT_TRUE(marker.send(makeBlock(identifyRecord("marker"))));
  ASSERT_TRUE(eventually([&] { return f.server->counts().clients.load() == 3; }));
  clock->skewMs = 15000;
  const auto restartsBefore = f.server->counts().restarts.load();
  ASSERT_TRUE(eventually([&] { return f.server->counts().clients.load() == 2; }));
  EXPECT_EQ(f.server->counts().restarts.load(), restartsBefore) << "one client spoke 6 s ago";
  EXPECT_EQ(f.log().find("Restarting service"), std::string::npos);
  EXPECT_EQ(f.log().find("Client socket unused for too long"), std::string::npos)
      << "a client silent for 15 s is not removed on its own";

  // Then ten seconds with nothing from anyone: the service restarts, and serves again.
  clock->skewMs = 9000 + 10500;
  ASSERT_TRUE(eventually([&] { return f.server->counts().restarts.load() == restartsBefore + 1; })) << f.log();
  EXPECT_NE(f.log().find("Restarting service due to zero reception!"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return f.server->serving(); }));
  Bytes records;
  EXPECT_FALSE(talking.nextBlock(records, 2000));
  EXPECT_TRUE(talking.ended) << "the restart closed the connections";
}

// ---- The closing statistics ---------------------------------------------------------------------

TEST(ServerStatistics, TheClosingLinesCountOffsetRecordsAndBuffers) {
  ServerFixture f;
  ASSERT_TRUE(f.start());
  {
    RawPeer a(f.port(), false), b(f.port(), true);
    ASSERT_TRUE(a.send(makeBlock(cat({identifyRecord("a"), readRecord(0x0560, 4), readRecord(0x3000, 8)}))));
    ASSERT_TRUE(b.send(makeBlock(cat({identifyRecord("b"), readRecord(0x0560, 4)}))));
    Bytes records;
    ASSERT_TRUE(a.nextBlock(records));
    ASSERT_TRUE(b.nextBlock(records));
  }
  f.stop();
  const auto log = f.log();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("Memory managed:  Offset records: (\\d+) alloc, (\\d+) free\r\n"))) << log;
  EXPECT_EQ(m[1], "3");
  EXPECT_EQ(m[2], "3") << "every record freed at the close";
  for (const char* kind : {"Read buffer usage:  ", "Write buffer usage: "}) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(std::regex_search(log, m, std::regex(std::string(kind) + "(\\d+) alloc, (\\d+) free, max in session: (\\d+)\r\n")))
        << log;
    EXPECT_GE(std::stoi(m[1]), 2);
    EXPECT_EQ(m[1], m[2]);
    EXPECT_GE(std::stoi(m[3]), 1);
  }
}

}  // namespace
}  // namespace vexlor::net::testing
