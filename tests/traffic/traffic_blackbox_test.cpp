// simhost with the real module, seen from an outside program: AI traffic in both tables and their
// compact forms, the zapper control through 0x3110, and an add-on aircraft's published data.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "tests/blackbox/eventually.h"
#include "tests/blackbox/simhost_process.h"

namespace vexlor::blackbox {
namespace {

using namespace std::chrono_literals;

// Reads sizeof(T) bytes at the offset into a zero-initialised value. A failed read is a non-fatal
// failure that names the offset in hex, and the value stays zero, so a poll waiting for a non-zero
// value simply keeps waiting.
template <typename T>
T read(vexlor_client* client, std::uint32_t offset) {
  T value{};
  EXPECT_TRUE(readOffset(client, offset, sizeof value, &value)) << std::hex << offset;
  return value;
}

// One 40-byte table entry. The struct's own layout has padding and does not match the bytes, so
// entryAt fills it field by field rather than copying the record whole.
struct Entry {
  std::int32_t id;
  float lat, lon, alt;
  std::uint16_t heading, speed;
  std::int16_t vs;
  char ident[15];
  std::uint8_t state;
  std::uint16_t com1;
};

// Byte layout of an entry: id 0, lat 4, lon 8, alt 12, heading 16, speed 18, vs 20, ident 22 to
// 36, state 37, com1 38 to 39. memcpy allows unaligned source bytes, for example entry 3, which
// starts 120 bytes in.
Entry entryAt(const std::uint8_t* p) {
  Entry e;
  std::memcpy(&e.id, p, 4);
  std::memcpy(&e.lat, p + 4, 4);
  std::memcpy(&e.lon, p + 8, 4);
  std::memcpy(&e.alt, p + 12, 4);
  std::memcpy(&e.heading, p + 16, 2);
  std::memcpy(&e.speed, p + 18, 2);
  std::memcpy(&e.vs, p + 20, 2);
  std::memcpy(e.ident, p + 22, 15);
  e.state = p[37];
  std::memcpy(&e.com1, p + 38, 2);
  return e;
}

/// One table as a client reads it: header, 96 entries, 96 compact entries.
struct TableRead {
  // The first three 16-bit words of the 0x80-byte header, at bytes 0, 2 and 4.
  std::uint16_t changes = 0, usable = 0, inUse = 0;
  std::vector<Entry> entries;
  std::vector<std::int32_t> compactIds;
};

// Makes three reads: the header, the 96 entries that follow it directly (so header 0xF000 puts
// entry i at 0xF080 + 40*i), and the 96 compact 20-byte entries from their own offset. Only the
// leading 4-byte id of each compact entry is kept.
TableRead readTable(vexlor_client* c, std::uint32_t header, std::uint32_t compact) {
  TableRead t;
  std::vector<std::uint8_t> h(0x80), e(96 * 40), k(96 * 20);
  EXPECT_TRUE(readOffset(c, header, 0x80, h.data()));
  EXPECT_TRUE(readOffset(c, header + 0x80, 96 * 40, e.data()));
  EXPECT_TRUE(readOffset(c, compact, 96 * 20, k.data()));
  std::memcpy(&t.changes, h.data(), 2);
  std::memcpy(&t.usable, h.data() + 2, 2);
  std::memcpy(&t.inUse, h.data() + 4, 2);
  for (int i = 0; i < 96; ++i) {
    t.entries.push_back(entryAt(e.data() + 40 * i));
    std::int32_t id;
    std::memcpy(&id, k.data() + 20 * i, 4);
    t.compactIds.push_back(id);
  }
  return t;
}

// Counts every non-zero id across all 96 entries, so gaps left by removed aircraft do not stop the
// count.
int used(const TableRead& t) {
  int n = 0;
  for (const auto& e : t.entries) n += e.id != 0;
  return n;
}

// Inverses of the 64-bit position encodings. A raw latitude of 10001750*2^32 is 90 degrees. For
// longitude a full 2^64 is 360 degrees, so a raw value of 2^62 gives 90 and negative raw values
// give western longitudes.
double degreesLat(std::int64_t raw) { return static_cast<double>(raw) * 90.0 / (10001750.0 * 4294967296.0); }
double degreesLon(std::int64_t raw) { return static_cast<double>(raw) * 360.0 / 18446744073709551616.0; }

// The settings text SimhostProcess starts the host with. The add-on test's expectations for the
// two add-on families depend on the two offsets keys here.
constexpr const char* kSettings =
    "[General]\n"
    "ZapAirRange=60,180,90\n"
    "PMDG737offsets=0\n"
    "PMDG747offsets=-1\n";

class TrafficBlackbox : public ::testing::Test {
 protected:
  // Passing the settings to host_ in the constructor starts the host before SetUp tries to
  // connect.
  TrafficBlackbox() : host_(kSettings) {}
  // Connects with a 15 s limit and stops the test with the host output if that fails. It then
  // polls until 0x02BC reads non-zero, so no test body runs before the module publishes that
  // value.
  void SetUp() override {
    client_ = host_.connect(15000ms);
    ASSERT_NE(client_, nullptr) << host_.output();
    ASSERT_TRUE(eventually([&] { return read<std::uint32_t>(client_, 0x02BC) != 0; })) << host_.output();
  }
  // client_ can still be null when the connect assertion in SetUp failed, hence the check.
  void TearDown() override {
    if (client_ != nullptr) vexlor_close(client_);
  }

