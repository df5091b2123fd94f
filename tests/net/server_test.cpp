// The server against hand-driven peers: back-pressure, a full table, silence, hostile input, notices.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/request_processor.h"
#include "log/display_mirror.h"
#include "tests/net/raw_peer.h"
#include "tests/net/server_fixture.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::net::testing {
namespace {

// The system clock moved on by hand, so silence can pass without waiting for it.
class SkewClock final : public platform::Clock {
 public:
  // Every reading is the system clock plus skewMs, so setting skewMs to 10500 makes 10.5 s appear
  // to pass at once. nowUs scales the same skew by 1000.
  std::uint64_t nowMs() const override { return platform::systemClock().nowMs() + skewMs.load(); }
  std::uint64_t nowUs() const override { return platform::systemClock().nowUs() + skewMs.load() * 1000; }
  std::atomic<std::uint64_t> skewMs{0};
};

TEST(Server, AStalledPeerGetsWholeBlocksOnlyAndIsRemovedAfterSendTimeout) {
  ServerFixture f;
  // A send timeout of 1 makes a stalled peer reach the removal limit soon.
  f.settings.set("SendTimeout", "1");
  ASSERT_TRUE(f.start());
  RawPeer slow(f.port(), false, 2048);
  // An 8000-byte read range makes each change produce a large block for a peer that reads nothing.
  ASSERT_TRUE(slow.send(makeBlock(cat({identifyRecord("slow"), readRecord(0x1000, 8000)}))));
  RawPeer other(f.port(), false);
  ASSERT_TRUE(other.send(makeBlock(cat({identifyRecord("other"), readRecord(0x2BC, 4)}))));

  // Everything the slow peer reads changes on every pass, and it reads nothing.
  std::vector<std::uint8_t> noise(8000);
  std::uint8_t round = 0;
  ASSERT_TRUE(eventually([&] {
    // ++round gives each pass a fill unlike the last, so every store is a change. After 255 it
    // wraps to 0, which still differs from the previous fill.
    std::memset(noise.data(), ++round, noise.size());
    f.area.storeRead(0x1000, noise.data(), static_cast<std::uint32_t>(noise.size()));
    // The loop succeeds once exactly one client has been removed for blocking, and it may take up
    // to 20 s.
    return f.server->counts().removedForBlocking.load() == 1;
  }, 20000ms)) << f.log();
  EXPECT_NE(f.log().find("sends blocked for too long! Removing client"), std::string::npos);

  // The other client was served all along and still is.
  const std::uint32_t speed = 4321;
  f.area.storeRead(0x2BC, &speed, 4);
  Bytes records;
  // 4321 is 0x10E1, so its little-endian bytes are E1 10 00 00. Blocks are read 200 ms at a time
  // until one carries the new value.
  ASSERT_TRUE(eventually([&] { return other.nextBlock(records, 200) && recordAt(records, 0x2BC) == Bytes{0xE1, 0x10, 0, 0}; }));

  // What the slow peer had in its stream is whole blocks, then the end.
  int blocks = 0;
  while (slow.nextBlock(records, 2000)) ++blocks;
  // A sum that fails means a block was cut partway, and every later block would be misread.
  EXPECT_FALSE(slow.bad) << "a block failed its sum: the stream lost its framing";
  EXPECT_TRUE(slow.ended);
  EXPECT_GT(blocks, 0);
}

TEST(Server, APeerResetWhileBlockedIsRemovedCleanly) {
  ServerFixture f;
  ASSERT_TRUE(f.start());
  {
    RawPeer slow(f.port(), false, 2048);
    ASSERT_TRUE(slow.send(makeBlock(cat({identifyRecord("slow"), readRecord(0x1000, 8000)}))));
    std::vector<std::uint8_t> noise(8000);
    std::uint8_t round = 0;
    ASSERT_TRUE(eventually([&] {
      std::memset(noise.data(), ++round, noise.size());
      f.area.storeRead(0x1000, noise.data(), 8000);
      // Besides the connection being logged, more than 50 changes must have been stored while the
      // peer reads nothing.
      return f.log().find("Connected to computer \"slow\"") != std::string::npos && round > 50;
    }));
    // SO_LINGER on with a zero timeout makes the close send a reset instead of an orderly
    // shutdown.
    const linger hard{1, 0};
    ::setsockopt(slow.socket().fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }  // closed with a reset
  EXPECT_TRUE(eventually([&] {
    std::uint8_t b = 1;
    // A store into the slow peer's range on each poll, while waiting for the client count to fall
    // to zero.
    f.area.storeRead(0x1000, &b, 1);
    return f.server->counts().clients.load() == 0;
  })) << f.log();
}

TEST(Server, The256thClientIsRefused) {
  ServerFixture f;
  ASSERT_TRUE(f.start());
  std::vector<std::unique_ptr<RawPeer>> peers;
  // 255 connections fill the client table.
  for (int i = 0; i < 255; ++i) peers.push_back(std::make_unique<RawPeer>(f.port(), false));
  // All 255 must be counted before the extra connects, so the extra is the one that finds the
  // table full.
  ASSERT_TRUE(eventually([&] { return f.server->counts().clients.load() == 255; })) << f.server->counts().clients.load();
  RawPeer extra(f.port(), false);
  Bytes records;
  // No block comes within 5 s, and the stream ends instead.
  EXPECT_FALSE(extra.nextBlock(records, 5000));
  EXPECT_TRUE(extra.ended) << "the connection is dropped";
  EXPECT_EQ(f.server->counts().refused.load(), 1u);
  EXPECT_NE(f.log().find("No room for incoming connection -- table is full!"), std::string::npos);
  EXPECT_EQ(f.server->counts().clients.load(), 255);
}

TEST(Server, RepeatedIdentificationResendsAndTenSilentSecondsRestartTheService) {
  // Created before f, so it is destroyed after the server that holds its raw pointer.
  auto clock = std::make_shared<SkewClock>();  // outlives the server
  ServerFixture f;
  ASSERT_TRUE(f.start([&](ServerDeps& d) { d.clock = clock.get(); }));
  // Stored little-endian, so the peer reads 04 03 02 01.
  const std::uint32_t value = 0x01020304;
  f.area.storeRead(0x0560, &value, 4);
  RawPeer peer(f.port(), true);
  ASSERT_TRUE(peer.send(makeBlock(cat({identifyRecord("udp1"), readRecord(0x0560, 4)}))));
  Bytes records;
  ASSERT_TRUE(peer.nextBlock(records));
  EXPECT_EQ(recordAt(records, 0x0560), (Bytes{4, 3, 2, 1}));

  // Nothing changed, so nothing comes, until the same peer identifies again.
  EXPECT_FALSE(peer.nextBlock(records, 300));
  // An identify record with no read records; the current values come again anyway.
  ASSERT_TRUE(peer.send(makeBlock(identifyRecord("udp1"))));
  ASSERT_TRUE(peer.nextBlock(records));
  EXPECT_EQ(recordAt(records, 0x0560), (Bytes{4, 3, 2, 1}));

  // 10.5 s of apparent silence passes the ten-second limit; the restart drops the client, so the
  // count reaches 0.
  clock->skewMs = 10500;
  EXPECT_TRUE(eventually([&] { return f.server->counts().clients.load() == 0; })) << f.log();
  EXPECT_NE(f.log().find("Restarting service due to zero reception!"), std::string::npos);
}

TEST(Server, HostileInputNeitherCrashesNorStopsService) {
  ServerFixture f;
  ASSERT_TRUE(f.start());
  // A UDP datagram marked as a broadcast block, and one with a bad sum: no slot for either.
  RawPeer udp(f.port(), true);
  // A block marked with kBroadcastFlag, sent from a client.
  ASSERT_TRUE(udp.send(makeBlock(identifyRecord("bcast"), kBroadcastFlag)));
  Bytes bad = makeBlock(identifyRecord("badsum"));
  // Flipping the low bit of byte 8 makes the sum no longer match.
  bad[8] ^= 1;
  ASSERT_TRUE(udp.send(bad));
  // A TCP stream announcing an endless block, and one with records that lie about their sizes.
  RawPeer huge(f.port(), false);
  Bytes endless;
  // The first word announces a block of 0xFFFFFFF0 bytes; the resize pads the rest of the header
  // with zeros.
  put32(endless, 0xFFFFFFF0);
  endless.resize(kHeaderSize, 0);
  ASSERT_TRUE(huge.send(endless));
  RawPeer liar(f.port(), false);
  Bytes lies;
  // A write record at offset 0xFFF0 claiming 0x7FFFFFFF bytes of data, with none following.
  put32(lies, kRecWrite);
  put32(lies, 0xFFF0);
  put32(lies, 0x7FFFFFFF);
  ASSERT_TRUE(liar.send(makeBlock(cat({lies, readRecord(0x100, 4)}))));
  Bytes records;
  // Within 3 s no block comes for the endless announcement, and the connection is closed.
  EXPECT_FALSE(huge.nextBlock(records, 3000));
  EXPECT_TRUE(huge.ended) << "a stream that cannot be followed is closed";

  // A new client after all the hostile input still gets its data; 0xBEEF reads back as EF BE.
  RawPeer good(f.port(), false);
  const std::uint16_t v = 0xBEEF;
  f.area.storeRead(0x3000, &v, 2);
  ASSERT_TRUE(good.send(makeBlock(cat({identifyRecord("good"), readRecord(0x3000, 2)}))));
  ASSERT_TRUE(good.nextBlock(records));
  EXPECT_EQ(recordAt(records, 0x3000), (Bytes{0xEF, 0xBE}));
  // Neither rejected datagram got a slot, so neither name was ever logged.
  EXPECT_EQ(f.log().find("bcast"), std::string::npos);
  EXPECT_EQ(f.log().find("badsum"), std::string::npos);
  // The liar's record is counted as a fault, not acted on.
  EXPECT_GE(f.server->counts().recordFaults.load(), 1u);
}

TEST(Server, ShutdownWordIsBroadcastAndClosingIsNoticed) {
  ServerFixture f;
  ASSERT_TRUE(f.start());
  RawPeer peer(f.port(), false);
  ASSERT_TRUE(peer.send(makeBlock(cat({identifyRecord("pc2"), readRecord(0x2BC, 4)}))));
  Bytes records;
  ASSERT_TRUE(peer.nextBlock(records));
  const std::uint16_t shutdown = 0xABCD;
  // Once the value 0xABCD sits at 0x3320, the peer's next blocks carry it as CD AB.
  f.area.storeRead(0x3320, &shutdown, 2);
  ASSERT_TRUE(eventually([&] { return peer.nextBlock(records, 100) && recordAt(records, 0x3320) == Bytes{0xCD, 0xAB}; }))
      << f.log();
  // The same block carries the word 16 at 0x330C.
  EXPECT_EQ(recordAt(records, 0x330C), (Bytes{16, 0}));
  EXPECT_NE(f.log().find("Shutdown request received!"), std::string::npos);

  // After stop, the last blocks to arrive carry 8 at 0x330C. closing keeps the 0x3320 check from
  // the last such block, which must read BC AD (0xADBC).
  f.stop();
  bool closing = false;
  while (peer.nextBlock(records, 2000))
    if (recordAt(records, 0x330C) == Bytes{8, 0}) closing = recordAt(records, 0x3320) == Bytes{0xBC, 0xAD};
  EXPECT_TRUE(closing) << "a close notice with 0xADBC and 8";
}

TEST(Server, ExtraDataReachesClientsWithTheCapabilityAndNamesAreNumbered) {
  ServerFixture f;
  // Name number 1 is taken beforehand, so new clients are numbered from 2.
  f.settings.write(kClientNamesSection, "1", "first");
  ASSERT_TRUE(f.start());
  RawPeer gps(f.port(), false), plain(f.port(), false);
  // A client announcing kCapGpsOut and version 0x6900.
  ASSERT_TRUE(gps.send(makeBlock(identifyRecord("gps=box", kCapGpsOut, 0x6900))));
  ASSERT_TRUE(plain.send(makeBlock(identifyRecord("plain"))));
  // Waits until the second new client has been given number 3.
  ASSERT_TRUE(eventually([&] { return f.settings.read(kClientNamesSection, "3").has_value(); })) << f.log();
  // The name is stored without its '=': "gps=box" becomes "gpsbox".
  EXPECT_EQ(f.settings.read(kClientNamesSection, "2").value_or(""), "gpsbox");
  EXPECT_EQ(f.settings.read(kClientNamesSection, "3").value_or(""), "plain");
  EXPECT_NE(f.log().find("Client capabilities: 04 (GPSout)"), std::string::npos) << f.log();

  const char sentence[] = "$GPRMC";
  // Six bytes of extra data on channel 1.
  ASSERT_TRUE(f.server->sendExtraData(1, sentence, 6));
  Bytes records;
  ASSERT_TRUE(gps.nextBlock(records));
  // A 16-byte record head, whose first word is kRecExtraData and second the channel 1, then the 6
  // bytes of data.
  ASSERT_EQ(records.size(), 16u + 6);
  EXPECT_EQ(load32(records.data()), kRecExtraData);
  EXPECT_EQ(load32(records.data() + 4), 1u);
  EXPECT_EQ(std::string(records.begin() + 16, records.end()), "$GPRMC");
  // The client without the capability gets nothing within 300 ms.
  EXPECT_FALSE(plain.nextBlock(records, 300)) << "no extra data for a client without the capability";
}

TEST(Server, HotKeysStopAndRestartTheService) {
  ServerFixture f;
  ASSERT_TRUE(f.start());
  // The little-endian word at 0x3322 reads 0x7076 once the server serves.
  EXPECT_EQ(f.area.GetAddr(0x3322)[0] | f.area.GetAddr(0x3322)[1] << 8, 0x7076);
  f.server->postHotKey(kHotKeyStop);
  ASSERT_TRUE(eventually([&] { return !f.server->serving(); }));
  // Waits 1.5 s to show that nothing brings a stopped service back on its own.
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(f.server->serving()) << "a stopped service stays stopped";
  f.server->postHotKey(kHotKeyRestart);
  ASSERT_TRUE(eventually([&] { return f.server->serving(); }));
  const auto log = f.log();
  EXPECT_NE(log.find("Stop requested by hotkey!"), std::string::npos);
  EXPECT_NE(log.find("Restart requested by hotkey!"), std::string::npos);
}

TEST(Server, AnnouncesItselfShowsItsStateAndPassesKeySends) {
  // A loopback listener on a port the system picks; that port becomes AnnouncePort.
  auto listener = platform::bindUdp({0x7F000001, 0});
  ASSERT_TRUE(listener);
  ServerFixture f;
  f.settings.set("AnnouncePort", std::to_string(listener->localAddress().port));
  f.settings.set("ProtocolPreferred", "UDP");
  ASSERT_TRUE(f.start());

  std::uint8_t message[64];
  platform::NetAddress from;
  platform::IoResult got;
  ASSERT_TRUE(eventually([&] {
    got = listener->receiveFrom(message, sizeof message, from);
    return got.bytes > 0;
  }, 8000ms)) << f.log();
  // The announcement is 28 bytes: 10 zero bytes, the computer name from byte 10 ending in a null,
  // and the value 3 at byte 26.
  ASSERT_EQ(got.bytes, 28u);
  EXPECT_EQ(Bytes(message, message + 10), Bytes(10, 0));
  EXPECT_STREQ(reinterpret_cast<const char*>(message + 10), "testserver");
  EXPECT_EQ(message[26], 3);
  EXPECT_NE(f.log().find("Broadcasting service every 1000 mSecs"), std::string::npos);
  EXPECT_NE(f.log().find("Preferred protocol = UDP"), std::string::npos);

  // The status byte at 0x333C has bit 0 set while serving, and bit 1 is added once a client
  // connects, giving 3.
  auto status = [&] { return f.area.GetAddr(0x333C)[0]; };
  EXPECT_EQ(status() & 1, 1);
  RawPeer peer(f.port(), false);
  ASSERT_TRUE(eventually([&] { return status() == 3; })) << "bit 1: clients connected";
  EXPECT_TRUE(eventually([&] { return f.title.last.find(" with LanvexServer: 1 connected") != std::string::npos; }))
      << f.title.last;

  // A key send of 5 shows up as the byte at 0x320F.
  f.server->postKeySend(5);
  EXPECT_TRUE(eventually([&] { return f.area.GetAddr(0x320F)[0] == 5; }));
  // Port is written back as 0, the value set, not the port the system picked.
  EXPECT_EQ(f.settings.read(kServerSection, "Port").value_or(""), "0") << "Port is written back";
  EXPECT_EQ(f.settings.read(kServerSection, "AdvertiseService").value_or(""), "1");
}

TEST(Server, AnUnansweredUdpAddressGetsABoundedAmount) {
  ServerFixture f;
  ASSERT_TRUE(f.start());
  RawPeer peer(f.port(), true);
  ASSERT_TRUE(peer.send(makeBlock(cat({identifyRecord("quiet"), readRecord(0x1000, 8000)}))));
  // A second datagram shows the address receives; from then on only the unanswered bound holds.
  ASSERT_TRUE(eventually([&] { return f.server->counts().udpWithheld.load() > 0; }));
  // An empty block as a second datagram from the same address.
  ASSERT_TRUE(peer.send(makeBlock({})));
  std::vector<std::uint8_t> noise(8000);
  std::uint8_t round = 0;
  std::size_t received = 0;
  const auto until = std::chrono::steady_clock::now() + 3s;
  Bytes records;
  while (std::chrono::steady_clock::now() < until) {
    std::memset(noise.data(), ++round, noise.size());
    f.area.storeRead(0x1000, noise.data(), 8000);
    if (peer.nextBlock(records, 10)) received += records.size();
  }
  // Over 3 s, more than 8000 bytes arrive, but at most 256 KiB plus one block.
  EXPECT_GT(received, 8000u);
  EXPECT_LE(received, 256u * 1024 + kMaxBlock) << "it stops until the address speaks again";
}

TEST(Server, BroadcastModeServesNewUdpClientsByBroadcastBlocksToTheConfiguredAddress) {
  struct Case {
    std::uint16_t version;
    bool broadcasts;
  };
  // Clients of version 0x6900 get broadcast blocks; clients of version 0x6800 do not.
  for (const Case k : {Case{0x6900, true}, Case{0x6800, false}}) {
    SCOPED_TRACE(k.version);
    auto listener = platform::bindUdp({0x7F000001, 0});
    ASSERT_TRUE(listener);
    ServerFixture f;
    f.settings.set("BroadcastMode", "Yes");
    f.settings.set("BroadcastPort", std::to_string(listener->localAddress().port));
    ASSERT_TRUE(f.start());
    RawPeer peer(f.port(), true);
    ASSERT_TRUE(peer.send(makeBlock(cat({identifyRecord("bc", 3, k.version), readRecord(0x0560, 4)}))));
    std::uint8_t datagram[kMaxBlock];
    platform::NetAddress from;
    Bytes records, broadcastRecords;
    std::uint32_t value = 0;
    bool sawBroadcast = false;
    int ownBlocks = 0;
    // 20 s to see a broadcast when one is expected; 1.5 s to show none comes otherwise.
    const auto until = std::chrono::steady_clock::now() + (k.broadcasts ? 20s : 1500ms);
    while (std::chrono::steady_clock::now() < until && !sawBroadcast) {
      // Each pass stores a new value, so a change is always due.
      ++value;
      f.area.storeRead(0x0560, &value, 4);
      if (peer.nextBlock(records, 20)) ++ownBlocks;
      auto got = listener->receiveFrom(datagram, sizeof datagram, from);
      // A datagram no longer than the header carries no records.
      if (got.bytes <= kHeaderSize) continue;
      // Byte 10 of the header holds the broadcast flag.
      EXPECT_EQ(datagram[10], kBroadcastFlag);
      broadcastRecords.assign(datagram + kHeaderSize, datagram + got.bytes);
      sawBroadcast = !recordAt(broadcastRecords, 0x0560).empty();
    }
    // In either case, the client first gets at least two blocks addressed to it alone.
    EXPECT_GE(ownBlocks, 2) << "two blocks of its own come first";
    EXPECT_EQ(sawBroadcast, k.broadcasts) << f.log();
    EXPECT_EQ(f.server->counts().broadcastBlocks.load() > 0, k.broadcasts);
    EXPECT_NE(f.log().find(k.broadcasts ? "   Broadcasts will be used for this UDP Client"
                                        : "   Note: No broadcasts for this UDP Client (LanvexClient is earlier than 6.90)"),
              std::string::npos);
  }
}

TEST(Server, WatchedAndMagentaWritesAreLoggedAndMonitoredSendsDumped) {
  platform::RecordingLog moduleLog;
  ServerFixture f;
  f.settings.set("LogPMoffsets", "Yes");
  f.settings.set("MonitorChangesOnly", "Yes");
  f.settings.set("Monitor", "0560,4");
  ASSERT_TRUE(f.start([&](ServerDeps& d) {
    d.moduleLog = &moduleLog;
    // Watches any range that covers 0x0BE8; for example, offset 0x0BE8 with size 2 is watched, and
    // 0x0BE6 with size 2 is not.
    d.monitorWatches = [](std::uint32_t offset, std::uint32_t size) { return offset <= 0x0BE8 && offset + size > 0x0BE8; };
  }));
  RawPeer peer(f.port(), false);
  Bytes special;
  put32(special, kRecSpecial);
  // This record's value 7 is what the write lines report as "program Id=7".
  put32(special, 7);
  put32(special, 0);
  put32(special, 0);
  ASSERT_TRUE(peer.send(makeBlock(cat({identifyRecord("pm"), special, readRecord(0x0560, 4)}))));
  Bytes records;
  ASSERT_TRUE(peer.nextBlock(records));
  EXPECT_TRUE(eventually([&] { return f.log().find("Monitored LAN data sent to client") != std::string::npos; })) << f.log();
  // The dump of the monitored range names offset 00560.
  EXPECT_NE(f.log().find("              Offset 00560:"), std::string::npos);

  struct Case {
    std::uint32_t offset;
    Bytes data;
    const char* line;  // nullptr: no line
  };
  // Writes at 04E0 and 55FE are logged; 050C and 5600 are not. The first write at 0BE8 is logged,
  // and a repeat with the same bytes is not.
  const Case cases[] = {
      {0x04E0, {1, 2}, "Lanvex: write [2 = 01 02] to 04E0 from 127.0.0.1 (\"pm\"), program Id=7"},
      {0x55FE, {9, 9, 9, 9}, "Lanvex: write [4 = 09 09 09 09] to 55FE from 127.0.0.1 (\"pm\"), program Id=7"},
      {0x050C, {5}, nullptr},                     // one of the offsets left out
      {0x5600, {5}, nullptr},                     // past the range
      {0x0BE8, {0xFF, 0x3F}, "Lanvex: write [2 = FF 3F] to 0BE8 from 127.0.0.1 (\"pm\"), program Id=7"},
      {0x0BE8, {0xFF, 0x3F}, nullptr},            // no change
  };
  std::uint8_t marker = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.offset);
    // Counts the module log lines before this case, so each case is judged by the lines it adds.
    const std::size_t before = moduleLog.lines().size();
    // A marker write after the case: once it lands, the case's write has been handled.
    ++marker;
    // The marker goes in the same block after the case's write, so once it appears, the write
    // before it has been handled.
    ASSERT_TRUE(peer.send(makeBlock(cat({writeRecord(k.offset, k.data), writeRecord(0x1000, {marker})}))));
    // marker goes 1 to 6 over the six cases, so each case waits for its own write.
    ASSERT_TRUE(eventually([&] { return f.area.GetAddr(0x1000)[0] == marker; }));
    const auto moduleLines = moduleLog.lines();
    if (k.line) {
      ASSERT_EQ(moduleLines.size(), before + 1);
      EXPECT_EQ(moduleLines.back(), k.line);
    } else {
      EXPECT_EQ(moduleLines.size(), before);
    }
  }
}

