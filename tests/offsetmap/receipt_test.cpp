// Receipt: received values to OffsetArea bytes, act by act, and the post-processing flags.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/offsetmap/offsetmap_fakes.h"

namespace vexlor::sim {
namespace {

using testing::makeHarness;
using testing::MapHarness;

// Sign-extends the bytes at `offset` so negative expectations compare correctly; any width other
// than 1, 2 or 4 reads eight bytes.
std::int64_t readSigned(MapHarness& h, std::uint32_t offset, int width) {
  switch (width) {
    case 1: return h.read<std::int8_t>(offset);
    case 2: return h.read<std::int16_t>(offset);
    case 4: return h.read<std::int32_t>(offset);
    default: return h.read<std::int64_t>(offset);
  }
}

// One received value and the bytes it must leave, read back as a signed integer of `width`.
struct Golden {
  // Label printed with each failing expectation.
  const char* what;
  // Offset used to look up the row that receives `value`.
  std::uint32_t offset;
  const char* var;  // the row at `offset` with this variable (null: the first row there)
  double value;
  // Offset read back after the receipt; it differs from `offset` where a row also writes a
  // secondary destination, such as 0x0842 for vertical speed or 0x0356 for the ADF extension
  // digits.
  std::uint32_t at;
  // Bytes read at `at`, passed to readSigned.
  int width;
  // Stored integer the conversion must leave there. For example, 120 kt at 0x02BC is 120 x 128 =
  // 15360, and heading 90 is 90 x 2^32 / 360 = 2^30.
  std::int64_t expected;
  int engineType = -1;  // byte 0x0609 set first when not negative
};

TEST(Receipt, GoldenValuesAcrossTheActs) {
  const std::int64_t lat45 = 5000875ll << 32;  // 45 degrees x 10001750 x 2^32 / 90
  // Longitude scales by 2^64 / 360 per degree, so 90 gives 2^62 and 180 gives 2^63, which a signed
  // 64-bit word holds only as its minimum. The localiser rows subtract 180 first: (90 - 180) x
  // 65536 / 360 = -16384.
  const Golden cases[] = {
      {"IAS 120 kt, knots x 128", 0x02BC, nullptr, 120.0, 0x02BC, 4, 15360},
      {"latitude +45", 0x0560, nullptr, 45.0, 0x0560, 8, lat45},
      {"latitude -45", 0x0560, nullptr, -45.0, 0x0560, 8, -lat45},
      {"longitude 180 is the pattern of -180", 0x0568, nullptr, 180.0, 0x0568, 8, std::numeric_limits<std::int64_t>::min()},
      {"longitude -90", 0x0568, nullptr, -90.0, 0x0568, 8, -(1ll << 62)},
      {"longitude 90", 0x0568, nullptr, 90.0, 0x0568, 8, 1ll << 62},
      {"altitude 1000.5 m in 1/2^32 m", 0x0570, nullptr, 1000.5, 0x0570, 8, (1000ll << 32) + 0x80000000ll},
      {"heading 360 wraps to 0", 0x0580, nullptr, 360.0, 0x0580, 4, 0},
      {"heading 90", 0x0580, nullptr, 90.0, 0x0580, 4, 1ll << 30},
      {"relative bearing -10 shows 351", 0x0C56, nullptr, -10.0, 0x0C56, 2, 351},
      {"relative bearing 720 shows 0", 0x0C56, nullptr, 720.0, 0x0C56, 2, 0},
      {"magvar -5 degrees", 0x02A0, nullptr, -5.0, 0x02A0, 2, -909},
      {"ADF BCD32 main digits", 0x034C, nullptr, static_cast<double>(0x12345678), 0x034C, 2, 0x234},
      {"ADF BCD32 extension digits", 0x034C, nullptr, static_cast<double>(0x12345678), 0x0356, 2, 0x105},
      {"EGT piston 100 C, Rankine-based", 0x08BE, nullptr, 100.0, 0x08BE, 2, 1981, 0},
      {"EGT piston below 0 counts as 0", 0x08BE, nullptr, -40.0, 0x08BE, 2, 1450, 0},
      {"EGT jet 500 C, x 16384 / 860", 0x08BE, nullptr, 500.0, 0x08BE, 2, 9526, 1},
      {"fuel flow 10.5 pph x 128", 0x08A0, nullptr, 10.5, 0x08A0, 2, 1344},
      {"vertical speed 5 m/s x 256", 0x02C8, nullptr, 5.0, 0x02C8, 4, 1280},
      {"vertical speed at 0x0842, metres a minute, up negative", 0x02C8, nullptr, 5.0, 0x0842, 2, -299},
      {"turn ball clamps at +127", 0x036E, nullptr, 2.0, 0x036E, 1, 127},
      {"turn ball clamps at -127", 0x036E, nullptr, -2.0, 0x036E, 1, -127},
      {"angle of attack capped at 32767", 0x11BE, nullptr, 4.0, 0x11BE, 2, 32767},
      {"flap detents: 16383 / n", 0x3BF8, nullptr, 5.0, 0x3BFA, 2, 3276},
      {"visibility in 1/100 mile", 0x2DF0, nullptr, 20000.0, 0x0E8A, 2, 1242},
      {"visibility past the top shows 0x7FFF", 0x2DF0, nullptr, 1e9, 0x0E8A, 2, 0x7FFF},
      {"delta heading rate x 512 / 3", 0x037C, nullptr, 3.0, 0x037C, 2, 512},
      {"percent x 16384 / 100", 0x0348, nullptr, 50.0, 0x0348, 2, 8192},
      {"glide slope, negated", 0x0846, nullptr, 1.0, 0x0846, 2, -181},
      {"localiser 0 sits at 180 degrees", 0x0844, nullptr, 0.0, 0x0844, 2, -32768},
      {"localiser 90", 0x0844, nullptr, 90.0, 0x0844, 2, -16384},
      {"throttle lower limit in single precision", 0x0B00, nullptr, -25.0, 0x0B00, 2, -4095},
      {"100 - percent", 0x08D0, nullptr, 25.0, 0x08D0, 4, 12288},
      {"rounded integer", 0x08F8, nullptr, 12.5, 0x08F8, 4, 13},
      {"pitch -10 degrees in 1/2^32 turns", 0x0578, nullptr, -10.0, 0x0578, 4, -119304646},
  };
  // Each case gets a fresh harness, so no engine type, ground state or earlier receipt carries
  // over between cases.
  for (const Golden& c : cases) {
    auto h = makeHarness();
    // The engine type must be in place before the receipt, because the EGT conversion chooses its
    // formula from it. Piston 100 C gives 1981, and jet 500 C gives 500 x 16384 / 860 = 9525.6,
    // rounded to 9526.
    if (c.engineType >= 0) h->poke<std::uint8_t>(0x0609, static_cast<std::uint8_t>(c.engineType));
    // row() gives 0 when no row matches, and the ASSERT stops the loop there rather than receiving
    // into row 0.
    const std::uint32_t row = h->row(c.offset, c.var);
    ASSERT_NE(row, 0u) << c.what;
    h->receive(row, c.value);
    EXPECT_EQ(readSigned(*h, c.at, c.width), c.expected) << c.what;
  }
}

// 3280.84 ft is stored rounded as 3281 feet, and once 0x0C18 selects metric units the same receipt
// stores 1000 metres.
TEST(Receipt, IndicatedAltitudeInFeetOrMetres) {
  auto h = makeHarness();
  const std::uint32_t alt = h->row(0x3324);
  h->receive(alt, 3280.84);
  EXPECT_EQ(h->read<std::int32_t>(0x3324), 3281);
  h->poke<std::uint8_t>(0x0C18, 2);  // metric units
  h->receive(alt, 3280.84);
  EXPECT_EQ(h->read<std::int32_t>(0x3324), 1000);
}

// 13:25:42 arrives as 48342 seconds. The zulu row writes only the hour and minute bytes and leaves
// the day byte at 0x023D alone, while the seconds reach only the mirror snapshot.
TEST(Receipt, ClockBytesAndZuluMirrors) {
  auto h = makeHarness();
  h->poke<std::uint8_t>(0x023D, 17);  // zulu day of month, right after the zulu row
  h->receive(h->row(0x023B), 13 * 3600 + 25 * 60 + 42);
  EXPECT_EQ(h->read<std::uint8_t>(0x023B), 13);
  EXPECT_EQ(h->read<std::uint8_t>(0x023C), 25);
  EXPECT_EQ(h->read<std::uint8_t>(0x023D), 17);
  const MirrorSnapshot m = h->map.mirrors();
  EXPECT_EQ(m.zuluHours, 13);
  EXPECT_EQ(m.zuluMinutes, 25);
  EXPECT_EQ(m.zuluSeconds, 42);
  // The local clock row writes three bytes, hour, minute and second, at 0x0238 to 0x023A.
  h->receive(h->row(0x0238), 7 * 3600 + 5 * 60 + 9);
  EXPECT_EQ(h->read<std::uint8_t>(0x0238), 7);
  EXPECT_EQ(h->read<std::uint8_t>(0x0239), 5);
  EXPECT_EQ(h->read<std::uint8_t>(0x023A), 9);
}

// Each light row sets or clears its own bit of the word at 0x0D0C and keeps one-byte copies in
// step. Landing is bit 2 (0x0004), with its copy at 0x028C. Nav is bit 0 and drives 0x0280, and
// cabin is bit 9, so all three together make 0x0205.
TEST(Receipt, LightsWordAndItsSingleByteCopies) {
  auto h = makeHarness();
  h->receive(h->row(0x0D0C, "LIGHT LANDING"), 1);
  EXPECT_EQ(h->read<std::uint16_t>(0x0D0C), 0x0004);
  EXPECT_EQ(h->read<std::uint8_t>(0x028C), 1);
  EXPECT_EQ(h->read<std::uint8_t>(0x0280), 0);
  h->receive(h->row(0x0D0C, "LIGHT NAV"), 1);
  h->receive(h->row(0x0D0C, "LIGHT CABIN"), 1);
  EXPECT_EQ(h->read<std::uint16_t>(0x0D0C), 0x0205);
  EXPECT_EQ(h->read<std::uint8_t>(0x0280), 1);
  h->receive(h->row(0x0D0C, "LIGHT LANDING"), 0);
  EXPECT_EQ(h->read<std::uint8_t>(0x028C), 0);
}

// On the ground, which is 0x0366 = 1, the word at 0x02C8 still follows the receipts, but the copy
// at 0x030C keeps the last airborne value.
TEST(Receipt, VerticalSpeedKeepsTheLastAirborneValue) {
  auto h = makeHarness();
  const std::uint32_t vs = h->row(0x02C8);
  h->receive(vs, -2.0);
  EXPECT_EQ(h->read<std::int32_t>(0x030C), -511);  // r() truncates -511.5 toward zero
  h->poke<std::uint16_t>(0x0366, 1);  // on the ground
  h->receive(vs, 0.0);
  EXPECT_EQ(h->read<std::int32_t>(0x02C8), 0);
  EXPECT_EQ(h->read<std::int32_t>(0x030C), -511);  // r() truncates -511.5 toward zero
}

// The DME text at 0x0C29 holds five bytes. It uses two digits and tenths below 100, the integer
// and a trailing dot from 100, is capped at "999.", and shows "00.0" for a negative distance,
// which also clears dmePresent.
TEST(Receipt, DmeTextsAndTimeToStation) {
  struct Case {
    double nm;
    const char* text;
  };
  const Case cases[] = {{12.34, "12.3"}, {5.0, "05.0"}, {150.0, "150."}, {1200.0, "999."}, {-1.0, "00.0"}};
  for (const Case& c : cases) {
    auto h = makeHarness();
    h->receive(h->row(0x0300), c.nm);
    EXPECT_EQ(h->text(0x0C29, 5), c.text) << c.nm;
    EXPECT_EQ(h->map.dmePresent(1), c.nm >= 0) << c.nm;
  }
  auto h = makeHarness();
  // Time to station is distance over speed. 100 tenths of a mile at 1200 tenths of a knot is 1/12
  // hour, or 300 s, stored as 3000; with zero speed the word shows 9999.
  h->receive(h->row(0x0302), 120.0);  // speed first: t = 1200
  EXPECT_EQ(h->text(0x0C2E, 5), "120");
  h->receive(h->row(0x0300), 10.0);   // 100 tenths of a mile at 1200 tenths of a knot
  EXPECT_EQ(h->read<std::uint16_t>(0x0304), 3000);
  h->receive(h->row(0x0302), 0.0);    // no speed: 9999
  EXPECT_EQ(h->read<std::uint16_t>(0x0304), 9999);
  EXPECT_EQ(h->text(0x0C2E, 5), "000");
}

// The aircraftChanged hook runs only when the title differs from the previous one, and the
// comparison ignores case, so "CESSNA 172" does not count as new.
TEST(Receipt, TitleChangeRunsOncePerNewTitle) {
  auto h = makeHarness();
  const std::uint32_t title = h->row(0x3D00);
  h->receiveText(title, "Cessna 172");
  h->receiveText(title, "Cessna 172");
  h->receiveText(title, "CESSNA 172");
  EXPECT_EQ(h->hooks.titles.size(), 1u);
  h->receiveText(title, "Boeing 737");
  ASSERT_EQ(h->hooks.titles.size(), 2u);
  EXPECT_EQ(h->hooks.titles[1], "Boeing 737");
  // 256 characters without a terminator: read bounded, the offset holds its 255 bytes.
  h->receiveText(title, std::string(300, 'A'));
  ASSERT_EQ(h->hooks.titles.size(), 3u);
  EXPECT_EQ(h->hooks.titles[2].size(), 255u);
  EXPECT_EQ(h->text(0x3D00, 255).size(), 255u);
}

// The ratio word at 0x08C8 scales the RPM against the reference word at 0x0898, and a zero
// reference gives 0. The percent row writes 0.5 x 16384 = 8192 into both 0x0896 and 0x0898.
TEST(Receipt, RatioAndFractionWordsOfTheEngineRows) {
  auto h = makeHarness();
  h->poke<std::uint8_t>(0x0609, 0);
  const std::uint32_t rpm = h->row(0x2400, "GENERAL ENG RPM:1");
  h->receive(rpm, 2000.0);
  EXPECT_EQ(h->read<std::uint16_t>(0x08C8), 0) << "stopped engine: zero reference";
  h->poke<std::uint16_t>(0x0898, 16384);
  h->receive(rpm, 2000.0);
  EXPECT_EQ(h->read<std::uint16_t>(0x08C8), 8000);
  h->receive(h->row(0x2408, "GENERAL ENG PCT MAX RPM:1"), 0.5);
  EXPECT_EQ(h->read<std::uint16_t>(0x0896), 8192);
  EXPECT_EQ(h->read<std::uint16_t>(0x0898), 8192);
}

// Day 100 of the year gives season word 1 at 0x0248, and day 360 gives 0. A zero gear-type receipt
// at 0x060C fills the two gear words with 0x3FFF.
TEST(Receipt, SeasonGearFixAndEngineSwitchWords) {
  auto h = makeHarness();
  h->receive(h->row(0x023E), 100);
  EXPECT_EQ(h->read<std::uint16_t>(0x0248), 1);
  h->receive(h->row(0x023E), 360);
  EXPECT_EQ(h->read<std::uint16_t>(0x0248), 0);

  h->receive(h->row(0x060C), 0);
  EXPECT_EQ(h->read<std::uint32_t>(0x0BEC), 0x3FFFu);
  EXPECT_EQ(h->read<std::uint32_t>(0x0BF4), 0x3FFFu);

  // The switch word at 0x0892 takes its form from the engine type byte. For a piston engine the
  // two magneto rows give 3, and the row at 0x3B00 then gives 4.
  h->poke<std::uint8_t>(0x0609, 0);  // piston: magnetos
  h->receive(h->row(0x3810), 1);
  h->receive(h->row(0x3814), 1);
  EXPECT_EQ(h->read<std::uint16_t>(0x0892), 3);
  h->receive(h->row(0x3B00), 1);
  EXPECT_EQ(h->read<std::uint16_t>(0x0892), 4);
  h->poke<std::uint8_t>(0x0609, 1);  // jet: starter, then alternator
  h->receive(h->row(0x3B00), 0);
  h->receive(h->row(0x3B9C), 1);
  EXPECT_EQ(h->read<std::uint16_t>(0x0892), 2);

  // The engine type arriving after the switch rows still decides the word's form.
  h->receive(h->row(0x3B9C), 0);
  // Receiving the engine type rebuilds the word from the switch states already held. The magneto
  // states give 3 for a piston engine, while the cleared starter and alternator give 0 for a jet.
  h->receive(h->row(0x0609), 0);
  EXPECT_EQ(h->read<std::uint16_t>(0x0892), 3) << "piston: both magnetos";
  h->receive(h->row(0x0609), 1);
  EXPECT_EQ(h->read<std::uint16_t>(0x0892), 0) << "jet: neither starter nor alternator";
}

// The handle word is stored as received until an arming receipt arrives. 0.2 x 16384 = 3276.8 is
// stored as 3277, and once the spoilers are known to be disarmed, any value below 5620 becomes 0.
// When armed, a low handle shows 4800.
TEST(Receipt, SpoilerArmingAndTouchdownPeak) {
  auto h = makeHarness();
  const std::uint32_t armed = h->row(0x0BCC);
  const std::uint32_t handle = h->row(0x0BD0);
  h->receive(handle, 0.2);  // 3277: logic off until the arming state is known
  EXPECT_EQ(h->read<std::int32_t>(0x0BD0), 3277);
  h->receive(armed, 0);
  EXPECT_EQ(h->read<std::int32_t>(0x0BD0), 0) << "below 5620 and not armed";
  h->receive(armed, 1);
  h->receive(handle, 0.1);
  EXPECT_EQ(h->read<std::int32_t>(0x0BD0), 4800);
  EXPECT_EQ(h->read<std::int32_t>(0x0BCC), 1);

  // The touchdown word at 0x11B8 stores G x 625. Airborne it follows each receipt. On the ground
  // it keeps the peak, so 2.0 G stays as 1250 after 1.0 arrives.
  const std::uint32_t g = h->row(0x11BA);
  h->receive(g, 1.0);  // airborne: follows
  EXPECT_EQ(h->read<std::int16_t>(0x11B8), 625);
  h->poke<std::uint16_t>(0x0366, 1);
  h->receive(g, 2.0);  // touchdown peak
  h->receive(g, 1.0);
  EXPECT_EQ(h->read<std::int16_t>(0x11B8), 1250);
}

TEST(Receipt, HeightDifferenceTorqueComAndHeldWord) {
  auto h = makeHarness();
  // 0x3BFC holds the difference of the two rows x 256: (3000 - 1000) x 256.
  h->receive(h->row(0x30C0), 3000.0);  // total weight: value A
  h->receive(h->row(0x126C), 1000);    // fuel weight: value B
  EXPECT_EQ(h->read<std::int32_t>(0x3BFC), 2000 * 256);

  // Torque fills 0x08F4 while the maximum-torque row is silent; 600 gives 16384, so 300 gives
  // 8192. Once that row is received directly, the next two torque receipts leave 0x08F4 alone, and
  // the third writes the derived value again.
  const std::uint32_t torque = h->row(0x0920);
  h->receive(torque, 600.0);  // nothing from the maximum-torque row: derived
  EXPECT_EQ(h->read<std::int32_t>(0x08F4), 16384);
  h->receive(h->row(0x08F4), 50.0);  // the row itself speaks: two torque receipts leave it alone
  const std::int32_t direct = h->read<std::int32_t>(0x08F4);
  h->receive(torque, 300.0);
  h->receive(torque, 300.0);
  EXPECT_EQ(h->read<std::int32_t>(0x08F4), direct);
  h->receive(torque, 300.0);
  EXPECT_EQ(h->read<std::int32_t>(0x08F4), 8192);

  // The value received for 0x05C8 is held and written back by the next receipt of any row, even
  // after something else overwrote the offset.
  h->receive(h->row(0x05C8), 118000000);
  h->poke<std::uint32_t>(0x05C8, 1);  // overwritten meanwhile
  h->receive(h->row(0x02BC), 100.0);  // any receipt restores it
  EXPECT_EQ(h->read<std::uint32_t>(0x05C8), 118000000u);

  // 50 percent is held as 50 x 16384 / 100 = 8192, and the ground elevation row is kept in metres.
  h->receive(h->row(0x0822), 50.0);
  EXPECT_EQ(h->map.held0822(), 8192);
  h->receive(h->row(0x0020), 100.0);
  EXPECT_DOUBLE_EQ(h->map.groundElevationMetres(), 100.0);
}

// An exit's bit is set when the first reading is fully open or when the percentage rises, and
// cleared when it falls.
TEST(Receipt, ExitOpenBitsShowDirection) {
  auto h = makeHarness();
  const std::uint32_t door0 = h->row(0x3367, "EXIT OPEN:0");
  const std::uint32_t door1 = h->row(0x3367, "EXIT OPEN:1");
  h->receive(door0, 100.0);  // already fully open at the first reading
  EXPECT_EQ(h->read<std::uint8_t>(0x3367) & 1, 1);
  h->receive(door1, 50.0);
  EXPECT_EQ(h->read<std::uint8_t>(0x3367) & 2, 2);
  h->receive(door1, 40.0);  // closing
  EXPECT_EQ(h->read<std::uint8_t>(0x3367) & 2, 0);
}

// With magicBattery 1 the two battery receipts cause no write. With 0 or 4 they cause exactly one
// internal write at 0x2834, holding 24.0 for 0 and 23.0 for 4.
TEST(Receipt, BatteryFilterHoldsOrPasses) {
  for (double c : {0.0, 1.0, 4.0}) {
    auto h = makeHarness();
    OffsetMapSettings s;
    s.magicBattery = c;
    h->map.setSettings(s);
    const std::uint32_t battery = h->row(0x2834);
    h->receive(battery, 24.0);
    h->receive(battery, 20.0);
    if (c == 1.0) {
      EXPECT_TRUE(h->hooks.writes.empty());
    } else {
      ASSERT_EQ(h->hooks.writes.size(), 1u) << c;
      double written;
      std::memcpy(&written, h->hooks.writes[0].bytes.data(), 8);
      EXPECT_DOUBLE_EQ(written, c == 0.0 ? 24.0 : 23.0) << c;
      EXPECT_EQ(h->hooks.writes[0].offset, 0x2834u);
    }
  }
}

TEST(Receipt, NoRequestRowsAreFilledByTheirFeeders) {
  // Each unrequested row gets a value through its feeder's A1 or A2.
  const auto rows = offsetRows();
  // Each NOREQUEST row is checked in its own harness with a jet engine type. The inner loop tries
  // every requested row whose alsoOffset or alsoOffset2 names that row's offset, receiving 3.0,
  // until some byte of the row is non-zero.
  for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i) {
    if (!(rows[i].flags & offset_flags::NOREQUEST)) continue;
    auto h = makeHarness();
    h->poke<std::uint8_t>(0x0609, 1);
    bool filled = false;
    for (std::uint32_t j = kFirstRow; j <= kLastRow && !filled; ++j) {
      const OffsetEntry& feeder = rows[j];
      if (!h->map.isRequested(j)) continue;
      if (static_cast<std::uint32_t>(feeder.alsoOffset) != rows[i].offset &&
          static_cast<std::uint32_t>(feeder.alsoOffset2) != rows[i].offset)
        continue;
      h->receive(j, 3.0);
      for (std::uint32_t k = 0; k < rows[i].size; ++k) filled |= h->read<std::uint8_t>(rows[i].offset + k) != 0;
    }
    EXPECT_TRUE(filled) << std::hex << rows[i].offset << " " << rows[i].simVarName;
  }
}

// kSimConnect logs each receipt with its row name and value. A row with secondary destinations
// lists them as "[also ...]". Every receipt also counts in receiveCount and stamps
// firstReceivedTick.
TEST(Receipt, MirrorsAndLoggingOfReceipts) {
  auto h = makeHarness();
  OffsetMapSettings s;
  s.logOptions = log_bits::kSimConnect;
  h->map.setSettings(s);
  h->receive(h->row(0x02BC), 120.0);
  const int slot = h->map.mirrorSlot(0x02BC);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(h->map.mirrors().bySlot[static_cast<std::size_t>(slot)], 120.0);
  ASSERT_EQ(h->log.lines().size(), 1u);
  EXPECT_EQ(h->log.lines()[0], "SimRead: 02BC=\"AIRSPEED INDICATED\"\r\n            FLT64: 120");
  h->receive(h->row(0x02C8), 1.0);
  EXPECT_TRUE(h->log.contains("SimRead: 02C8=\"VERTICAL SPEED\" [also 0842] [also 030C]\r\n"));
  EXPECT_EQ(h->map.row(h->row(0x02BC)).receiveCount, 1u);
  EXPECT_NE(h->map.row(h->row(0x02BC)).firstReceivedTick, 0u);
}

// Panel-poll receipts of a LOGROW row log only when the value changes, so two 5s make one line. A
// datum shorter than the row's definition is refused and returns false.
TEST(Receipt, PanelReadsLogOnlyWhenChanged) {
  auto h = makeHarness();
  const std::uint32_t lvar = h->row(0x0E00);
  h->map.mutableRow(lvar).flags |= offset_flags::LOGROW;
  const auto five = h->datum(lvar, 5);
  ASSERT_TRUE(h->map.storeReceived(lvar, five, ReceiptSource::PanelPoll));
  ASSERT_TRUE(h->map.storeReceived(lvar, five, ReceiptSource::PanelPoll));
  EXPECT_EQ(h->log.lines().size(), 1u);
  EXPECT_TRUE(h->log.contains("PanelRd: 0E00=\"Display Scale\"\r\n            INT32: 5 (0x00000005)"));
  ASSERT_TRUE(h->map.storeReceived(lvar, h->datum(lvar, 6), ReceiptSource::PanelPoll));
  EXPECT_EQ(h->log.lines().size(), 2u);
  EXPECT_FALSE(h->map.storeReceived(lvar, std::vector<std::uint8_t>(2), ReceiptSource::PanelPoll)) << "short datum";
}

}  // namespace
}  // namespace vexlor::sim

