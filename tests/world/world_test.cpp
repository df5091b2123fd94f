// The world's command lines, status line, flights and time of day.
#include <gtest/gtest.h>

#include <cmath>

#include "simhost/world/var_catalog.h"
#include "simhost/world/weather.h"
#include "simhost/world/world.h"
#include "tests/support/world/memory_file_system.h"

namespace vexlor::world {
namespace {

// No AI aircraft. get reads a variable in the store's base unit.
struct WorldTest : ::testing::Test {
  MemoryFileSystem fs;
  World w{fs, [] {
            WorldOptions o;
            o.aiAircraft = 0;
            return o;
          }()};
  double get(const char* name) { return w.vars().get(w.vars().at(name)); }
};

// Cases run in order on one world. 8000 feet is stored as 8000 × 0.3048 = 2438.4, which get shows
// when no unit is given. set takes decimal numbers only, so 0x1350 fails while its decimal form
// 4944 sets BCD 13.50, read back as 113.5 MHz. Names match without regard to case.
TEST_F(WorldTest, CommandsSetAndShowVariablesInUnits) {
  struct Case {
    const char* line;
    bool ok;
    const char* reply;  // substring expected in the reply
  } cases[] = {
      {"set AUTOPILOT ALTITUDE LOCK VAR 8000 feet", true, "ok"},
      {"get AUTOPILOT ALTITUDE LOCK VAR feet", true, "= 8000 feet"},
      {"get AUTOPILOT ALTITUDE LOCK VAR", true, "= 2438.4"},
      {"set COM ACTIVE FREQUENCY:2 0x1350 Frequency BCD16", false, "not a number"},
      {"set COM ACTIVE FREQUENCY:2 4944 Frequency BCD16", true, "ok"},  // 0x1350
      {"get COM ACTIVE FREQUENCY:2 MHz", true, "= 113.5 MHz"},
      {"set ATC ID N123AB", true, "N123AB"},
      {"get atc id", true, "\"N123AB\""},
      {"set NO SUCH THING 1", false, "unknown variable"},
      {"set PLANE ALTITUDE 100 knots", false, "unit"},
      {"event", false, "needs a name"},
      {"event THROTTLE_SET banana", false, "bad parameter"},
      {"event THROTTLE_SET 16383", true, "sent"},
      {"frobnicate", false, "commands:"},
  };
  for (const auto& c : cases) {
    auto r = w.command(c.line);
    EXPECT_EQ(r.ok, c.ok) << c.line << " -> " << r.message;
    EXPECT_NE(r.message.find(c.reply), std::string::npos) << c.line << " -> " << r.message;
  }
  // THROTTLE_SET with 16383 also moved engine 2's lever to 1.
  EXPECT_EQ(get("GENERAL ENG THROTTLE LEVER POSITION:2"), 1.0);
}

// Event parameters are accepted in hex here, unlike set. The second swap undoes the first, so the
// standby is back at 122.75 MHz. KOHLSMAN_SET takes millibars × 16: 16212 / 16 = 1013.25 mb,
// stored as 101325 Pa. The transponder keeps its digits, so 0x7421 gives 7421.
TEST_F(WorldTest, RadioEventsSetAndSwapFrequencies) {
  struct Case {
    const char* line;
    const char* var;
    double hz;
  } cases[] = {
      {"event COM_STBY_RADIO_SET 0x2275", "COM STANDBY FREQUENCY:1", 122.75e6},
      {"event COM_RADIO_SWAP", "COM ACTIVE FREQUENCY:1", 122.75e6},
      {"event COM_RADIO_SWAP", "COM STANDBY FREQUENCY:1", 122.75e6},
      {"event NAV1_RADIO_SET 0x1330", "NAV ACTIVE FREQUENCY:1", 113.30e6},
      {"event NAV2_STBY_SET 0x0910", "NAV STANDBY FREQUENCY:2", 109.10e6},
      {"event NAV2_RADIO_SWAP", "NAV ACTIVE FREQUENCY:2", 109.10e6},
      {"event ADF_COMPLETE_SET 0x03795000", "ADF ACTIVE FREQUENCY:1", 379.5e3},
      {"event XPNDR_SET 0x7421", "TRANSPONDER CODE:1", 7421},
      {"event KOHLSMAN_SET 16212", "KOHLSMAN SETTING MB:1", 101325},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(w.command(c.line).ok) << c.line;
    EXPECT_NEAR(w.vars().get(w.vars().at(c.var)), c.hz, 1e-3) << c.line;
  }
}

// THROTTLE1_SET divides by 16383, so 8192 gives about 0.5. AXIS_THROTTLE_SET -16383 gives 0, and
// AXIS_ELEVATOR_SET -16383 gives an elevator position of 1, with the sign reversed.
// TOGGLE_NAV_LIGHTS reading 0 means the nav lights start on. -500 ft/min is -500 × 0.3048 / 60 =
// -2.54 m/s, and 210 kt is about 108.03 m/s.
TEST_F(WorldTest, ControlEventsChangeTheirVariables) {
  struct Case {
    const char* line;
    const char* var;
    double value;
  } cases[] = {
      {"event THROTTLE1_SET 8192", "GENERAL ENG THROTTLE LEVER POSITION:1", 8192 / 16383.0},
      {"event AXIS_THROTTLE_SET -16383", "GENERAL ENG THROTTLE LEVER POSITION:2", 0},
      {"event MIXTURE2_SET 0", "GENERAL ENG MIXTURE LEVER POSITION:2", 0},
      {"event PROP_PITCH_SET 16383", "GENERAL ENG PROPELLER LEVER POSITION:1", 1},
      {"event AXIS_ELEVATOR_SET -16383", "ELEVATOR POSITION", 1},
      {"event AILERON_SET -8192", "AILERON POSITION", -8192 / 16383.0},
      {"event RUDDER_SET 16383", "RUDDER POSITION", 1},
      {"event ELEV_TRIM_UP", "ELEVATOR TRIM PCT", 0.01},
      {"event SPOILERS_ON", "SPOILERS HANDLE POSITION", 1},
      {"event SPOILERS_ARM_TOGGLE", "SPOILERS ARMED", 1},
      {"event PARKING_BRAKES", "BRAKE PARKING POSITION", 1},
      {"event AXIS_LEFT_BRAKE_SET 16383", "BRAKE LEFT POSITION", 1},
      {"event LANDING_LIGHTS_TOGGLE", "LIGHT LANDING", 1},
      {"event TOGGLE_NAV_LIGHTS", "LIGHT NAV", 0},
      {"event STROBES_SET 1", "LIGHT STROBE", 1},
      {"event AP_MASTER", "AUTOPILOT MASTER", 1},
      {"event AP_PANEL_HEADING_HOLD", "AUTOPILOT HEADING LOCK", 1},
      {"event AP_VS_VAR_SET_ENGLISH -500", "AUTOPILOT VERTICAL HOLD VAR", -500 * 0.3048 / 60},
      {"event AP_SPD_VAR_SET 210", "AUTOPILOT AIRSPEED HOLD VAR", 210 * 1852.0 / 3600},
      {"event SLEW_TOGGLE", "IS SLEW ACTIVE", 1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(w.command(c.line).ok) << c.line;
    EXPECT_NEAR(w.vars().get(w.vars().at(c.var)), c.value, 1e-9) << c.line;
  }
  ASSERT_TRUE(w.command("event PAUSE_TOGGLE").ok);
  EXPECT_TRUE(w.paused());
  // An event with no behaviour still succeeds and is recorded with its parameter.
  ASSERT_TRUE(w.command("event SOME_EVENT_WITHOUT_BEHAVIOUR 5").ok);
  EXPECT_EQ(w.recentEvents().back(), (std::pair<std::string, uint32_t>{"SOME_EVENT_WITHOUT_BEHAVIOUR", 5}));
}

// Sixty seconds of flight and changed settings come between the save and the load, so equal values
// afterwards show that the load restored them. The description's line break is saved as a space.
TEST_F(WorldTest, FlightsSaveIntoTheFlightsFolderAndLoadBack) {
  ASSERT_TRUE(w.command("event FLAPS_2").ok);
  ASSERT_TRUE(w.command("set TRANSPONDER CODE:1 7700").ok);
  double lat = w.latitudeDeg(), lon = w.longitudeDeg();
  ASSERT_FALSE(w.saveFlight("Test Flight", "My test", "two lines\nof text"));
  ASSERT_TRUE(fs.exists("Flights/Test Flight.FLT"));
  EXPECT_NE(fs.files["Flights/Test Flight.FLT"].find("Description=two lines of text"), std::string::npos);

  for (int i = 0; i < 600; ++i) w.advance(0.1);
  ASSERT_TRUE(w.command("event FLAPS_UP").ok);
  ASSERT_TRUE(w.command("set TRANSPONDER CODE:1 1200").ok);
  ASSERT_NE(w.longitudeDeg(), lon);

  ASSERT_FALSE(w.loadFlight("Test Flight"));
  EXPECT_EQ(w.flightPath(), "Flights/Test Flight.FLT");
  EXPECT_DOUBLE_EQ(w.latitudeDeg(), lat);
  EXPECT_DOUBLE_EQ(w.longitudeDeg(), lon);
  EXPECT_EQ(get("FLAPS HANDLE INDEX"), 2);
  EXPECT_EQ(get("TRANSPONDER CODE:1"), 7700);
}

// Only the last part of the name is kept, cut at either a slash or a backslash. A name already
// ending in .flt gets no second extension. A name ending in a slash leaves nothing and fails.
TEST_F(WorldTest, SavedNamesCannotLeaveTheFlightsFolder) {
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"..\\..\\evil", "Flights/evil.FLT"},
      {"/etc/passwd", "Flights/passwd.FLT"},
      {"sub/dir/name.flt", "Flights/name.flt"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(w.saveFlight(c.name, "t", "")) << c.name;
    EXPECT_TRUE(fs.exists(c.path)) << c.name;
  }
  // Exactly one file per case, and none anywhere else.
  EXPECT_EQ(fs.files.size(), std::size(cases));
  EXPECT_EQ(w.saveFlight("dir/", "t", ""), sim::Exception::ERROR);
}

// Flight plans are looked up in the Flights folder, and the FlightPlan state then reports the full
// path.
TEST_F(WorldTest, LoadingMissingOrForeignFilesFails) {
  EXPECT_EQ(w.loadFlight("nothing here"), sim::Exception::ERROR);
  fs.files["Flights/junk.FLT"] = "this is not a flight";
  EXPECT_EQ(w.loadFlight("junk"), sim::Exception::ERROR);
  EXPECT_EQ(w.loadFlightPlan("missing.pln"), sim::Exception::LOAD_FLIGHTPLAN_FAILED);
  fs.files["Flights/KSEA-KPDX.PLN"] = "<DepartureID>KSEA</DepartureID>";
  EXPECT_FALSE(w.loadFlightPlan("KSEA-KPDX.PLN"));
  EXPECT_EQ(w.systemState("FlightPlan")->text, "Flights/KSEA-KPDX.PLN");
}

// The clock starts on a fixed day, checked field by field. 100 frames of 0.1 s advance ZULU TIME
// by exactly 10 s.
TEST_F(WorldTest, TimeOfDayRunsWithTheSimulation) {
  double zulu = get("ZULU TIME");
  EXPECT_EQ(get("ZULU DAY OF YEAR"), 172);
  EXPECT_EQ(get("ZULU MONTH OF YEAR"), 6);
  EXPECT_EQ(get("ZULU DAY OF MONTH"), 21);
  EXPECT_EQ(get("ZULU YEAR"), 2026);
  EXPECT_EQ(get("ZULU DAY OF WEEK"), 0);  // 21 June 2026 is a Sunday
  for (int i = 0; i < 100; ++i) w.advance(0.1);
  EXPECT_NEAR(get("ZULU TIME") - zulu, 10, 1e-6);
  // Seattle is eight hours behind on the longitude rule.
  EXPECT_NEAR(std::fmod(get("ZULU TIME") - get("LOCAL TIME") + 86400, 86400), 8 * 3600, 1e-6);
}

TEST_F(WorldTest, StatusLineShowsPositionAltitudeSpeedHeading) {
  auto s = w.statusLine();
  EXPECT_NE(s.find("47.4490N 122.3093W"), std::string::npos) << s;
  EXPECT_NE(s.find("alt 3000ft"), std::string::npos) << s;
  EXPECT_NE(s.find("hdg 090"), std::string::npos) << s;
  EXPECT_NE(s.find("clients 0"), std::string::npos) << s;
  w.setPaused(true);
  EXPECT_NE(w.statusLine().find("PAUSED"), std::string::npos);
}

// For each catalog entry, find must return a slot whose info is that very entry, so a name used by
// two entries fails for one of them. An indexed variable has slots 0 to maxIndex, so the store
// holds the sum of maxIndex + 1: maxIndex 4 means five slots, found up to ":4" but not ":5".
TEST(VarCatalog, NamesAreUniqueAndEveryVariableHasASlot) {
  VarStore store;
  size_t slots = 0;
  for (const auto& info : varCatalog()) {
    auto s = store.find(info.name);
    ASSERT_TRUE(s) << info.name;
    EXPECT_EQ(&store.info(*s), &info) << info.name << " appears twice";
    slots += info.maxIndex + 1;
    if (info.maxIndex) {
      EXPECT_TRUE(store.find(std::string(info.name) + ":" + std::to_string(info.maxIndex))) << info.name;
      EXPECT_FALSE(store.find(std::string(info.name) + ":" + std::to_string(info.maxIndex + 1))) << info.name;
    }
  }
  EXPECT_EQ(store.size(), slots);
  // An index suffix must be a number: an empty or non-numeric one is not found, while case does
  // not matter.
  EXPECT_FALSE(store.find("PLANE ALTITUDE:x"));
  EXPECT_FALSE(store.find("PLANE ALTITUDE:"));
  EXPECT_TRUE(store.find("plane altitude"));
}

}  // namespace
}  // namespace vexlor::world