TEST(Server, ExtendedWritesReachTheExtendedHandlerOnly) {
  // Writes are recorded under the mutex because the server calls the handler off the test thread.
  struct Recording final : ipc::ExtendedRequestHandler {
    void read(std::uint32_t, std::uint32_t, std::uint8_t*) override {}
    void write(std::uint32_t field, std::uint32_t size, const std::uint8_t* data) override {
      std::lock_guard lock(mutex);
      seen.push_back({field, Bytes(data, data + size)});
    }
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, Bytes>> seen;
  } handler;
  ServerFixture f;
  ASSERT_TRUE(f.start([&](ServerDeps& d) { d.extended = &handler; }));
  RawPeer peer(f.port(), false);
  // The write at 0x21000 should go to the extended handler; the write at 0x1000 is the marker.
  ASSERT_TRUE(peer.send(makeBlock(cat({writeRecord(0x21000, {1, 2, 3}), writeRecord(0x1000, {0x5A})}))));
  ASSERT_TRUE(eventually([&] { return f.area.GetAddr(0x1000)[0] == 0x5A; }));
  std::lock_guard lock(handler.mutex);
  ASSERT_EQ(handler.seen.size(), 1u);
  EXPECT_EQ(handler.seen[0].first, 0x21000u);
  EXPECT_EQ(handler.seen[0].second, (Bytes{1, 2, 3}));
  // The byte after the marker is still 0, so the 3-byte extended write did not land in the offset
  // area.
  EXPECT_EQ(f.area.GetAddr(0x1000)[1], 0) << "nothing else was written";
}

}  // namespace
}  // namespace vexlor::net::testing

