// GPS sentences: the twelve formats, their checksums and the order they go out in.
#include "devices/gps_sentences.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "platform/text.h"

namespace vexlor::devices {

using platform::formatText;
namespace {

// Ties a sentence name to its bit in the `Sentences` setting.
struct Name {
  std::string_view text;
  std::uint32_t bit;
};

// Matching: the five-letter names first, so "PGRMZ" is not taken for something shorter.
constexpr std::array<Name, 12> kNames = {{{"PGRMZ", kPGRMZ}, {"PGRMM", kPGRMM}, {"GTEXT", kGTEXT}, {"AV400", kAV400},
                                          {"RMC", kRMC}, {"GLL", kGLL}, {"GGA", kGGA}, {"VTG", kVTG},
                                          {"RMA", kRMA}, {"GSA", kGSA}, {"GSV", kGSV}, {"RPY", kRPY}}};

// Used only by formatSentences for the setting's text; buildSentences follows its own fixed order.
constexpr std::array<Name, 12> kWriteOrder = {{{"RMA", kRMA}, {"RMC", kRMC}, {"GGA", kGGA}, {"GLL", kGLL},
                                               {"GSA", kGSA}, {"GSV", kGSV}, {"VTG", kVTG}, {"PGRMM", kPGRMM},
                                               {"PGRMZ", kPGRMZ}, {"AV400", kAV400}, {"GTEXT", kGTEXT},
                                               {"RPY", kRPY}}};

// These texts are sent as they stand, and withChecksum appends the checksum to each.
constexpr const char* kGsa = "$GPGSA,M,3,10,06,04,09,02,07,30,05,,,,,1.6,0.9,1.3";
constexpr const char* kGsv1 = "$GPGSV,2,1,08,05,77,295,51,02,69,033,50,30,39,315,49,10,36,141,49";
constexpr const char* kGsv2 = "$GPGSV,2,2,08,09,25,213,49,04,23,044,49,06,17,287,49,07,05,089,49";
constexpr const char* kPgrmm = "$PGRMM,WGS 84";
// Inserted whole through the "%s" in the AV400 block.
constexpr const char* kAv400Fixed = "E00000\r\nGR0000\r\nI0000\r\nKL0000";

// "%d.%d": whole part and first decimal, truncated; the sign is printed once.
std::string oneDecimal(double value) {
  // A NaN or infinite value prints as "0.0".
  if (!std::isfinite(value)) value = 0;
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  const long long whole = static_cast<long long>(magnitude);
  // min(9) keeps a floating-point error from turning the tenth into 10.
  const int tenth = std::min(9, static_cast<int>((magnitude - static_cast<double>(whole)) * 10.0));
  // The minus appears only when something nonzero is printed: -0.04 gives "0.0", while -1.25 gives
  // "-1.2".
  return formatText("%s%lld.%d", negative && (whole != 0 || tenth != 0) ? "-" : "", whole, tenth);
}

int rounded(double value) {
  if (!std::isfinite(value)) return 0;
  // The clamp keeps the value inside int range before lround, which rounds halves away from zero.
  return static_cast<int>(std::lround(std::clamp(value, -2.0e9, 2.0e9)));
}

}  // namespace

std::uint32_t parseSentences(std::string_view list) {
  std::uint32_t bits = 0;
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    // When there is no comma the rest becomes empty, so a trailing comma after "RMC" ends the loop
    // without an empty item.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front()))) item.remove_prefix(1);
    // Only the start of an item has to match, so "RMCX" selects RMC. Unknown items are ignored and
    // repeated names just set the same bit again.
    for (const Name& name : kNames) {
      if (platform::startsWithIgnoreCase(item, name.text)) {
        bits |= name.bit;
        break;
      }
    }
  }
  // An empty list or one with no known name gives the default, so the result is never 0.
  return bits == 0 ? kDefaultSentences : bits;
}

