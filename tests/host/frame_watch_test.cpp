// The frame handler's bookkeeping: mode lines, the user object line, the frame rate and its zero interval.
#include "host/lifecycle/frame_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/platform/recording_log.h"

namespace vexlor::host {
namespace {

// modeLine names only the bits that differ between the previous and the new mode, each followed by
// on or off, in one line. Two cases give "Mode is NORMAL" instead: no previous mode with a new
// mode of 0, and a change back to 0. For example, 1 to 3 changes only 0x2, so only SLEW is named.
TEST(FrameWatch, ModeLines) {
  struct Case {
    std::optional<std::uint32_t> before;
    std::uint32_t after;
    std::string line;
  };
  const Case cases[] = {
      {std::nullopt, 0, "### Mode is NORMAL"},
      {std::nullopt, 1, "### Mode: PAUSE on"},
      {1, 0, "### Mode is NORMAL"},
      {1, 3, "### Mode: SLEW on"},
      {3, 1, "### Mode: SLEW off"},
      {0, 0x1000 | 0x8, "### Mode: CRASH on INSTANT_REPLAY on"},
      {0x200, 0x100, "### Mode: SIMDIRECTOR on SIMDIRECTOR_WORLD_EDITOR off"},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameWatch::modeLine(c.before, c.after), c.line);
}

// A frame carries a time, an optional user object and a mode. The mode line is written on the
// first frame and again only when the mode changes. The user object line is written the first time
// a name arrives. So the repeated "Trainer" frame at 3000 writes nothing.
TEST(FrameWatch, LogsUserObjectOnceAndModeOnlyOnChange) {
  platform::RecordingLog log;
  FrameWatch watch(log);
  watch.onFrame({1000, std::nullopt, 0});
  watch.onFrame({2000, "Trainer", 0});
  watch.onFrame({3000, "Trainer", 0});
  watch.onFrame({4000, "Trainer", 1});
  const std::vector<std::string> expected{"### Mode is NORMAL", "### The user object is 'Trainer'",
                                          "### Mode: PAUSE on"};
  EXPECT_EQ(log.lines(), expected);
}

// The rate is eight frames divided by the summed time of the last eight nonzero intervals, with
// times in microseconds. At 50 ms apart that is 8/0.4 = 20. Then 4×50 + 4×25 = 300 ms. Then 7×5 +
// 110 = 145 ms, giving about 55 fps, while averaging the per-interval rates would give about 176.
TEST(FrameWatch, FrameRateOfLastEightFramesShowsStallsAndIgnoresZeroIntervals) {
  FrameWatch watch(platform::noLog());
  EXPECT_EQ(watch.onFrame({1'000'000, {}, {}}), 0u);
  EXPECT_EQ(watch.frameRate(), 0);
  watch.onFrame({1'000'000, {}, {}});  // same instant: no rate, no division by zero
  EXPECT_EQ(watch.frameRate(), 0);
  std::uint64_t now = 1'000'000;
  for (int i = 0; i < 8; ++i) watch.onFrame({now += 50'000, {}, {}});  // 20 fps
  EXPECT_DOUBLE_EQ(watch.frameRate(), 20);
  for (int i = 0; i < 4; ++i) watch.onFrame({now += 25'000, {}, {}});  // 40 fps replaces half
  EXPECT_DOUBLE_EQ(watch.frameRate(), 8 / 0.3) << "eight frames in 300 ms";
  for (int i = 0; i < 7; ++i) watch.onFrame({now += 5'000, {}, {}});  // 200 fps ...
  watch.onFrame({now += 110'000, {}, {}});                             // ... and one stall
  EXPECT_NEAR(watch.frameRate(), 8 / 0.145, 1e-9) << "not the 176 fps a mean of rates would show";
}

// The first call is always due. After that a call is due only when strictly more than 165,000 µs
// have passed. A call that answers false leaves the reference time at 1,000,000, which is why
// 1,165,001 is due.
TEST(FrameWatch, SixPerSecondRunsAfterMoreThan165ms) {
  FrameWatch watch(platform::noLog());
  EXPECT_TRUE(watch.sixPerSecondDue(1'000'000));
  EXPECT_FALSE(watch.sixPerSecondDue(1'165'000));
  EXPECT_TRUE(watch.sixPerSecondDue(1'165'001));
}

}  // namespace
}  // namespace vexlor::host