namespace vexlor::sim {
namespace {

// With targetOverride set, the main destination's bytes go into the override buffer instead of the
// area, which stays 0.
TEST(Receipt, OverridesTakeTheReceiptsOfTheirRows) {
  auto h = testing::makeHarness();
  const std::uint32_t ias = h->row(0x02BC);
  std::uint8_t frozen[4] = {};
  h->map.mutableRow(ias).targetOverride = frozen;
  h->receive(ias, 120.0);
  EXPECT_EQ(h->read<std::int32_t>(0x02BC), 0);
  std::int32_t kept;
  std::memcpy(&kept, frozen, 4);
  EXPECT_EQ(kept, 15360);

  // The DME text is five bytes: an override copy of that width takes it whole.
  const std::uint32_t dme = h->row(0x0300);
  // destinationWidths reports how many bytes each act writes at the main, A1 and A2 destinations;
  // the DME row writes a 2-byte word and its 5-byte text.
  const DestinationWidths widths = destinationWidths(h->map.row(dme));
  EXPECT_EQ(widths.main, 2u);
  EXPECT_EQ(widths.also, 5u);
  std::vector<std::uint8_t> text(widths.also, 0xEE);
  h->map.mutableRow(dme).alsoOverride = text.data();
  // The text, terminator included, lands in the override buffer, so the area's text at 0x0C29
  // stays empty.
  h->receive(dme, 12.34);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data())), "12.3");
  EXPECT_EQ(h->text(0x0C29, 5), "");
}