std::string formatSentences(std::uint32_t bits) {
  std::string text;
  for (const Name& name : kWriteOrder) {
    // Bits outside the twelve names are ignored, and 0 gives an empty string.
    if ((bits & name.bit) == 0) continue;
    if (!text.empty()) text += ',';
    text += name.text;
  }
  return text;
}

std::uint8_t nmeaChecksum(std::string_view sentence) {
  std::uint8_t sum = 0;
  // Only one leading "$" is skipped; every other character is XORed in, so "$A" gives 0x41.
  if (!sentence.empty() && sentence.front() == '$') sentence.remove_prefix(1);
  for (char c : sentence) sum ^= static_cast<std::uint8_t>(c);
  return sum;
}

std::string withChecksum(std::string_view sentence) {
  char tail[8];
  // The tail needs six bytes, "*XX\r\n" plus the terminator, and fits in eight.
  std::snprintf(tail, sizeof tail, "*%02X\r\n", nmeaChecksum(sentence));
  return std::string(sentence) + tail;
}

std::string buildSentences(const GpsValues& v, const SentenceOptions& options) {
  const std::uint32_t bits = options.sentences;
  const int digits = options.sixDecimals ? 6 : 4;
  // Latitude prints with two degree digits and longitude with three, and the fraction is padded to
  // the same 4 or 6 digits that splitAngle is given.
  const Angle lat = splitAngle(v.latitude, digits, 'N', 'S');
  const Angle lon = splitAngle(v.longitude, digits, 'E', 'W');
  const char* latFormat = options.sixDecimals ? "%02d%02d.%06d,%c" : "%02d%02d.%04d,%c";
  const char* lonFormat = options.sixDecimals ? "%03d%02d.%06d,%c" : "%03d%02d.%04d,%c";
  // The position text is built once and shared by RMA, RMC, GLL and GGA.
  const std::string position = formatText(latFormat, lat.degrees, lat.minutes, lat.fraction, lat.letter) + "," +
                               formatText(lonFormat, lon.degrees, lon.minutes, lon.fraction, lon.letter);
  const std::string time = formatText("%02d%02d%02d.%02d", v.hours, v.minutes, v.seconds, v.hundredths);
  // Adding 0.05 before truncating rounds to the nearest tenth, so 12.96 knots prints as "13.0".
  // The track is truncated without this adjustment.
  const std::string knots = oneDecimal(v.knots + 0.05);
  const std::string track = oneDecimal(v.track);
  const std::string variation = oneDecimal(v.magVar + 0.05);

  std::string out;
  if (bits & kGSA) out += withChecksum(kGsa);
  // GSV goes out as two sentences, each with its own checksum.
  if (bits & kGSV) out += withChecksum(kGsv1) + withChecksum(kGsv2);
  if (bits & kRMA) {
    out += withChecksum("$GPRMA,A," + position + ",0.0,0.0," + knots + "," + track + "," + variation + "," +
                        v.magVarLetter);
  }
  if (bits & kRMC) {
    out += withChecksum("$GPRMC," + time + ",A," + position + "," + knots + "," + track + "," +
                        formatText("%02d%02d%02d", v.day, v.month, v.year % 100) + "," + variation + "," +
                        v.magVarLetter + (options.simModeIndicator ? ",S" : ""));
  }
  if (bits & kGLL) out += withChecksum("$GPGLL," + position + "," + time + ",A");
  if (bits & kVTG) {
    // The km/h field rounds the same way: 100 knots gives 185.25, which prints as "185.2".
    out += withChecksum("$GPVTG," + track + ",T," + oneDecimal(v.magTrack) + ",M," + knots + ",N," +
                        oneDecimal(v.knots * 1.852 + 0.05) + ",K");
  }
  if (bits & kGGA) {
    // The altitude in metres is truncated to a tenth, not rounded.
    out += withChecksum("$GPGGA," + time + "," + position + ",1,05,0.0," + oneDecimal(v.altitudeMetres) +
                        ",M,0.0,M,0.0,0000");
  }
  if (bits & kPGRMZ) out += withChecksum("$PGRMZ," + oneDecimal(v.altitudeFeet + 0.05) + ",f,2");
  if (bits & kPGRMM) out += withChecksum(kPgrmm);
  // AV400 goes through no checksum; it is framed by the \x02 and \x03 control characters, and a
  // negative altitude prints as 0.
  if (bits & kAV400) {
    const Angle la = splitAngle(v.latitude, 2, 'N', 'S');
    const Angle lo = splitAngle(v.longitude, 2, 'E', 'W');
    out += formatText("\x02z%05d\r\nA%c %02d %02d%02d\r\nB%c %03d %02d%02d\r\nC%03d\r\nD%03d\r\n%s\r\nQ%c%03d\r\n"
                  "S-----\r\nT---------\r\nw01@\r\n\x03",
                  std::max(0, rounded(v.altitudeFeet)), la.letter, la.degrees, la.minutes, la.fraction, lo.letter,
                  lo.degrees, lo.minutes, lo.fraction, rounded(v.magTrack), rounded(v.knots), kAv400Fixed,
                  v.magVarLetter, rounded(v.magVar * 10.0));
  }
  if (bits & kRPY) {
    // The 0.5 and the truncation are the rounding; full deflection reads exactly ±250.
    const int cdi = v.cdi == 127 ? -250 : static_cast<int>(0.5 - v.cdi * 250.0 / 127.0);
    const int gsi = v.gsi == 119 ? -250 : static_cast<int>(0.5 - v.gsi * 250.0 / 119.0);
    // RPY carries no checksum, and its -999 fields are fixed.
    out += formatText("$RPY,%d,%d,-999,-999,-999,%d,%d,%d,-999,-999,%d,%d,%d,-999,-999\r\n", rounded(v.bank * 10.0),
                  rounded(v.pitch * 10.0), rounded(v.altitudeFeet), rounded(v.airspeed * 10.0),
                  rounded(v.verticalFpm), cdi, gsi, rounded(v.magHeading * 10.0));
  }
  if (bits & kGTEXT) {
    const Angle la = splitAngle(v.latitude, 3, 'N', 'S');
    const Angle lo = splitAngle(v.longitude, 3, 'E', 'W');
    double angle = v.track;
    char ns = 'N', ew = 'E';
    // The track is split into a N/S and E/W pair with an angle from the N/S axis: a track of 135
    // gives 'S' and 45, and a track of exactly 90 falls in the second branch as 'S' and 90.
    if (angle < 90) {
    } else if (angle < 180) {
      ns = 'S', angle = 180 - angle;
    } else if (angle < 270) {
      ns = 'S', ew = 'W', angle = angle - 180;
    } else {
      ew = 'W', angle = 360 - angle;
    }
    // Converts knots to tenths of metres per second: 100 knots gives about 5144.4.
    const double speed = v.knots * 10.0 * 1852.0 / 3600.0;
    const double radians = angle * 3.14159265358979323846 / 180.0;
    const int altitude = rounded(v.altitudeMetres);
    // The sine and cosine give the east-west and north-south parts, each capped at 9999 for their
    // four digits. The altitude prints as a sign and five digits.
    out += formatText("@%02d%02d%02d%02d%02d%02d%c%02d%02d%03d%c%03d%02d%03dS000%c%05d%c%04d%c%04dU0000\r\n",
                  v.year % 100, v.month, v.day, v.hours, v.minutes, v.seconds, la.letter, la.degrees, la.minutes,
                  la.fraction, lo.letter, lo.degrees, lo.minutes, lo.fraction, altitude < 0 ? '-' : '+',
                  std::abs(altitude), ew, std::min(9999, rounded(std::sin(radians) * speed)), ns,
                  std::min(9999, rounded(std::cos(radians) * speed)));
  }
  // The result is empty when no sentence bit is set.
  return out;
}

}  // namespace vexlor::devices
