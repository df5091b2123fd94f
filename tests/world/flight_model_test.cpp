// The flight model moves the aircraft as its controls say.
#include <gtest/gtest.h>

#include <cmath>

#include "simhost/world/weather.h"
#include "simhost/world/world.h"
#include "tests/support/world/memory_file_system.h"

namespace vexlor::world {
namespace {

// One knot in metres per second: 1852 m per 3600 s, about 0.514.
constexpr double kKnot = 1852.0 / 3600;

struct Fixture : ::testing::Test {
  MemoryFileSystem fs;
  WorldOptions options() {
    WorldOptions o;
    // No AI aircraft, so only the user aircraft moves.
    o.aiAircraft = 0;
    return o;
  }
  // Looks the variable up by name and reads its current value.
  double get(World& w, const char* name) { return w.vars().get(w.vars().at(name)); }
};

TEST_F(Fixture, PositionMovesByTheIntegratedGroundSpeedAlongTheHeading) {
  struct Case {
    double headingDeg;
    double throttle;
    double seconds;
  } cases[] = {{0, 0.6, 300}, {90, 0.9, 600}, {225, 0.3, 120}};
  for (const auto& c : cases) {
    auto o = options();
    o.headingDeg = c.headingDeg;
    o.throttle = c.throttle;
    World w(fs, o);
    double lat0 = w.latitudeDeg(), lon0 = w.longitudeDeg();
    double travelled = 0;
    const double dt = 0.05;
    // 300 s at 0.05 s is 6000 steps; the ground velocity is summed after each step.
    for (int i = 0; i < c.seconds / dt; ++i) {
      w.advance(dt);
      travelled += get(w, "GROUND VELOCITY") * dt;
    }
    double movedNm = distanceNm(lat0, lon0, w.latitudeDeg(), w.longitudeDeg());
    // Dividing by 1852 compares metres with nautical miles, within 1 % of the distance.
    EXPECT_NEAR(movedNm, travelled / 1852, travelled / 1852 * 0.01) << "heading " << c.headingDeg;
    // Direction of travel: the initial bearing from the start point.
    double dLat = w.latitudeDeg() - lat0, dLon = (w.longitudeDeg() - lon0) * std::cos(lat0 * M_PI / 180);
    // atan2 of east over north gives a compass bearing; adding 360 before fmod maps it into 0 to
    // 360.
    double bearing = std::fmod(std::atan2(dLon, dLat) * 180 / M_PI + 360, 360);
    // remainder wraps the difference into -180 to 180, so 359 against 0 counts as 1 degree off.
    EXPECT_NEAR(std::remainder(bearing - c.headingDeg, 360), 0, 1.0) << "heading " << c.headingDeg;
  }
}

TEST_F(Fixture, MoreThrottleFliesFasterAndEnginesSpoolToIt) {
  World slow(fs, [&] { auto o = options(); o.throttle = 0.3; return o; }());
  World fast(fs, [&] { auto o = options(); o.throttle = 0.9; return o; }());
  // 3000 steps of 0.1 s are 300 s, long enough for the engines to settle.
  for (int i = 0; i < 3000; ++i) slow.advance(0.1), fast.advance(0.1);
  EXPECT_GT(get(fast, "AIRSPEED TRUE"), get(slow, "AIRSPEED TRUE") + 20 * kKnot);
  // N1 settles at 0.22 + 0.78 × throttle, 0.922 at 0.9.
  EXPECT_NEAR(get(fast, "TURB ENG N1:1"), 0.22 + 0.78 * 0.9, 1e-3);
  EXPECT_GT(get(fast, "TURB ENG FUEL FLOW PPH:1"), get(slow, "TURB ENG FUEL FLOW PPH:1"));

  ASSERT_TRUE(fast.command("event ENGINE_AUTO_SHUTDOWN").ok);
  // 20 s after shutdown combustion has stopped and N1 has run down below 0.1.
  for (int i = 0; i < 200; ++i) fast.advance(0.1);
  EXPECT_EQ(get(fast, "GENERAL ENG COMBUSTION:1"), 0);
  EXPECT_LT(get(fast, "TURB ENG N1:1"), 0.1);
}

TEST_F(Fixture, FuelBurnsWhileEnginesRun) {
  World w(fs, options());
  double before = get(w, "FUEL TOTAL QUANTITY");
  for (int i = 0; i < 600; ++i) w.advance(0.1);
  double after = get(w, "FUEL TOTAL QUANTITY");
  EXPECT_LT(after, before);
  EXPECT_GT(after, 0);
}

TEST_F(Fixture, ClimbFollowsTheElevatorAndTheGroundStopsTheDescent) {
  World w(fs, options());
  double alt0 = get(w, "PLANE ALTITUDE");
  // 30 s with this elevator setting must climb more than 50 with a positive vertical speed.
  ASSERT_TRUE(w.command("event ELEVATOR_SET 8000").ok);
  for (int i = 0; i < 300; ++i) w.advance(0.1);
  EXPECT_GT(get(w, "PLANE ALTITUDE"), alt0 + 50);
  EXPECT_GT(get(w, "VERTICAL SPEED"), 0);

  ASSERT_TRUE(w.command("event ELEVATOR_SET -16383").ok);
  // 600 s at full nose-down ends on the ground: altitude equals ground altitude exactly.
  for (int i = 0; i < 6000; ++i) w.advance(0.1);
  EXPECT_DOUBLE_EQ(get(w, "PLANE ALTITUDE"), get(w, "GROUND ALTITUDE"));
  EXPECT_EQ(get(w, "SIM ON GROUND"), 1);
}

TEST_F(Fixture, GearAndFlapsEventsMoveHandlesThenSurfaces) {
  World w(fs, options());
  // The cases run in order on one world, so GEAR_TOGGLE after GEAR_UP lowers the gear.
  ASSERT_EQ(get(w, "GEAR HANDLE POSITION"), 0);  // airborne start: gear up
  struct Case {
    const char* command;
    const char* handle;
    double handleValue;
    const char* surface;
    double surfaceValue;
  } cases[] = {
      {"event GEAR_DOWN", "GEAR HANDLE POSITION", 1, "GEAR LEFT POSITION", 1},
      {"event GEAR_UP", "GEAR HANDLE POSITION", 0, "GEAR CENTER POSITION", 0},
      {"event GEAR_TOGGLE", "GEAR HANDLE POSITION", 1, "GEAR RIGHT POSITION", 1},
      {"event FLAPS_INCR", "FLAPS HANDLE INDEX", 1, "TRAILING EDGE FLAPS LEFT PERCENT", 0.25},
      {"event FLAPS_DOWN", "FLAPS HANDLE INDEX", 4, "TRAILING EDGE FLAPS RIGHT PERCENT", 1},
      {"event FLAPS_SET 8192", "FLAPS HANDLE INDEX", 2, "FLAPS HANDLE PERCENT", 0.5},
      {"event FLAPS_UP", "FLAPS HANDLE INDEX", 0, "TRAILING EDGE FLAPS LEFT PERCENT", 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(w.command(c.command).ok) << c.command;
    // The handle moves at once; the surface only after the travel time.
    EXPECT_EQ(get(w, c.handle), c.handleValue) << c.command;
    for (int i = 0; i < 150; ++i) w.advance(0.1);  // gear and flaps travel within 15 s
    EXPECT_NEAR(get(w, c.surface), c.surfaceValue, 1e-9) << c.command;
  }
}

TEST_F(Fixture, AutopilotHoldsHeadingAndAltitudeBugs) {
  World w(fs, options());
  ASSERT_TRUE(w.command("event HEADING_BUG_SET 180").ok);
  ASSERT_TRUE(w.command("event AP_ALT_VAR_SET_ENGLISH 5000").ok);
  ASSERT_TRUE(w.command("event AP_HDG_HOLD_ON").ok);
  ASSERT_TRUE(w.command("event AP_ALT_HOLD_ON").ok);
  ASSERT_TRUE(w.command("event AUTOPILOT_ON").ok);
  for (int i = 0; i < 3000; ++i) w.advance(0.1);
  // Heading is read in radians and altitude in metres, hence the conversions to degrees and feet.
  EXPECT_NEAR(get(w, "PLANE HEADING DEGREES TRUE") * 180 / M_PI, 180, 1);
  EXPECT_NEAR(get(w, "PLANE ALTITUDE") / 0.3048, 5000, 20);
}

TEST_F(Fixture, PauseStopsTheAircraftAndSimRateSpeedsItUp) {
  World w(fs, options());
  w.setPaused(true);
  // Paused, 10 s of steps leave the position unchanged.
  double lat = w.latitudeDeg(), lon = w.longitudeDeg();
  for (int i = 0; i < 100; ++i) w.advance(0.1);
  EXPECT_EQ(w.latitudeDeg(), lat);
  EXPECT_EQ(w.longitudeDeg(), lon);
  w.setPaused(false);

  // Same options as w, so both start from the lat and lon noted above.
  World normal(fs, options()), quick(fs, options());
  ASSERT_TRUE(quick.command("event SIM_RATE_INCR").ok);
  EXPECT_EQ(quick.simRate(), 2);
  for (int i = 0; i < 100; ++i) normal.advance(0.1), quick.advance(0.1);
  double n = distanceNm(lat, lon, normal.latitudeDeg(), normal.longitudeDeg());
  double q = distanceNm(lat, lon, quick.latitudeDeg(), quick.longitudeDeg());
  // At twice the rate the same steps cover twice the distance.
  EXPECT_NEAR(q / n, 2, 0.05);
}

}  // namespace
}  // namespace vexlor::world