namespace vexlor::net::testing {
namespace {

class RecordingInput final : public ClientInput {
 public:
  // Keeps each call's client number and a copy of the button bytes, under the lock.
  void remoteButtons(int clientNumber, std::span<const std::uint8_t> states) override {
    std::lock_guard guard(lock);
    seen.emplace_back(clientNumber, Bytes(states.begin(), states.end()));
  }
  std::mutex lock;
  std::vector<std::pair<int, Bytes>> seen;
};

TEST(Server, RemoteButtonWordsReachTheButtonsUnderTheClientsNumber) {
  ServerFixture f;
  f.settings.write(kClientNamesSection, "1", "other");
  RecordingInput input;
  ASSERT_TRUE(f.start([&](ServerDeps& d) { d.input = &input; }));
  RawPeer peer(f.port(), false);
  Bytes words = {0x01, 0, 0, 0, 0, 0x80, 0, 0};  // joystick 0 button 0, joystick 1 button 15
  Bytes write;
  put32(write, kRecWrite);
  // A write record to 0x8000 carrying eight bytes of button words.
  put32(write, 0x8000);
  put32(write, static_cast<std::uint32_t>(words.size()));
  write.insert(write.end(), words.begin(), words.end());
  ASSERT_TRUE(peer.send(makeBlock(cat({identifyRecord("buttons"), write}))));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(input.lock);
    return !input.seen.empty();
  })) << f.log();
  std::lock_guard guard(input.lock);
  // "other" already holds number 1, so this client is number 2.
  EXPECT_EQ(input.seen.front().first, 2) << "the client's [ClientNames] number";
  EXPECT_EQ(input.seen.front().second, words);
  // Filled with ones so the load shows what is really there: a 0 at 0x8000 means the 0x01 from the
  // write never reached the area.
  std::uint8_t area[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  f.area.loadRead(0x8000, area, sizeof area);
  EXPECT_EQ(area[0], 0) << "button words are not offset writes";
}

