// The ready-state check: its flag lines, the countdown, the network notice and waiting auto starts.
#include "host/window/ready_check.h"

#include <gtest/gtest.h>

#include <vector>

#include "ipc/offset_area.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::window {
namespace {

class ReadyCheckTest : public ::testing::Test {
 protected:
  // The log options are set before the check is built. The hooks read the fixture fields each time
  // they are called, so a test can flip network_ or autoWaiting_ between checks.
  ReadyCheck make(std::uint64_t options) {
    log_.setOptions(options);
    ReadyCheckHooks hooks;
    hooks.networkServerPresent = [this] { return network_; };
    hooks.notifyNetworkServer = [this] { ++notices_; };
    hooks.autoPluginsWaiting = [this] { return autoWaiting_; };
    // Clearing autoWaiting_ here means that after one run the waiting hook reports nothing
    // pending, so later checks cannot run the auto plugins again.
    hooks.runAutoPlugins = [this] { ++autoRuns_, autoWaiting_ = false; };
    return ReadyCheck(area_, clock_, log_, hooks);
  }
  // Writes the two-byte word at 0x3364 into the read image that the check reads.
  void setWord(std::uint16_t word) { area_.storeRead(0x3364, &word, 2); }

  ipc::OffsetArea area_;
  platform::FakeClock clock_;
  platform::RecordingLog log_;
  bool network_ = false;
  bool autoWaiting_ = false;
  int notices_ = 0;
  int autoRuns_ = 0;
};

TEST_F(ReadyCheckTest, FlagLinesOnlyOnChangeAndCountdownLines) {
  auto check = make((1ull << kLogExtras) | (1ull << kLogStartCountdown));
  setWord(0x0201);  // not ready, in a dialog
  EXPECT_EQ(check.check(false), 0x02);
  // The same word a second time must add no flag line, which shows flag lines are logged only on
  // change.
  setWord(0x0201);
  (void)check.check(false);
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_EQ(log_.lines()[0], "Ready Flags: Ready-To-Fly=N, In Menu=N, In Dlg=Y");
  // This new word adds a flag line and also starts the countdown: two more lines, three in all.
  setWord(0x0001);
  (void)check.check(false);
  ASSERT_EQ(log_.lines().size(), 3u);
  EXPECT_EQ(log_.lines()[1], "Ready Flags: Ready-To-Fly=N, In Menu=N, In Dlg=N");
  EXPECT_EQ(log_.lines()[2], "### Starting start everything countdown ...");
  EXPECT_NE(check.countdownStartMs(), 0u);
  // The test expects the countdown to stop and its start time to fall back to 0.
  setWord(0x0100);
  (void)check.check(false);
  EXPECT_EQ(log_.lines().back(), "### Stopping start everything countdown ...");
  EXPECT_EQ(check.countdownStartMs(), 0u);
}

TEST_F(ReadyCheckTest, SilentWithoutTheBits) {
  // With options 1 the test expects no lines at all, even across a word change and with the forced
  // argument.
  auto check = make(1);
  setWord(0x0301);
  (void)check.check(true);
  setWord(0);
  (void)check.check(true);
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ReadyCheckTest, NetworkNoticeWhenForcedOrInMenuAndAutoStartsWhenReady) {
  auto check = make(0);
  setWord(0);
  (void)check.check(true);
  EXPECT_EQ(notices_, 0);  // no server
  network_ = true;
  (void)check.check(false);
  EXPECT_EQ(notices_, 0);
  (void)check.check(true);
  EXPECT_EQ(notices_, 1);
  setWord(0x0100);
  (void)check.check(false);
  EXPECT_EQ(notices_, 2);

  autoWaiting_ = true;
  (void)check.check(false);
  // The word is still 0x0100, so the waiting auto plugins are held back.
  EXPECT_EQ(autoRuns_, 0);
  setWord(0);
  (void)check.check(false);
  (void)check.check(false);
  // After two checks at word 0, exactly one run is counted, because the run hook clears the
  // waiting flag.
  EXPECT_EQ(autoRuns_, 1);
}

}  // namespace
}  // namespace vexlor::window
