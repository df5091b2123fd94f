// The aircraft values GPS sentences are made of: decoding the read image and the derived values.
#include "devices/gps_values.h"

#include <algorithm>
#include <cmath>

#include "ipc/offset_area.h"

namespace vexlor::devices {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo64 = 18446744073709551616.0;
constexpr double kFeetPerMetre = 3.28084;

// Copies sizeof(T) bytes from the read image at `offset` into a value-initialised T, so the field
// widths below must match the words' widths.
template <typename T>
T load(const ipc::OffsetArea& area, std::uint32_t offset) {
  T value{};
  area.loadRead(offset, &value, sizeof value);
  return value;
}

// fmod keeps the sign of its input, so negatives need the extra turn: -30 gives 330 and 725 gives
// 5.
double wrap360(double degrees) {
  degrees = std::fmod(degrees, 360.0);
  if (degrees < 0) degrees += 360.0;
  return degrees;
}

double rad(double degrees) { return degrees * kPi / 180.0; }
double deg(double radians) { return radians * 180.0 / kPi; }

}  // namespace

GpsInputs gpsInputsFromArea(const ipc::OffsetArea& area) {
  GpsInputs in;
  in.latitude = load<std::int64_t>(area, 0x0560);
  in.longitude = load<std::int64_t>(area, 0x0568);
  in.altitude = load<std::int64_t>(area, 0x0570);
  in.groundSpeed = load<std::int32_t>(area, 0x02B4);
  in.magVar = load<std::int16_t>(area, 0x02A0);
  in.heading = load<std::uint32_t>(area, 0x0580);
  in.windSpeed = load<std::uint16_t>(area, 0x0E90);
  in.windDirection = load<std::uint16_t>(area, 0x0E92);
  in.gpsMagneticTrack = load<double>(area, 0x6040);
  in.pitch = load<std::uint32_t>(area, 0x0578);
  in.bank = load<std::uint32_t>(area, 0x057C);
  in.airspeed = load<std::uint32_t>(area, 0x02BC);
  in.verticalSpeed = load<std::int32_t>(area, 0x02C8);
  in.cdi = load<std::int8_t>(area, 0x0C48);
  in.gsi = load<std::int8_t>(area, 0x0C49);
  in.hours = load<std::uint8_t>(area, 0x023B);
  in.minutes = load<std::uint8_t>(area, 0x023C);
  in.seconds = load<std::uint8_t>(area, 0x023A);
  in.dayOfYear = load<std::uint16_t>(area, 0x023E);
  in.year = load<std::uint16_t>(area, 0x0240);
  return in;
}

Angle splitAngle(double degrees, int digits, char positive, char negative) {
  Angle angle;
  angle.letter = degrees < 0 ? negative : positive;
  // Out-of-range digit counts are held to 2..6, and a NaN or infinite input prints as zero. The
  // letter comes from the sign, so -0.0 takes `positive`.
  digits = std::clamp(digits, 2, 6);
  double magnitude = std::fabs(degrees);
  if (!std::isfinite(magnitude)) magnitude = 0;
  // Millionths of a minute first, then the shorter forms rounded from them: the carry through
  // the minutes into the degrees is exact integer arithmetic.
  long long micro = std::llround(magnitude * 60.0 * 1e6);
  long long scale = 1;
  for (int i = digits; i < 6; ++i) scale *= 10;
  // Half a unit is added before the integer division. Example: 1°59.999' with 2 digits gives micro
  // 119999000 and scale 10000, so units is (119999000 + 5000) / 10000 = 12000. That is 120 whole
  // minutes with fraction 0, which prints as 2°00.00'.
  long long units = (micro + scale / 2) / scale;
  long long perMinute = 1000000 / scale;
  angle.fraction = static_cast<int>(units % perMinute);
  long long wholeMinutes = units / perMinute;
  angle.minutes = static_cast<int>(wholeMinutes % 60);
  angle.degrees = static_cast<int>(wholeMinutes / 60);
  return angle;
}