namespace vexlor::world {
namespace {

// Cases run in order on one Weather. A METAR prefix and a COR group are skipped, and a
// three-letter code is accepted. A report without its time group, or with a station longer than
// four letters, is refused.
TEST(Weather, ObservationsAcceptTheExtendedSyntaxAndEmptyClears) {
  Weather wx;
  struct Case {
    const char* metar;
    bool ok;
    const char* station;
  } cases[] = {
      {"KSEA&A131 121953Z 27010KT&D305NG 100KM&B-131&D3000 CLR 15/07&A0 Q1013", true, "KSEA"},
      {"METAR KBFI 121953Z 17007KT 10SM 14/07 A3001", true, "KBFI"},
      {"GLOB 000000Z 00000KT&D305NG 100KM CLR 15/07 Q1013", true, "GLOB"},
      {"EGL  121953Z 00000KT 9999 15/07 Q1013", true, "EGL"},  // a short code padded to four
      {"KPAE COR 121953Z 20010KT 9SM 13/08 A3000", true, "KPAE"},
      {"KSEA 20010KT 9SM 13/08 A3000", false, nullptr},
      {"not a metar", false, nullptr},
      {"KSEA", false, nullptr},
      {"TOOLONG 121953Z", false, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wx.setObservation(c.metar, 47, -122), c.ok) << c.metar;
    if (c.ok) {
      EXPECT_TRUE(wx.atStation(c.station)) << c.metar;
    }
  }
  auto a = decodeMetar(*wx.atStation("KSEA"));
  EXPECT_EQ(a.windDirectionDeg, 270);
  EXPECT_EQ(a.windSpeedKt, 10);
  EXPECT_EQ(a.visibilityM, 100000);
  EXPECT_EQ(a.temperatureC, 15);
  EXPECT_EQ(a.qnhMb, 1013);
  wx.setMode(sim::WeatherMode::CUSTOM);
  // In CUSTOM mode an empty observation still succeeds. It drops stations set earlier, such as
  // EGL, and KSEA then answers with the 18008KT global wind.
  EXPECT_TRUE(wx.setObservation("", 0, 0));
  EXPECT_FALSE(wx.atStation("EGL"));
  EXPECT_EQ(wx.mode(), sim::WeatherMode::CUSTOM) << "only the simulator's mode calls change the mode";
  EXPECT_NE(wx.atStation("KSEA")->find("18008KT"), std::string::npos);
}

// Gusts and remarks are left out: 21012G18KT gives 12 kt, and the 28015KT after RMK does not
// replace 05015KT. A2998 is inches of mercury, 29.98 × 33.8638866667 ≈ 1015.24 mb. 8SM is 8 ×
// 1609.344 = 12874.752 m. VRB gives direction 0, M02 is -2, and 9999 counts as 20000 m.
TEST(Weather, DecodesTheSurfaceGroups) {
  struct Case {
    const char* metar;
    double dir, kt, tempC, qnhMb, visM;
  } cases[] = {
      {"KOLM 121954Z 21012G18KT 8SM OVC025 12/09 A2998", 210, 12, 12, 29.98 * 33.8638866667, 8 * 1609.344},
      {"EGLL 121950Z VRB03KT 9999 M02/M05 Q1030", 0, 3, -2, 1030, 20000},
      {"LFPG 121950Z 05015KT 0800 FG 01/01 Q1021 RMK 28015KT", 50, 15, 1, 1021, 800},
  };
  for (const auto& c : cases) {
    auto a = decodeMetar(c.metar);
    EXPECT_EQ(a.windDirectionDeg, c.dir) << c.metar;
    EXPECT_EQ(a.windSpeedKt, c.kt) << c.metar;
    EXPECT_EQ(a.temperatureC, c.tempC) << c.metar;
    EXPECT_NEAR(a.qnhMb, c.qnhMb, 1e-9) << c.metar;
    EXPECT_NEAR(a.visibilityM, c.visM, 1e-9) << c.metar;
  }
}

}  // namespace
}  // namespace vexlor::world