TEST(Server, SharedLuaGlobalsTravelAsWholeDatagramsWhileTheServerRuns) {
  auto peer = platform::bindUdp({0x7F000001, 0});
  ASSERT_TRUE(peer);
  platform::Socket otherPc = peer.take();
  ServerFixture f;
  f.settings.set("LuaGlobalsPort", "0");
  f.settings.set("LuaGlobalsTo", "127.0.0.1:" + std::to_string(otherPc.localAddress().port));
  ASSERT_TRUE(f.start());
  ASSERT_NE(f.server->luaGlobalsPort(), 0);

  // Out: each record whole, as one datagram.
  Bytes record(36 + 8, 0);
  std::memcpy(record.data(), "speed", 5);
  record[33] = 8;
  record[34] = 3;
  ASSERT_TRUE(f.server->sendLuaGlobal(record));
  std::uint8_t got[1024];
  platform::NetAddress from;
  ASSERT_TRUE(eventually([&] {
    const auto r = otherPc.receiveFrom(got, sizeof got, from);
    // The datagram must be the record, byte for byte and in one piece.
    return r.error == 0 && !r.wouldBlock && r.bytes == record.size() && Bytes(got, got + r.bytes) == record;
  }));

  // In: every waiting datagram in order; an oversize one comes cut so it never passes as a record.
  const platform::NetAddress server{0x7F000001, static_cast<std::uint16_t>(f.server->luaGlobalsPort())};
  Bytes second = record;
  second[0] = 'x';
  // A 500-byte datagram, larger than any record.
  Bytes oversize(500, 7);
  for (const Bytes* b : {&record, &second, &oversize}) ASSERT_EQ(otherPc.sendTo(b->data(), b->size(), server).bytes, b->size());
  std::vector<Bytes> received;
  ASSERT_TRUE(eventually([&] {
    while (auto r = f.server->receiveLuaGlobal()) received.push_back(*r);
    return received.size() == 3;
  }));
  EXPECT_EQ(received[0], record);
  EXPECT_EQ(received[1], second);
  // The oversize datagram comes back as 421 bytes.
  EXPECT_EQ(received[2].size(), 421u);

  // The server is stopped on its loop thread, the thread it runs on.
  ASSERT_TRUE(f.loop.send([&] { f.server->stop(true); }));
  EXPECT_FALSE(f.server->sendLuaGlobal(record)) << "nothing travels once the server stopped";
}

