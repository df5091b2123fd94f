// GPS sentences: each format with its checksum, the name list, and the numeric edges of the values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "devices/gps_sentences.h"
#include "devices/gps_values.h"

namespace vexlor::devices {
namespace {

// Fixed inputs for every format: 51.5 and -0.25 degrees print as 5130.000000,N and 00015.000000,W,
// and 12:34:56 with 7 hundredths as "123456.07".
GpsValues sample() {
  GpsValues v;
  v.latitude = 51.5;
  v.longitude = -0.25;
  v.hours = 12, v.minutes = 34, v.seconds = 56, v.hundredths = 7;
  // One-decimal fields are cut, not rounded: 100.26 m prints as 100.2 in GGA, and 120.04 knots as
  // 120.0, which VTG also gives as 222.3 km/h (120.04 × 1.852).
  v.knots = 120.04;
  v.track = 90.55;
  v.magTrack = 92.55;
  v.magVar = 2.0, v.magVarLetter = 'W';
  v.year = 2026, v.month = 3, v.day = 1;
  v.altitudeMetres = 100.26;
  v.altitudeFeet = 328.0;
  v.bank = 10.0, v.pitch = -2.5;
  v.airspeed = 110.0;
  v.verticalFpm = 500;
  v.cdi = 0, v.gsi = 119;
  v.magHeading = 91.0;
  return v;
}

// Each case builds one format; six picks six or four decimals of minutes, and simMode adds the
// ",S" mode field to RMC, which changes the checksum.
TEST(GpsSentences, EachFormatWithItsChecksum) {
  struct Case {
    std::uint32_t bits;
    bool six;
    bool simMode;
    std::string expected;
  };
  const Case cases[] = {
      {kPGRMM, true, false, "$PGRMM,WGS 84*06\r\n"},
      {kGSA, true, false, "$GPGSA,M,3,10,06,04,09,02,07,30,05,,,,,1.6,0.9,1.3*3B\r\n"},
      {kGSV, true, false,
       "$GPGSV,2,1,08,05,77,295,51,02,69,033,50,30,39,315,49,10,36,141,49*7B\r\n"
       "$GPGSV,2,2,08,09,25,213,49,04,23,044,49,06,17,287,49,07,05,089,49*74\r\n"},
      {kRMC, true, false, "$GPRMC,123456.07,A,5130.000000,N,00015.000000,W,120.0,90.5,010326,2.0,W*60\r\n"},
      {kRMC, false, true, "$GPRMC,123456.07,A,5130.0000,N,00015.0000,W,120.0,90.5,010326,2.0,W,S*1F\r\n"},
      {kGLL, true, false, "$GPGLL,5130.000000,N,00015.000000,W,123456.07,A*15\r\n"},
      {kGGA, true, false, "$GPGGA,123456.07,5130.000000,N,00015.000000,W,1,05,0.0,100.2,M,0.0,M,0.0,0000*65\r\n"},
      {kVTG, true, false, "$GPVTG,90.5,T,92.5,M,120.0,N,222.3,K*4E\r\n"},
      {kRMA, true, false, "$GPRMA,A,5130.000000,N,00015.000000,W,0.0,0.0,120.0,90.5,2.0,W*4A\r\n"},
      {kPGRMZ, true, false, "$PGRMZ,328.0,f,2*0D\r\n"},
      {kRPY, true, false, "$RPY,100,-25,-999,-999,-999,328,1100,500,-999,-999,0,-250,910,-999,-999\r\n"},
      {kGTEXT, true, false, "@260301123456N5130000W00015000S000+00100E0618S0006U0000\r\n"},
      {kAV400, true, false,
       "\x02z00328\r\nAN 51 3000\r\nBW 000 1500\r\nC093\r\nD120\r\nE00000\r\nGR0000\r\nI0000\r\nKL0000\r\n"
       "QW020\r\nS-----\r\nT---------\r\nw01@\r\n\x03"},
  };
  for (const Case& c : cases) {
    SentenceOptions options{c.bits, c.six, c.simMode};
    // formatSentences names the format in a failure message.
    EXPECT_EQ(buildSentences(sample(), options), c.expected) << formatSentences(c.bits);
  }
}

TEST(GpsSentences, ChecksumCoversEverythingAfterTheDollar) {
  EXPECT_EQ(nmeaChecksum("$PGRMM,WGS 84"), 0x06);
  // A single character XORs to itself, so "$A" giving 'A' shows the "$" is left out.
  EXPECT_EQ(nmeaChecksum("$A"), 'A');
  // The 0xff byte counts as unsigned, and the checksum is written as two upper-case hex digits
  // followed by "\r\n".
  EXPECT_EQ(withChecksum("$GPXXX,\xff"), std::string("$GPXXX,\xff*") + "9C\r\n");  // two upper-case digits
}

TEST(GpsSentences, NameListsAndOrder) {
  struct Case {
    const char* list;
    std::uint32_t bits;
    const char* canonical;
  };
  // Names match regardless of case and with spaces after commas; a name with extra letters after
  // it, such as PGRMMx or RMCX, still counts, while PGR and unknown names match nothing, and a
  // list with no match falls back to RMC, GGA, GSA.
  const Case cases[] = {
      {"GLL,VTG", kGLL | kVTG, "GLL,VTG"},
      {"vtg, gll", kGLL | kVTG, "GLL,VTG"},
      {"", kDefaultSentences, "RMC,GGA,GSA"},
      {"NMEA,foo", kDefaultSentences, "RMC,GGA,GSA"},
      {"pgrmz,PGRMMx,gtext,AV400,rpy,gsv,rma", kPGRMZ | kPGRMM | kGTEXT | kAV400 | kRPY | kGSV | kRMA,
       "RMA,GSV,PGRMM,PGRMZ,AV400,GTEXT,RPY"},
      {"RMCX,GGAY,PGR", kRMC | kGGA, "RMC,GGA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseSentences(c.list), c.bits) << c.list;
    // formatSentences always writes the fixed order, not the order of the list.
    EXPECT_EQ(formatSentences(parseSentences(c.list)), c.canonical) << c.list;
  }
  // GLL goes out before VTG whatever the list's order.
  const std::string text = buildSentences(sample(), {parseSentences("VTG,GLL"), true, false});
  EXPECT_EQ(text.find("$GPGLL"), 0u);
  EXPECT_NE(text.find("$GPVTG"), std::string::npos);
  EXPECT_EQ(text.find("$GPRMC"), std::string::npos);
}

// Turn degrees into the raw position words the values are computed from; longitude is a fraction
// of 2^64 per full turn, so western values come out negative.
std::int64_t latitudeRaw(double degrees) { return std::llround(degrees * 10001750.0 * 4294967296.0 / 90.0); }
std::int64_t longitudeRaw(double degrees) { return std::llround(degrees / 360.0 * 18446744073709551616.0); }

TEST(GpsValues, PositionsSplitWithCarry) {
  struct Case {
    double degrees;
    int digits;
    Angle expected;
  };
  // splitAngle rounds the minutes to the given digits and carries: 59.99996 minutes at four digits
  // rounds to 60.0000 and becomes 11 degrees 0 minutes, and at two digits 89°59.999' becomes
  // 90°00.00'. The letter follows the sign, and the parts stay positive.
  const Case cases[] = {
      {-0.5, 6, {0, 30, 0, 'S'}},
      {-0.5, 4, {0, 30, 0, 'S'}},
      {10 + 59.99996 / 60, 6, {10, 59, 999960, 'N'}},
      {10 + 59.99996 / 60, 4, {11, 0, 0, 'N'}},      // 10,000 ten-thousandths carry into the degrees
      {89 + 59.999 / 60, 2, {90, 0, 0, 'N'}},
      {-75.5, 6, {75, 30, 0, 'S'}},
  };
  for (const Case& c : cases) {
    const Angle a = splitAngle(c.degrees, c.digits, 'N', 'S');
    EXPECT_EQ(a.degrees, c.expected.degrees) << c.degrees << " " << c.digits;
    EXPECT_EQ(a.minutes, c.expected.minutes) << c.degrees << " " << c.digits;
    EXPECT_EQ(a.fraction, c.expected.fraction) << c.degrees << " " << c.digits;
    EXPECT_EQ(a.letter, c.expected.letter) << c.degrees;
  }

  // Through the raw OffsetArea words: half a degree south, and western longitudes.
  GpsInputs in;
  in.latitude = latitudeRaw(-0.5);
  in.longitude = longitudeRaw(-75.5);
  GpsValues v = computeGpsValues(in, 0);
  const std::string gll = buildSentences(v, {kGLL, true, false});
  EXPECT_EQ(gll.substr(0, 36), "$GPGLL,0030.000000,S,07530.000000,W,") << gll;
  EXPECT_EQ(buildSentences(v, {kGLL, false, false}).substr(0, 32), "$GPGLL,0030.0000,S,07530.0000,W,");
  in.longitude = longitudeRaw(-179.75);
  // Offset 21 skips "$GPGLL," and the latitude "0030.000000,S," to reach the longitude; 179.75
  // degrees is 179°45'.
  EXPECT_EQ(buildSentences(computeGpsValues(in, 0), {kGLL, true, false}).substr(21, 15), "17945.000000,W,");
  in.longitude = longitudeRaw(179.75);
  EXPECT_EQ(buildSentences(computeGpsValues(in, 0), {kGLL, true, false}).substr(21, 15), "17945.000000,E,");
  // Exactly 180 degrees (the raw value 2^63, which reads as -180) is not "above 180": east.
  in.longitude = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(buildSentences(computeGpsValues(in, 0), {kGLL, true, false}).substr(21, 15), "18000.000000,E,");
  const std::string gtext = buildSentences(computeGpsValues(in, 0), {kGTEXT, true, false});
  EXPECT_EQ(gtext.substr(21, 9), "E18000000") << gtext;
}

TEST(GpsValues, DatesInLeapAndOtherYears) {
  struct Case {
    int year, dayOfYear, month, day;
  };
  // Day 60 is 29 February in 2024 and 2000 but 1 March in 2023 and 1900, a century year not
  // divisible by 400; days 0 and 366 of a non-leap year are held to 1 January and 31 December.
  const Case cases[] = {{2024, 60, 2, 29}, {2023, 60, 3, 1},  {1900, 60, 3, 1},   {2000, 60, 2, 29},
                        {2024, 366, 12, 31}, {2023, 366, 12, 31}, {2023, 1, 1, 1}, {2023, 0, 1, 1},
                        {2023, 365, 12, 31}};
  for (const Case& c : cases) {
    int month = 0, day = 0;
    monthAndDay(c.year, c.dayOfYear, month, day);
    EXPECT_EQ(month, c.month) << c.year << "/" << c.dayOfYear;
    EXPECT_EQ(day, c.day) << c.year << "/" << c.dayOfYear;
  }
}

TEST(GpsValues, DriftStaysDefinedWhenTheWindExceedsTheGroundSpeed) {
  struct Case {
    double knots;
    double windFrom;   // degrees
    int windSpeed;     // knots (at most 2: above that the simulator's GPS track is used)
    double track;      // expected true track
  };
  // With 20 knots over the ground and a 2-knot crosswind, the drift is asin(2/20), about 5.74
  // degrees; wind from the east takes it from 360 instead.
  const Case cases[] = {
      {20, 270, 2, std::asin(0.1) * 180 / 3.14159265358979},  // from the west, heading north: drift right
      {20, 90, 2, 360 - std::asin(0.1) * 180 / 3.14159265358979},
      {1, 270, 2, 90},  // the ratio would be 2: held to a right angle
      {0, 270, 2, 360},  // standing still: the heading
  };
  for (const Case& c : cases) {
    GpsInputs in;
    in.heading = 0;  // north, printed as 360
    // Ground speed as metres per second times 65536: 20 knots is 20 × 1852 / 3600 m/s.
    in.groundSpeed = static_cast<std::int32_t>(std::lround(c.knots * 1852.0 * 65536.0 / 3600.0));
    // Directions use 65536 units per full turn.
    in.windDirection = static_cast<std::uint16_t>(std::lround(c.windFrom * 65536.0 / 360.0));
    in.windSpeed = static_cast<std::uint16_t>(c.windSpeed);
    const GpsValues v = computeGpsValues(in, 0);
    ASSERT_TRUE(std::isfinite(v.track));
    // Compared modulo 360, so north printed as 360 matches 0.
    EXPECT_NEAR(std::fmod(v.track, 360.0), std::fmod(c.track, 360.0), 0.01) << c.knots << " " << c.windFrom;
  }
  // A real wind: the simulator's magnetic track, with the variation added back.
  GpsInputs in;
  in.windSpeed = 15;
  in.gpsMagneticTrack = 3.14159265358979 / 2;  // 90 degrees
  // -5 degrees in the same 16-bit angle units; the negative sign comes out as the letter W with
  // magVar 5.
  in.magVar = static_cast<std::int16_t>(std::lround(-5.0 * 65536.0 / 360.0));  // 5 W
  const GpsValues v = computeGpsValues(in, 0);
  EXPECT_NEAR(v.magTrack, 90.0, 0.01);
  // 90 degrees magnetic with -5 added gives 85 true.
  EXPECT_NEAR(v.track, 85.0, 0.01);
  EXPECT_EQ(v.magVarLetter, 'W');
  EXPECT_NEAR(v.magVar, 5.0, 0.01);
}

TEST(GpsValues, HundredthsFollowTheSecondsChange) {
  GpsClock clock;
  // Counting starts at the first call's millisecond time: 456 ms later it gives 46, so the count
  // is rounded; 4 ms gives 1 because it never shows 0 once the same second repeats, and 2000 ms is
  // capped at 99. A new second restarts at 0.
  EXPECT_EQ(clock.hundredths(10, 1000), 0);
  EXPECT_EQ(clock.hundredths(10, 1004), 1);   // at least 1 once the seconds stood still
  EXPECT_EQ(clock.hundredths(10, 1456), 46);
  EXPECT_EQ(clock.hundredths(10, 3000), 99);  // at most 99
  EXPECT_EQ(clock.hundredths(11, 3001), 0);
}

}  // namespace
}  // namespace vexlor::devices
