// [JoystickCalibration] read and written in its exact form, and the calibration arithmetic as one table.
#include <gtest/gtest.h>

#include <climits>

#include "input/calibrate_value.h"
#include "input/calibration_config.h"

namespace vexlor::input::testing {
namespace {

// Keeps only the parsed settings and drops the rewritten lines.
CalibrationSettings read(const std::vector<std::string>& lines) { return parseCalibrationSection(lines).settings; }

TEST(CalibrationSection, ReadsAndRewritesInCanonicalFormKeepingUnknownLines) {
  // The section mixes good lines, lines the rewrite corrects, refused values, unknown keys, a
  // duplicate key in lower case and a blank line.
  const std::vector<std::string> section{
      "; my quadrant",
      "Aileron=-16000,-512,512,16000",
      "SlopeAileron=15",
      "Throttle1=-16000 , -8000,-7000,16000/16",
      "Spoilers=-16000,16000",
      "Elevator=100,50",
      "Rudder=-16000,0,16000/9",
      "Throttle=-16384,16383",
      "SlopeRudder=-40",
      "SlopeElevator=99999999999999999999",
      "SlopeThrottle=-99999999999999999999",
      "SlopeSpoilers=999999999999",
      "Throttle2=abc",
      "Throttle3=-16000,x",
      "Mixture1=-16000,100,16000/y",
      "SyncSlopeThrottle2=0/0,64/32,60/30,100/20,",
      "SyncSlopeThrottle3=10/200,",
      "MyOwnKey=keep me",
      "",
      "MapThr12to34=yes",
      "FlapStarts=0,5000,3000",
      "MaxSteerSpeed=Q10,20,30,60",
      "ApplyHeloTrim=both",
      "AileronB=66400",
      "aileron=1,2",
  };
  const auto load = parseCalibrationSection(section);
  // Several rewrites are traced here. Spaces around commas go, "100,50" becomes "50,50", and
  // filter /9 becomes /8. Slopes are held to -15..15 even past 64 bits, and "yes" and "both" gain
  // a capital. The out-of-order FlapStarts line is dropped, and RudderBlendLowest=1 is appended
  // although absent.
  const std::vector<std::string> expected{
      "; my quadrant",
      "Aileron=-16000,-512,512,16000",
      "SlopeAileron=15",
      "Throttle1=-16000,-8000,-7000,16000/16",
      "Spoilers=-16000,16000",  // two values read back as the same zone
      "Elevator=50,50",
      "Rudder=-16000,0,16000/8",
      "Throttle=-16384,16383",
      "SlopeRudder=-15",
      "SlopeElevator=15",  // past 64 bits: still held to the range, not dropped
      "SlopeThrottle=-15",
      "SlopeSpoilers=15",
      "Throttle2=abc << ERROR 1! Line ignored >>",
      "Throttle3=-16000,x << ERROR 1! Line ignored >>",
      "Mixture1=-16000,100,16000/y << ERROR 1! Line ignored >>",
      "SyncSlopeThrottle2=0/0,60/32,100/32,",
      "SyncSlopeThrottle3=10/200, << ERROR 1! Line ignored >>",
      "MyOwnKey=keep me",
      "",
      "MapThr12to34=Yes",
      "MaxSteerSpeed=Q10,20,30,60",
      "ApplyHeloTrim=Both",
      "AileronB=66400",
      "aileron=1,2",
      "RudderBlendLowest=1",
  };
  EXPECT_EQ(load.lines, expected);

  const auto& s = load.settings;
  // Throttle1 written with /16 gives flags 0x11.
  EXPECT_EQ(s.inputs[cal::kThrottle1].flags, 0x11);
  // The two-value Spoilers line still sets both centre values, here to -512.
  EXPECT_EQ(s.inputs[cal::kSpoilers].centreLow, -512);
  EXPECT_EQ(s.inputs[cal::kSpoilers].centreHigh, -512);
  // The lower-case "aileron=1,2" is kept as written, yet Aileron keeps 16000 from the first line.
  EXPECT_EQ(s.inputs[cal::kAileron].max, 16000) << "the first of two equal keys wins";
  // Input 9 is Throttle2. Its own line is refused, yet its sync curve still sets its slope to 16,
  // while the refused curve of input 10 leaves that slope at 0.
  EXPECT_EQ(s.inputs[9].slope, 16) << "Throttle2 uses its sync curve";
  EXPECT_EQ(s.inputs[10].slope, 0) << "a refused sync curve leaves the slope alone";
  EXPECT_FALSE(s.inputs[9].calibrated()) << "a refused input line leaves the input uncalibrated";
  EXPECT_FALSE(s.inputs[10].calibrated());
  EXPECT_FALSE(s.inputs[cal::kMixture1].calibrated());
  // The rewritten point "60/32" is in the table: index 60 maps to 32, and the end, 127, maps to
  // itself.
  EXPECT_EQ(s.sync[0].table[60], 32);
  EXPECT_EQ(s.sync[0].table[127], 127);
  EXPECT_TRUE(s.flapStarts.empty()) << "an out-of-order list is dropped";
  EXPECT_EQ(s.steerLaw, SteerLaw::Quad);
  EXPECT_EQ(s.applyHeloTrim, 2);
  EXPECT_TRUE(s.anyExtraSource);
  EXPECT_EQ(s.extraSources[0][0], 66400u);

  // Read the rewrite, write again: the same tables and the same lines.
  const auto again = parseCalibrationSection(load.lines);
  EXPECT_EQ(again.lines, load.lines);
  // Compares each input's fields as one tuple and names the input on failure.
  for (int i = 0; i < kCalibratedInputs; ++i) {
    const auto &a = s.inputs[static_cast<std::size_t>(i)], &b = again.settings.inputs[static_cast<std::size_t>(i)];
    EXPECT_EQ(std::tie(a.flags, a.min, a.centreLow, a.centreHigh, a.max, a.slope),
              std::tie(b.flags, b.min, b.centreLow, b.centreHigh, b.max, b.slope))
        << inputDefinitions()[static_cast<std::size_t>(i)].name;
  }
  EXPECT_EQ(again.settings.sync[0].table, s.sync[0].table);
}

TEST(CalibrationSection, WritingRemovesUncalibratedInputsAndAddsChangedOptions) {
  // The settings are read, then changed, to see what writing does with the old lines passed beside
  // them.
  auto s = read({"Aileron=-100,100", "SlopeAileron=3", "Other=1"});
  // A default-constructed input is uncalibrated. With slope 0 as well, both its Aileron and
  // SlopeAileron lines leave the output.
  s.inputs[cal::kAileron] = {};
  s.inputs[cal::kAileron].slope = 0;
  // Calibrated and filtered with slope 0, this input is written as "Rudder=-10,-1,1,10/8" and gets
  // no slope line.
  s.inputs[cal::kRudder] = {calflag::kCalibrated | calflag::kFilter, -10, -1, 1, 10, 0};
  s.mapThr1to234 = true;
  s.maxThrottleForReverser = 500;
  // Unknown and existing lines keep their place. The new input line and the changed options follow
  // at the end.
  const std::vector<std::string> expected{"Other=1", "RudderBlendLowest=1", "Rudder=-10,-1,1,10/8", "MapThr1to234=Yes",
                                          "MaxThrottleForReverser=500"};
  EXPECT_EQ(writeCalibrationSection(s, {"Aileron=-100,100", "SlopeAileron=3", "Other=1", "RudderBlendLowest=1"}),
            expected);
}

TEST(CalibrationSection, SteeringSpeedsFallBackToTheDefaultsUnlessStrictlyIncreasing) {
  // d is the expected maxSteerSpeed and s the three expected steps.
  struct Case {
    const char* text;
    SteerLaw law;
    int d;
    std::array<int, 3> s;
  } cases[] = {
      {"80", SteerLaw::Plain, 41, {5, 10, 15}},
      {"-80", SteerLaw::Negative, 41, {5, 10, 15}},
      {"900", SteerLaw::Plain, 257, {5, 10, 15}},
      {"Q12,24,40,70", SteerLaw::Quad, 36, {6, 12, 20}},
      {"Q30,20,10,60", SteerLaw::Quad, 30, {5, 10, 15}},
      {"Q0,20,30,60", SteerLaw::Quad, 30, {5, 10, 15}},
      {"Q10,20,30,25", SteerLaw::Quad, 30, {5, 10, 15}},
      {"Q10,20", SteerLaw::Quad, 30, {5, 10, 15}},
      {"Q1,2,3,4", SteerLaw::Quad, 30, {5, 10, 15}},
  };
  // Each text is read alone. Refused Q lists keep the Quad law but fall back to 30 and 5,10,15,
  // and Q1,2,3,4 is refused as well. Among the accepted values, 80 and 70 give 41 and 36, half
  // plus one, while 900 gives 257, not 451. In Q12,24,40,70 the first three values halve to 6, 12,
  // 20.
  for (const auto& c : cases) {
    const auto s = read({std::string("MaxSteerSpeed=") + c.text});
    EXPECT_EQ(s.steerLaw, c.law) << c.text;
    EXPECT_EQ(s.maxSteerSpeed, c.d) << c.text;
    EXPECT_EQ(s.steerSpeeds, c.s) << c.text;
  }
}

// Each table has 128 entries, with 64 as the centre. Entries 0, 64 and 127 map to themselves,
// while slope 15 maps 96 to 72, flattening near the centre. Every nonzero slope from -15 to 15
// must be non-decreasing.
TEST(SlopeTables, MatchTheirDefinition) {
  EXPECT_EQ(slopeTable(15)[64 + 32], 72);
  EXPECT_EQ(slopeTable(15)[0], 0);
  EXPECT_EQ(slopeTable(15)[64 + 63], 127);
  EXPECT_EQ(slopeTable(15)[64], 64);
  EXPECT_EQ(slopeTable(-15)[0], 0);
  EXPECT_EQ(slopeTable(-15)[64], 64);
  for (int s = -15; s <= 15; ++s) {
    if (s == 0) continue;
    for (int i = 1; i < 128; ++i) EXPECT_LE(slopeTable(s)[i - 1], slopeTable(s)[i]) << s << " " << i;
  }
}

// One calibration case holds section lines, an input index, a raw value, the expected output and
// an optional context.
struct ValueCase {
  const char* name;
  std::vector<std::string> section;
  int input;
  std::int64_t value;
  std::int32_t expected;
  // Only the "lower limit" and "flap increment" cases set a context.
  CalibrationContext context{};
};

// For Aileron -16000,-512,512,16000, the value 8256 is 7744/15488 of the way past the centre zone,
// so it gives 8192. With slope 15, 8192 reads slopeTable(15)[96] = 72, and (72-64)/64 of 16384 is
// 2048. On the wide range, 2e9/2147483647 of 16384 is 15258.79, kept as 15258. Mixture1 at -8500,
// halfway from -16000 to -1000, gives 4096, so its low part spans 0..8192.
TEST(CalibrateValue, Table) {
  const std::string aileron = "Aileron=-16000,-512,512,16000";
  const std::string wide = "Aileron=-2147483647,0,2147483647";
  const std::vector<ValueCase> cases{
      {"centre gives 0", {aileron}, cal::kAileron, 0, 0},
      {"inside the zone", {aileron}, cal::kAileron, 400, 0},
      {"full right", {aileron}, cal::kAileron, 16000, 16384},
      {"past full right (dead zone at the end)", {aileron}, cal::kAileron, 16383, 16384},
      {"full left becomes -16383", {aileron}, cal::kAileron, -16383, -16383},
      {"half right", {aileron}, cal::kAileron, 8256, 8192},
      {"half reverse", {"Throttle1=-16000,-8000,-7000,16000"}, cal::kThrottle1, -12000, -2048},
      {"idle zone", {"Throttle1=-16000,-8000,-7000,16000"}, cal::kThrottle1, -7500, 0},
      {"full throttle", {"Throttle1=-16000,-8000,-7000,16000"}, cal::kThrottle1, 16000, 16384},
      {"lower limit replaces the reverse end",
       {"Throttle1=-16000,-8000,-7000,16000"}, cal::kThrottle1, -16000, -1024, {-1024, 0, false}},
      {"slope 15 at 8192", {"Aileron=-16384,0,16384", "SlopeAileron=15"}, cal::kAileron, 8192, 2048},
      {"slope 15 at full left stays inside the table",
       {"Aileron=-16384,0,16384", "SlopeAileron=15"}, cal::kAileron, -16384, -16383},
      {"slope -15 at full left", {"Aileron=-16384,0,16384", "SlopeAileron=-15"}, cal::kAileron, -30000, -16383},
      {"slope 15 at full right untouched", {"Aileron=-16384,0,16384", "SlopeAileron=15"}, cal::kAileron, 16384, 16384},
      {"one-sided slope", {"Throttle=-16384,16384", "SlopeThrottle=15"}, cal::kThrottle, 0, -12288},
      {"one-sided bottom end (dead zone)", {"Throttle=-16000,16000"}, cal::kThrottle, -16384, -16383},
      {"one-sided top end (dead zone)", {"Throttle=-16000,16000"}, cal::kThrottle, 16100, 16384},
      {"empty range", {"Throttle=5,5"}, cal::kThrottle, 5, 0},
      {"mid zone", {"Mixture1=-16000,-1000,1000,16000"}, cal::kMixture1, 0, 8192},
      {"mid zone low half", {"Mixture1=-16000,-1000,1000,16000"}, cal::kMixture1, -8500, 4096},
      {"mid zone gets no slope", {"Mixture1=-16000,-1000,1000,16000", "SlopeMixture1=15"}, cal::kMixture1, -8500, 4096},
      {"spoilers arm zone", {"Spoilers=-16000,-14000,-12000,16000"}, cal::kSpoilers, -13000, kSpoilerArmMarker},
      {"spoilers below the arm zone", {"Spoilers=-16000,-14000,-12000,16000"}, cal::kSpoilers, -15000, -16383},
      {"spoilers full", {"Spoilers=-16000,-14000,-12000,16000"}, cal::kSpoilers, 16000, 16384},
      {"no reverse zone", {"Throttle1=-16000,-8000,-7000,16000/32"}, cal::kThrottle1, 0, 8192},
      {"reverser", {"Reverser=-16000,16000"}, cal::kReverser, 0, -2048},
      {"flaps up", {"Flaps=0,16383"}, cal::kFlaps, 0, -16383},
      {"flaps full", {"Flaps=0,16383"}, cal::kFlaps, 16383, 16384},
      {"flaps half", {"Flaps=0,16384"}, cal::kFlaps, 8192, -128},
      {"flap increment snaps", {"Flaps=0,16384"}, cal::kFlaps, 7000, 1920, {0, 4096, false}},
      {"one detent is no detent",
       {"Flaps=0,16384", "FlapDetents=Yes", "FlapStarts=0"}, cal::kFlaps, 16384, 16384},
      {"two detents, upper one",
       {"Flaps=0,16384", "FlapDetents=Yes", "FlapStarts=0,8000", "FlapEnds=100,9000"}, cal::kFlaps, 12000, 16384},
      {"extreme client value, wide range", {wide}, cal::kAileron, 2000000000, 15258},
      {"most negative client value", {wide}, cal::kAileron, INT64_MIN, -16383},
      {"most positive client value", {wide}, cal::kAileron, INT64_MAX, 16384},
      {"client value beyond 32 bits", {aileron}, cal::kAileron, 1LL << 40, 16384},
      {"sync curve midpoint", {"Throttle2=-16384,0,0,16384", "SyncSlopeThrottle2=64/32,"}, 9, 8192, 4384},
      {"sync curve leaves reverse alone",
       {"Throttle2=-16384,-8192,-8192,16384", "SyncSlopeThrottle2=64/32,"}, 9, -12288, -2048},
  };
  // Each case gets fresh settings and a fresh ValueState, so no state carries over between cases.
  for (const auto& c : cases) {
    const auto s = read(c.section);
    ValueState state;
    EXPECT_EQ(CalibrateValue(s, c.input, c.value, c.context, state), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vexlor::input::testing
