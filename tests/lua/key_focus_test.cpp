// ipc.keypressplus's focus handling and waits (flags 4 and 8), against a fake desktop and clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua/key_focus.h"

namespace vexlor::lua {
namespace {

class KeyFocus : public ::testing::Test {
 protected:
  // Each fake step appends what it was asked to `done`, so a test compares the whole sequence
  // keyPressPlus ran, in order.
  KeyFocus() {
    steps.foreground = [this] {
      done.push_back("foreground");
      return foreground;
    };
    // An empty window id is recorded as "focus sim", an id as "focus <id>".
    steps.focus = [this](std::optional<platform::WindowId> w) { done.push_back(w ? "focus " + std::to_string(*w) : "focus sim"); };
    steps.control = [this](std::uint32_t c, std::int32_t p) { done.push_back("control " + std::to_string(c) + "," + std::to_string(p)); };
    // Post-decrement: with busyPolls = 3 the first three polls see 3, 2 and 1 and report busy, and
    // the fourth sees 0 and reports empty.
    steps.keyQueuesEmpty = [this] { return busyPolls-- <= 0; };
    steps.wait = [this](std::uint64_t ms) {
      done.push_back("wait " + std::to_string(ms));
      // The fake clock only moves by the waits, so nowMs advances exactly as the requested
      // durations add up.
      now += ms;
      // Returns false once the clock reaches stopAt, which is how a test makes a wait look like a
      // stop.
      return now < stopAt;
    };
    steps.nowMs = [this] { return now; };
  }
  // The waits of 10 ms in a row are counted as one entry "wait 10 xN".
  std::vector<std::string> folded() const {
    std::vector<std::string> out;
    int run = 0;
    for (const auto& d : done) {
      if (d == "wait 10") {
        ++run;
        continue;
      }
      if (run) out.push_back("wait 10 x" + std::to_string(run));
      run = 0;
      out.push_back(d);
    }
    // Flushes a run that ends the list, which a trailing run of waits would otherwise drop.
    if (run) out.push_back("wait 10 x" + std::to_string(run));
    return out;
  }

  KeyFocusSteps steps;
  std::vector<std::string> done;
  std::optional<platform::WindowId> foreground = 77;
  int busyPolls = 0;
  std::uint64_t now = 1000;
  std::uint64_t stopAt = ~0ull;
  // Passed to keyPressPlus on each call; the first test checks it stays set between calls on the
  // same fixture.
  std::atomic<bool> primed{false};
};

TEST_F(KeyFocus, FocusFirstPrimesOnceSinceModuleStart) {
  keyPressPlus(steps, 1070, 8 * 256 + 65, 4, primed);
  // The first flag-4 call runs the longer priming sequence; the second call below skips it because
  // `primed` is already set.
  EXPECT_EQ(done, (std::vector<std::string>{"foreground", "focus sim", "wait 100", "control 1070,16", "wait 250", "focus 77",
                                            "wait 100", "focus sim", "wait 100", "control 1070,2113", "wait 150"}));
  done.clear();
  keyPressPlus(steps, 1071, 2113, 4, primed);
  EXPECT_EQ(done, (std::vector<std::string>{"foreground", "focus sim", "wait 100", "control 1071,2113", "wait 150"}));
}

TEST_F(KeyFocus, WaitForQueuesPollsUntilEmptyThenGivesTheFocusBack) {
  busyPolls = 3;
  keyPressPlus(steps, 1070, 2113, 8, primed);
  EXPECT_EQ(folded(), (std::vector<std::string>{"foreground", "control 1070,2113", "wait 150", "wait 10 x3", "focus 77", "wait 500"}));
  EXPECT_FALSE(primed.load()) << "only flag 4 moves the focus first";
}

// 1 << 30 busy polls never run out, so the wait ends on time: 1000 waits of 10 ms bring the clock
// to 10 seconds.
TEST_F(KeyFocus, QueuesThatNeverEmptyAreWaitedForTenSecondsAtMost) {
  busyPolls = 1 << 30;
  foreground = 0;  // the simulator's own window had the focus
  keyPressPlus(steps, 1070, 2113, 8, primed);
  EXPECT_EQ(folded(), (std::vector<std::string>{"foreground", "control 1070,2113", "wait 150", "wait 10 x1000", "focus sim", "wait 500"}));
}

TEST_F(KeyFocus, PlainFlagsOnlyWaitAndAStopEndsTheSequence) {
  keyPressPlus(steps, 1072, 2113, 2, primed);
  EXPECT_EQ(done, (std::vector<std::string>{"control 1072,2113", "wait 150"}));
  done.clear();
  // The first wait asks for 100 ms, which brings `now` to stopAt, so it returns false and nothing
  // after it runs.
  stopAt = now + 100;  // the stop comes during the first wait
  keyPressPlus(steps, 1070, 2113, 4 | 8, primed);
  EXPECT_EQ(done, (std::vector<std::string>{"foreground", "focus sim", "wait 100"}));
  EXPECT_FALSE(primed.load());
}

TEST_F(KeyFocus, AnUnknownForegroundIsNotGivenTheFocusBack) {
  foreground.reset();
  keyPressPlus(steps, 1070, 2113, 8, primed);
  // With no window known there is no "focus" step, but the closing 500 ms wait still happens.
  EXPECT_EQ(done, (std::vector<std::string>{"foreground", "control 1070,2113", "wait 150", "wait 500"}));
}

}  // namespace
}  // namespace vexlor::lua
