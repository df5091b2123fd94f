// Unit conversion, one table: each row converts a base value to the unit and back.
#include <gtest/gtest.h>

#include <cmath>

#include "simhost/world/units.h"

namespace vexlor::world {
namespace {

// Each row is checked both ways: toUnit must turn the base value into the expected value within
// the row's tolerance, and fromUnit must bring that result back. For example, knots: 1852 / 3600 ×
// 250 ≈ 128.61 gives 250; rpm: 2π gives 60; mbars: 101325 gives 1013.25. The BCD16 rows keep the
// four digits after the leading 1, so 123.45e6 gives 0x2345.
TEST(Units, ConvertBothWays) {
  struct Case {
    const char* unit;
    double base;      // in the store's base unit
    double expected;  // in the named unit
    double tolerance;
  } cases[] = {
      {"feet", 304.8, 1000, 1e-9},
      {"Feet", 0.3048, 1, 1e-12},  // names are case-insensitive
      {"m", 12.5, 12.5, 0},
      {"nmiles", 1852, 1, 1e-12},
      {"knots", 1852.0 / 3600 * 250, 250, 1e-9},
      {"feet/second", 0.3048, 1, 1e-12},
      {"ft/min", 0.3048 / 60 * 1500, 1500, 1e-9},
      {"m/s", 3, 3, 0},
      {"mach", 340.294, 1, 1e-12},
      {"degrees", M_PI, 180, 1e-9},
      {"radians", 1.5, 1.5, 0},
      {"degrees per second", M_PI / 180 * 3, 3, 1e-12},
      {"rpm", 2 * M_PI, 60, 1e-9},
      {"psi", 6894.757293, 1, 1e-9},
      {"inHg", 101325, 29.9212, 1e-4},
      {"mbars", 101325, 1013.25, 1e-9},
      {"psf", 47.88025898, 1, 1e-12},
      {"celsius", 288.15, 15, 1e-9},
      {"fahrenheit", 273.15, 32, 1e-9},
      {"rankine", 288.15, 518.67, 1e-9},
      {"pounds", 0.45359237 * 2, 2, 1e-12},
      {"slugs", 14.593902937, 1, 1e-12},
      {"gallons", 0.003785411784 * 10, 10, 1e-12},
      {"pounds per hour", 0.45359237, 3600, 1e-9},
      {"hours", 7200, 2, 0},
      {"minutes", 90, 1.5, 0},
      {"ft-lbs", 1.3558179483314004, 1, 1e-12},
      {"GForce", 9.80665 * 2, 2, 1e-12},
      {"Slug/ft3", 1.225, 0.0023769, 1e-6},
      {"percent", 0.25, 25, 1e-12},
      {"percent over 100", 0.25, 0.25, 0},
      {"position 16k", 1, 16384, 0},
      {"Bool", 1, 1, 0},
      {"Bool", 0, 0, 0},
      {"number", 42, 42, 0},
      {"Frequency BCD16", 123.45e6, 0x2345, 0},
      {"Frequency BCD16", 110.50e6, 0x1050, 0},
      {"Frequency BCD32", 123.45e6, 0x01234500, 0},
      {"Frequency ADF BCD32", 1234.5e3, 0x12345000, 0},
      {"Frequency ADF BCD32", 350e3, 0x03500000, 0},
      {"BCO16", 7000, 0x7000, 0},
      {"BCO16", 1200, 0x1200, 0},
      {"MHz", 118.3e6, 118.3, 1e-9},
  };
  for (const auto& c : cases) {
    auto unit = findUnit(c.unit);
    ASSERT_TRUE(unit) << c.unit;
    EXPECT_NEAR(toUnit(*unit, c.base), c.expected, c.tolerance) << c.unit;
    // The round-trip bound is relative (1e-9 of the base) plus 1e-12, so rows whose base is 0,
    // such as Bool 0, still get a nonzero bound.
    EXPECT_NEAR(fromUnit(*unit, toUnit(*unit, c.base)), c.base, std::fabs(c.base) * 1e-9 + 1e-12) << c.unit << " back";
  }
}

// Bool is checked here one way only: 0.3 and -2 both read as 1, which fromUnit cannot turn back
// into the original value.
TEST(Units, BoolReadsAnyNonZeroAsOne) {
  auto b = findUnit("Bool");
  ASSERT_TRUE(b);
  EXPECT_EQ(toUnit(*b, 0.3), 1);
  EXPECT_EQ(toUnit(*b, -2), 1);
}

TEST(Units, BcdOutOfRangeAndNegativeValuesStayWithinTheirDigits) {
  auto bcd16 = findUnit("Frequency BCD16");
  ASSERT_TRUE(bcd16);
  EXPECT_EQ(toUnit(*bcd16, -5), 0);
  EXPECT_EQ(toUnit(*bcd16, 136.975e6), 0x3698);  // 136.975 rounds to the 25 kHz-less 136.98
}

// Each name passed to unitFits must be found, since findUnit's result is dereferenced without a
// check. "number" fits a length and Bool fits a percentage, but a speed unit does not fit a length
// and a length unit does not fit a plain scalar.
TEST(Units, UnknownNamesAndUnfittingDimensions) {
  EXPECT_FALSE(findUnit("furlongs"));
  EXPECT_FALSE(findUnit(""));
  EXPECT_TRUE(unitFits(Dim::Length, *findUnit("feet")));
  EXPECT_TRUE(unitFits(Dim::Length, *findUnit("number")));
  EXPECT_TRUE(unitFits(Dim::Percent, *findUnit("Bool")));
  EXPECT_FALSE(unitFits(Dim::Length, *findUnit("knots")));
  EXPECT_FALSE(unitFits(Dim::Scalar, *findUnit("feet")));
}

}  // namespace
}  // namespace vexlor::world