TEST(Server, TheDisplaysAlternateCopyIsSentForItsMirrorRange) {
  log::DisplayMirror mirror;
  ServerFixture f;
  ASSERT_TRUE(f.start([&](ServerDeps& d) {
    // The mirror's overlay is applied to the bytes read for each range before they are sent.
    d.displayMirror = [&mirror](std::uint32_t offset, std::uint8_t* bytes, std::uint32_t size) {
      return mirror.overlay(offset, bytes, size);
    };
  }));
  // "client text" padded with nulls to 16 bytes.
  const char area[16] = "client text";
  f.area.storeRead(0x3380, area, sizeof area);
  RawPeer peer(f.port(), false);
  ASSERT_TRUE(peer.send(makeBlock(cat({identifyRecord("reader"), readRecord(0x3380, 16)}))));
  Bytes records;
  ASSERT_TRUE(peer.nextBlock(records));
  EXPECT_EQ(recordAt(records, 0x3380), Bytes(area, area + 16));
  // Showing "plug-in" changes what the read of 0x3380 returns, so a new block comes.
  mirror.show("plug-in");
  ASSERT_TRUE(peer.nextBlock(records));
  const Bytes changed = recordAt(records, 0x3380);
  ASSERT_GE(changed.size(), 7u);
  EXPECT_EQ(std::string(changed.begin(), changed.begin() + 7), "plug-in") << "only the changed span is sent";
  // After release, the area's own text comes through again.
  mirror.release();
  ASSERT_TRUE(peer.nextBlock(records));
  const Bytes back = recordAt(records, 0x3380);
  ASSERT_GE(back.size(), 7u);
  EXPECT_EQ(std::string(back.begin(), back.begin() + 7), "client ");
}

TEST(Server, WastedDatagramBytesAndEachNamedClientsReceiveRateAreLogged) {
  ServerFixture f;
  // Log=RXDATA adds receive details to the log, such as wasted bytes.
  f.settings.set("Log", "RXDATA");
  ASSERT_TRUE(f.start());
  RawPeer peer(f.port(), true);
  Bytes datagram = makeBlock(cat({identifyRecord("udp1"), readRecord(0x0560, 4)}));
  // Five bytes after the end of the block in the same datagram.
  datagram.insert(datagram.end(), {1, 2, 3, 4, 5});
  ASSERT_TRUE(peer.send(datagram));
  ASSERT_TRUE(eventually([&] { return f.log().find("**** Block data wasted at end: 5 bytes") != std::string::npos; })) << f.log();
  // Stopping the server writes the average receive rate of each named client.
  f.stop();
  EXPECT_NE(f.log().find("Average receive rate from \"udp1\":  1 frames/sec, "), std::string::npos) << f.log();
}

}  // namespace
}  // namespace vexlor::net::testing
