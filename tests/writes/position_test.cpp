// The position path (0x0558-0x0583), offset overrides at 0x0024, the PM queues and the transponder bytes.
#include <cmath>

#include <gtest/gtest.h>

#include "tests/support/writes/write_fakes.h"

namespace vexlor::writes {
namespace {

using testing::WriteHarness;

// The 44-byte position block at 0x0558: ias +0, onGround +4, lat +8, lon +16, alt +24, pitch +32,
// bank +36, heading +40, matching the memcpy offsets in encode.
struct Block {
  std::uint32_t ias = 0;
  std::uint32_t onGround = 0;
  std::int64_t lat = 0, lon = 0, alt = 0;
  std::int32_t pitch = 0, bank = 0;
  std::uint32_t heading = 0;
};

// Latitude is scaled so that 90 degrees is 10001750 * 2^32. Longitude is scaled so that a whole
// turn spans 2^64, and altitude is metres * 2^32. Pitch, bank and heading are scaled so that a
// whole turn spans 2^32.
std::array<std::uint8_t, 44> encode(double latDeg, double lonDeg, double altM, double pitchDeg, double bankDeg,
                                    double headingDeg, std::uint32_t ias, std::uint32_t onGround) {
  Block b;
  b.ias = ias;
  b.onGround = onGround;
  b.lat = std::llround(latDeg * 10001750.0 * 4294967296.0 / 90.0);
  // The cast truncates toward zero; -122.25 gives a negative int64.
  b.lon = static_cast<std::int64_t>(lonDeg / 360.0 * 18446744073709551616.0);
  b.alt = std::llround(altM * 4294967296.0);
  b.pitch = static_cast<std::int32_t>(std::lround(pitchDeg / 360.0 * 4294967296.0));
  b.bank = static_cast<std::int32_t>(std::lround(bankDeg / 360.0 * 4294967296.0));
  // Heading goes through llround and an unsigned cast because 271.7 degrees is about 0.7547 of a
  // turn, about 3.24e9, above the int32 maximum.
  b.heading = static_cast<std::uint32_t>(std::llround(headingDeg / 360.0 * 4294967296.0));
  std::array<std::uint8_t, 44> out{};
  std::memcpy(out.data(), &b.ias, 4);
  std::memcpy(out.data() + 4, &b.onGround, 4);
  std::memcpy(out.data() + 8, &b.lat, 8);
  std::memcpy(out.data() + 16, &b.lon, 8);
  std::memcpy(out.data() + 24, &b.alt, 8);
  std::memcpy(out.data() + 32, &b.pitch, 4);
  std::memcpy(out.data() + 36, &b.bank, 4);
  std::memcpy(out.data() + 40, &b.heading, 4);
  return out;
}

// Returns the first recorded setDataOnSimObject call whose definition is
// kInitialPositionDefinition and whose data is exactly one InitPosition, or nullopt if there is
// none.
std::optional<sim::InitPosition> placed(const WriteHarness& h) {
  for (const auto* c : h.sim.callsNamed("setDataOnSimObject")) {
    if (c->args[0] != kInitialPositionDefinition || c->data.size() != sizeof(sim::InitPosition)) continue;
    sim::InitPosition p;
    std::memcpy(&p, c->data.data(), sizeof p);
    return p;
  }
  return std::nullopt;
}

// Checks where the placed airspeed comes from. With 0x0558 included, the block's 150 is used. From
// 0x0560 in the air, the current 0x02BC word is used: 120 * 128 + 64 is 120.5 knots, which gives
// 121. On the ground the airspeed is 0.
TEST(Position, Table) {
  struct Case {
    const char* name;
    std::uint32_t from;     ///< first written offset
    std::uint32_t onGround;
    std::uint32_t currentIasWord;  ///< 0x02BC, knots x 128
    std::uint32_t expectedIas;
  };
  const Case cases[] = {
      {"whole block with airspeed", 0x0558, 0, 90 * 128, 150},
      {"without airspeed in the air", 0x0560, 0, 120 * 128 + 64, 121},
      {"without airspeed on the ground", 0x0560, 1, 120 * 128, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHarness h;
    h.area.set<std::uint32_t>(0x02BC, c.currentIasWord);
    // When the write starts at 0x0560 the onGround word is not part of it, so the area must
    // already hold the case's value.
    h.area.set<std::uint32_t>(0x055C, c.onGround);
    const auto block = encode(47.5, -122.25, 1000.0, 2.5, -10.0, 271.7, 150, c.onGround);
    // Writes only the block's tail from c.from to 0x0584, taking bytes from the matching place in
    // the encoded block.
    h.area.write(c.from, block.data() + (c.from - 0x0558), 0x0584 - c.from);
    const auto p = placed(h);
    ASSERT_TRUE(p.has_value());
    EXPECT_NEAR(p->latitude, 47.5, 1e-6);
    EXPECT_NEAR(p->longitude, -122.25, 1e-6);
    // Altitude is placed in feet, 1000 m * 3.28084.
    EXPECT_NEAR(p->altitude, 1000.0 * 3.28084, 1e-3);
    EXPECT_NEAR(p->pitch, 2.5, 1e-6);
    EXPECT_NEAR(p->bank, -10.0, 1e-6);
    // 271.7 is placed as 271, with the fraction dropped.
    EXPECT_EQ(p->heading, 271.0) << "whole degrees";
    EXPECT_EQ(p->onGround, c.onGround);
    EXPECT_EQ(p->airspeed, c.expectedIas);
    EXPECT_TRUE(h.log.contains("Setting Position: IAS="));
    // The area keeps the written latitude word as it was written.
    EXPECT_EQ(h.area.read<std::int64_t>(0x0560), std::llround(47.5 * 10001750.0 * 4294967296.0 / 90.0));
  }
}

TEST(Position, AnyWriteIntoTheBlockPlacesTheAircraft) {
  WriteHarness h;
  const auto block = encode(10.0, 20.0, 500.0, 0, 0, 90.0, 0, 1);
  // storeRead seeds the read image, so fields the next write leaves out come from here.
  h.area.storeRead(0x0558, block.data(), 44);  // the current position
  const double newLat = 11.0;
  const std::int64_t lat = std::llround(newLat * 10001750.0 * 4294967296.0 / 90.0);
  // An 8-byte write of the latitude alone still places the aircraft, taking longitude and heading
  // from the stored block.
  h.area.put(0x0560, lat);  // only the latitude
  const auto p = placed(h);
  ASSERT_TRUE(p.has_value()) << "no separate latitude variable write";
  EXPECT_NEAR(p->latitude, 11.0, 1e-6);
  EXPECT_NEAR(p->longitude, 20.0, 1e-6);
  EXPECT_EQ(p->heading, 90.0);
  // One setData call in all shows that the latitude row is not also written on its own.
  EXPECT_EQ(h.setDataCalls().size(), 1u);
}

TEST(Position, AirspeedWrittenBackASecondLater) {
  WriteHarness h;
  const auto block = encode(1, 2, 3, 0, 0, 0, 140, 0);
  h.area.write(0x0558, block.data(), 44);
  EXPECT_EQ(h.writes.pendingAirspeed(), 140);
  // A frame with no time passed leaves the airspeed pending.
  h.writes.onFrame();
  EXPECT_TRUE(h.area.internalWrites.empty());
  h.mapHarness.clock.advanceMs(1000);
  h.writes.onFrame();
  ASSERT_EQ(h.area.internalWrites.size(), 1u);
  EXPECT_EQ(h.area.internalWrites[0].offset, 0x02BCu);
  std::uint32_t v = 0;
  std::memcpy(&v, h.area.internalWrites[0].bytes.data(), 4);
  // The written-back word is knots * 128, 140 * 128.
  EXPECT_EQ(v, 140u * 128);
  EXPECT_EQ(h.writes.pendingAirspeed(), -1);
  h.writes.atSimStart();
  // The pending value is reset to -1 after the write-back, so a later sim start writes nothing
  // more.
  EXPECT_EQ(h.area.internalWrites.size(), 1u) << "written back once";
}

// --- offset overrides -------------------------------------------------------------------------

std::vector<std::uint8_t> overrideBlock(std::uint16_t offset, std::uint8_t length, std::vector<std::uint8_t> bytes) {
  // The override block is a little-endian 16-bit target offset, a length byte, then the bytes to
  // hold.
  std::vector<std::uint8_t> b{static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8), length};
  b.insert(b.end(), bytes.begin(), bytes.end());
  return b;
}

TEST(Overrides, HoldRedirectRefreshAndLapse) {
  WriteHarness h;
  // The row index for 0x02BC, used to reach its targetOverride and to feed it receipts.
  const std::uint32_t ias = h.row(0x02BC);
  h.area.set<std::uint32_t>(0x02BC, 100 * 128);
  const auto block = overrideBlock(0x02BC, 4, {0x00, 0x40, 0x00, 0x00});
  h.area.write(0x0024, block.data(), static_cast<std::uint32_t>(block.size()));
  EXPECT_EQ(h.writes.overrides().count(), 1u);
  EXPECT_EQ(h.area.read<std::uint32_t>(0x02BC), 0x4000u);
  EXPECT_NE(h.map().row(ias).targetOverride, nullptr);

  // A 200-knot receipt is kept in the saved copy (200 * 128) while the held 0x4000 stays in the
  // area.
  h.mapHarness.receive(ias, 200.0);
  EXPECT_EQ(h.area.read<std::uint32_t>(0x02BC), 0x4000u) << "receipts go to the saved copy";

  for (int s = 0; s < 5; ++s) h.writes.expireOverrides();
  h.area.write(0x0024, block.data(), static_cast<std::uint32_t>(block.size()));  // refresh
  // After the refresh, ten expiry passes leave the override in place and the eleventh removes it.
  for (int s = 0; s < 10; ++s) h.writes.expireOverrides();
  EXPECT_EQ(h.writes.overrides().count(), 1u) << "the refresh restarted the countdown";
  h.writes.expireOverrides();
  EXPECT_EQ(h.writes.overrides().count(), 0u);
  EXPECT_EQ(h.map().row(ias).targetOverride, nullptr);
  EXPECT_EQ(h.area.read<std::uint32_t>(0x02BC), 200u * 128) << "the simulator's latest value comes back";
}

TEST(Overrides, RefusalsOverlapAndRemoval) {
  WriteHarness h;
  struct Bad {
    const char* name;
    std::vector<std::uint8_t> block;
  };
  // A block shorter than its declared length is refused, and so is one whose 4 bytes at 0xFFFE
  // would run past 0x10000.
  const Bad bad[] = {
      {"declared length longer than written", overrideBlock(0x3000, 8, {1, 2, 3})},
      {"past the area's end", overrideBlock(0xFFFE, 4, {1, 2, 3, 4})},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    h.area.write(0x0024, b.block.data(), static_cast<std::uint32_t>(b.block.size()));
    EXPECT_EQ(h.writes.overrides().count(), 0u);
  }
  h.area.set<std::uint32_t>(0x3000, 0x11111111);
  const auto first = overrideBlock(0x3000, 4, {2, 2, 2, 2});
  h.area.write(0x0024, first.data(), static_cast<std::uint32_t>(first.size()));
  const auto overlapping = overrideBlock(0x3002, 4, {3, 3, 3, 3});
  // The new override at 0x3002 overlaps the one at 0x3000, which is removed first. So
  // 0x3000..0x3001 get back 0x1111, and the new one saves 0x1111 rather than 0x0202 for
  // 0x3002..0x3003.
  h.area.write(0x0024, overlapping.data(), static_cast<std::uint32_t>(overlapping.size()));
  EXPECT_EQ(h.writes.overrides().count(), 1u);
  EXPECT_EQ(h.area.read<std::uint16_t>(0x3000), 0x1111) << "the overlapped override gave its bytes back";
  EXPECT_EQ(h.area.read<std::uint32_t>(0x3002), 0x03030303u);
  // A length of 0 at an override's offset removes it, and all four original bytes at 0x3000 come
  // back.
  const auto remove = overrideBlock(0x3002, 0, {});
  h.area.write(0x0024, remove.data(), static_cast<std::uint32_t>(remove.size()));
  EXPECT_EQ(h.writes.overrides().count(), 0u);
  EXPECT_EQ(h.area.read<std::uint32_t>(0x3000), 0x11111111u);

  h.area.write(0x0024, first.data(), static_cast<std::uint32_t>(first.size()));
  // stop() removes the override made just above, logs the removal and restores 0x3000.
  h.writes.stop();
  EXPECT_TRUE(h.log.contains("=== Removing any offset overrides"));
  EXPECT_EQ(h.area.read<std::uint32_t>(0x3000), 0x11111111u);
}

TEST(Overrides, SixtyFifthFindsNoRoomAndLengthStopsAt252) {
  WriteHarness h;
  // Seeds one word past the 64 that get overrides, so the refused 65th at 0x3100 can be checked
  // against 0x11111111.
  for (std::uint16_t i = 0; i < 65; ++i) h.area.set<std::uint32_t>(0x3000 + 4 * i, 0x11111111);
  for (std::uint16_t i = 0; i < 64; ++i) {
    const auto block = overrideBlock(0x3000 + 4 * i, 4, {5, 5, 5, 5});
    h.area.write(0x0024, block.data(), static_cast<std::uint32_t>(block.size()));
  }
  EXPECT_EQ(h.writes.overrides().count(), 64u);
  const auto sixtyFifth = overrideBlock(0x3100, 4, {6, 6, 6, 6});
  h.area.write(0x0024, sixtyFifth.data(), static_cast<std::uint32_t>(sixtyFifth.size()));
  EXPECT_EQ(h.writes.overrides().count(), 64u);
  EXPECT_EQ(h.area.read<std::uint32_t>(0x3100), 0x11111111u) << "the 65th override changed nothing";
  // 0x30FC is 0x3000 + 4 * 63, the 64th override.
  EXPECT_EQ(h.area.read<std::uint32_t>(0x30FC), 0x05050505u) << "the 64th holds";
  h.writes.stop();

  // A declared length of 255 holds 252 bytes; the bytes after them stay the area's own.
  WriteHarness g;
  g.area.set<std::uint32_t>(0x40FC, 0x22222222);
  // Declared length 255 with 255 bytes: only 0x4000..0x40FB (252 bytes) are held.
  const auto longest = overrideBlock(0x4000, 255, std::vector<std::uint8_t>(255, 7));
  g.area.write(0x0024, longest.data(), static_cast<std::uint32_t>(longest.size()));
  EXPECT_EQ(g.writes.overrides().count(), 1u);
  EXPECT_EQ(g.area.read<std::uint8_t>(0x40FB), 7);
  EXPECT_EQ(g.area.read<std::uint32_t>(0x40FC), 0x22222222u);
  // Enough bytes for 252 are enough, whatever the length byte says beyond that.
  const auto clipped = overrideBlock(0x5000, 255, std::vector<std::uint8_t>(252, 8));
  g.area.write(0x0024, clipped.data(), static_cast<std::uint32_t>(clipped.size()));
  EXPECT_EQ(g.writes.overrides().count(), 2u);
  EXPECT_EQ(g.area.read<std::uint8_t>(0x50FB), 8);
}

// --- Project Magenta queues and the transponder ------------------------------------------------

TEST(PmQueues, DeliveryRules) {
  WriteHarness h;
  PmQueues& q = h.writes.pmQueues();
  // enqueue returns -1 for a refused queue and a value of 0 or more on success.
  EXPECT_EQ(q.enqueue(0, 5), -1) << "queue 0 is not served";
  ASSERT_GE(q.enqueue(1, 0x0123), 0);
  ASSERT_GE(q.enqueue(1, 0x0124), 0);
  q.check();
  // Queue 1 delivers to 0x542C with a marker in the top nibble: 0x0123 shows as 0x1123.
  EXPECT_EQ(h.area.read<std::uint16_t>(0x542C), 0x1123);
  q.check();
  // The next entry is held until the client resets the word to 0; it then shows 0x0124 as 0x2124.
  EXPECT_EQ(h.area.read<std::uint16_t>(0x542C), 0x1123) << "waits while the word is not reset";
  h.area.set<std::uint16_t>(0x542C, 0);
  q.check();
  EXPECT_EQ(h.area.read<std::uint16_t>(0x542C), 0x2124) << "the marker alternates";

  ASSERT_GE(q.enqueue(6, 0x3), 0);
  ASSERT_GE(q.enqueue(6, 0x4), 0);
  // Queue 6 ORs its values into 0x5418, but it waits while bit 0 is set. After the reset, two
  // checks deliver 3 and then 4, giving 0x7.
  h.area.set<std::uint32_t>(0x5418, 0x1);
  q.check();
  EXPECT_EQ(h.area.read<std::uint32_t>(0x5418), 0x1u) << "bit 0 is already set";
  h.area.set<std::uint32_t>(0x5418, 0);
  q.check();
  q.check();
  EXPECT_EQ(h.area.read<std::uint32_t>(0x5418), 0x7u);

  ASSERT_GE(q.enqueue(4, 55), 0);
  h.area.set<std::uint16_t>(0x04F2, 1234);
  // Queue 4 delivers to 0x04F2 only after more than 6 counts; 12 checks are enough for 55 to show
  // as 1055.
  for (int k = 0; k < 12; ++k) q.check();
  EXPECT_EQ(h.area.read<std::uint16_t>(0x04F2), 1055) << "delivered after waiting more than 6 counts";

  // Nine enqueues into eight slots leave eight waiting.
  for (int k = 0; k < 9; ++k) (void)q.enqueue(7, 1);
  EXPECT_EQ(q.waiting(7), 8) << "eight slots";
  h.area.set<std::uint32_t>(0x5424, 1);
  // 0x5424 never resets, so after more than 10 counts queue 7 is emptied.
  for (int k = 0; k < 11; ++k) q.check();
  EXPECT_EQ(q.waiting(7), 0) << "a queue stuck for more than 10 counts is cleared";
}

TEST(Transponder, SquawkBoxBytesOnThePeriodicPass) {
  WriteHarness h;
  WriteSettings s;
  s.squawkBox = true;
  h.writes.setSettings(s);
  h.area.put<std::uint8_t>(0x7B91, 1);
  h.area.put<std::uint8_t>(0x7B93, 1);
  // With squawkBox on, writes to these bytes also show in the read image.
  EXPECT_EQ(h.area.read<std::uint8_t>(0x7B91), 1) << "the read image mirrors the bytes";
  // The bytes go out on the periodic pass, one setClientData per pass: args[1] is 2 and then 4,
  // and the second call's first data byte is 2.
  h.writes.onPeriodic();
  h.writes.onPeriodic();
  const auto sent = h.sim.callsNamed("setClientData");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]->args[1], 2.0);
  EXPECT_EQ(sent[1]->args[1], 4.0);
  EXPECT_EQ(static_cast<int>(sent[1]->data.at(0)), 2);
  // After it is sent, 0x7B93 is reset to 0.
  EXPECT_EQ(h.area.read<std::uint8_t>(0x7B93), 0);
}

}  // namespace
}  // namespace vexlor::writes
