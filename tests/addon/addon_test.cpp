// Add-on data areas: copy maps per area, CDU screens, the enable decision, receipt and closing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/addon/addon_data.h"
#include "tests/support/sim/fake_sim.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::sim::addon {
namespace {

// Looks an area up by its exact name among addonAreas() and throws when none matches, so a
// misspelt case name fails the test instead of copying with some other area.
const AddonArea& area(std::string_view name) {
  for (const auto& a : addonAreas())
    if (a.name == name) return a;
  throw std::runtime_error("no area");
}

// A block whose byte i is (i * 7 + 1) & 0xFF, so every source position is recognisable.
std::vector<std::uint8_t> block(std::size_t size) {
  std::vector<std::uint8_t> b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return b;
}
// Recomputes byte i of block() without building one, so it must keep the same formula; for example
// source(0x40) is (64 * 7 + 1) & 0xFF = 449 - 256 = 0xC1.
std::uint8_t source(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 1); }

// Each case copies a block of blockSize bytes into a fresh 64 KiB image and checks single bytes; a
// probe pairs a source index with the image address it must land at.
TEST(AddonCopyMaps, EachAreaLandsWhereItsMapSays) {
  struct Probe {
    std::uint32_t sourceByte;  // 0xFFFF: the destination must stay untouched (0xEE)
    std::uint32_t destination;
  };
  struct Case {
    const char* area;
    std::size_t blockSize;
    std::vector<Probe> probes;
  } cases[] = {
      {"PMDG_NG3_Data", 668,
       {{0x000, 0x6420}, {0x03F, 0x645F}, {0x040, 0x6460}, {0x042, 0x6462}, {0x043, 0x6C91}, {0x049, 0x6C97},
        {0x04A, 0x6463}, {0x071, 0x648A}, {0x072, 0x648B}, {0x074, 0x648C}, {0x207, 0x661F}, {0x208, 0x6C00},
        {0x271, 0x6C69}, {0x274, 0x6C6A}, {0x29A, 0x6C90}, {0xFFFF, 0x6C98}}},
      {"PMDG_NGX_Data", 618, {{0x000, 0x6420}, {0x1FF, 0x661F}, {0x200, 0x6C00}, {0x269, 0x6C69}, {0xFFFF, 0x6C6A}}},
      // Overlapping second ranges: those source bytes appear at both places.
      {"PMDG_747QOTSII_Data", 676, {{0x1F7, 0x6617}, {0x1F7, 0x6C00}, {0x2A3, 0x6CAC}, {0xFFFF, 0x6CAD}}},
      {"PMDG_777X_Data", 700, {{0x1CC, 0x65EC}, {0x1CC, 0x6C00}, {0x2BB, 0x6CEF}, {0xFFFF, 0x6CF0}}},
      // A short block copies what it has and leaves the rest.
      {"PMDG_NGX_Data", 0x210, {{0x1FF, 0x661F}, {0x20F, 0x6C0F}, {0xFFFF, 0x6C10}}},
      {"PMDG_NG3_Data", 0x45, {{0x044, 0x6C92}, {0xFFFF, 0x6C93}, {0xFFFF, 0x6463}}},
  };
  for (const auto& c : cases) {
    // Every byte starts as 0xEE, so a byte that copyBlock leaves alone can be told apart from a
    // copied one, and each case gets its own image so no case sees an earlier case's bytes.
    std::vector<std::uint8_t> image(0x10000, 0xEE);
    const auto b = block(c.blockSize);
    copyBlock(area(c.area), b, image);
    for (const auto& p : c.probes) {
      // The 0xFFFF sentinel turns the probe into a check that the destination still holds the 0xEE
      // fill.
      const std::uint8_t want = p.sourceByte == 0xFFFF ? 0xEE : source(p.sourceByte);
      EXPECT_EQ(image[p.destination], want) << c.area << " size " << c.blockSize << " at 0x" << std::hex << p.destination;
    }
  }
  // The NG3 bytes that have no place are not copied anywhere: nothing else changed outside the map.
  std::vector<std::uint8_t> image(0x10000, 0xEE);
  copyBlock(area("PMDG_NG3_Data"), block(668), image);
  std::size_t changed = 0;
  for (auto v : image) changed += v != 0xEE;
  // This is EXPECT_LE rather than EXPECT_EQ because a source byte whose value happens to be 0xEE
  // counts as unchanged; i = 107 gives 107 * 7 + 1 = 750, and 750 & 0xFF = 0xEE.
  EXPECT_LE(changed, 668u - 4u);  // 0x073, 0x272, 0x273 and 0x29B stay behind
}

