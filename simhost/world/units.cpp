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

struct NamedUnit {
  std::string_view name;  // lower case
  Unit unit;
};

constexpr double kFoot = 0.3048;
constexpr double kPound = 0.45359237;
constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kFootPound = 1.3558179483314004;

constexpr NamedUnit kUnits[] = {
    // dimensionless
    {"number", {Dim::SCALAR}}, {"numbers", {Dim::SCALAR}}, {"enum", {Dim::SCALAR}}, {"mask", {Dim::SCALAR}},
    {"flags", {Dim::SCALAR}}, {"ratio", {Dim::SCALAR}}, {"per radian", {Dim::SCALAR}},
    {"scalar", {Dim::SCALAR}}, {"part", {Dim::SCALAR}},
    {"bool", {Dim::BOOL, 1, 0, Coding::BOOL}}, {"boolean", {Dim::BOOL, 1, 0, Coding::BOOL}},
    {"bco16", {Dim::SCALAR, 1, 0, Coding::BCO16}},
    // fractions
    {"percent", {Dim::PERCENT, 0.01}}, {"percentage", {Dim::PERCENT, 0.01}},
    {"percent over 100", {Dim::PERCENT, 1}}, {"position", {Dim::PERCENT, 1}},
    {"position 16k", {Dim::PERCENT, 1.0 / 16384}}, {"position 32k", {Dim::PERCENT, 1.0 / 32768}},
    {"position 128", {Dim::PERCENT, 1.0 / 128}},
    // length
    {"m", {Dim::LENGTH}}, {"meter", {Dim::LENGTH}}, {"meters", {Dim::LENGTH}}, {"metres", {Dim::LENGTH}},
    {"feet", {Dim::LENGTH, kFoot}}, {"foot", {Dim::LENGTH, kFoot}}, {"ft", {Dim::LENGTH, kFoot}},
    {"nmiles", {Dim::LENGTH, 1852}}, {"nautical miles", {Dim::LENGTH, 1852}}, {"nmile", {Dim::LENGTH, 1852}},
    {"kilometers", {Dim::LENGTH, 1000}}, {"km", {Dim::LENGTH, 1000}}, {"miles", {Dim::LENGTH, 1609.344}},
    {"inches", {Dim::LENGTH, 0.0254}}, {"in", {Dim::LENGTH, 0.0254}}, {"centimeters", {Dim::LENGTH, 0.01}},
    {"millimeters", {Dim::LENGTH, 0.001}},
    // speed
    {"m/s", {Dim::SPEED}}, {"meters per second", {Dim::SPEED}}, {"knots", {Dim::SPEED, 1852.0 / 3600}},
    {"knot", {Dim::SPEED, 1852.0 / 3600}}, {"kts", {Dim::SPEED, 1852.0 / 3600}},
    {"feet/second", {Dim::SPEED, kFoot}}, {"feet per second", {Dim::SPEED, kFoot}},
    {"ft/s", {Dim::SPEED, kFoot}}, {"ft/min", {Dim::SPEED, kFoot / 60}},
    {"feet/minute", {Dim::SPEED, kFoot / 60}}, {"feet per minute", {Dim::SPEED, kFoot / 60}},
    {"meters per minute", {Dim::SPEED, 1.0 / 60}}, {"km/h", {Dim::SPEED, 1000.0 / 3600}},
    {"kph", {Dim::SPEED, 1000.0 / 3600}}, {"mph", {Dim::SPEED, 1609.344 / 3600}},
    {"mach", {Dim::SPEED, 340.294}},
    // angle and angular speed
    {"radians", {Dim::ANGLE}}, {"radian", {Dim::ANGLE}}, {"degrees", {Dim::ANGLE, kDeg}},
    {"degree", {Dim::ANGLE, kDeg}}, {"radians per second", {Dim::ANGVEL}},
    {"degrees per second", {Dim::ANGVEL, kDeg}}, {"rpm", {Dim::ANGVEL, 2 * std::numbers::pi / 60}},
    // acceleration
    {"feet per second squared", {Dim::ACCEL, kFoot}}, {"meters per second squared", {Dim::ACCEL}},
    {"gforce", {Dim::ACCEL, 9.80665}}, {"g force", {Dim::ACCEL, 9.80665}},
    // pressure
    {"pascal", {Dim::PRESSURE}}, {"pascals", {Dim::PRESSURE}}, {"psf", {Dim::PRESSURE, 47.88025898}},
    {"psi", {Dim::PRESSURE, 6894.757293}}, {"inhg", {Dim::PRESSURE, 3386.388640}},
    {"inches of mercury", {Dim::PRESSURE, 3386.388640}}, {"mbars", {Dim::PRESSURE, 100}},
    {"millibars", {Dim::PRESSURE, 100}}, {"hectopascals", {Dim::PRESSURE, 100}},
    {"kpa", {Dim::PRESSURE, 1000}},
    // temperature
    {"kelvin", {Dim::TEMPERATURE}}, {"rankine", {Dim::TEMPERATURE, 5.0 / 9}},
    {"celsius", {Dim::TEMPERATURE, 1, 273.15}}, {"fahrenheit", {Dim::TEMPERATURE, 5.0 / 9, 459.67}},
    // mass and force
    {"kilograms", {Dim::MASS}}, {"kg", {Dim::MASS}}, {"pounds", {Dim::MASS, kPound}},
    {"lbs", {Dim::MASS, kPound}}, {"pound", {Dim::MASS, kPound}}, {"slugs", {Dim::MASS, 14.593902937}},
    // volume and flow
    {"gallons", {Dim::VOLUME, 0.003785411784}}, {"gallon", {Dim::VOLUME, 0.003785411784}},
    {"liters", {Dim::VOLUME, 0.001}}, {"cubic meters", {Dim::VOLUME}},
    {"pounds per hour", {Dim::MASSFLOW, kPound / 3600}}, {"kilograms per second", {Dim::MASSFLOW}},
    // time
    {"seconds", {Dim::TIME}}, {"second", {Dim::TIME}}, {"minutes", {Dim::TIME, 60}},
    {"hours", {Dim::TIME, 3600}}, {"days", {Dim::TIME, 86400}},
    // torque, power, electricity
    {"ft-lbs", {Dim::TORQUE, kFootPound}}, {"foot pounds", {Dim::TORQUE, kFootPound}},
    {"newton meters", {Dim::TORQUE}}, {"ft lb per second", {Dim::POWER, kFootPound}},
    {"watts", {Dim::POWER}}, {"horsepower", {Dim::POWER, 745.69987}}, {"volts", {Dim::VOLTAGE}},
    {"amps", {Dim::CURRENT}}, {"amperes", {Dim::CURRENT}},
    // frequency
    {"hz", {Dim::FREQUENCY}}, {"khz", {Dim::FREQUENCY, 1e3}}, {"mhz", {Dim::FREQUENCY, 1e6}},
    {"frequency bcd16", {Dim::FREQUENCY, 1, 0, Coding::BCD16}},
    {"frequency bcd32", {Dim::FREQUENCY, 1, 0, Coding::BCD32}},
    {"frequency adf bcd32", {Dim::FREQUENCY, 1, 0, Coding::ADF_BCD32}},
    // density
    {"slug/ft3", {Dim::DENSITY, 515.378818}}, {"slug per cubic feet", {Dim::DENSITY, 515.378818}},
    {"kilograms per cubic meter", {Dim::DENSITY}},
};


