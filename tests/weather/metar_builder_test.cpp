// The METAR builder against golden texts: the empty record, visibilities, temperatures, winds, clouds,
// and a maximal record whose counts a client overstated.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/weather/metar_builder.h"

namespace vexlor::weather {
namespace {

// Every golden record starts with only a station and a pressure. The tokens all expected texts
// share (00000KT, 0050&B0&D1, CLR and 15/07) are therefore what the builder writes for a record
// with no layers.
WeatherRecord base(std::string_view icao = "KSEA") {
  WeatherRecord r;
  r.setIcao(icao);
  // Pressure is kept in sixteenths of a millibar. 1013.25 × 16 = 16212, written as Q1013; 16000
  // below is written as Q1000.
  r.set<std::uint16_t>(field::kPressure, 16212);  // 1013.25 mb
  return r;
}

// Turns degrees into the 16-bit angle the record stores, with 65536 to a full turn, rounded to
// nearest. For example, 270 gives 49152, and 40 gives 7281.8, which rounds to 7282.
std::uint16_t degrees(double d) { return static_cast<std::uint16_t>(std::lround(d * 65536 / 360)); }

struct Golden {
  const char* name;
  // make is a plain function pointer, so each case's lambda must capture nothing.
  WeatherRecord (*make)();
  int elevation;
  const char* metar;
};

const Golden kGolden[] = {
    {"no layers", [] { return base(); }, 0, "KSEA 131205Z 00000KT 0050&B0&D1 CLR 15/07 Q1013"},
    {"ten statute miles is 16 km", [] {
       auto r = base();
       // Visibility fields are upper, lower and range, with range in hundredths of a statute mile.
       // Range 1000 is ten miles, written 16KM, and &D1829 is the depth from 0 to the upper 1829
       // m.
       r.setVis(field::kSurfaceVis, {1829, 0, 1000});
       return r;
     }, 0, "KSEA 131205Z 00000KT 16KM&B0&D1829 CLR 15/07 Q1013"},
    {"one hundredth is at least 50 m", [] {
       auto r = base();
       // Range 1 is raised to 0050. &B and &D are measured from the elevation: lower 100 at
       // elevation 100 gives &B0, and 500 − 100 gives &D400.
       r.setVis(field::kSurfaceVis, {500, 100, 1});
       return r;
     }, 100, "KSEA 131205Z 00000KT 0050&B0&D400 CLR 15/07 Q1013"},
    {"frost", [] {
       auto r = base();
       r.set<std::int32_t>(field::kTempCount, 1);
       r.setTemp(0, {100, -5, 0, -7});
       return r;
     }, 0, "KSEA 131205Z 00000KT 0050&B0&D1 CLR M05/M07&A100 Q1013"},
    {"surface wind with gust and variation, one upper layer", [] {
       auto r = base();
       r.set<std::int32_t>(field::kWindCount, 2);
       // Wind fields are upper, speed, gust, direction, turbulence, shear and variation. A gust of
       // 5 on 10 knots is written G15; a 40-degree variation around 270 is written 250V290; &D900
       // is the upper 1000 less the elevation 100.
       r.setWind(0, {1000, 10, 5, degrees(270), 0, 0, degrees(40), 0, 50});
       r.setWind(1, {3000, 25, 0, degrees(90), 2, 1, 0, 0, 0});
       return r;
     }, 100, "KSEA 131205Z 27010G15KT&D900NG 250V290 09025KT&A950MM 0050&B-100&D1 CLR 15/07 Q1013"},
    {"variation across north is written from the west", [] {
       auto r = base();
       r.set<std::int32_t>(field::kWindCount, 1);
       // Direction 10 with a 40-degree variation spans −10 to 30, so the lower bound wraps to 350.
       r.setWind(0, {300, 8, 0, degrees(10), 4, 3, degrees(40), 0, 0});
       return r;
     }, 0, "KSEA 131205Z 01008KT&D300SI 350V030 0050&B0&D1 CLR 15/07 Q1013"},
    {"cloud with rain below its base", [] {
       auto r = base("GLOB");
       r.set<std::int32_t>(field::kCloudCount, 1);
       // Lower 914 m is 030 hundreds of feet, and 1524 − 914 = 610 m of thickness is 020. The
       // precipitation base 65079 is 65536 − 457, so 457 m (about 1500 ft) below the base, written
       // -15.
       r.setCloud(0, {1524, 914, 0, 6, 9, 2, 2, 65079, 1, 3, 1});
       r.set<std::uint16_t>(field::kPressure, 16000);
       return r;
     }, 0, "GLOB 131205Z 00000KT 0050&B0&D1 6CU030&CU020RMMR-15L 15/07 Q1000"},
    {"upper visibility starts where the layer below ends", [] {
       auto r = base();
       r.setVis(field::kSurfaceVis, {1000, 0, 500});
       r.set<std::int32_t>(field::kUpperVisCount, 1);
       // The upper layer's base is the surface layer's upper 1000, not its own lower 200, so its
       // depth is 3000 − 1000 = 2000. Range 2000 is twenty miles, written 32KM.
       r.setVis(field::kUpperVis, {3000, 200, 2000});
       return r;
     }, 0, "KSEA 131205Z 00000KT 8046&B0&D1000 32KM&B1000&D2000 CLR 15/07 Q1013"},
};

TEST(MetarBuilder, GoldenTexts) {
  // Every case uses day 13 at 12:05, which gives the 131205Z token.
  for (const auto& g : kGolden) EXPECT_EQ(buildMetar(g.make(), g.elevation, {13, 12, 5}), g.metar) << g.name;
}

TEST(MetarBuilder, MaximalRecordStaysWithinTheBufferAndCountsAreClamped) {
  WeatherRecord r = base();
  // A client's counts beyond the tables (and negative ones) must not make the builder read past 0xCFFF.
  for (auto [at, count] : {std::pair{field::kTempCount, 100000}, {field::kWindCount, 1000},
                           {field::kCloudCount, 70000}, {field::kUpperVisCount, 999}}) {
    r.set<std::int32_t>(at, count);
  }
  // Every slot holds the largest or most negative values, so each token the builder writes is at
  // its longest.
  for (int i = 0; i < kMaxWinds; ++i) r.setWind(i, {65535, 65535, 65535, 65535, 255, 255, 65535, 65535, 65535});
  for (int i = 0; i < kMaxTemps; ++i) r.setTemp(i, {65535, -32768, -32768, -32768});
  for (int i = 0; i < kMaxClouds; ++i) r.setCloud(i, {65535, 0, 65535, 255, 255, 255, 255, 32767, 255, 255, 255});
  // Upper visibility slots are addressed by byte offset, kVisSize apart starting at
  // field::kUpperVis.
  for (int i = 0; i < kMaxUpperVis; ++i) r.setVis(field::kUpperVis + kVisSize * i, {65535, -32768, 65535});
  // The expected 999999Z prefix shows the day, hour and minute are printed as given, even when out
  // of range.
  const auto text = buildMetar(r, -30000, {99, 99, 99});
  EXPECT_LE(text.size(), kMetarBuildMax);
  EXPECT_TRUE(text.starts_with("KSEA 999999Z ")) << text;
  EXPECT_TRUE(text.ends_with(" Q1013")) << text;  // left-out tokens do not take the pressure with them

  // A negative count reads as no wind layers, which gives the calm 00000KT token; an empty time
  // gives zeros.
  r.set<std::int32_t>(field::kWindCount, -5);
  EXPECT_NE(buildMetar(r, 0, {}).find(" 00000KT "), std::string::npos);
}

}  // namespace
}  // namespace vexlor::weather