void monthAndDay(int year, int dayOfYear, int& month, int& day) {
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int lengths[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // In a leap year, day 60 passes January's 31 and stops in February as day 29; in other years it
  // goes on to March 1.
  dayOfYear = std::clamp(dayOfYear, 1, leap ? 366 : 365);
  month = 1;
  for (int length : lengths) {
    if (dayOfYear <= length) break;
    dayOfYear -= length;
    ++month;
  }
  day = dayOfYear;
}

int GpsClock::hundredths(int seconds, std::uint64_t nowMs) {
  // The first call always lands here because lastSeconds_ starts at -1, and a change of seconds
  // restarts the count at 0.
  if (seconds != lastSeconds_) {
    lastSeconds_ = seconds;
    changedMs_ = nowMs;
    return 0;
  }
  const double elapsed = static_cast<double>(nowMs - changedMs_) / 10.0;
  // 3 ms since the change gives 0.3, which rounds to 0 and is raised to 1; 1234 ms gives 123,
  // which is held to 99.
  return static_cast<int>(std::clamp<long long>(std::llround(elapsed), 1, 99));
}

GpsValues computeGpsValues(const GpsInputs& in, int hundredths) {
  GpsValues v;
  v.latitude = static_cast<double>(in.latitude) * 90.0 / (10001750.0 * kTwo32);
  double lon = static_cast<double>(in.longitude) * 360.0 / kTwo64;
  // The value is first brought into 0..360, and values above 180 are then made negative: 270
  // becomes -90.
  if (lon < 0) lon += 360.0;
  v.longitude = lon > 180.0 ? -(360.0 - lon) : lon;
  v.altitudeMetres = static_cast<double>(in.altitude) / kTwo32;
  v.altitudeFeet = v.altitudeMetres * kFeetPerMetre;
  v.knots = static_cast<double>(in.groundSpeed) * 3600.0 / (1852.0 * 65536.0);

  double var = static_cast<double>(in.magVar) * 360.0 / 65536.0;
  if (var < 0) var += 360.0;
  v.variation = var;
  // Variations above 180 are west and printed as their distance from 360: 350 becomes 10 W.
  v.magVarLetter = var > 180.0 ? 'W' : 'E';
  v.magVar = var > 180.0 ? 360.0 - var : var;

  double heading = static_cast<double>(in.heading) * 360.0 / kTwo32;
  heading = wrap360(heading);
  // A heading of 0 is printed as 360, which keeps the true heading within (0, 360].
  if (heading == 0) heading = 360.0;
  v.heading = heading;
  v.magHeading = wrap360(heading - var);

  double track = heading;
  // At zero ground speed the track stays the heading, and this branch is also what keeps knots
  // from being a zero divisor below.
  if (in.groundSpeed != 0) {
    const double windDir = static_cast<double>(in.windDirection) * 360.0 / 65536.0;
    // The wind direction, made magnetic-relative by subtracting the variation and reversed by 180,
    // is compared with the heading.
    double from = windDir - var - 180.0;
    if (from < 0) from += 360.0;
    const double a = from - heading;
    double magnitude = std::fabs(a);
    const bool beyond = magnitude > 180.0;
    // The angle is folded into 0..180; whether it was folded and its original sign together decide
    // which side the drift goes.
    if (beyond) magnitude = 360.0 - magnitude;
    // A wind stronger than the ground speed would take asin out of its domain.
    const double ratio = std::clamp(std::sin(rad(180.0 - magnitude)) * in.windSpeed / v.knots, -1.0, 1.0);
    double drift = deg(std::asin(ratio));
    if ((a < 0) != beyond) drift = -drift;
    track = heading + drift;
  }
  v.track = wrap360(track);
  v.magTrack = wrap360(v.track - var);
  // Above 2 knots of wind, the track word read from the image replaces the computed drift; the
  // true track is then rebuilt by adding the variation.
  if (in.windSpeed > 2) {
    v.magTrack = wrap360(deg(in.gpsMagneticTrack));
    v.track = wrap360(v.magTrack + var);
  }

  v.pitch = static_cast<double>(in.pitch) * 360.0 / kTwo32;
  // Values above 180 are turned negative, so 350 becomes -10.
  if (v.pitch > 180.0) v.pitch -= 360.0;
  v.bank = static_cast<double>(in.bank) * 360.0 / kTwo32;
  if (v.bank > 180.0) v.bank -= 360.0;
  v.airspeed = static_cast<double>(in.airspeed) / 128.0;
  v.verticalFpm = static_cast<double>(in.verticalSpeed) / 256.0 * 60.0 * kFeetPerMetre;
  v.cdi = std::clamp<int>(in.cdi, -127, 127);
  v.gsi = std::clamp<int>(in.gsi, -119, 119);

  // The modulos keep out-of-range words from printing times such as 25 hours.
  v.hours = in.hours % 24;
  v.minutes = in.minutes % 60;
  v.seconds = in.seconds % 60;
  v.hundredths = hundredths;
  v.year = in.year;
  monthAndDay(in.year, in.dayOfYear, v.month, v.day);
  return v;
}

}  // namespace vexlor::devices
