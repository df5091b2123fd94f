// Units of simulation variables: lookup by name and conversion to and from the store's base units.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vexlor::world {

/// What a quantity measures. Each dimension has one base unit the variable store keeps values in:
/// Length metres, Speed metres/second, Angle radians, AngularVelocity radians/second, Acceleration
/// metres/second², Pressure pascals, Temperature kelvin, Mass kilograms, Volume cubic metres, Time
/// seconds, MassFlow kilograms/second, Torque newton metres, Power watts, Voltage volts, Current
/// amperes, Frequency hertz, Density kilograms/m³, Percent a fraction (1 = 100 %), Bool 0/1, Scalar as is.
enum class Dim : uint8_t {
  Scalar,
  Bool,
  Percent,
  Length,
  Speed,
  Angle,
  AngularVelocity,
  Acceleration,
  Pressure,
  Temperature,
  Mass,
  Volume,
  Time,
  MassFlow,
  Torque,
  Power,
  Voltage,
  Current,
  Frequency,
  Density,
};

/// How a unit's number is coded beyond scale and offset.
enum class Coding : uint8_t {
  Linear,    // value = base / factor - offset
  Bcd16,     // COM/NAV MHz as 4 BCD digits without the leading 1: 123.45 MHz -> 0x2345
  Bcd32,     // COM/NAV as 8 BCD digits of hertz / 100: 123.45 MHz -> 0x01234500
  AdfBcd32,  // ADF as 8 BCD digits of hertz x 10: 1234.5 kHz -> 0x12345000
  Octal16,   // transponder code as 4 octal digits in nibbles: 7000 -> 0x7000
  Bool,      // any non-zero base value reads as 1
};

/// A unit: base = (value + offset) * factor for Linear.
struct Unit {
  Dim dim = Dim::Scalar;
  double factor = 1.0;
  double offset = 0.0;
  Coding coding = Coding::Linear;
};

/// Finds a unit by its name as the simulator spells it, case-insensitively ("feet", "Knots",
/// "Frequency BCD16", "percent over 100"...). nullopt for a name it does not know.
[[nodiscard]] std::optional<Unit> findUnit(std::string_view name);

/// True when a variable of dimension `var` may be read or written in unit `unit`: the same dimension,
/// or a dimensionless unit (number, enum, Bool...) which passes the base value through.
[[nodiscard]] bool unitFits(Dim var, const Unit& unit);

/// Converts a value in base units to the unit.
[[nodiscard]] double toUnit(const Unit& unit, double base);
/// Converts a value given in the unit to base units. Invalid BCD/BCO digits are taken as their
/// binary value rather than rejected, as the simulator does not check them either.
[[nodiscard]] double fromUnit(const Unit& unit, double value);

}  // namespace vexlor::world
