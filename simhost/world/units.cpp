// Unit table and conversions for the variable store.
#include "simhost/world/units.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "platform/text.h"

namespace vexlor::world {
namespace {

// Each entry is one spelling of a unit. Several spellings may share the same Unit.
struct NamedUnit {
  std::string_view name;  // lower case
  Unit unit;
};

constexpr double kFoot = 0.3048;
constexpr double kPound = 0.45359237;
constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kFootPound = 1.3558179483314004;

// Each entry gives the dimension, a factor to that dimension's base unit and, for temperatures, an
// offset. Entries that name only a dimension are the base unit the other factors convert to. For
// example, feet has factor 0.3048, so 1000 ft is held as 304.8 m.
constexpr NamedUnit kUnits[] = {
    // dimensionless
    {"number", {Dim::Scalar}}, {"numbers", {Dim::Scalar}}, {"enum", {Dim::Scalar}}, {"mask", {Dim::Scalar}},
    {"flags", {Dim::Scalar}}, {"ratio", {Dim::Scalar}}, {"per radian", {Dim::Scalar}},
    {"scalar", {Dim::Scalar}}, {"part", {Dim::Scalar}},
    {"bool", {Dim::Bool, 1, 0, Coding::Bool}}, {"boolean", {Dim::Bool, 1, 0, Coding::Bool}},
    {"bco16", {Dim::Scalar, 1, 0, Coding::Octal16}},
    // fractions
    {"percent", {Dim::Percent, 0.01}}, {"percentage", {Dim::Percent, 0.01}},
    {"percent over 100", {Dim::Percent, 1}}, {"position", {Dim::Percent, 1}},
    {"position 16k", {Dim::Percent, 1.0 / 16384}}, {"position 32k", {Dim::Percent, 1.0 / 32768}},
    {"position 128", {Dim::Percent, 1.0 / 128}},
    // length
    {"m", {Dim::Length}}, {"meter", {Dim::Length}}, {"meters", {Dim::Length}}, {"metres", {Dim::Length}},
    {"feet", {Dim::Length, kFoot}}, {"foot", {Dim::Length, kFoot}}, {"ft", {Dim::Length, kFoot}},
    {"nmiles", {Dim::Length, 1852}}, {"nautical miles", {Dim::Length, 1852}}, {"nmile", {Dim::Length, 1852}},
    {"kilometers", {Dim::Length, 1000}}, {"km", {Dim::Length, 1000}}, {"miles", {Dim::Length, 1609.344}},
    {"inches", {Dim::Length, 0.0254}}, {"in", {Dim::Length, 0.0254}}, {"centimeters", {Dim::Length, 0.01}},
    {"millimeters", {Dim::Length, 0.001}},
    // speed
    {"m/s", {Dim::Speed}}, {"meters per second", {Dim::Speed}}, {"knots", {Dim::Speed, 1852.0 / 3600}},
    {"knot", {Dim::Speed, 1852.0 / 3600}}, {"kts", {Dim::Speed, 1852.0 / 3600}},
    {"feet/second", {Dim::Speed, kFoot}}, {"feet per second", {Dim::Speed, kFoot}},
    {"ft/s", {Dim::Speed, kFoot}}, {"ft/min", {Dim::Speed, kFoot / 60}},
    {"feet/minute", {Dim::Speed, kFoot / 60}}, {"feet per minute", {Dim::Speed, kFoot / 60}},
    {"meters per minute", {Dim::Speed, 1.0 / 60}}, {"km/h", {Dim::Speed, 1000.0 / 3600}},
    {"kph", {Dim::Speed, 1000.0 / 3600}}, {"mph", {Dim::Speed, 1609.344 / 3600}},
    {"mach", {Dim::Speed, 340.294}},
    // angle and angular speed
    {"radians", {Dim::Angle}}, {"radian", {Dim::Angle}}, {"degrees", {Dim::Angle, kDeg}},
    {"degree", {Dim::Angle, kDeg}}, {"radians per second", {Dim::AngularVelocity}},
    {"degrees per second", {Dim::AngularVelocity, kDeg}}, {"rpm", {Dim::AngularVelocity, 2 * std::numbers::pi / 60}},
    // acceleration
    {"feet per second squared", {Dim::Acceleration, kFoot}}, {"meters per second squared", {Dim::Acceleration}},
    {"gforce", {Dim::Acceleration, 9.80665}}, {"g force", {Dim::Acceleration, 9.80665}},
    // pressure
    {"pascal", {Dim::Pressure}}, {"pascals", {Dim::Pressure}}, {"psf", {Dim::Pressure, 47.88025898}},
    {"psi", {Dim::Pressure, 6894.757293}}, {"inhg", {Dim::Pressure, 3386.388640}},
    {"inches of mercury", {Dim::Pressure, 3386.388640}}, {"mbars", {Dim::Pressure, 100}},
    {"millibars", {Dim::Pressure, 100}}, {"hectopascals", {Dim::Pressure, 100}},
    {"kpa", {Dim::Pressure, 1000}},
    // temperature
    {"kelvin", {Dim::Temperature}}, {"rankine", {Dim::Temperature, 5.0 / 9}},
    {"celsius", {Dim::Temperature, 1, 273.15}}, {"fahrenheit", {Dim::Temperature, 5.0 / 9, 459.67}},
    // mass and force
    {"kilograms", {Dim::Mass}}, {"kg", {Dim::Mass}}, {"pounds", {Dim::Mass, kPound}},
    {"lbs", {Dim::Mass, kPound}}, {"pound", {Dim::Mass, kPound}}, {"slugs", {Dim::Mass, 14.593902937}},
    // volume and flow
    {"gallons", {Dim::Volume, 0.003785411784}}, {"gallon", {Dim::Volume, 0.003785411784}},
    {"liters", {Dim::Volume, 0.001}}, {"cubic meters", {Dim::Volume}},
    {"pounds per hour", {Dim::MassFlow, kPound / 3600}}, {"kilograms per second", {Dim::MassFlow}},
    // time
    {"seconds", {Dim::Time}}, {"second", {Dim::Time}}, {"minutes", {Dim::Time, 60}},
    {"hours", {Dim::Time, 3600}}, {"days", {Dim::Time, 86400}},
    // torque, power, electricity
    {"ft-lbs", {Dim::Torque, kFootPound}}, {"foot pounds", {Dim::Torque, kFootPound}},
    {"newton meters", {Dim::Torque}}, {"ft lb per second", {Dim::Power, kFootPound}},
    {"watts", {Dim::Power}}, {"horsepower", {Dim::Power, 745.69987}}, {"volts", {Dim::Voltage}},
    {"amps", {Dim::Current}}, {"amperes", {Dim::Current}},
    // frequency
    {"hz", {Dim::Frequency}}, {"khz", {Dim::Frequency, 1e3}}, {"mhz", {Dim::Frequency, 1e6}},
    {"frequency bcd16", {Dim::Frequency, 1, 0, Coding::Bcd16}},
    {"frequency bcd32", {Dim::Frequency, 1, 0, Coding::Bcd32}},
    {"frequency adf bcd32", {Dim::Frequency, 1, 0, Coding::AdfBcd32}},
    // density
    {"slug/ft3", {Dim::Density, 515.378818}}, {"slug per cubic feet", {Dim::Density, 515.378818}},
    {"kilograms per cubic meter", {Dim::Density}},
};


// n as BCD digits (one decimal digit a nibble), at most 8 digits.
uint32_t toBcd(uint64_t n) {
  // Packs the lowest decimal digit into the lowest nibble first, stopping when n runs out or after
  // eight digits, so 2150 becomes 0x2150. Callers reduce the number modulo a power of ten first,
  // so no digit is dropped here.
  uint32_t out = 0;
  for (int shift = 0; shift < 32 && n; shift += 4, n /= 10) out |= static_cast<uint32_t>(n % 10) << shift;
  return out;
}
uint64_t fromBcd(uint32_t b) {
  uint64_t out = 0;
  // Reads all eight nibbles from the top, each as one decimal digit, so 0x01215000 gives 1215000.
  for (int shift = 28; shift >= 0; shift -= 4) out = out * 10 + ((b >> shift) & 0xF);
  return out;
}
// Rounds half up. Zero, negatives, NaN and infinities give 0, so the BCD codings never receive
// them.
uint64_t roundPositive(double v) { return v <= 0 || !std::isfinite(v) ? 0 : static_cast<uint64_t>(v + 0.5); }

}  // namespace

// A linear, case-insensitive search in which the first match wins. An unknown name gives nullopt.
std::optional<Unit> findUnit(std::string_view name) {
  for (const auto& u : kUnits)
    if (platform::equalsIgnoreCase(u.name, name)) return u.unit;
  return std::nullopt;
}

// Scalar and bool units fit a variable of any dimension. Otherwise the dimensions must match
// exactly.
bool unitFits(Dim var, const Unit& unit) {
  return unit.dim == var || unit.dim == Dim::Scalar || unit.dim == Dim::Bool;
}

double toUnit(const Unit& unit, double base) {
  switch (unit.coding) {
    // Divides by the factor, then removes the offset. For example, 273.15 K in fahrenheit is
    // 273.15 / (5/9) − 459.67 = 32.
    case Coding::Linear: return base / unit.factor - unit.offset;
    case Coding::Bool: return base != 0 ? 1 : 0;
    // Counts in 10 kHz steps and keeps the four digits below the leading one: 121.5 MHz becomes
    // 12150, then 2150, then 0x2150.
    case Coding::Bcd16: return toBcd(roundPositive(base / 1e4) % 10000);
    // Counts in 100 Hz steps and keeps eight digits, so 121.5 MHz becomes 1215000, which is
    // 0x01215000.
    case Coding::Bcd32: return toBcd(roundPositive(base / 100) % 100000000);
    // Counts in tenths of a hertz, so 350000 Hz becomes 3500000, which is 0x03500000.
    case Coding::AdfBcd32: return toBcd(roundPositive(base * 10) % 100000000);
    // Packs the four low decimal digits of the rounded value, one per nibble, so 7700 becomes
    // 0x7700.
    case Coding::Octal16: return toBcd(roundPositive(base) % 10000);
  }
  // Reached only for a coding outside the listed enumerators, in which case the value passes
  // through unchanged.
  return base;
}

double fromUnit(const Unit& unit, double value) {
  // The coded formats are read as bit patterns: the value is truncated towards zero and its low 32
  // bits are kept.
  auto bits = static_cast<uint32_t>(static_cast<int64_t>(value));
  switch (unit.coding) {
    case Coding::Linear: return (value + unit.offset) * unit.factor;
    case Coding::Bool: return value != 0 ? 1 : 0;
    // Adds back the leading digit that toUnit drops, so 0x2150 becomes 2150 + 10000 = 12150, which
    // gives 121.5 MHz.
    case Coding::Bcd16: return (10000.0 + static_cast<double>(fromBcd(bits & 0xFFFF))) * 1e4;
    case Coding::Bcd32: return static_cast<double>(fromBcd(bits)) * 100;
    // This is the inverse of the AdfBcd32 case in toUnit: 0x03500000 gives 3500000 / 10 = 350000
    // Hz.
    case Coding::AdfBcd32: return static_cast<double>(fromBcd(bits)) / 10;
    case Coding::Octal16: return static_cast<double>(fromBcd(bits & 0xFFFF));
  }
  return value;
}

}  // namespace vexlor::world
