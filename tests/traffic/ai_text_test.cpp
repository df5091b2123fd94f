// The AI traffic texts: states, runways and parking places.
#include <gtest/gtest.h>

#include "sim/traffic/ai_text.h"

namespace vexlor::sim::traffic {
namespace {

// Letter case is ignored ("SLEEP", "Takeoff 2"). Aliases reuse other codes: "preflight support"
// gives init's 0, "postflight support" gives shutdown's 18, and "waypoint" gives enroute's 12.
// Unknown and empty texts give an empty result.
TEST(AiText, StatesMatchAnyCaseAndAliasesMapToExistingCodes) {
  struct Case {
    const char* text;
    int code;  // -1: unknown
  } cases[] = {{"init", 0},     {"SLEEP", 1},   {"Takeoff 2", 10}, {"t&g depart", 11}, {"enroute", 12},
               {"shutdown", 18}, {"preflight support", 0}, {"postflight support", 18}, {"waypoint", 12},
               {"takeoff", 10}, {"taxi", 17},  {"cruise", -1},   {"", -1}};
  for (const auto& c : cases) {
    auto code = parseState(c.text);
    if (c.code < 0) {
      EXPECT_FALSE(code) << c.text;
    } else {
      ASSERT_TRUE(code) << c.text;
      EXPECT_EQ(*code, c.code) << c.text;
    }
  }
}

// A letter after the digits sets the side: L 1, R 2, C 3, W 4, none 0. Compass names give numbers
// above 36: N is 37, NE 38, NW 44, in either case. Unreadable, empty or oversized texts give
// number and side 0.
TEST(AiText, RunwaysGiveNumberAndSide) {
  struct Case {
    const char* text;
    int number, side;
  } cases[] = {{"16L", 16, 1}, {"34R", 34, 2}, {"9C", 9, 3}, {"27W", 27, 4}, {"04", 4, 0},
               {"NE", 38, 0},  {"nw", 44, 0},  {"N", 37, 0}, {"XYZ", 0, 0}, {"", 0, 0}, {"99999", 0, 0}};
  for (const auto& c : cases) {
    const Runway r = parseRunway(c.text);
    EXPECT_EQ(r.number, c.number) << c.text;
    EXPECT_EQ(r.side, c.side) << c.text;
  }
}

// A compass prefix before the kind sets prefix (N gives 1, SW gives 6). The class may be joined by
// underscores or spaces. A number too large for the field gives 0 while kind and size still parse;
// unreadable text gives all zeros.
TEST(AiText, ParkingGivesKindNumberAndClass) {
  struct Case {
    const char* text;
    int kind, number, size, prefix;
  } cases[] = {
      {"GATE 12, GATE_MEDIUM", 10, 12, 9, 0},   {"RAMP 7, RAMP GA SML", 1, 7, 2, 0},
      {"N GATE 3, GATE HVY", 10, 3, 10, 1},   {"SW RAMP 40, RAMP_CARGO", 1, 40, 5, 6},
      {"DOCK 2, DOCK_GA", 11, 2, 11, 0},        {"RAMP 9, RAMP_MIL_CARGO", 1, 9, 6, 0},
      {"RAMP 10, RAMP_MIL_COMBAT", 1, 10, 7, 0}, {"RAMP 1, RAMP GA LRG", 1, 1, 4, 0},
      {"garbage", 0, 0, 0, 0},                  {"GATE 99999999, GATE", 10, 0, 8, 0},
  };
  for (const auto& c : cases) {
    const Parking p = parseParking(c.text);
    EXPECT_EQ(p.kind, c.kind) << c.text;
    EXPECT_EQ(p.number, c.number) << c.text;
    EXPECT_EQ(p.size, c.size) << c.text;
    EXPECT_EQ(p.prefix, c.prefix) << c.text;
  }
}

}  // namespace
}  // namespace vexlor::sim::traffic
