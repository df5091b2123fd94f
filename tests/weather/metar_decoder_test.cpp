// The METAR decoder: plain and extended texts, the pending position, rejections, bounded numbers and tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim/weather/metar_builder.h"
#include "sim/weather/metar_decoder.h"

namespace vexlor::weather {
namespace {

// decodeMetar writes into a record it is handed and returns a separate result, so the helper keeps
// both together.
struct Decoded {
  DecodeResult result;
  WeatherRecord record;
};

// Every decode uses a fixed seed, an airport list that knows only KSEA, and a request position of
// latitude 10, longitude 20 at 300 m. The decoder falls back on that position for a station it
// cannot place.
Decoded decode(std::string_view text, bool keepSpurious = false) {
  SeededRandom random(3);
  DecodeOptions o;
  o.random = &random;
  // KSEA's longitude is given as 237.69 east; the plain test expects 237.69 − 360, so the decoder
  // brings it below 180.
  o.airports = [](std::string_view icao) -> std::optional<AirportPosition> {
    if (icao == "KSEA") return AirportPosition{47.449, 237.69, 131};
    return std::nullopt;
  };
  o.requestLatitude = 10, o.requestLongitude = 20, o.requestAltitudeM = 300;
  o.keepSpurious = keepSpurious;
  Decoded d;
  d.record.set<std::uint32_t>(field::kCommand, 0xABCD1234);  // the first 8 bytes stay as they are
  d.result = decodeMetar(text, d.record, o);
  return d;
}

TEST(MetarDecoder, PlainObservation) {
  const auto d = decode("METAR KSEA 121953Z 18008KT 10SM -RA FEW035 BKN250 14/08 A3002 RMK AO2");
  ASSERT_TRUE(d.result.ok);
  const auto& r = d.record;
  EXPECT_EQ(r.get<std::uint32_t>(field::kCommand), 0xABCD1234u);
  EXPECT_EQ(r.icao(), "KSEA");
  EXPECT_DOUBLE_EQ(r.get<double>(field::kLongitude), 237.69 - 360);
  // Elevation is stored times 65536: 131 m becomes 131 × 65536.
  EXPECT_EQ(r.get<std::int32_t>(field::kElevation), 131 * 65536);
  ASSERT_EQ(r.windCount(), 1);
  // 180 degrees is half of the 65536-unit turn.
  EXPECT_EQ(r.wind(0).direction, 32768);
  EXPECT_EQ(r.wind(0).speed, 8);
  // The surface wind layer the decoder makes ends 914 m above the station elevation of 131 m.
  EXPECT_EQ(r.wind(0).upper, 131 + 914);
  // 10SM is 1000 hundredths of a statute mile.
  EXPECT_EQ(r.surfaceVis().range, 1000);
  ASSERT_EQ(r.cloudCount(), 2);
  EXPECT_EQ(r.cloud(0).coverage, 2);
  // FEW035 is 3500 ft, 1066.8 m, rounded to 1067, with coverage 2.
  EXPECT_EQ(r.cloud(0).lower, 1067);
  EXPECT_EQ(r.cloud(0).precipType, 1);  // light rain on the first layer
  EXPECT_EQ(r.cloud(0).precipRate, 2);
  EXPECT_EQ(r.cloud(0).precipBase, 65079);
  EXPECT_EQ(r.cloud(1).type, 1);        // above 15000 ft: cirrus
  EXPECT_EQ(r.cloud(1).precipType, 0);
  ASSERT_EQ(r.tempCount(), 1);
  EXPECT_EQ(r.temp(0).day, 14);
  EXPECT_EQ(r.temp(0).dewPoint, 8);
  EXPECT_EQ(r.temp(0).altitude, 131);
  // A3002 is 30.02 inHg, about 1016.6 mb, which times 16 rounds to 16266.
  EXPECT_EQ(r.get<std::uint16_t>(field::kPressure), 16266);
}

TEST(MetarDecoder, ReadsWhatTheBuilderWrites) {
  const auto d = decode("GLOB 131205Z 27010G15KT&D305NG 250V290 09025KT&A950MM 8046&B0&D1000 32KM&B1000&D2000 "
                        "6CU030&CU020RMMR-14L M05/M07&A100 15/07&A1500 Q1000");
  ASSERT_TRUE(d.result.ok);
  const auto& r = d.record;
  ASSERT_EQ(r.windCount(), 2);
  EXPECT_EQ(r.wind(0).upper, 950);  // the upper layer's base ends the surface layer
  EXPECT_EQ(r.wind(0).gust, 5);
  // The variation comes back as a 16-bit angle; converted to degrees, it is the 40-degree width of
  // 250V290.
  EXPECT_EQ(std::lround(r.wind(0).variation * 360.0 / 65536), 40);
  // 90 degrees is a quarter of 65536.
  EXPECT_EQ(r.wind(1).direction, 16384);
  EXPECT_EQ(r.wind(1).turbulence, 2);
  EXPECT_EQ(r.wind(1).shear, 1);
  EXPECT_EQ(r.surfaceVis().range, 500);
  EXPECT_EQ(r.surfaceVis().upper, 1000);
  ASSERT_EQ(r.upperVisCount(), 1);
  EXPECT_EQ(r.upperVis(0).lower, 1000);
  EXPECT_EQ(r.upperVis(0).upper, 3000);
  ASSERT_EQ(r.cloudCount(), 1);
  const auto c = r.cloud(0);
  EXPECT_EQ(c.coverage, 6);
  EXPECT_EQ(c.type, 9);
  // 030 is 3000 ft, rounded to 914 m.
  EXPECT_EQ(c.lower, 914);
  EXPECT_EQ(c.upper, 914 + 610);            // 20 hundreds of feet thick
  EXPECT_EQ(c.precipBase, 65536 - 427);     // 1400 ft below the base
  EXPECT_EQ(c.topShape, 1);
  EXPECT_EQ(c.precipType, 1);
  EXPECT_EQ(c.precipRate, 3);
  EXPECT_EQ(c.icing, 2);
  ASSERT_EQ(r.tempCount(), 2);
  EXPECT_EQ(r.temp(0).day, -5);
  EXPECT_EQ(r.temp(1).altitude, 1500);
  EXPECT_EQ(r.get<std::uint16_t>(field::kPressure), 16000);
}

// A record built into a text, read back and built again gives the same text and the same layers:
// a client's clouds keep their thickness and precipitation base through the simulator.
TEST(MetarDecoder, BuildReadBuildKeepsEveryCloudField) {
  WeatherRecord r;
  r.setIcao("GLOB");
  r.set<std::uint16_t>(field::kPressure, 16212);
  // A surface wind and a temperature layer as the decoder makes them, so the texts can match whole.
  r.set<std::int32_t>(field::kWindCount, 1);
  // Matches what the decoder makes for a plain wind: a surface layer ending 914 m above the
  // elevation, here 0.
  r.setWind(0, {914, 0, 0, 0, 0, 0, 0, 0, 0});
  r.set<std::int32_t>(field::kTempCount, 1);
  // The decoder makes one temperature layer at the elevation; with 15/07 this layer is identical
  // to it.
  r.setTemp(0, {0, 15, 0, 7});
  r.set<std::int32_t>(field::kCloudCount, 4);
  // upper, lower, deviation, coverage, type, turbulence, icing, precipitation base, type, rate, top shape
  r.setCloud(0, {static_cast<std::uint16_t>(610 + 1219), 610, 0, 6, 9, 2, 2, 65079, 1, 3, 1});  // 4000 ft cumulus
  r.setCloud(1, {static_cast<std::uint16_t>(1524 + 30), 1524, 0, 2, 8, 0, 0, 0, 0, 0, 0});      // 100 ft stratus
  // Precipitation base 65536 − 305 is 305 m (1000 ft) below the cloud's base.
  r.setCloud(2, {static_cast<std::uint16_t>(3048 + 6096), 3048, 0, 8, 10, 4, 4, 65536 - 305, 2, 5, 2});
  r.setCloud(3, {static_cast<std::uint16_t>(9144 + 61), 9144, 0, 4, 1, 1, 1, 0, 0, 0, 0});        // 200 ft cirrus
  const MetarTime time{13, 12, 5};
  const std::string first = buildMetar(r, 0, time);
  const auto d = decode(first);
  ASSERT_TRUE(d.result.ok) << first;
  // The rebuilt text must match the first character for character.
  EXPECT_EQ(buildMetar(d.record, 0, time), first);
  ASSERT_EQ(d.record.cloudCount(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto want = r.cloud(i);
    const auto got = d.record.cloud(i);
    EXPECT_EQ(got.lower, want.lower);
    EXPECT_EQ(got.upper, want.upper);
    EXPECT_EQ(got.coverage, want.coverage);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.turbulence, want.turbulence);
    EXPECT_EQ(got.icing, want.icing);
    EXPECT_EQ(got.precipType, want.precipType);
    EXPECT_EQ(got.precipRate, want.precipRate);
    EXPECT_EQ(got.topShape, want.topShape);
    // Compared as signed offsets within 16 m. The text carries the offset in hundreds of feet,
    // 30.48 m each, so rounding can move it by up to about 15 m.
    EXPECT_NEAR(static_cast<std::int16_t>(got.precipBase), static_cast<std::int16_t>(want.precipBase), 16);
  }
  EXPECT_EQ(d.record.cloud(0).upper - d.record.cloud(0).lower, 1219) << "4000 ft stay 4000 ft, not 100";
}

// A visRange of −1 asks only for a range under 25; pressure is in sixteenths of a millibar.
struct Case {
  const char* text;
  bool ok;
  int windCount, tempCount, cloudCount, visRange, pressure;
};

TEST(MetarDecoder, Table) {
  // Worked values from the rows: 1 1/2SM is 150; Q1020 is 1020 × 16 = 16320; 9999 m is about 6.21
  // miles, so 621; A2992 rounds to 16212; A1013 gives 1013 × 16 = 16208; too many digits leave the
  // visibility at 65535; the second wind with &A100 is spurious and dropped; two "@@@" groups add
  // upper winds to the surface one; nothing after RMK is read.
  const Case kCases[] = {
      {"", false, 0, 0, 0, 0, 0},
      {"TOOLONG 121953Z 18008KT", false, 0, 0, 0, 0, 0},
      {"K$EA 121953Z", false, 0, 0, 0, 0, 0},
      {"XX 121953Z 1 1/2SM Q1020", true, 0, 0, 0, 150, 16320},
      {"XXXX 9999 A2992", true, 0, 0, 0, 621, 16212},
      {"XXXX M1/4SM A1013", true, 0, 0, 0, -1, 16208},
      {"XXXX 5KM SCT010CB OVC020TCU", true, 0, 0, 2, 311, 16212},
      {"XXXX 27010KT 27011KT&A100 15/10 15/11&A100", true, 1, 1, 0, 0, 16212},
      {"XXXX 00000KT CAVOK R16/2000FT +TSRA VV005 CLR 15/10", true, 1, 1, 0, 0, 16212},
      {"XXXX 99999999999999999KT 99999999999999999SM 9999999999/99999999999 Q99999999999999", true, 0, 0, 0, 65535, 16212},
      {"XXXX 18010KT @@@ 50 0 200 30 | 100 0 220 40 | 150 0 240", true, 3, 0, 0, 0, 16212},
      {"XXXX 18010MPS 15/10 RMK 20/10 Q0999", true, 1, 1, 0, 0, 16212},
  };
  for (const auto& c : kCases) {
    const auto d = decode(c.text);
    EXPECT_EQ(d.result.ok, c.ok) << c.text;
    // A failed decode has nothing to compare, and a wrong ok has already been reported.
    if (!c.ok || !d.result.ok) continue;
    EXPECT_EQ(d.record.windCount(), c.windCount) << c.text;
    EXPECT_EQ(d.record.tempCount(), c.tempCount) << c.text;
    EXPECT_EQ(d.record.cloudCount(), c.cloudCount) << c.text;
    if (c.visRange >= 0) EXPECT_EQ(d.record.surfaceVis().range, c.visRange) << c.text;
    else EXPECT_LT(d.record.surfaceVis().range, 25) << c.text;
    EXPECT_EQ(d.record.get<std::uint16_t>(field::kPressure), c.pressure) << c.text;
  }
}

TEST(MetarDecoder, RejectedTextLeavesTheRecordAndNamesTheCharacter) {
  // Extra spaces after METAR are passed over, but a seven-letter station fails the decode.
  const auto d = decode("METAR   TOOLONG 121953Z");
  EXPECT_FALSE(d.result.ok);
  // errorAt points into the rejected station word, past the spaces, rather than at the start of
  // the text.
  EXPECT_EQ(d.result.errorAt, 9);
  // The ICAO is still four zero bytes: a rejected text writes nothing into the record.
  EXPECT_EQ(d.record.icao(), std::string_view("\0\0\0\0", 4));
}

TEST(MetarDecoder, PendingPositionAndSpuriousLayers) {
  auto d = decode("???? 27010KT 27011KT&A100");
  ASSERT_TRUE(d.result.ok);
  EXPECT_EQ(d.record.icao(), "    ");
  EXPECT_EQ(d.record.get<double>(field::kLatitude), 10);
  EXPECT_EQ(d.record.get<std::int32_t>(field::kElevation), 300 * 65536);
  // The repeated surface wind is counted as spurious either way; only keepSpurious keeps it as a
  // second layer.
  EXPECT_EQ(d.result.spuriousWinds, 1);
  EXPECT_EQ(d.record.windCount(), 1);
  d = decode("???? 27010KT 27011KT&A100", true);
  EXPECT_EQ(d.result.spuriousWinds, 1);
  EXPECT_EQ(d.record.windCount(), 2);
}

TEST(MetarDecoder, LayerTablesAreCapped) {
  std::string text = "XXXX";
  // Forty winds, each with &A, with directions 101 to 140 — more than the wind table holds.
  for (int i = 1; i <= 40; ++i) text += " " + std::to_string(100 + i % 200) + "20KT&A" + std::to_string(i * 1000);
  text += " 10SM";
  // Thirty upper visibilities and then thirty cloud layers, each at a different height.
  for (int i = 1; i <= 30; ++i) text += " 10SM&B" + std::to_string(i * 1000) + "&D500";
  for (int i = 1; i <= 30; ++i) text += " BKN0" + std::to_string(10 + i);
  for (int i = 1; i <= 40; ++i) text += " 10/05&A" + std::to_string(i * 1000);
  // After "@@@", forty more upper wind groups on top of the forty read above.
  text += " @@@";
  for (int i = 1; i <= 40; ++i) text += " 100 0 200 30 |";
  const auto d = decode(text);
  ASSERT_TRUE(d.result.ok);
  // Each table stops at its own limit, however many layers the text holds.
  EXPECT_EQ(d.record.windCount(), kMaxWinds);
  EXPECT_EQ(d.record.upperVisCount(), kMaxUpperVis);
  EXPECT_EQ(d.record.cloudCount(), kMaxClouds);
  EXPECT_EQ(d.record.tempCount(), kMaxTemps);

  // Only one wind layer read: "@@@" adds upper layers, still no more than the table holds.
  text = "XXXX 18010KT @@@";
  // With a single read wind, the "@@@" groups alone must still stop at kMaxWinds.
  for (int i = 1; i <= 40; ++i) text += " " + std::to_string(i * 10) + " 0 200 30 |";
  EXPECT_EQ(decode(text).record.windCount(), kMaxWinds);
}

}  // namespace
}  // namespace vexlor::weather
