// The conversion kinds of OffsetMap rows: how a datum becomes a row's bytes and back.
#pragma once

#include <cstdint>

#include "sim/offsetmap/offset_entry.h"

namespace vexlor::sim {

/// A row's `act`, named. The numbers are the published values of the row tables and stay as
/// they are; r() below is rounding to the nearest integer, V the datum, W the row's bytes, F
/// the row's factor.
enum class Conversion : std::int32_t {
  None = 0,                ///< internal or placeholder range, never requested
  WrittenElsewhere = 1,    ///< never requested; writes have their own handler
  RawCopy = 2,             ///< the datum's bytes as delivered
  Integer = 3,             ///< r(V) as a 32-bit integer
  Single = 4,              ///< V as a 32-bit float
  WholeDegrees = 5,        ///< r(V) brought into 0-359
  ScaledSingle = 6,        ///< r(F x V) in single precision, scaled-store tail
  ScaledClamped = 7,       ///< r(float(V) x F), held to the row's signed width
  ScaledWithDouble = 8,    ///< as ScaledTrim, the double kept at the second also-offset
  ScaledDouble = 9,        ///< r(F x V)
  DoubleTimesFactor = 10,  ///< the double F x V
  Latitude = 11,           ///< 64-bit latitude units
  Longitude = 12,          ///< 64-bit longitude units
  ClockTime = 13,          ///< hours, minutes (and seconds) bytes from seconds of the day
  LightBit = 14,           ///< one bit of the lights word and its three light bytes
  GpsFlagBit = 15,         ///< one bit of the GPS flags word
  NavBit = 16,             ///< one bit of a navigation byte, then the radials
  Angle16 = 17,            ///< r(V x 65536 / 360)
  NegatedAngle16 = 18,     ///< r(-V x 65536 / 360)
  ReverseHeading16 = 19,   ///< the heading plus 180, in 16-bit units
  NavRadials = 20,         ///< recompute the two radial words
  Angle32 = 21,            ///< r(V x 2^32 / 360)
  Speed512Thirds = 22,     ///< r(V x 512 / 3)
  AdfBcd = 23,             ///< the ADF frequency split over two words
  PercentSingle = 24,      ///< r(V x 16384 / 100) in single precision
  Percent = 25,            ///< r(V x 16384 / 100)
  InversePercent = 26,     ///< r((100 - V) x 16384 / 100)
  FactorSingle = 27,       ///< r(V x 16384 / F) in single precision
  FactorOrTemperature = 28,///< r(V x 16384 / F), or a temperature for piston engines
  Bit29 = 29,              ///< bit rows of a byte
  Bit30 = 30,
  Bit31 = 31,
  Bit32 = 32,
  DirectionBit = 33,       ///< bit rows showing the direction of movement
  Bit34 = 34,
  FeetOrMetres = 35,       ///< r(V), in metres when the units byte says so
  RawCopyFlaps = 36,       ///< as RawCopy, then the flap-detent step
  LatLonAlt = 37,          ///< latitude, longitude and altitude in three places
  Xyz = 38,                ///< three doubles kept as x, z, y
  Radians16 = 39,          ///< radians in 16-bit units, truncated
  ScaledTrim = 40,         ///< r(F x V), negated for reversed trim, scaled-store tail
  Bit41 = 41,
};

inline constexpr std::int32_t kLastConversion = 41;

constexpr Conversion conversionOf(const OffsetEntry& row) { return static_cast<Conversion>(row.act); }

/// Rows whose bytes are single bits sent as a group.
constexpr bool isBitConversion(Conversion c) {
  switch (c) {
    case Conversion::LightBit:
    case Conversion::GpsFlagBit:
    case Conversion::Bit29:
    case Conversion::Bit30:
    case Conversion::Bit31:
    case Conversion::Bit32:
    case Conversion::DirectionBit:
    case Conversion::Bit34:
    case Conversion::Bit41:
      return true;
    default:
      return false;
  }
}

}  // namespace vexlor::sim