// n as BCD digits (one decimal digit a nibble), at most 8 digits.
uint32_t toBcd(uint64_t n) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32 && n; shift += 4, n /= 10) out |= static_cast<uint32_t>(n % 10) << shift;
  return out;
}
uint64_t fromBcd(uint32_t b) {
  uint64_t out = 0;
  for (int shift = 28; shift >= 0; shift -= 4) out = out * 10 + ((b >> shift) & 0xF);
  return out;
}
uint64_t roundPositive(double v) { return v <= 0 || !std::isfinite(v) ? 0 : static_cast<uint64_t>(v + 0.5); }

}  // namespace

std::optional<Unit> findUnit(std::string_view name) {
  for (const auto& u : kUnits)
    if (platform::equalsIgnoreCase(u.name, name)) return u.unit;
  return std::nullopt;
}

bool unitFits(Dim var, const Unit& unit) {
  return unit.dim == var || unit.dim == Dim::SCALAR || unit.dim == Dim::BOOL;
}

double toUnit(const Unit& unit, double base) {
  switch (unit.coding) {
    case Coding::LINEAR: return base / unit.factor - unit.offset;
    case Coding::BOOL: return base != 0 ? 1 : 0;
    case Coding::BCD16: return toBcd(roundPositive(base / 1e4) % 10000);
    case Coding::BCD32: return toBcd(roundPositive(base / 100) % 100000000);
    case Coding::ADF_BCD32: return toBcd(roundPositive(base * 10) % 100000000);
    case Coding::BCO16: return toBcd(roundPositive(base) % 10000);
  }
  return base;
}

double fromUnit(const Unit& unit, double value) {
  auto bits = static_cast<uint32_t>(static_cast<int64_t>(value));
  switch (unit.coding) {
    case Coding::LINEAR: return (value + unit.offset) * unit.factor;
    case Coding::BOOL: return value != 0 ? 1 : 0;
    case Coding::BCD16: return (10000.0 + static_cast<double>(fromBcd(bits & 0xFFFF))) * 1e4;
    case Coding::BCD32: return static_cast<double>(fromBcd(bits)) * 100;
    case Coding::ADF_BCD32: return static_cast<double>(fromBcd(bits)) / 10;
    case Coding::BCO16: return static_cast<double>(fromBcd(bits & 0xFFFF));
  }
  return value;
}

}  // namespace vexlor::world
