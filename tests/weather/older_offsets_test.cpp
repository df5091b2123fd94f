// The older weather offsets: a record at the aircraft into their bytes, and client writes back into a record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/weather/older_offsets.h"

namespace vexlor::weather::older {
namespace {

// Two temperature, two wind and two cloud layers, 1013.25 mb falling by 1 mb.
WeatherRecord sample() {
  WeatherRecord r;
  r.setIcao("GLOB");
  r.set<std::uint16_t>(field::kPressure, 16212);
  // Drift is in sixteenths of a millibar: −16 is the 1 mb fall, stored as the bytes F0 FF at
  // 0x0EC4.
  r.set<std::int16_t>(field::kDrift, -16);
  // Visibility has upper 1829, lower 0 and range 1000; the row at 0x0EBE puts the range first,
  // then the upper.
  r.setVis(field::kSurfaceVis, {1829, 0, 1000});
  r.set<std::int32_t>(field::kTempCount, 2);
  r.setTemp(0, {0, 15, 3, 7});
  r.setTemp(1, {1500, 5, 0, -3});
  r.set<std::int32_t>(field::kWindCount, 2);
  // Fields are upper, speed, gust, direction, turbulence, shear and variation. 0x4000 is 90
  // degrees, and 12 + 6 gives the surface gust of 18 (0x12) at 0x0E96.
  r.setWind(0, {600, 12, 6, 0x4000, 1, 0, 0x0E39, 0, 0});
  r.setWind(1, {3000, 30, 0, 0x8000, 2, 1, 0, 0, 0});
  r.set<std::int32_t>(field::kCloudCount, 2);
  // Fields are upper, lower, deviation, coverage, type, turbulence, icing, precipitation base,
  // type, rate and top shape. Deviation 100 and top shape 1 have no older offset; the "keeps" case
  // relies on them.
  r.setCloud(0, {1500, 900, 100, 6, 6, 1, 2, 0, 1, 3, 1});
  r.setCloud(1, {8000, 7000, 0, 2, 1, 0, 0, 0, 0, 4, 0});  // a rate without precipitation reads 0
  return r;
}

// One expected run of bytes, placed at an absolute offset.
struct Bytes {
  std::uint32_t offset;
  std::vector<std::uint8_t> bytes;
};

TEST(OlderOffsets, RecordAtTheAircraftIntoTheOlderRows) {
  struct Case {
    const char* name;
    WeatherRecord record;
    int altitudeM;
    std::vector<Bytes> expected;  // everything else is zero
    std::uint16_t precipRate, precipType;
  };
  // Rows that do not depend on the aircraft's altitude, shared by the three non-empty cases.
  const std::vector<Bytes> layers = {
      // clouds: ceiling, base, coverage, type, turbulence, icing, precipitation type and rate
      {0x0E9A, {0xDC, 0x05, 0x84, 0x03, 0x06, 0x00, 0x06, 0x00, 0x01, 0x02, 0x01, 0x03}},
      {0x0EA6, {0x40, 0x1F, 0x58, 0x1B, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
      // visibility 10 sm from 0 to 1829 m, drift -1 mb, pressure 1013.25 mb
      {0x0EBE, {0xE8, 0x03, 0x25, 0x07, 0x00, 0x00, 0xF0, 0xFF, 0x54, 0x3F}},
      // winds: top, speed, direction, gust speed, turbulence, shear
      {0x0EC8, {0x58, 0x02, 0x0C, 0x00, 0x00, 0x40, 0x12, 0x00, 0x01, 0x00}},
      {0x0ED2, {0xB8, 0x0B, 0x1E, 0x00, 0x00, 0x80, 0x00, 0x00, 0x02, 0x01}},
      // temperatures: altitude, day and dew point x 256
      {0x0EF0, {0x00, 0x00, 0x00, 0x0F, 0x00, 0x07}},
      {0x0EF6, {0xDC, 0x05, 0x00, 0x05, 0x00, 0xFD}},
      {0x0F08, {0x39, 0x0E}},  // surface variation
  };
  // Adds the shared rows to the case's own six bytes at 0x0E94: dew point × 256, gust, turbulence
  // and shear at the aircraft.
  auto with = [&](std::vector<Bytes> atAircraft) {
    atAircraft.insert(atAircraft.end(), layers.begin(), layers.end());
    return atAircraft;
  };
  const std::vector<Case> cases = {
      // 1000 m: in the first temperature layer (dew point 7) and the second wind layer.
      {"at 1000 m", sample(), 1000, with({{0x0E94, {0x00, 0x07, 0x00, 0x00, 0x02, 0x01}}}), 3, 1},
      // On the ground: the surface wind's gust of 12 + 6 knots, turbulence 1, shear 0.
      {"at the surface", sample(), 0, with({{0x0E94, {0x00, 0x07, 0x12, 0x00, 0x01, 0x00}}}), 3, 1},
      // Above every layer: the top temperature layer (dew point -3) and the top wind layer.
      {"above the layers", sample(), 9000, with({{0x0E94, {0x00, 0xFD, 0x00, 0x00, 0x02, 0x01}}}), 3, 1},
      {"an empty record", WeatherRecord{}, 1000, {}, 0, 0},
  };
  for (const auto& c : cases) {
    const OlderRows rows = toOlderRows(c.record, c.altitudeM);
    // The expected block runs from kFirst up to kEnd and is zero wherever no case writes bytes.
    std::array<std::uint8_t, kEnd - kFirst> expected{};
    // Each run lands at its offset less kFirst; for example, 0x0E9A goes to index 0x0E9A − kFirst.
    for (const auto& b : c.expected) std::memcpy(expected.data() + (b.offset - kFirst), b.bytes.data(), b.bytes.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(rows.block[i], expected[i]) << c.name << " at " << std::hex << kFirst + i;
    // Rate 3 and type 1 come from cloud 0; cloud 1's rate 4 has no precipitation type and counts
    // for nothing.
    EXPECT_EQ(rows.precipRate, c.precipRate) << c.name;
    EXPECT_EQ(rows.precipType, c.precipType) << c.name;
  }
}

TEST(OlderOffsets, ClientWritesChangeTheRecord) {
  struct Case {
    const char* name;
    std::uint32_t from, to;  // the written range, in read numbering
    std::function<void(OlderRows&)> write;
    std::function<void(const WeatherRecord&)> check;
  };
  // Every case reads this record at 1000 m and then applies its changed rows to a fresh copy of
  // it.
  const WeatherRecord base = sample();
  const std::vector<Case> cases = {
      {"pressure", 0x0EC6, 0x0EC8, [](OlderRows& o) { o.set<std::uint16_t>(kPressure, 16000); },
       [&](const WeatherRecord& r) {
         EXPECT_EQ(r.get<std::uint16_t>(field::kPressure), 16000);
         // Setting the pressure back and comparing all bytes proves the write touched nothing
         // else.
         WeatherRecord same = r;
         same.set<std::uint16_t>(field::kPressure, 16212);
         EXPECT_EQ(same.bytes, base.bytes) << "nothing else changes";
       }},
      {"drift", 0x0EC4, 0x0EC6, [](OlderRows& o) { o.set<std::int16_t>(kDrift, 32); },
       [](const WeatherRecord& r) { EXPECT_EQ(r.get<std::int16_t>(field::kDrift), 32); }},
      {"surface wind speed: the gust below it goes", 0x0ECA, 0x0ECC, [](OlderRows& o) { o.set<std::uint16_t>(0x0ECA, 25); },
       [](const WeatherRecord& r) {
         // 0x0ECA is the surface wind's speed. Writing it drops that layer's gust, while its
         // direction, top and variation and the second layer stay.
         ASSERT_EQ(r.windCount(), 2);
         EXPECT_EQ(r.wind(0).speed, 25);
         EXPECT_EQ(r.wind(0).gust, 0);
         EXPECT_EQ(r.wind(0).direction, 0x4000);
         EXPECT_EQ(r.wind(0).upper, 600);
         EXPECT_EQ(r.wind(0).variation, 0x0E39);
         EXPECT_EQ(r.wind(1).speed, 30);
       }},
      {"gust and variation", 0x0ECE, 0x0F0A,
       [](OlderRows& o) { o.set<std::uint16_t>(0x0ECE, 20), o.set<std::uint16_t>(kVariation, 0x1000); },
       [](const WeatherRecord& r) {
         // The gust at 0x0ECE is written as a total speed: 20 on a 12-knot wind stores a gust of
         // 8.
         EXPECT_EQ(r.wind(0).gust, 8);
         EXPECT_EQ(r.wind(0).variation, 0x1000);
       }},
      {"a wind slot past the layers adds one, its top 914 m above the one below", 0x0EDC, 0x0EE6,
       [](OlderRows& o) { o.set<std::uint16_t>(0x0EDE, 40), o.set<std::uint16_t>(0x0EE0, 0xC000); },
       [](const WeatherRecord& r) {
         // 0x0EDC is the third wind slot. A slot with a speed and direction becomes a layer whose
         // top is the second layer's 3000 plus 914; an all-zero slot adds none.
         ASSERT_EQ(r.windCount(), 3);
         EXPECT_EQ(r.wind(2).upper, 3914);
         EXPECT_EQ(r.wind(2).speed, 40);
         EXPECT_EQ(r.wind(2).direction, 0xC000);
       }},
      {"an empty wind slot past the layers adds nothing", 0x0EDC, 0x0EF0, [](OlderRows&) {},
       [](const WeatherRecord& r) { EXPECT_EQ(r.windCount(), 2); }},
      {"cloud coverage 0 removes the layer", 0x0EAA, 0x0EAC, [](OlderRows& o) { o.set<std::uint16_t>(0x0EAA, 0); },
       [](const WeatherRecord& r) {
         // 0x0EAA is the second cloud's coverage (0x0EA6 + 4), so zero there leaves only the first
         // cloud, type 6.
         ASSERT_EQ(r.cloudCount(), 1);
         EXPECT_EQ(r.cloud(0).type, 6);
       }},
      {"a third cloud, limits applied", 0x0EB2, 0x0EBE,
       [](OlderRows& o) {
         // The third cloud slot at 0x0EB2: upper, lower, coverage 9, type 10, turbulence 7,
         // precipitation type 2 and rate 0.
         o.set<std::uint16_t>(0x0EB2, 12000), o.set<std::uint16_t>(0x0EB4, 1200), o.set<std::uint16_t>(0x0EB6, 9);
         o.set<std::uint16_t>(0x0EB8, 10), o.set<std::uint8_t>(0x0EBA, 7), o.set<std::uint8_t>(0x0EBC, 2);
         o.set<std::uint8_t>(0x0EBD, 0);
       },
       [](const WeatherRecord& r) {
         ASSERT_EQ(r.cloudCount(), 3);
         const auto c = r.cloud(2);
         EXPECT_EQ(c.upper, 12000);
         EXPECT_EQ(c.lower, 1200);
         // Out-of-range values are pulled in: coverage 9 becomes 8, turbulence 7 becomes 4, and a
         // precipitation type with rate 0 gets rate 1.
         EXPECT_EQ(c.coverage, 8);
         EXPECT_EQ(c.type, 10);
         EXPECT_EQ(c.turbulence, 4);
         EXPECT_EQ(c.precipType, 2);
         EXPECT_EQ(c.precipRate, 1);
       }},
      {"a written cloud keeps what the offsets do not show", 0x0E9E, 0x0EA0,
       [](OlderRows& o) { o.set<std::uint16_t>(0x0E9E, 8); },
       [](const WeatherRecord& r) {
         // 0x0E9E is the first cloud's coverage. A written cloud keeps its deviation and top shape
         // from the record.
         EXPECT_EQ(r.cloud(0).coverage, 8);
         EXPECT_EQ(r.cloud(0).deviation, 100);
         EXPECT_EQ(r.cloud(0).topShape, 1);
       }},
      {"temperature in whole degrees", 0x0EF8, 0x0EFA, [](OlderRows& o) { o.set<std::int16_t>(0x0EF8, -600); },
       [](const WeatherRecord& r) {
         // 0x0EF8 is the second layer's day temperature in 1/256 degrees: −600 is about −2.3,
         // stored as −2. The dew point and the other layer stay.
         EXPECT_EQ(r.temp(1).day, -2);
         EXPECT_EQ(r.temp(1).dewPoint, -3);
         EXPECT_EQ(r.temp(0).nightVariation, 3);
       }},
      {"visibility 0 is kept as 1", 0x0EBE, 0x0EC0, [](OlderRows& o) { o.set<std::uint16_t>(kVisRange, 0); },
       [](const WeatherRecord& r) {
         // A range of 0 is raised to 1, and the layer's upper stays.
         EXPECT_EQ(r.surfaceVis().range, 1);
         EXPECT_EQ(r.surfaceVis().upper, 1829);
       }},
      {"precipitation type 0 stops all precipitation", 0x04D4, 0x04D6, [](OlderRows& o) { o.precipType = 0; },
       [](const WeatherRecord& r) {
         // precipType is a member of the rows apart from the block, read at 0x04D4. Zero clears
         // both type and rate on every cloud.
         EXPECT_EQ(r.cloud(0).precipType, 0);
         EXPECT_EQ(r.cloud(0).precipRate, 0);
       }},
      {"precipitation rate of the precipitating cloud, at most 5", 0x04D2, 0x04D4,
       [](OlderRows& o) { o.precipRate = 9; },
       [](const WeatherRecord& r) {
         // Rate 9 is cut to 5 and goes only to the cloud that has a precipitation type.
         EXPECT_EQ(r.cloud(0).precipType, 1);
         EXPECT_EQ(r.cloud(0).precipRate, 5);
         EXPECT_EQ(r.cloud(1).precipType, 0);
       }},
      {"writing back what was read changes nothing but a rate without precipitation", 0x0E9A, 0x0F0A,
       [](OlderRows&) {},
       [&](const WeatherRecord& r) {
         // Cloud 1 was read with rate 0, as it has no type, so writing the block back sets its
         // stored rate 4 to 0.
         WeatherRecord expected = base;
         auto c = expected.cloud(1);
         c.precipRate = 0;
         expected.setCloud(1, c);
         EXPECT_EQ(r.bytes, expected.bytes);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows always come from the same record at the same altitude, so any byte a case leaves alone
    // equals what was read.
    OlderRows rows = toOlderRows(base, 1000);
    c.write(rows);
    WeatherRecord r = base;
    applyOlderRows(rows, c.from, c.to, r);
    c.check(r);
  }
}

TEST(OlderOffsets, PrecipitationWithoutCloudsBringsARainCloud) {
  WeatherRecord r;
  OlderRows rows;
  rows.precipRate = 0, rows.precipType = 2;
  // Applying only the precipitation range to an empty record adds a full overcast layer of type 7
  // from 762 to 2286 m. It takes type 2 and raises rate 0 to 1.
  applyOlderRows(rows, kPrecipType, kPrecipEnd, r);
  ASSERT_EQ(r.cloudCount(), 1);
  const auto c = r.cloud(0);
  EXPECT_EQ(c.type, 7);
  EXPECT_EQ(c.coverage, 8);
  EXPECT_EQ(c.lower, 762);
  EXPECT_EQ(c.upper, 2286);
  EXPECT_EQ(c.precipType, 2);
  EXPECT_EQ(c.precipRate, 1);

  WeatherRecord dry;
  rows.precipType = 0;
  // With type 0, the empty record gets no cloud.
  applyOlderRows(rows, kPrecipRate, kPrecipEnd, dry);
  EXPECT_EQ(dry.cloudCount(), 0) << "no precipitation needs no cloud";
}

}  // namespace
}  // namespace vexlor::weather::older