  SimhostProcess host_;
  vexlor_client* client_ = nullptr;
};

TEST_F(TrafficBlackbox, TrafficFillsBothTablesAndTheZapperRemovesTheNearest) {
  host_.command("ai add");
  host_.command("ai add air");
  host_.command("ai add ground");
  // The added ones at once, the world's own with the first scans.
  ASSERT_TRUE(eventually([&] {
    // Waits up to 60 s for at least 5 airborne and 2 ground entries. The compact offsets 0xD840
    // and 0xD040 belong to the tables at 0xF000 and 0xE000.
    return used(readTable(client_, 0xF000, 0xD840)) >= 5 && used(readTable(client_, 0xE000, 0xD040)) >= 2;
  }, 60000ms)) << host_.moduleLog();

  // Runs the same checks over both tables. The third tuple value selects the ground expectations
  // for the 0xE000 table.
  for (auto [header, compact, ground] : {std::tuple{0xF000u, 0xD840u, false}, std::tuple{0xE000u, 0xD040u, true}}) {
    const TableRead t = readTable(client_, header, compact);
    EXPECT_EQ(t.usable, 96);
    EXPECT_GT(t.changes, 0);
    int highest = 0;
    for (int i = 0; i < 96; ++i) {
      const Entry& e = t.entries[i];
      // The compact entry at each index must carry the same id as the full entry, zero included,
      // so empty slots line up too.
      EXPECT_EQ(t.compactIds[i], e.id) << i;
      if (e.id == 0) continue;
      // highest ends as one past the last used index. The check on inUse below makes that header
      // word a high-water index, not a count: entries used at 0 and 3 give 4.
      highest = i + 1;
      EXPECT_LT(e.id, 0) << "ids are negated object ids";
      // Every aircraft, including the world's own, is expected within half a degree of this point.
      EXPECT_NEAR(e.lat, 47.45, 0.5);
      EXPECT_NEAR(e.lon, -122.3, 0.5);
      EXPECT_GT(std::strlen(e.ident), 0u);
      // Fewer than 15 characters leaves room for a terminator in the 15-byte field.
      EXPECT_LT(std::strlen(e.ident), 15u);
      EXPECT_EQ(e.com1, 0x1990);
      if (ground) {
        EXPECT_EQ(e.state, 0x81) << "parked: sleep";
        EXPECT_NEAR(e.alt, 400, 1);
        EXPECT_EQ(e.speed, 0);
      } else {
        EXPECT_EQ(e.state, 0x8C) << "en route";
        EXPECT_GT(e.alt, 2500);
        EXPECT_GT(e.speed, 50);
      }
    }
    EXPECT_EQ(t.inUse, highest);
  }

  // The zapper through the send-control offset: the nearest aircraft goes. A parked one right
  // under the user (paused, so nothing moves) is the nearest by far.
  host_.command("pause");
  // After the pause, this waits for 0x0264 to become non-zero before reading the user position, so
  // the position cannot move between this read and the add below.
  ASSERT_TRUE(eventually([&] { return read<std::uint16_t>(client_, 0x0264) != 0; }));
  const double lat = degreesLat(read<std::int64_t>(client_, 0x0560));
  const double lon = degreesLon(read<std::int64_t>(client_, 0x0568));
  char line[96];
  // Puts a ground aircraft 0.001 degree of longitude east of the user. At about 47 degrees north
  // that is roughly 0.04 nm, far nearer than any other traffic.
  std::snprintf(line, sizeof line, "ai add ground %.6f %.6f", lat, lon + 0.001);
  host_.command(line);
  // The world assigns the id, so the new aircraft is found by matching its position within 1e-4
  // degree in the ground table.
  std::int32_t target = 0;
  ASSERT_TRUE(eventually([&] {
    for (const auto& e : readTable(client_, 0xE000, 0xD040).entries)
      if (e.id != 0 && std::fabs(e.lat - lat) < 1e-4 && std::fabs(e.lon - (lon + 0.001)) < 1e-4) target = e.id;
    return target != 0;
  })) << host_.moduleLog();
  // The two 32-bit words go to 0x3110 as one 8-byte write. The test then expects the matched
  // aircraft to leave the ground table.
  const std::uint32_t zap[2] = {1079, 0};
  ASSERT_TRUE(writeOffset(client_, 0x3110, 8, zap));
  EXPECT_TRUE(eventually([&] {
    for (const auto& e : readTable(client_, 0xE000, 0xD040).entries)
      if (e.id == target) return false;
    return true;
  }));
  char deleting[96];
  // The table holds negated object ids, so the log line and the listing use -target.
  std::snprintf(deleting, sizeof deleting, "### Deleting aircraft with Explorer Id=%d", -target);
  EXPECT_TRUE(eventually([&] { return host_.moduleLog().find(deleting) != std::string::npos; })) << host_.moduleLog();
  host_.command("ai list");
  EXPECT_TRUE(eventually([&] { return host_.output().find("AI aircraft") != std::string::npos; }));
  // A listing line for the removed aircraft would begin with a newline, two spaces, the id and a
  // space.
  EXPECT_EQ(host_.output().find("\n  " + std::to_string(-target) + " "), std::string::npos) << host_.output();
  // Every other aircraft is still listed.
  EXPECT_GE(used(readTable(client_, 0xF000, 0xD840)), 5);
}

TEST_F(TrafficBlackbox, HelicoptersAreTrafficAndFreezeAndDensityControlsReachTheWorld) {
  host_.command("ai add heli");
  host_.command("ai add vehicle");
  // Polls the airborne table for the helicopter's ident. strnlen keeps the read within the 15-byte
  // field.
  EXPECT_TRUE(eventually([&] {
    for (const auto& e : readTable(client_, 0xF000, 0xD840).entries)
      if (e.id != 0 && std::string(e.ident, strnlen(e.ident, 15)) == "N206HX") return true;
    return false;
  })) << host_.moduleLog();

  const std::uint32_t freeze[2] = {1150, 0};
  ASSERT_TRUE(writeOffset(client_, 0x3110, 8, freeze));
  // Re-issues "ai list" on every poll. It passes only once both a helicopter and an airborne
  // aircraft show as frozen, so a single write must reach more than one kind.
  EXPECT_TRUE(eventually([&] {
    host_.command("ai list");
    const auto out = host_.output();
    return out.find(" heli frozen \"") != std::string::npos && out.find(" air frozen \"") != std::string::npos;
  })) << host_.output();

  // Second word 50: the percentage the host's "ai density" command must then report.
  const std::uint32_t density[2] = {1008, 50};
  ASSERT_TRUE(writeOffset(client_, 0x3110, 8, density));
  EXPECT_TRUE(eventually([&] {
    host_.command("ai density");
    return host_.output().find("traffic density 50%") != std::string::npos;
  })) << host_.output();
}

TEST_F(TrafficBlackbox, FrozenTrafficStaysInTheAirborneTableThroughTheWatchdogTime) {
  host_.command("ai add air");
  host_.command("ai add air 47.50 -122.25");
  // Two added aircraft plus the world's own give at least 4 airborne entries.
  ASSERT_TRUE(eventually([&] { return used(readTable(client_, 0xF000, 0xD840)) >= 4; }, 60000ms)) << host_.moduleLog();

  // Frozen by the simulator, not through the module: they stop sending changes, but every repeat
  // scan still reports them.
  host_.command("ai freeze all");
  ASSERT_TRUE(eventually([&] { return host_.output().find("frozen ") != std::string::npos; })) << host_.output();
  host_.command("ai list");
  ASSERT_TRUE(eventually([&] { return host_.output().find(" air frozen \"") != std::string::npos; })) << host_.output();
  // The baseline taken after freezing, which the table must still hold at the end.
  const int tracked = used(readTable(client_, 0xF000, 0xD840));

  // The watchdog gives up on silence after 8 s (SimConnectStallTime=1); watch four times as long.
  const auto end = std::chrono::steady_clock::now() + 32s;
  // fewest is the lowest inUse value seen. emptyAt is the elapsed time when it first reached zero,
  // used only in the failure message.
  int fewest = tracked;
  std::chrono::steady_clock::duration emptyAt{};
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    // Only the first three header words are read; header[2] is the inUse word at byte 4.
    std::uint16_t header[3] = {};
    ASSERT_TRUE(readOffset(client_, 0xF000, sizeof header, header));
    if (header[2] < fewest) {
      fewest = header[2];
      // This is reached only when fewest drops, and the zero-duration check keeps the first time
      // the table emptied.
      if (fewest == 0 && emptyAt == std::chrono::steady_clock::duration{}) emptyAt = std::chrono::steady_clock::now() - start;
    }
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_GT(fewest, 0) << "the airborne table emptied "
                       << std::chrono::duration_cast<std::chrono::milliseconds>(emptyAt).count()
                       << " ms after the freeze\n" << host_.moduleLog();
  EXPECT_EQ(host_.moduleLog().find("Restarting traffic scanning due to non-reception"), std::string::npos)
      << host_.moduleLog();
  // The full table must still hold exactly as many aircraft as right after the freeze.
  EXPECT_EQ(used(readTable(client_, 0xF000, 0xD840)), tracked);
}

TEST_F(TrafficBlackbox, PublishedAddOnBytesAppearAtTheirOffsets) {
  host_.command("addon 737");
  // Map A puts NG3 bytes 0x043.. at 0x6C91 (no NGX byte lands there); the CDU screen fills 0x5400.
  ASSERT_TRUE(eventually([&] { return read<std::uint8_t>(client_, 0x6C91) == 0x43; })) << host_.moduleLog()
                                                                                       << host_.output();
  EXPECT_EQ(read<std::uint8_t>(client_, 0x6C6A), 0x74);
  EXPECT_EQ(read<std::uint8_t>(client_, 0x6425), 0x05);
  // Reading 15 bytes into a zeroed 16-byte buffer leaves a terminator for the std::string(screen)
  // search below.
  char screen[16] = {};
  ASSERT_TRUE(readOffset(client_, 0x5400, 15, screen));
  EXPECT_EQ(std::string(screen, 5), "PMDG_") << "the NG3 or the NGX screen, whichever came last";
  EXPECT_TRUE(std::string(screen).find("_CDU_0") != std::string::npos) << screen;
  EXPECT_EQ(read<std::uint8_t>(client_, 0x5400 + 1009), 0);
  EXPECT_NE(host_.moduleLog().find("PMDG 737NGXu offsets enabled"), std::string::npos);

  // A live change in the add-on's area follows.
  host_.command("addon set PMDG_NG3_Data 0x43 A5");
  // A byte set live in the add-on's data area must reach 0x6C91 again, this time with the new
  // value.
  EXPECT_TRUE(eventually([&] { return read<std::uint8_t>(client_, 0x6C91) == 0xA5; })) << host_.output();
  // The 747 family is set never to connect; the third CDU screen stays empty.
  EXPECT_EQ(read<std::uint8_t>(client_, 0x5C00), 0);
}

}  // namespace
}  // namespace vexlor::blackbox