// Each case checks the byte widths {main, also, also2} that the row's act writes, with 0 where
// that destination is not written.
TEST(Receipt, DestinationWidthsFollowWhatTheActsWrite) {
  struct Case {
    std::uint32_t offset;
    const char* var;
    DestinationWidths expected;
  };
  const Case cases[] = {
      {0x02C8, nullptr, {4, 2, 4}},                    // vertical speed: word at A1, last airborne at A2
      {0x11BA, nullptr, {2, 0, 2}},                    // touchdown G
      {0x0880, nullptr, {8, 4, 2}},                    // LATLONALT with ALT16
      {0x2400, "GENERAL ENG RPM:1", {8, 2, 2}},        // RATIO16
      {0x0570, nullptr, {8, 0, 0}},
      {0x036E, nullptr, {1, 4, 0}},                    // the ball's float copy
      {0x08BA, nullptr, {2, 0, 8}},                    // act 28 double at A2
  };
  auto h = testing::makeHarness();
  for (const Case& c : cases) {
    const DestinationWidths w = destinationWidths(h->map.row(h->row(c.offset, c.var)));
    EXPECT_EQ(w.main, c.expected.main) << std::hex << c.offset;
    EXPECT_EQ(w.also, c.expected.also) << std::hex << c.offset;
    EXPECT_EQ(w.also2, c.expected.also2) << std::hex << c.offset;
  }
}

}  // namespace
}  // namespace vexlor::sim
