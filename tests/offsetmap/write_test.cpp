// Writing: permission, convert-for-write of every act (round trip), bit rows, spoiler, ADF, logs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/support/offsetmap/offsetmap_fakes.h"

namespace vexlor::sim {
namespace {

namespace f = offset_flags;
using testing::makeHarness;
using testing::MapHarness;
using testing::RecordingWriter;

// Reads the plan's datum as the definition's data type. Any other type gives NaN, which fails
// every later comparison.
double decode(const WritePlan& plan, std::int32_t definitionId) {
  const std::uint8_t* p = plan.datum.data();
  switch (definitionInfo(definitionId).dataType) {
    case DataType::INT32: { std::int32_t v; std::memcpy(&v, p, 4); return v; }
    case DataType::INT64: { std::int64_t v; std::memcpy(&v, p, 8); return static_cast<double>(v); }
    case DataType::FLOAT32: { float v; std::memcpy(&v, p, 4); return v; }
    case DataType::FLOAT64: { double v; std::memcpy(&v, p, 8); return v; }
    default: return std::nan("");
  }
}

// A value that the row's encoding holds comfortably, and one unit of that encoding.
struct Pick {
  double value;
  double unit;
};

// Returns false for acts with no pick, and the round-trip test skips those rows.
bool pickFor(const OffsetEntry& row, Pick& pick) {
  // The stored width is 2 bytes for WRITE2 rows, otherwise the row size, capped at 4.
  const std::uint32_t width = std::min<std::uint32_t>((row.flags & f::WRITE2) ? 2 : row.size, 4);
  // 0.3 of the signed range: a width of 2 gives 0.3 x 32768 = 9830.4.
  const double n = 0.3 * std::ldexp(1.0, static_cast<int>(8 * width - 1));  // a stored integer that fits
  const double F = row.factor;
  switch (row.act) {
    case 2: pick = {100.0, 0.0}; return true;
    case 3: pick = {std::floor(n), 1.0}; return true;
    case 4: pick = {12.345, 1e-5}; return true;
    case 6: case 8: case 9: pick = {n / F, 1.0 / F}; return true;
    case 10: pick = {12.345, 1e-9}; return true;
    case 11: pick = {-45.5, 1e-9}; return true;
    case 12: pick = {-122.25, 1e-9}; return true;
    // Time rows of more than two bytes keep seconds. Shorter rows keep only hours and minutes, so
    // one unit is 60 s.
    case 13: pick = {13 * 3600 + 25 * 60 + 42, row.size > 2 ? 1.0 : 60.0}; return true;
    case 17: pick = {n * 360.0 / 65536.0, 360.0 / 65536.0}; return true;
    case 19: pick = {std::fmod(n / 182.04444444444445 + 180.0, 360.0), 360.0 / 65536.0}; return true;
    case 21: pick = {n * 360.0 / 4294967296.0, 360.0 / 4294967296.0}; return true;
    case 22: pick = {n * 3.0 / 512.0, 3.0 / 512.0}; return true;
    // The ADF value is compared exactly, with a unit of 0.
    case 23: pick = {static_cast<double>(0x12345000), 0.0}; return true;
    case 24: case 25: pick = {n / 163.84, 100.0 / 16384.0 + 1e-4}; return true;
    case 26: pick = {100.0 - n / 163.84, 100.0 / 16384.0}; return true;
    case 27: case 28: pick = {n * F / 16384.0, F / 16384.0 + 1e-4}; return true;
    default: return false;
  }
}

// Every row with a write conversion gives back what it received, within one unit of its
// encoding (under the sanitizers, so every conversion on the way is defined too).
TEST(Write, RoundTripOfEveryInvertibleRow) {
  int checked = 0;
  for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i) {
    const OffsetEntry& row = offsetRows()[i];
    // Rows with no definition cannot be written and are skipped.
    if (row.definitionId == 0) continue;
    const DefinitionInfo& def = definitionInfo(row.definitionId);
    auto h = makeHarness();
    h->poke<std::uint8_t>(0x0609, 1);  // jet: the temperature rows scale by their factor
    // The jet type and retractable gear set earlier in the harness make these rows convert the
    // plain way.
    h->poke<std::uint8_t>(0x060C, 1);  // retractable gear: the gear words stay as received
    const bool text = def.dataType >= DataType::STRING8 && def.dataType <= DataType::STRING260;
    const bool triple = def.dataType == DataType::LATLONALT || def.dataType == DataType::XYZ;
    const bool floating = def.dataType == DataType::FLOAT32 || def.dataType == DataType::FLOAT64;
    // Not invertible: part of a double kept in a shorter row; the spoiler logic rewrites its rows.
    if (row.act == 2 && floating && row.size < def.datumSize) continue;
    if (row.flags & f::SPOILER) continue;
    // Three-component rows receive three doubles, and the datum must give back all three
    // unchanged.
    if (triple && (row.act == 2 || row.act == 38)) {
      h->receive(i, 1.5, -2.25, 3.75);
    } else if (text && row.act == 2) {
      h->receiveText(i, "ABC");
    } else {
      Pick pick{};
      if (!pickFor(row, pick)) continue;
      h->receive(i, pick.value);
      std::memcpy(h->target.writeImage().data() + row.offset, h->target.readImage().data() + row.offset, row.size);
      const WritePlan plan = h->map.convertForWrite(i, true);
      ASSERT_EQ(plan.verdict, WriteVerdict::Datum) << std::hex << row.offset << " " << row.simVarName;
      const double back = decode(plan, row.definitionId);
      // Acts computed in single precision may also lose a float's last digit.
      const bool single = row.act == 6 || row.act == 24 || row.act == 25 || row.act == 27;
      // The slack grows with the value: 2e-7 of it for single-precision acts and 1e-9 for the
      // rest.
      const double slack = (single ? 2e-7 : 1e-9) * std::fabs(pick.value);
      EXPECT_LE(std::fabs(back - pick.value), pick.unit + slack)
          << std::hex << row.offset << " " << row.simVarName << " act " << std::dec << row.act << ": sent " << back
          << " for " << pick.value;
      ++checked;
      continue;
    }
    std::memcpy(h->target.writeImage().data() + row.offset, h->target.readImage().data() + row.offset, row.size);
    const WritePlan plan = h->map.convertForWrite(i, true);
    ASSERT_EQ(plan.verdict, WriteVerdict::Datum) << std::hex << row.offset;
    if (triple) {
      double xyz[3];
      std::memcpy(xyz, plan.datum.data(), 24);
      EXPECT_EQ(xyz[0], 1.5) << std::hex << row.offset;
      EXPECT_EQ(xyz[1], -2.25) << std::hex << row.offset;
      EXPECT_EQ(xyz[2], 3.75) << std::hex << row.offset;
    } else {
      // Text rows must send "ABC" with its terminator, four bytes.
      EXPECT_EQ(std::memcmp(plan.datum.data(), "ABC", 4), 0) << std::hex << row.offset;
    }
    ++checked;
  }
  // Guards against the skips quietly emptying the test.
  EXPECT_GT(checked, 900);
}

// A write needs SETTABLE and either WROK, or WRTOK with writeAxesDirect, and neither READONLY nor
// WRITEFAILED. A forced write is permitted whatever the flags.
TEST(Write, PermissionTest) {
  struct Case {
    const char* what;
    std::uint64_t flags;
    bool writeAxesDirect;
    bool forced;
    bool permitted;
  };
  const Case cases[] = {
      {"WROK and SETTABLE", f::WROK | f::SETTABLE, false, false, true},
      {"no SETTABLE", f::WROK, false, false, false},
      {"no WROK", f::SETTABLE, false, false, false},
      {"READONLY", f::WROK | f::SETTABLE | f::READONLY, false, false, false},
      {"WRITEFAILED", f::WROK | f::SETTABLE | f::WRITEFAILED, false, false, false},
      {"WRTOK without WriteAxesDirect", f::WRTOK | f::SETTABLE, false, false, false},
      {"WRTOK with WriteAxesDirect", f::WRTOK | f::SETTABLE, true, false, true},
      {"forced", f::READONLY | f::WRITEFAILED, false, true, true},
  };
  for (const Case& c : cases) {
    auto h = makeHarness();
    const std::uint32_t row = h->row(0x02BC);
    h->map.mutableRow(row).flags = c.flags;
    OffsetMapSettings s;
    s.writeAxesDirect = c.writeAxesDirect;
    h->map.setSettings(s);
    EXPECT_EQ(h->map.writePermitted(row, c.forced), c.permitted) << c.what;
    EXPECT_EQ(h->map.convertForWrite(row, c.forced).verdict == WriteVerdict::NotPermitted, !c.permitted) << c.what;
  }
}

// pokeWrite fills only the write image, and carryOut sends the datum under definition 14, keeps
// the send id in setDataRequestId and logs it because of LOGROW.
TEST(Write, DatumIsSentLoggedAndItsSendIdKept) {
  auto h = makeHarness();
  const std::uint32_t ias = h->row(0x02BC);
  h->map.mutableRow(ias).flags |= f::LOGROW;
  h->pokeWrite<std::int32_t>(0x02BC, 15360);
  RecordingWriter writer;
  const WritePlan plan = h->map.convertForWrite(ias, false);
  ASSERT_EQ(plan.verdict, WriteVerdict::Datum);
  EXPECT_TRUE(h->map.carryOut(plan, writer));
  ASSERT_EQ(writer.sent.size(), 1u);
  EXPECT_EQ(writer.sent[0].defineId, 14u);
  EXPECT_EQ(writer.sent[0].datumId, ias);
  EXPECT_EQ(h->map.row(ias).setDataRequestId, 100u);
  char expected[128];
  std::snprintf(expected, sizeof expected,
                "SimWrite[%u]: 02BC=\"AIRSPEED INDICATED\", DDef=0000000E, Ref=100, Size=8 [dbl=120.000000]", ias);
  EXPECT_TRUE(h->log.contains(expected)) << (h->log.lines().empty() ? "" : h->log.lines()[0]);
  // The read image changes only when the simulator's value comes back as a receipt.
  EXPECT_EQ(h->read<std::int32_t>(0x02BC), 0) << "the area waits for the simulator's answer";
}

// The bracket depends on the datum size: four bytes shows float, integer and hex; two bytes shows
// a short and hex; any other size shows the raw bytes in hex.
TEST(Write, SimWriteTextForEachDatumSize) {
  auto h = makeHarness();
  const std::uint32_t row = h->row(0x02BC);
  const std::uint8_t four[4] = {0, 0, 0x80, 0x3F};
  EXPECT_NE(h->map.simWriteText(row, four).find("[flt=1.000000, int=1065353216, 0x3F800000]"), std::string::npos);
  const std::uint8_t two[2] = {0xFF, 0xFF};
  EXPECT_NE(h->map.simWriteText(row, two).find("[short int=-1, 0xFFFF]"), std::string::npos);
  const std::uint8_t three[3] = {1, 2, 0xAB};
  EXPECT_NE(h->map.simWriteText(row, three).find("Size=3 [01 02 AB]"), std::string::npos);
}

// The 64-bit latitude is read as signed, so -(5000875 << 32) gives -45 degrees, not a large
// positive value.
TEST(Write, LatitudeWritesReadTheOffsetAsSigned) {
  auto h = makeHarness();
  const std::uint32_t lat = h->row(0x0560);
  h->pokeWrite<std::int64_t>(0x0560, -(5000875ll << 32));
  const WritePlan plan = h->map.convertForWrite(lat, false);
  ASSERT_EQ(plan.verdict, WriteVerdict::Datum);
  EXPECT_DOUBLE_EQ(decode(plan, 14), -45.0);
}

// These rows' acts have no write conversion. Their plan says NoConversion, and carryOut sends
// nothing and returns false.
TEST(Write, ActsWithoutAWriteSide) {
  auto h = makeHarness();
  for (std::uint32_t offset : {0x0C56u, 0x036Eu, 0x0834u, 0x11BEu, 0x3BF8u}) {
    const WritePlan plan = h->map.convertForWrite(h->row(offset), true);
    EXPECT_EQ(plan.verdict, WriteVerdict::NoConversion) << std::hex << offset;
    RecordingWriter writer;
    EXPECT_FALSE(h->map.carryOut(plan, writer));
    EXPECT_TRUE(writer.sent.empty());
  }
}

// Unforced, only bits that differ from the read image are sent. Bit 1 of 0x3366 belongs to the row
// after `fire`, and its INT32 definition is sent the integer 1. The read byte stays 0 because the
// row is NOCOPY.
TEST(Write, BitRowsSendTheChangedBitsOnly) {
  auto h = makeHarness();
  const std::uint32_t fire = h->row(0x3366, "ENG ON FIRE:1");
  h->pokeWrite<std::uint8_t>(0x3366, 0x02);
  RecordingWriter writer;
  const WritePlan plan = h->map.convertForWrite(fire, false);
  ASSERT_EQ(plan.verdict, WriteVerdict::Bits);
  ASSERT_EQ(plan.bitCount, 1u);
  EXPECT_EQ(plan.bits[0].row, fire + 1);
  EXPECT_TRUE(h->map.carryOut(plan, writer));
  ASSERT_EQ(writer.sent.size(), 1u);
  std::int32_t sent;
  std::memcpy(&sent, writer.sent[0].datum.data(), 4);
  EXPECT_EQ(sent, 1) << "an INT32 definition gets the integer 1";
  EXPECT_EQ(h->read<std::uint8_t>(0x3366), 0) << "NOCOPY row";

  // A forced plan carries every bit row of the byte, four here.
  const WritePlan all = h->map.convertForWrite(fire, true);
  EXPECT_EQ(all.bitCount, 4u) << "forced: every bit row";
}

// An exit bit is sent as 100 percent, and carryOut copies the bit back into the read image.
TEST(Write, ExitBitsGoAsPercentAndCopyBack) {
  auto h = makeHarness();
  const std::uint32_t exit0 = h->row(0x3367, "EXIT OPEN:0");
  h->pokeWrite<std::uint8_t>(0x3367, 0x01);
  RecordingWriter writer;
  const WritePlan plan = h->map.convertForWrite(exit0, false);
  ASSERT_EQ(plan.bitCount, 1u);
  EXPECT_EQ(plan.bits[0].value, 100.0f);
  EXPECT_TRUE(h->map.carryOut(plan, writer));
  EXPECT_EQ(h->read<std::uint8_t>(0x3367), 1);
}

// Writing the light byte 0x0280 moves ten light bits. Bit k is on when bit k of 0x00A9 is set, so
// bits 0, 3, 5 and 7 are on. Unforced writes of this byte are not permitted.
TEST(Write, LightByteMovesItsGroupOfLightBits) {
  auto h = makeHarness();
  const std::uint32_t byte0280 = h->row(0x0280);
  h->pokeWrite<std::uint8_t>(0x0280, 1);
  const WritePlan plan = h->map.convertForWrite(byte0280, true);
  ASSERT_EQ(plan.verdict, WriteVerdict::Bits);
  ASSERT_EQ(plan.bitCount, 10u);
  for (std::uint32_t k = 0; k < 10; ++k) {
    const bool on = (0x00A9 >> k) & 1;
    EXPECT_EQ(plan.bits[k].value, on ? 1.0f : 0.0f) << k;
  }
  EXPECT_FALSE(h->map.writePermitted(byte0280, false));
}

// A forced write of the GPS flag word sends each of its seven flag rows, and only the row for bit
// 3 gets 1.
TEST(Write, GpsFlagRowsSendTheirOwnBits) {
  auto h = makeHarness();
  const std::uint32_t head = h->row(0x6004, "GPS IS ACTIVE FLIGHT PLAN");
  h->pokeWrite<std::uint32_t>(0x6004, 1u << 3);  // arrived
  const WritePlan plan = h->map.convertForWrite(head, true);
  ASSERT_EQ(plan.bitCount, 7u);
  for (std::uint32_t k = 0; k < plan.bitCount; ++k) {
    const bool arrived = std::strcmp(h->map.row(plan.bits[k].row).simVarName, "GPS IS ARRIVED") == 0;
    EXPECT_EQ(plan.bits[k].value, arrived ? 1.0f : 0.0f) << h->map.row(plan.bits[k].row).simVarName;
  }
}

// A handle written below the received 0x4000 is sent as two controls rather than a datum: first
// one with parameter 0, then one carrying the new handle value 0x1000.
TEST(Write, SpoilerHandleBelowArmedDisarmsByControl) {
  auto h = makeHarness();
  const std::uint32_t handle = h->row(0x0BD0);
  h->poke<std::uint32_t>(0x0BD0, 0x4000);
  h->pokeWrite<std::uint32_t>(0x0BD0, 0x1000);
  const WritePlan plan = h->map.convertForWrite(handle, true);
  ASSERT_EQ(plan.verdict, WriteVerdict::Spoiler);
  RecordingWriter writer;
  EXPECT_TRUE(h->map.carryOut(plan, writer));
  ASSERT_EQ(writer.controls.size(), 2u);
  EXPECT_EQ(writer.controls[0].control, 66068u);
  EXPECT_EQ(writer.controls[0].parameter, 0);
  EXPECT_EQ(writer.controls[1].control, 65786u);
  EXPECT_EQ(writer.controls[1].parameter, 0x1000);
  EXPECT_TRUE(writer.sent.empty());
}

// Writing the ADF extension word builds the main row's 32-bit datum from both words. The main
// digits 0x0234 and the extension 0x0105 give 0x12345000, and the plan names the main row.
TEST(Write, AdfPartnerWritesSendTheMainRowsDatum) {
  auto h = makeHarness();
  h->poke<std::uint16_t>(0x034C, 0x0234);
  h->pokeWrite<std::uint16_t>(0x0356, 0x0105);
  const std::uint32_t partner = h->row(0x0356);
  const WritePlan plan = h->map.convertForWrite(partner, true);
  ASSERT_EQ(plan.verdict, WriteVerdict::Datum);
  EXPECT_EQ(plan.row, h->row(0x034C));
  std::uint32_t datum;
  std::memcpy(&datum, plan.datum.data(), 4);
  EXPECT_EQ(datum, 0x12345000u);
  RecordingWriter writer;
  EXPECT_TRUE(h->map.carryOut(plan, writer));
  EXPECT_EQ(h->read<std::uint16_t>(0x0356), 0x0105) << "the written word is refreshed";
}

}  // namespace
}  // namespace vexlor::sim
