// Table choice, entries, full tables and change counters, identification texts and geometry.
#include <cmath>
#include <limits>

#include "sim/traffic/geometry.h"
#include "tests/traffic/traffic_fixture.h"

namespace vexlor::sim::traffic {
namespace {

using Tables = TrafficFixture;

// Each case adds a new object 400 ft up plus the given height. Only the takeoff and landing states
// depend on height: under 50 ft, or on the ground, keeps them in the ground table. "enroute" goes
// airborne even when on the ground, and "taxi out" stays on the ground at 500 ft.
TEST_F(Tables, TakeoffAndLandingStatesNeedFiftyFeetForTheAirborneTable) {
  user(47.45, -122.31, 0, 90, true);
  struct Case {
    const char* state;
    double aboveGround;
    bool onGround;
    Table table;
  } cases[] = {
      {"takeoff 2", 30, false, Table::Ground}, {"takeoff 2", 60, false, Table::Air},
      {"landing", 60, true, Table::Ground},    {"landing", 49, false, Table::Ground},
      {"cruise", 60, false, Table::Air},       {"enroute", 0, true, Table::Air},
      {"taxi out", 500, false, Table::Ground}, {"go around", 10, false, Table::Air},
  };
  // Pre-incremented, so the objects are 701 to 708.
  std::uint32_t id = 700;
  for (const auto& c : cases) {
    ++id;
    (void)add({.id = id, .lat = 47.46, .lon = -122.30, .altFt = 400 + c.aboveGround, .groundFt = 400,
               .onGround = c.onGround, .state = c.state});
    const Table other = c.table == Table::Air ? Table::Ground : Table::Air;
    EXPECT_GE(entry(c.table, id), 0) << c.state << " " << c.aboveGround;
    EXPECT_EQ(entry(other, id), -1) << c.state << " " << c.aboveGround;
  }
}

// 430 ft over 400 ft ground is 30 ft, so "takeoff 2" starts in the ground table. The update to 470
// ft (70 ft) moves it.
TEST_F(Tables, AMoveToTheOtherTableFreesTheOldEntryInTheSameUpdate) {
  user(47.45, -122.31, 0, 90, true);
  const std::uint32_t request =
      add({.id = 800, .lat = 47.46, .lon = -122.30, .altFt = 430, .groundFt = 400, .state = "takeoff 2"});
  const int groundAt = entry(Table::Ground, 800);
  ASSERT_GE(groundAt, 0);
  const std::uint16_t groundBefore = traffic_->tables().changeCounter(Table::Ground);
  // Each entry has a change byte in the header at offset 8 plus its index.
  const std::uint8_t entryBefore = at<std::uint8_t>(0xE008 + groundAt);
  send(request, 800, {{tag::kAltitude, 470}});
  EXPECT_EQ(entry(Table::Ground, 800), -1);
  EXPECT_GE(entry(Table::Air, 800), 0);
  EXPECT_EQ(traffic_->tables().changeCounter(Table::Ground), groundBefore + 1);
  EXPECT_EQ(at<std::uint8_t>(0xE008 + groundAt), entryBefore + 1);
  // The old entry's id word, at 0xE080 + 40 * index, is cleared.
  EXPECT_EQ(at<std::uint32_t>(0xE080 + 40 * groundAt), 0u);
  EXPECT_EQ(traffic_->groundCount(), 0);
  EXPECT_EQ(traffic_->airCount(), 1);
}

TEST_F(Tables, EntriesHoldTheObjectAsClientsReadIt) {
  user(47.45, -122.31, 3000, 90, false);
  (void)add({.id = 900, .lat = 47.5, .lon = -122.2, .altFt = 7000, .heading = 359.999, .speed = 70000, .vs = -40000});
  const int i = entry(Table::Air, 900);
  ASSERT_EQ(i, 0);
  const std::uint32_t e = 0xF080;
  EXPECT_EQ(at<std::int32_t>(e), -900);
  EXPECT_FLOAT_EQ(at<float>(e + 4), 47.5f);
  EXPECT_FLOAT_EQ(at<float>(e + 8), -122.2f);
  EXPECT_FLOAT_EQ(at<float>(e + 12), 7000.0f);
  // 359.999/360*65536 rounds to 65536, which wraps to 0.
  EXPECT_EQ(at<std::uint16_t>(e + 16), 0);           // 359.999 rounds to 360, which is 0
  EXPECT_EQ(at<std::uint16_t>(e + 18), 65535);       // saturated
  EXPECT_EQ(at<std::int16_t>(e + 20), -32768);       // saturated
  // Option 1 identification: airline, a space, then the flight.
  EXPECT_STREQ(reinterpret_cast<const char*>(image() + e + 22), "Vexair 112");
  EXPECT_EQ(at<std::uint8_t>(e + 37), 0x80 + 12);
  EXPECT_EQ(at<std::uint16_t>(e + 38), 0x1990);
  // The compact entry and the header.
  EXPECT_EQ(at<std::int32_t>(0xD840), -900);
  EXPECT_FLOAT_EQ(at<float>(0xD844), 47.5f);
  // usable stays 96 and inUse is 1 in the airborne header, while the ground table's inUse stays 0.
  EXPECT_EQ(at<std::uint16_t>(0xF002), 96);
  EXPECT_EQ(at<std::uint16_t>(0xF004), 1);
  EXPECT_EQ(at<std::uint16_t>(0xE004), 0);
}

TEST_F(Tables, AFullTableGivesTheFarthestEntryOnlyToANearerObject) {
  // With the updates log bit set, the rejection is logged as " (No room in tables)".
  log_.setOptions(log_.options() | bits::kUpdates);
  user(0, 0, 0, 0, false);
  for (std::uint32_t n = 0; n < kEntries; ++n)
    (void)add({.id = 1000 + n, .lat = 0.01 * (n + 1), .lon = 0, .altFt = 5000});
  EXPECT_EQ(at<std::uint16_t>(0xF004), 96);
  const std::uint16_t counter = traffic_->tables().changeCounter(Table::Air);
  EXPECT_EQ(counter, 96);

  log_.clear();
  (void)add({.id = 2000, .lat = 5, .lon = 0, .altFt = 5000});  // farther than all
  EXPECT_EQ(entry(Table::Air, 2000), -1);
  EXPECT_TRUE(logged(" (No room in tables)"));
  EXPECT_EQ(traffic_->tables().changeCounter(Table::Air), counter);

  (void)add({.id = 2001, .lat = 0.005, .lon = 0, .altFt = 5000});  // nearer than the farthest
  const int i = entry(Table::Air, 2001);
  // 2001 at about 0.3 nm takes the farthest entry, index 95. Its change byte reads 2: once when
  // 1095 arrived, once for the replacement.
  EXPECT_EQ(i, 95);
  EXPECT_EQ(entry(Table::Air, 1095), -1);
  EXPECT_EQ(traffic_->tables().changeCounter(Table::Air), counter + 1);
  EXPECT_EQ(at<std::uint8_t>(0xF008 + 95), 2);

  // An unchanged object changes no counter.
  (void)add({.id = 1000, .lat = 0.01, .lon = 0, .altFt = 5000});
  EXPECT_EQ(traffic_->tables().changeCounter(Table::Air), counter + 1);
}

TEST_F(Tables, RangeLimitsKeepFarObjectsOut) {
  TrafficSettings s;
  s.airRange = 10;
  s.groundRange = 20;
  s.groundRangeOnGround = 3;
  make(s);
  user(47.0, -122.0, 0, 0, true);
  (void)add({.id = 3001, .lat = 47.1, .lon = -122.0, .altFt = 5000});                          // 6 nm air
  (void)add({.id = 3002, .lat = 47.3, .lon = -122.0, .altFt = 5000});                          // 18 nm air
  (void)add({.id = 3003, .lat = 47.1, .lon = -122.0, .altFt = 0, .onGround = true, .state = "taxi in"});  // 6 nm ground
  EXPECT_GE(entry(Table::Air, 3001), 0);
  EXPECT_EQ(entry(Table::Air, 3002), -1);
  EXPECT_EQ(entry(Table::Ground, 3003), -1);  // the user is on the ground: 3 nm
  // The ranges in effect appear as header bytes: the air range 10 at 0xF069 and the applied ground
  // range 3 at 0xE06B.
  EXPECT_EQ(at<std::uint8_t>(0xF069), 10);
  EXPECT_EQ(at<std::uint8_t>(0xE06B), 3);
}

TEST(TrafficIdentification, OptionsBuildTheTextAndFallBackToTheAtcId) {
  AiSlot s;
  auto set = [&](std::uint32_t t, std::string_view v) {
    std::memcpy(s.record.data() + aiRow(t)->position, v.data(), v.size());
  };
  set(tag::kAirline, "Vexair");
  set(tag::kFlight, "112");
  set(tag::kAtcType, "Boeing");
  set(tag::kAtcModel, "B738");
  set(tag::kTitle, "Boeing 737-800 Paint1 Long");
  set(tag::kAtcId, "N737VX");
  struct Case {
    std::uint8_t option;
    const char* text;
  } cases[] = {{1, "Vexair 112"}, {2, "Boeing B738"}, {3, "Boeing 737-800"}, {4, "Boeing B7 37VX"}, {5, "B738"}};
  // The bare slot below has only an ATC id, so option 1 falls back to it because airline and
  // flight are empty.
  for (const auto& c : cases) EXPECT_EQ(AiTraffic::identification(s, c.option), c.text) << int(c.option);
  AiSlot bare;
  std::memcpy(bare.record.data() + aiRow(tag::kAtcId)->position, "N58BB", 5);
  EXPECT_EQ(AiTraffic::identification(bare, 1), "N58BB");
}

// One degree of latitude is 60 nm. 0.1 degree across the date line at the equator must come out as
// 6 nm, not almost a full circle, and antipodal points about 10800 nm.
TEST(TrafficGeometry, RangesStayFiniteAndWrapAcrossTheDateLine) {
  struct Case {
    double lat1, lon1, lat2, lon2, nm, tolerance;
  } cases[] = {
      {0, 0, 1, 0, 60, 0.5},
      {0, 179.95, 0, -179.95, 6, 0.1},   // across the date line: 0.1 degrees
      {0, 0, 0, 180, 10800, 300},        // antipodal: the clamp keeps it finite
  };
  for (const auto& c : cases) {
    for (double r : {rangeNm(c.lat1, c.lon1, c.lat2, c.lon2), zapDistanceNm(c.lat1, c.lon1, c.lat2, c.lon2)}) {
      EXPECT_TRUE(std::isfinite(r));
      EXPECT_NEAR(r, c.nm, c.tolerance) << c.lon1 << " " << c.lon2;
    }
  }
  // Crossing the date line eastward from 179.9 to -179.9 is a bearing of 90.
  EXPECT_NEAR(bearingDeg(0, 179.9, 0, -179.9), 90, 0.01);
  // The difference is the shorter way round: 20, not 340.
  EXPECT_NEAR(headingDifference(350, 10), 20, 1e-9);
  struct Word {
    double in;
    int heading, unsignedW, signedW;
  } words[] = {{90, 16384, 90, 90},       {-90, 49152, 0, -90},    {1e9, 0, 65535, 32767},
               {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0}, {-1e9, 0, 0, -32768}};
  for (const auto& w : words) {
    // Heading words are checked only for finite inputs under 1e6.
    if (std::isfinite(w.in) && std::fabs(w.in) < 1e6) {
      EXPECT_EQ(headingWord(w.in), w.heading) << w.in;
    }
    EXPECT_EQ(unsignedWord(w.in), w.unsignedW) << w.in;
    EXPECT_EQ(signedWord(w.in), w.signedW) << w.in;
  }
}

}  // namespace
}  // namespace vexlor::sim::traffic