// A 1009-byte screen at base 0x5400 fills 0x5400..0x57F0, then 0x57F1..0x57FF must read 0, and
// 0x53FF and 0x5800 must keep the fill.
TEST(AddonCopyMaps, CduScreensFillTheirKilobyteAndClearItsTail) {
  struct Case {
    const char* area;
    std::uint32_t base, screen;
  } cases[] = {{"PMDG_NG3_CDU_0", 0x5400, 1009}, {"PMDG_NGX_CDU_1", 0x5800, 1009},
               {"PMDG_747QOTSII_CDU_2", 0x5C00, 1012}, {"PMDG_747QOTSII_CDU_0", 0x5400, 1012}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> image(0x10000, 0xEE);
    copyBlock(area(c.area), block(c.screen), image);
    EXPECT_EQ(image[c.base], source(0)) << c.area;
    EXPECT_EQ(image[c.base + c.screen - 1], source(c.screen - 1)) << c.area;
    for (std::uint32_t i = c.screen; i < 0x400; ++i) EXPECT_EQ(image[c.base + i], 0) << c.area << " " << i;
    // The bytes just past the kilobyte and just before the base are checked because the screens at
    // 0x5400, 0x5800 and 0x5C00 sit next to each other, so any overrun would land in a
    // neighbouring screen.
    EXPECT_EQ(image[c.base + 0x400], 0xEE) << c.area;
    EXPECT_EQ(image[c.base - 1], 0xEE) << c.area;
  }
  // No 737 area writes the third screen.
  for (const auto& a : addonAreas()) {
    if (a.family == Family::B737) {
      EXPECT_NE(a.cduOffset, 0x5C00);
    }
  }
}

// Hands AddonData pointers to the fixture's own sim, target and log; make() must run before addon_
// is used, and a later make() replaces the previous AddonData.
class AddonFixture : public ::testing::Test {
 protected:
  void make(AddonSettings settings) {
    addon_ = std::make_unique<AddonData>(
        AddonDeps{&sim_, &area_, &log_},
        settings);
  }
  // Matches whole log lines only, so a message that merely contains the text does not count.
  bool logged(std::string_view text) const {
    for (const auto& l : log_.lines())
      if (l == text) return true;
    return false;
  }
  // Each connection AddonData makes shows up as one "open" call on the fake simulator.
  std::size_t opens() const { return sim_.callsNamed("open").size(); }

  FakeSim sim_;
  BufferTarget area_;
  platform::RecordingLog log_{1};
  // Declared last, so it is destroyed first, before the sim, area and log it points into.
  std::unique_ptr<AddonData> addon_;
};

// As the table reads, setting 0 connects only for a path naming a PMDG 737 in either letter case,
// setting 1 connects even with no path, -1 never connects, and a failed open leaves the family
// disconnected.
TEST_F(AddonFixture, EnableDecisionFollowsSettingPathAndReadiness) {
  struct Case {
    int setting;
    std::optional<std::string> path;
    bool openFails;
    bool connected;
  } cases[] = {
      {0, "SimObjects/Airplanes/PMDG 737-800NGXu/aircraft.cfg", false, true},
      {0, "SimObjects/Airplanes/pmdg 737/aircraft.cfg", false, true},
      {0, "SimObjects/Airplanes/PMDG 747-400/aircraft.cfg", false, false},
      {0, "SimObjects/Airplanes/Vexlor 737/aircraft.cfg", false, false},
      {0, std::nullopt, false, false},
      {1, std::nullopt, false, true},
      {1, "SimObjects/Airplanes/Cessna/aircraft.cfg", false, true},
      {-1, "SimObjects/Airplanes/PMDG 737/aircraft.cfg", false, false},
      {0, "SimObjects/Airplanes/PMDG 737/aircraft.cfg", true, false},
  };
  for (const auto& c : cases) {
    AddonSettings s;
    // Only the 737 entry varies; 747 stays at -1, which is why it must never report connected.
    s.families = {c.setting, -1, -1};
    make(s);
    // The failure is armed before check(), so the open that check() makes is the one that fails.
    if (c.openFails) sim_.failNextOpen(kFail);
    // A nullopt path stands for no aircraft loaded.
    addon_->check(c.path ? std::optional<std::string_view>(*c.path) : std::nullopt);
    EXPECT_EQ(addon_->connected(Family::B737), c.connected) << c.setting << " " << c.path.value_or("(none)");
    EXPECT_FALSE(addon_->connected(Family::B747));
  }
}

