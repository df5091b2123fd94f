// Client-written axes: the AxisCalibration shaping laws, growing maxima, and the inputs they feed.
#include <gtest/gtest.h>

#include "input/client_axes.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::input::testing {
namespace {

using Axis = ClientAxisShaping::Axis;

TEST(ClientAxisShaping, ShapesByTheSlopeLaw) {
  ClientAxisShaping shaping;
  // Aileron has no slope part, so its slope is 1; Rudder's written maximum of -16384 is taken as
  // 16384, and Elevator uses slope 90.
  shaping.configure("Yes", {"Aileron=16384", "Rudder=-16384,50", "Elevator=16384,90"});
  struct Case {
    Axis axis;
    std::int32_t in, out;
  } cases[] = {
      {Axis::Aileron, 16384, 16383}, {Axis::Aileron, 8192, 5038}, {Axis::Aileron, -8192, -5038},
      {Axis::Rudder, 8192, 4095},    {Axis::Elevator, 8192, 4095}, {Axis::Aileron, 0, 0},
  };
  // With maximum 16384, the full input 16384 gives 16383 and 0 stays 0; the two Aileron rows at
  // 8192 and -8192 give 5038 and -5038, so the law keeps the sign.
  for (const auto& c : cases) EXPECT_EQ(shaping.shape(c.axis, c.in), c.out) << int(c.axis) << " " << c.in;
  EXPECT_EQ(shaping.shapeOf(Axis::Aileron).slope, 1) << "a key without a slope part";
  EXPECT_EQ(shaping.shapeOf(Axis::Rudder).max, 16384) << "the maximum's sign is dropped";
}

TEST(ClientAxisShaping, SetLearnsTheMaximumFromTheInputs) {
  ClientAxisShaping shaping;
  // With SET the configured 16384 is not what counts: the first nonzero input, 1000, becomes the
  // maximum and maps to 16383, and a larger magnitude later raises it.
  shaping.configure("SET", {"Aileron=16384,40"});
  platform::RecordingLog recorded;
  auto* log = &recorded;
  EXPECT_EQ(shaping.shape(Axis::Aileron, 0, log), 0) << "no travel yet: the centre";
  EXPECT_EQ(shaping.shape(Axis::Aileron, 1000, log), 16383);
  EXPECT_EQ(shaping.shape(Axis::Aileron, 500, log), 6143);
  EXPECT_EQ(shaping.shape(Axis::Aileron, -2000, log), -16382) << "the integer part of a double just below 16383";
  // After -2000 raised the maximum to 2000, the same input of 500 gives 2047 where it gave 6143
  // before.
  EXPECT_EQ(shaping.shape(Axis::Aileron, 500, log), 2047);
  const auto lines = recorded.lines();
  ASSERT_GE(lines.size(), 2u);
  // The calibration line is logged when the maximum is learnt, before the line for the value that
  // input produced.
  EXPECT_EQ(lines[0], "Aileron calibration, slope 40: max=1000, a=0.008192, b=8.191500");
  EXPECT_EQ(lines[1], "Aileron input=1000, calibrated to 16383");
}

TEST(ClientAxisShaping, OffLeavesValuesAlone) {
  ClientAxisShaping shaping;
  shaping.configure("No", {"Aileron=100"});
  EXPECT_FALSE(shaping.on());
  EXPECT_EQ(shaping.shape(Axis::Aileron, 1234), 1234);
}

TEST(ClientAxisFeed, Table) {
  struct Case {
    std::uint32_t offset;
    std::int16_t value, parking;
    int input;
    std::int32_t fed;
  } cases[] = {
      {0x0BB2, 100, 0, 2, -100}, {0x0BB6, -100, 0, 1, 100}, {0x0BBA, 5, 0, 3, -5}, {0x088C, 9000, 0, 4, 9000},
      {0x088E, 1, 0, 5, 1},      {0x0890, 2, 0, 6, 2},      {0x0BC4, 7, 0, 7, 7},  {0x0BC6, 8, 0, 8, 8},
      {0x0BC4, 7, 1, 0, 0},      {0x0BC0, 7, 0, 0, 0},
  };
  // A row with input 0 expects no feed, as for 0x0BC4 with a nonzero parking value and for 0x0BC0;
  // at the first three offsets the value is fed negated, at the others unchanged.
  for (const auto& c : cases) {
    const auto feed = clientAxisFeed(c.offset, c.value, c.parking);
    EXPECT_EQ(feed.has_value(), c.input != 0) << std::hex << c.offset;
    if (feed) {
      EXPECT_EQ(std::pair(feed->input, feed->value), std::pair(c.input, c.fed)) << std::hex << c.offset;
    }
  }
}

}  // namespace
}  // namespace vexlor::input::testing
