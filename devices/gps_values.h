// The aircraft values GPS sentences are made of: read from the OffsetArea, turned into the
// degrees, minutes and units the sentences print.
#pragma once

#include <cstdint>

namespace vexlor::ipc {
class OffsetArea;
}

namespace vexlor::devices {

/// The raw OffsetArea words the values are computed from, as the read image holds them.
struct GpsInputs {
  std::int64_t latitude = 0;        ///< 0x0560: degrees × 10001750 × 2^32 / 90
  std::int64_t longitude = 0;       ///< 0x0568: degrees × 2^64 / 360
  std::int64_t altitude = 0;        ///< 0x0570: metres × 2^32
  std::int32_t groundSpeed = 0;     ///< 0x02B4: m/s × 65536
  std::int16_t magVar = 0;          ///< 0x02A0: degrees × 65536 / 360
  std::uint32_t heading = 0;        ///< 0x0580: degrees × 2^32 / 360
  std::uint16_t windSpeed = 0;      ///< 0x0E90: knots
  std::uint16_t windDirection = 0;  ///< 0x0E92: degrees × 65536 / 360
  double gpsMagneticTrack = 0;      ///< 0x6040: radians
  std::uint32_t pitch = 0;          ///< 0x0578: degrees × 2^32 / 360
  std::uint32_t bank = 0;           ///< 0x057C: degrees × 2^32 / 360
  std::uint32_t airspeed = 0;       ///< 0x02BC: knots × 128
  std::int32_t verticalSpeed = 0;   ///< 0x02C8: m/s × 256
  std::int8_t cdi = 0;              ///< 0x0C48
  std::int8_t gsi = 0;              ///< 0x0C49
  std::uint8_t hours = 0;           ///< 0x023B, zulu
  std::uint8_t minutes = 0;         ///< 0x023C, zulu
  std::uint8_t seconds = 0;         ///< 0x023A
  std::uint16_t dayOfYear = 1;      ///< 0x023E, zulu, 1-based
  std::uint16_t year = 2000;        ///< 0x0240, zulu
};

/// Reads the inputs from the read image.
GpsInputs gpsInputsFromArea(const ipc::OffsetArea& area);

/// A latitude or longitude printed as whole degrees, whole minutes and a fixed number of decimal
/// digits of the minutes. The rounding carries into the minutes and the degrees, so the fraction
/// never reaches 10^digits and the minutes never reach 60.
struct Angle {
  int degrees = 0;
  int minutes = 0;
  int fraction = 0;
  char letter = 'N';
};

/// Splits |degrees| into an Angle with `digits` decimals of minutes (2 to 6); `negative` and
/// `positive` are the hemisphere letters.
Angle splitAngle(double degrees, int digits, char positive, char negative);

/// Everything the sentences print, computed once per sending interval.
struct GpsValues {
  double latitude = 0;       ///< signed degrees, north positive
  double longitude = 0;      ///< signed degrees, east positive, within -180 .. 180
  double altitudeMetres = 0;
  double altitudeFeet = 0;
  double knots = 0;          ///< ground speed
  double magVar = 0;         ///< printed variation, 0 .. 180
  char magVarLetter = 'E';
  double variation = 0;      ///< within 0 .. 360, east positive (west as 360 - value)
  double heading = 0;        ///< true, within (0, 360]
  double magHeading = 0;     ///< within 0 .. 360
  double track = 0;          ///< true, within 0 .. 360
  double magTrack = 0;       ///< within 0 .. 360
  double pitch = 0;          ///< -180 .. 180
  double bank = 0;
  double airspeed = 0;       ///< indicated, knots
  double verticalFpm = 0;
  int cdi = 0;               ///< within ±127
  int gsi = 0;               ///< within ±119
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
  int year = 2000, month = 1, day = 1;
};

/// The computation. `hundredths` comes from the caller (GpsClock below).
GpsValues computeGpsValues(const GpsInputs& in, int hundredths);

/// The hundredths of a second of the time fields: 0 when the seconds changed since the last
/// build, else the milliseconds since they changed / 10, rounded and kept within 1 .. 99.
class GpsClock {
 public:
  int hundredths(int seconds, std::uint64_t nowMs);

 private:
  int lastSeconds_ = -1;
  std::uint64_t changedMs_ = 0;
};

/// Month and day of a 1-based day of the year; leap years are divisible by 4 and not by 100, or
/// by 400. Out-of-range days are held to the year's first or last day.
void monthAndDay(int year, int dayOfYear, int& month, int& day);

}  // namespace vexlor::devices