TEST_F(AddonFixture, The737FamilyRequestsSixAreasOnOneConnection) {
  make(AddonSettings{});
  addon_->aircraftLoaded("SimObjects/Airplanes/PMDG 737-800/aircraft.cfg");
  ASSERT_EQ(opens(), 1u);
  EXPECT_EQ(sim_.callsNamed("open")[0]->texts.at(0), "VEXLOR4_PMDG737_DATA");
  auto requests = sim_.callsNamed("requestClientData");
  ASSERT_EQ(requests.size(), 6u);
  // The arguments of the first request are pinned exactly, and the request id must equal the
  // client data id.
  EXPECT_EQ(requests[0]->args[0], 0x4E473331);  // client data id
  EXPECT_EQ(requests[0]->args[1], 0x4E473331);  // request id = client data id
  EXPECT_EQ(requests[0]->args[2], 0x4E473332);
  EXPECT_EQ(requests[0]->args[3], 3);
  EXPECT_EQ(requests[0]->args[4], 1);
  EXPECT_TRUE(logged("PMDG 737NGXu offsets enabled"));
  EXPECT_TRUE(logged("PMDG 737NGX offsets enabled"));
  // Connected once: a later load asks nothing more.
  addon_->aircraftLoaded("SimObjects/Airplanes/PMDG 737-800/aircraft.cfg");
  EXPECT_EQ(opens(), 1u);
}

TEST_F(AddonFixture, ReceivedBlocksLandInTheReadImageAndClosingAllowsAReconnection) {
  // Client-data logging must be switched on, or the receipt line checked below is never written.
  log_.setOptions(log_.options() | bits::kClientData);
  AddonSettings s;
  s.families = {-1, 1, -1};
  make(s);
  addon_->check(std::nullopt);
  ASSERT_TRUE(addon_->connected(Family::B747));
  EXPECT_TRUE(logged("PMDG 747 offsets enabled"));
  const Handle h = addon_->handle(Family::B747);
  // Builds one CLIENT_DATA message from the request id, six further header words and the raw
  // block, and queues it on the 747 connection for poll() to read.
  auto queueBlock = [&](std::uint32_t request, std::size_t size) {
    std::vector<std::byte> m;
    RecvBuilder b(m, RecvId::CLIENT_DATA);
    b.u32(request).u32(0).u32(0).u32(1).u32(1).u32(1).u32(1);
    const auto data = block(size);
    b.raw(data.data(), data.size());
    b.finish();
    sim_.queue(h, std::move(m));
  };
  queueBlock(0x4E477837, 1012);  // CDU 2
  queueBlock(0x504D444B, 20);    // a short data block
  queueBlock(0x12345678, 100);   // unknown: ignored
  addon_->poll();
  const auto img = area_.readImage();
  EXPECT_EQ(img[0x5C00 + 5], source(5));
  EXPECT_EQ(img[0x6420 + 19], source(19));
  // Byte 20 lies past the 20 delivered bytes, so it still reads 0 in the read image.
  EXPECT_EQ(img[0x6420 + 20], 0);
  std::int32_t first;
  const auto b = block(4);
  std::memcpy(&first, b.data(), 4);
  // ID is 0x4E477837 written in decimal, the logged Size is 1052 for the 1012-byte CDU block, and
  // FirstDataDW is the first four block bytes read as a native int32, built here the same way.
  EXPECT_TRUE(logged("747QOTS Client Data Received: ID=1313306679, Size=1052, FirstDataDW=" + std::to_string(first)));

  // Closing clears the connected state and the handle, so a later check() opens a new connection.
  addon_->closeClients();
  EXPECT_FALSE(addon_->connected(Family::B747));
  EXPECT_FALSE(sim_.isOpen(h));
  addon_->check(std::nullopt);
  EXPECT_TRUE(addon_->connected(Family::B747));
}

}  // namespace
}  // namespace vexlor::sim::addon
