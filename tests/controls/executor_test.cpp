// The executor: number spaces, added controls, radio tuning, queue commands, delayed controls, 0x3110.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "sim/controls/radio_tuning.h"
#include "tests/controls/path_fixture.h"

#include "tests/support/platform/fake_clock.h"

namespace vexlor::controls {
namespace {

// Tests the control executor through PathFixture: each test writes starting values into the shared
// offset area, runs a control with a parameter through execute or sendControlOffset, and then
// checks the returned status, the offsets read back, and what reached the fake link, services,
// main window, calibration or log. SetUp must call make before connect, because connect maps
// client events on the path that make builds. The set and get helpers go through WriteOffsets and
// ReadOffsets with the internal tag. withStopsFor builds a config whose stop list holds one
// control, so that control can be shown to stop before it reaches the main window.
ControlsConfig withStopsFor(uint32_t control) {
  ControlsConfig c;
  c.stopThese.add(control, control);
  return c;
}

class ExecutorTest : public PathFixture {
 protected:
  void SetUp() override {
    make();
    connect();
  }
  // ASSERT_TRUE inside a void helper leaves only the helper, so a failed write is reported and the
  // calling test keeps going.
  void set(uint32_t offset, uint32_t size, uint32_t value) {
    ASSERT_TRUE(area->WriteOffsets(offset, size, &value, ipc::kTagInternal, false, false));
  }
  // v starts at zero, so a failed read returns 0, and a 1- or 2-byte read leaves the rest of v
  // zero for comparison with a small expected value.
  uint32_t get(uint32_t offset, uint32_t size) {
    uint32_t v = 0;
    EXPECT_TRUE(area->ReadOffsets(offset, size, &v, ipc::kTagInternal, false));
    return v;
  }
};

// Frequencies are BCD words without the leading 1; for example 0x3695 is 136.95, and a
// whole-number increment wraps it to 0x1895, which is 118.95.
TEST_F(ExecutorTest, RadioTuning) {
  struct Case {
    uint32_t control, offset, start, expected;
  };
  // Every case compares the whole 2-byte word, so the half a control does not step must survive;
  // for example 1030 turns 0x3695 into 0x1895, which changes only the 36 and keeps the 95.
  const Case cases[] = {
      {1030, 0x034E, 0x3695, 0x1895},  // COM1 whole inc wraps 136 -> 118
      {1031, 0x034E, 0x1800, 0x3600},  // whole dec wraps 118 -> 136
      {1032, 0x034E, 0x2297, 0x2200},  // frac inc: .975 -> .000, no carry
      {1032, 0x034E, 0x2202, 0x2205},  // .025 -> .050
      {1033, 0x034E, 0x2200, 0x2297},
      {1034, 0x3118, 0x2000, 0x2100},  // COM2
      {1037, 0x3118, 0x2007, 0x2005},
      {1038, 0x0350, 0x1795, 0x0895},  // NAV1 whole inc wraps 117 -> 108
      {1040, 0x0350, 0x1095, 0x1000},
      {1041, 0x0350, 0x1000, 0x1095},
      {1043, 0x0352, 0x0800, 0x1700},  // NAV2 whole dec
      {1054, 0x0354, 0x1277, 0x1200},  // transponder low pair 77 -> 00
      {1055, 0x0354, 0x1200, 0x1277},
      {1056, 0x0354, 0x1200, 0x1300},
      {1057, 0x0354, 0x0000, 0x7700},
  };
  for (const Case& c : cases) {
    set(c.offset, 2, c.start);
    // Stops at the first control that does not finish, printing its number, because the value
    // check after it would mean nothing.
    ASSERT_EQ(executor->execute(c.control, 0).status, ExecStatus::Done) << c.control;
    EXPECT_EQ(get(c.offset, 2), c.expected) << c.control << std::hex << " from " << c.start;
  }
}

// The frequency is split over two words. Main holds three BCD digits, and ext holds a thousands
// digit at 0x0100 and the tenths in its low nibble: main 0x0799 with ext 0x0105 is 1799.5, which
// wraps to main 0x0100 with ext 0x0005, keeping the tenths and dropping the thousands digit.
TEST_F(ExecutorTest, AdfTuningKeepsBothWords) {
  struct Case {
    uint32_t control, main, ext, expectMain, expectExt;
  };
  const Case cases[] = {
      {1046, 0x0799, 0x0105, 0x0100, 0x0005},  // ADF1 whole inc: 1799 wraps to 100
      {1047, 0x0100, 0x0000, 0x0799, 0x0100},  // whole dec: 100 wraps to 1799
      {1048, 0x0350, 0x0009, 0x0350, 0x0000},  // tenths inc wraps 9 -> 0
      {1049, 0x0350, 0x0000, 0x0350, 0x0009},
      {1050, 0x0350, 0x0000, 0x0351, 0x0000},  // ADF2
  };
  for (const Case& c : cases) {
    // Controls below 1050 use the first pair of offsets; 1050 uses the second pair.
    uint32_t main = c.control < 1050 ? 0x034C : 0x02D4, ext = c.control < 1050 ? 0x0356 : 0x02D6;
    set(main, 2, c.main);
    set(ext, 2, c.ext);
    ASSERT_EQ(executor->execute(c.control, 0).status, ExecStatus::Done);
    EXPECT_EQ(get(main, 2), c.expectMain) << c.control;
    EXPECT_EQ(get(ext, 2), c.expectExt) << c.control;
  }
}

// Some values clamp: 995 ends at 999 and 5 ends at 0. Others wrap: on 0x07CC, 65000 + 1820 = 66820
// becomes 1284 modulo 65536, and 1000 - 1820 becomes 64716. The 0x0C4E and 0x0C5E cases wrap
// between 10 and 350. The size field decides whether 2 or 4 bytes are written and read back.
TEST_F(ExecutorTest, FastAutopilotChangesStayInRange) {
  struct Case {
    uint32_t control, offset, size, start, expected;
  };
  const Case cases[] = {
      {1017, 0x07D4, 4, 0, 19975372},
      {1016, 0x07D4, 4, 1000, 0},
      {1019, 0x07E8, 4, 52428, 58982},
      {1018, 0x07E8, 4, 100, 0},
      {1021, 0x07E2, 2, 995, 999},
      {1020, 0x07E2, 2, 5, 0},
      {1022, 0x07F2, 2, uint16_t(-9500), uint16_t(-9900)},
      {1023, 0x07F2, 2, 500, 1500},
      {1025, 0x07CC, 2, 65000, 1284},
      {1024, 0x07CC, 2, 1000, 64716},
      {1026, 0x0C4E, 2, 10, 350},
      {1029, 0x0C5E, 2, 350, 10},
  };
  for (const Case& c : cases) {
    set(c.offset, c.size, c.start);
    ASSERT_EQ(executor->execute(c.control, 0).status, ExecStatus::Done);
    EXPECT_EQ(get(c.offset, c.size), c.expected) << c.control;
  }
}

// The handle is read as a signed 4-byte value. Going up from 0 only arms the spoilers; from 8000
// the handle goes up by 1024 to 9024, and from 16000 it clamps to 16383. Going down from 5000
// stops at 4800 instead of passing it, and a decrement at or below 4800 disarms and retracts.
TEST_F(ExecutorTest, SpoilerStepsThroughTheArmedPosition) {
  struct Case {
    uint32_t control;
    int32_t handle;
    std::vector<std::pair<uint32_t, int32_t>> sent;
  };
  const Case cases[] = {
      {1010, 0, {{simctl::SPOILERS_ARM_ON, 0}}},
      {1010, 8000, {{simctl::SPOILERS_SET, 9024}}},
      {1010, 16000, {{simctl::SPOILERS_SET, 16383}}},
      {1011, 5000, {{simctl::SPOILERS_SET, 4800}}},
      {1011, 4800, {{simctl::SPOILERS_ARM_OFF, 0}, {simctl::SPOILERS_OFF, 0}}},
      {1010, INT32_MAX, {{simctl::SPOILERS_SET, 16383}}},  // a wild handle value is held to range
      {1011, INT32_MIN, {{simctl::SPOILERS_ARM_OFF, 0}, {simctl::SPOILERS_OFF, 0}}},
  };
  for (const Case& c : cases) {
    // Clears the recorded calls, so transmitted() holds only the events sent for this case.
    link.clearCalls();
    set(0x0BD0, 4, uint32_t(c.handle));
    ASSERT_EQ(executor->execute(c.control, 0).status, ExecStatus::Done);
    std::vector<std::pair<uint32_t, int32_t>> sent;
    // Only the control and data are compared; the group and flags of each transmission are ignored
    // here.
    for (const auto& t : transmitted()) sent.emplace_back(t.control, t.data);
    EXPECT_EQ(sent, c.sent) << c.control << " at " << c.handle;
  }
}

// 1006 accepts 65 and refuses both 0 and 256, and each accepted value is stored as a single byte.
TEST_F(ExecutorTest, AddedControlsWithParameters) {
  EXPECT_EQ(executor->execute(1006, 65).status, ExecStatus::Done);
  EXPECT_EQ(get(0x320F, 1), 65u);
  EXPECT_EQ(executor->execute(1006, 0).status, ExecStatus::Invalid);
  EXPECT_EQ(executor->execute(1006, 256).status, ExecStatus::Invalid);
  EXPECT_EQ(executor->execute(1007, 3).status, ExecStatus::Done);
  EXPECT_EQ(get(0x2F80, 1), 3u);

  // Button flags: joystick × 256 + button, both checked.
  struct Flag {
    int32_t parameter;
    ExecStatus status;
  };
  // Joystick 299 with button 31 is accepted, but joystick 300, button 32 and a negative parameter
  // are refused; only the two accepted flags reach services.flags, as the size check below
  // requires.
  const Flag flags[] = {{3 * 256 + 5, ExecStatus::Done}, {299 * 256 + 31, ExecStatus::Done},
                        {300 * 256, ExecStatus::Invalid}, {4 * 256 + 32, ExecStatus::Invalid},
                        {-1, ExecStatus::Invalid}};
  for (const Flag& f : flags) EXPECT_EQ(executor->execute(1005, f.parameter).status, f.status) << f.parameter;
  ASSERT_EQ(services.flags.size(), 2u);
  EXPECT_EQ(services.flags[0].op, 2);
  EXPECT_EQ(services.flags[0].joystick, 3u);
  EXPECT_EQ(services.flags[0].button, 5u);

  // Hold controls change the executor's own hold state: 1931 turns the Bank hold on, 1944 stores
  // its parameter as the Speed hold value, and 1945 turns the Speed hold off.
  EXPECT_EQ(executor->execute(1931, 0).status, ExecStatus::Done);
  EXPECT_TRUE(executor->hold(Hold::Bank).on);
  EXPECT_EQ(executor->execute(1944, 250).status, ExecStatus::Done);
  EXPECT_EQ(executor->hold(Hold::Speed).value, 250);
  EXPECT_EQ(executor->execute(1945, 0).status, ExecStatus::Done);
  EXPECT_FALSE(executor->hold(Hold::Speed).on);

  EXPECT_EQ(executor->execute(1058, 0).status, ExecStatus::Done);
  EXPECT_TRUE(executor->positionFrozen());
  // Cleared so that the single transmission checked below can only come from 1060.
  link.clearCalls();
  EXPECT_EQ(executor->execute(1060, 0).status, ExecStatus::Done);
  ASSERT_EQ(transmitted().size(), 1u);
  EXPECT_EQ(transmitted()[0].control, simctl::FREEZE_POSITION_RELEASE);

  EXPECT_EQ(executor->execute(1012, 0).status, ExecStatus::Invalid);  // no such added control
  // When the services refuse an added control, the result is Unavailable, which is kept apart from
  // the Invalid result for an unknown number.
  services.acceptAdded = false;
  EXPECT_EQ(executor->execute(1001, 0).status, ExecStatus::Unavailable);
}

TEST_F(ExecutorTest, LogControlsSwitchLoggingGroups) {
  // Bits 61 and 60 of the 64-bit option mask. The log prints the mask as its high then low 32
  // bits, so setting both shows as 30000000 00000000.
  const uint64_t events = uint64_t{1} << 61, axes = uint64_t{1} << 60;
  // 1131 sets the selected groups, 1132 clears them and 1133 toggles them. After 0x10 clears the
  // events group only axes remain, and toggling 0x30 then leaves only events.
  ASSERT_EQ(executor->execute(1131, 0x30).status, ExecStatus::Done);  // events and axes on
  EXPECT_EQ(log.options() & (events | axes), events | axes);
  EXPECT_TRUE(log.contains("LogOptions changed, now 30000000 00000000"));
  ASSERT_EQ(executor->execute(1132, 0x10).status, ExecStatus::Done);  // events off
  EXPECT_EQ(log.options() & (events | axes), axes);
  ASSERT_EQ(executor->execute(1133, 0x30).status, ExecStatus::Done);  // toggle both
  EXPECT_EQ(log.options() & (events | axes), events);
}

// Once a LogControls target is set, 1131 to 1138 go to it instead of being handled here. The
// target changes the options itself, so the executor writes no "LogOptions changed" line.
TEST_F(ExecutorTest, LogControlsGoToTheLogWhichSaysTheChangeItself) {
  struct RecordingLogControls final : LogControls {
    explicit RecordingLogControls(platform::LogSink& sink) : sink(sink) {}
    bool logControl(uint32_t control, int32_t parameter) override {
      seen.emplace_back(control, parameter);
      sink.setOptions(sink.options() ^ 1);
      // Returning false for 1135 is what turns that control's result into Unavailable.
      return control != 1135;
    }
    platform::LogSink& sink;
    std::vector<std::pair<uint32_t, int32_t>> seen;
  } target{log};
  executor->setLogControls(&target);
  for (uint32_t control = 1131; control <= 1138; ++control) {
    const ExecStatus expected = control == 1135 ? ExecStatus::Unavailable : ExecStatus::Done;
    // Each parameter is twice the control number, so the seventh entry recorded is 1137 with 2274.
    EXPECT_EQ(executor->execute(control, int32_t(control) * 2).status, expected) << control;
  }
  ASSERT_EQ(target.seen.size(), 8u);
  EXPECT_EQ(target.seen[6], std::make_pair(1137u, 2274));
  EXPECT_FALSE(log.contains("LogOptions changed")) << "not said twice";
  // Through the control offset as clients send it.
  ASSERT_EQ(executor->sendControlOffset(1137, 0).status, ExecStatus::Done);
  EXPECT_EQ(target.seen.back(), std::make_pair(1137u, 0));
}

// 2064 records (1, 1) and 2996 records (4, 77) with the services, and with buttons-and-keys
// logging on each request is logged as queued.
TEST_F(ExecutorTest, QueueCommands) {
  log.enable(logbit::kButtonsKeys);
  EXPECT_EQ(executor->execute(2064, 0).status, ExecStatus::Done);
  EXPECT_EQ(executor->execute(2996, 77).status, ExecStatus::Done);
  EXPECT_EQ(services.pm, (std::vector<std::pair<int, uint32_t>>{{1, 1}, {4, 77}}));
  EXPECT_TRUE(log.contains("PM request: 542C value 1: Queued (entry 0)"));

  platform::FakeClock clock;
  // A second executor on the same path with its own fake clock, so the 500 ms window can be
  // stepped by hand.
  ControlExecutor timed(*path, {}, &clock);
  EXPECT_EQ(timed.execute(2012, 0).status, ExecStatus::Done);
  EXPECT_TRUE(log.contains("PM request: 5418 bit2 (0x00000004), [last 500 mSecs: 0x00000000] Queued (entry 2)"));
  // The repeat within 500 ms still returns Done but is discarded. After 600 ms a third request is
  // queued, giving 2 + 1 + 1 = 4 recorded requests.
  EXPECT_EQ(timed.execute(2012, 0).status, ExecStatus::Done);
  EXPECT_TRUE(log.contains("PM request: 5418 bit2 (0x00000004), [last 500 mSecs: 0x00000004] **Discarded**"));
  clock.advanceMs(600);
  EXPECT_EQ(timed.execute(2012, 0).status, ExecStatus::Done);
  EXPECT_EQ(services.pm.size(), 4u);
}

// Control numbers fall into separate spaces: module controls such as 1126, simulator events such
// as GEAR_DOWN, macro numbers, Lua numbers, and offset controls that take an explicit offset. 0
// belongs to none of them.
TEST_F(ExecutorTest, NumberSpacesAndLogging) {
  log.enable(logbit::kAddedControls);
  log.enable(logbit::kAxisProcessing);
  EXPECT_EQ(executor->execute(1126, 9).status, ExecStatus::Done);
  EXPECT_TRUE(log.contains("VEXLOR Control Action: Ctrl=1126, Param=9"));
  EXPECT_EQ(executor->execute(simctl::GEAR_DOWN, 0).status, ExecStatus::Done);
  EXPECT_TRUE(log.contains("FS Control Sent: Ctrl=66080, Param=0 GEAR_DOWN"));
  EXPECT_EQ(executor->execute(0x00820003, 0).status, ExecStatus::Done);  // macro file 2, macro 3
  EXPECT_EQ(services.macros.back(), std::make_pair(2u, 3u));
  EXPECT_EQ(executor->execute(0x80850006, 1).status, ExecStatus::Done);  // Lua plug-in 5, action 6
  EXPECT_EQ(services.lua.back(), std::make_pair(5u, 6u));
  EXPECT_EQ(executor->execute(0x01000000, 7, 0x66C0).status, ExecStatus::Done);
  EXPECT_EQ(get(0x66C0, 1), 7u);
  EXPECT_EQ(executor->execute(0, 0).status, ExecStatus::Invalid);

  // An added control that changes LogOptions says so.
  struct LogSwitch : ControlServices {
    platform::LogSink* log;
    bool addedControl(uint32_t, int32_t) override {
      log->setOptions(log->options() | (uint64_t{1} << 33));
      return true;
    }
  } logSwitch;
  logSwitch.log = &log;
  ControlPathDeps deps;
  deps.log = &log;
  deps.area = area.get();
  deps.services = &logSwitch;
  // A second path with only a log, the area and these services, so the added control reaches
  // LogSwitch.
  ControlPath other(deps, {});
  ControlExecutor otherExecutor(other, {});
  EXPECT_EQ(otherExecutor.execute(1134, 1).status, ExecStatus::Done);
  EXPECT_TRUE(log.contains("LogOptions changed, now 00000002 000000A0"));
}

// Controls in the 64xxx range go to the main window as commands and are never transmitted.
// Rebuilding with a stop for 64101 makes it return Stopped without adding a command.
TEST_F(ExecutorTest, InternalControlsGoToTheMainWindow) {
  EXPECT_EQ(executor->execute(64101, 8000).status, ExecStatus::Done);  // a calibration input
  EXPECT_EQ(executor->sendControlOffset(64998, 1).status, ExecStatus::Done);
  EXPECT_EQ(window.commands, (std::vector<std::pair<uint32_t, int32_t>>{{64101, 8000}, {64998, 1}}));
  EXPECT_TRUE(transmitted().empty());
  make(withStopsFor(64101));
  EXPECT_EQ(executor->execute(64101, 1).status, ExecStatus::Stopped);
  EXPECT_EQ(window.commands.size(), 2u);
}

// A simulator event sent through the control offset reports Transmitted in the send field.
// 0x010066C0 is an offset control whose low word carries the offset, so parameter 9 is written at
// 0x66C0.
TEST_F(ExecutorTest, SendControlOffset) {
  EXPECT_EQ(executor->sendControlOffset(1126, 0).status, ExecStatus::Done);
  EXPECT_EQ(executor->sendControlOffset(simctl::GEAR_UP, 0).send, SendStatus::Transmitted);
  EXPECT_EQ(executor->sendControlOffset(0x010066C0, 9).status, ExecStatus::Done);  // offset in the low word
  EXPECT_EQ(get(0x66C0, 1), 9u);
  EXPECT_EQ(executor->sendControlOffset(0x00810001, 0).status, ExecStatus::Done);
  EXPECT_EQ(services.macros.back(), std::make_pair(1u, 1u));
  link.clearCalls();
  // The hardware driver's controls only reach calibration.
  EXPECT_EQ(executor->sendControlOffset(1126, 0, true).status, ExecStatus::Invalid);
  EXPECT_EQ(executor->sendControlOffset(simctl::AXIS_ELEVATOR_SET, 12, true).status, ExecStatus::Done);
  EXPECT_TRUE(transmitted().empty());
  ASSERT_EQ(calibration.intercepts.size(), 1u);
  EXPECT_EQ(calibration.intercepts[0].parameter, 12);
}

// A user-interface thread that is never the caller's: work is queued and run by the test.
class QueuedUi : public UiThread {
 public:
  // Reports the UI thread only while run or drain is executing work, so every other call looks
  // like it comes from another thread.
  bool onUiThread() const override { return inside; }
  // Runs the work at once, as if the caller waited on the UI thread, and counts each run.
  bool run(const std::function<void()>& work) override {
    inside = true;
    work();
    inside = false;
    ++runs;
    return true;
  }
  // Stores the work without running it; nothing happens until drain.
  bool post(std::function<void()> work) override {
    posted.push_back(std::move(work));
    return true;
  }
  // Runs the stored work in posting order, marked as on the UI thread, then empties the queue.
  void drain() {
    inside = true;
    for (auto& w : posted) w();
    posted.clear();
    inside = false;
  }
  bool inside = false;
  int runs = 0;
  std::vector<std::function<void()>> posted;
};

// Rebuilds the path with this UI and calibration, then maps events again on the existing handle.
TEST_F(ExecutorTest, SynchronousOnlyControlsAreDelayedFromOtherThreads) {
  QueuedUi ui;
  make({}, true, &ui);
  connect();
  log.enable(logbit::kButtonsKeys);
  for (uint32_t c : {1008u, 1009u, 1074u, 1078u}) {
    EXPECT_EQ(executor->execute(c, 4).status, ExecStatus::Delayed) << c;
  }
  EXPECT_TRUE(log.contains(".... Delayed to be executed synchronously"));
  EXPECT_TRUE(services.added.empty());
  ui.drain();
  // All four were delayed, but only 1008 and 1009 reach services.added after the drain.
  ASSERT_EQ(services.added.size(), 2u);  // 1074-1078 are unnamed: nothing to carry out
  EXPECT_EQ(services.added[0], std::make_pair(1008u, 4));
  // Everything else runs on the user-interface thread at once, the caller waiting.
  EXPECT_EQ(executor->execute(1126, 0).status, ExecStatus::Done);
  EXPECT_EQ(ui.runs, 1);
  // A delayed control still queued when the executor goes is dropped, not run on freed memory.
  EXPECT_EQ(executor->execute(1008, 1).status, ExecStatus::Delayed);
  // Destroying the executor before the drain must leave the queued 1008 without effect, so added
  // still holds two entries.
  executor.reset();
  ui.drain();
  EXPECT_EQ(services.added.size(), 2u);
}

TEST(RadioTuning, BcdRoundTrip) {
  // Nibbles above 9 read as 9, so 0xFFFF reads as 9999.
  for (uint32_t v : {0u, 9u, 1234u, 9999u}) EXPECT_EQ(fromBcd(toBcd(v)), v);
  EXPECT_EQ(fromBcd(0xFFFF), 9999u);  // bad nibbles read as 9
}

}  // namespace
}  // namespace vexlor::controls
