// Start everything: the start-soon test, the settle conditions, once only, AI requests at +10 s.
#include "host/lifecycle/start_everything.h"

#include <gtest/gtest.h>

#include <vector>

#include "ipc/offset_area.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::host {
namespace {

// Supplies the inputs that start soon (0366 and a nonzero title byte) and a completed load. Every
// other field stays 0, so no state change has happened.
StartInputs soonAndReady(std::uint64_t now) {
  StartInputs in;
  in.nowMs = now;
  in.received0366 = true;
  in.titleFirstByte = 'C';
  in.loadComplete = true;
  return in;
}

// A row is soon only when both the 0366/0264/3365 term and the title/0580/0264 term hold. Row two
// is soon without 0366 because 0264 is 1 and 3365 is 0. Row three only adds 3365 = 2 and is not
// soon.
TEST(StartEverything, StartSoonTermsTable) {
  struct Case {
    bool r0366;
    std::uint16_t v0264;
    std::uint8_t b3365;
    std::uint8_t title;
    std::uint32_t v0580;
    bool soon;
  };
  const Case cases[] = {
      {true, 0, 0, 'A', 0, true},   {false, 1, 0, 'A', 0, true},  {false, 1, 2, 'A', 0, false},
      {false, 0, 0, 'A', 0, false}, {true, 0, 0, 0, 5, true},     {true, 1, 0, 0, 5, false},
      {true, 0, 0, 0, 0, false},    {false, 1, 0, 0, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r0366 << " " << c.v0264 << " " << int(c.b3365) << " " << int(c.title)
                                    << " " << c.v0580);
    StartEverything machine;
    // The fields in declaration order: now, 0366, 0264, 3365, title, 0580, load complete, last
    // state change, log why.
    StartInputs in{1000, c.r0366, c.v0264, c.b3365, c.title, c.v0580, true, 0, false};
    (void)machine.onSecond(in);
    EXPECT_EQ(machine.startSoonMs() != 0, c.soon);
  }
}

// A start needs 6000 ms since soon, a complete load, 3365 at 0, and a last state change more than
// 1000 ms ago or none at all.
TEST(StartEverything, SettleConditionsTable) {
  // Each row: what changes at the moment the sequence would otherwise start.
  struct Case {
    const char* name;
    std::uint64_t sinceSoon;
    bool loadComplete;
    std::uint8_t b3365;
    std::uint64_t sinceStateChange;  // 0: never changed
    bool starts;
  };
  const Case cases[] = {
      {"all hold", 6000, true, 0, 0, true},
      {"before 407", 60000, false, 0, 0, false},
      {"menu or dialog", 60000, true, 1, 0, false},
      {"5999 ms after soon", 5999, true, 0, 0, false},
      {"state change 1000 ms ago", 60000, true, 0, 1000, false},
      {"state change 1001 ms ago", 60000, true, 0, 1001, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartEverything machine;
    (void)machine.onSecond(soonAndReady(10'000));
    ASSERT_EQ(machine.startSoonMs(), 10'000u);
    auto in = soonAndReady(10'000 + c.sinceSoon);
    in.loadComplete = c.loadComplete;
    in.byte3365 = c.b3365;
    // Zero means the state never changed, which does not hold the start back.
    in.lastStateChangeMs = c.sinceStateChange == 0 ? 0 : in.nowMs - c.sinceStateChange;
    EXPECT_EQ(machine.onSecond(in).startNow, c.starts);
    EXPECT_EQ(machine.pending(), !c.starts);
  }
}

TEST(StartEverything, StartsExactlyOnceAndAsksForAiTenSecondsLater) {
  StartEverything machine;
  int starts = 0, ai = 0;
  std::uint64_t aiAt = 0;
  for (std::uint64_t t = 1000; t <= 60'000; t += 1000) {
    const auto actions = machine.onSecond(soonAndReady(t));
    starts += actions.startNow;
    ai += actions.aiRequests;
    if (actions.aiRequests) aiAt = t;
  }
  EXPECT_EQ(starts, 1);
  // Soon is set at 1000 and the start comes at 7000, 6000 ms later. The single AI request comes 10
  // s after that, at 17000.
  EXPECT_EQ(machine.startMs(), 7000u);
  EXPECT_EQ(ai, 1);
  EXPECT_EQ(aiAt, 17'000u);
}

TEST(StartEverything, InhibitedTrafficNeverAsksForAi) {
  // The second argument true inhibits traffic, and the machine then never asks for AI.
  StartEverything machine(platform::noLog(), true);
  int ai = 0;
  for (std::uint64_t t = 1000; t <= 60'000; t += 1000) ai += machine.onSecond(soonAndReady(t)).aiRequests;
  EXPECT_EQ(ai, 0);
}

TEST(StartEverything, WhyLinesAndNotYetOnlyWhenChanged) {
  platform::RecordingLog log;
  StartEverything machine(log);
  auto in = soonAndReady(1000);
  in.logWhy = true;
  (void)machine.onSecond(in);
  ASSERT_EQ(log.lines().size(), 1u);
  // The first second logs why start-soon was chosen.
  EXPECT_EQ(log.lines()[0], "## WHYSTART: SOON: (0366=Y || (0264=N && 3365=Y)) && (3D00=Y || (0580=N && 0264=Y))");
  in.nowMs = 2000;
  (void)machine.onSecond(in);
  in.nowMs = 3000;
  (void)machine.onSecond(in);
  // The seconds at 2000 and 3000 add one NOTYET line between them, because an unchanged reason is
  // not logged again.
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[1], "## WHYSTART: NOTYET: (time=N && 3365=Y && seeStart=Y && startime=Y)");
  in.byte3365 = 1;
  (void)machine.onSecond(in);
  ASSERT_EQ(log.lines().size(), 3u);
  // Setting 3365 changes the reason, so a new NOTYET line is logged.
  EXPECT_EQ(log.lines()[2], "## WHYSTART: NOTYET: (time=N && 3365=N && seeStart=Y && startime=Y)");
}

TEST(StartEverything, InputsFromTheReadImage) {
  ipc::OffsetArea area;
  const std::uint16_t v0264 = 3;
  const std::uint8_t b3365 = 2, title = 'B';
  const std::uint32_t v0580 = 0x12345678;
  area.storeRead(0x0264, &v0264, 2);
  area.storeRead(0x3365, &b3365, 1);
  area.storeRead(0x3D00, &title, 1);
  area.storeRead(0x0580, &v0580, 4);
  // Four values come from the read image. The arguments give now (77), the last state change (5)
  // and the three flags.
  const auto in = startInputsFromArea(area, 77, true, true, 5, true);
  EXPECT_EQ(in.value0264, 3);
  EXPECT_EQ(in.byte3365, 2);
  EXPECT_EQ(in.titleFirstByte, 'B');
  EXPECT_EQ(in.value0580, 0x12345678u);
  EXPECT_EQ(in.nowMs, 77u);
  EXPECT_EQ(in.lastStateChangeMs, 5u);
  EXPECT_TRUE(in.received0366 && in.loadComplete && in.logWhy);
}

TEST(StartSequence, MarksTheAreaAndStartsInOrder) {
  ipc::OffsetArea area;
  const std::uint16_t ready = 0;
  area.storeRead(0x3364, &ready, 2);
  std::vector<std::string> calls;
  StartSequenceSteps steps;
  steps.startNetworkServer = [&] { calls.push_back("net"); };
  steps.startGpsOutputs = [&] { calls.push_back("gps"); };
  steps.loadLibraries = [&] { calls.push_back("libs"); };
  steps.startIpcReadyLua = [&] { calls.push_back("lua"); };
  platform::RecordingLog log;
  // The steps run in the order shown. With registerMouseRect unset, a second line reports the
  // missing pointer.
  runStartSequence(area, steps, log);
  EXPECT_EQ(calls, (std::vector<std::string>{"net", "gps", "libs", "lua"}));
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "-------------------- Starting everything now ----------------------");
  EXPECT_EQ(log.lines()[1], "### PDK pointer not obtained!");
  std::uint16_t mark = 0;
  area.loadRead(0x11D4, &mark, 2);
  // With word 0x3364 at 0, the sequence writes 0xFADE at 0x11D4.
  EXPECT_EQ(mark, 0xFADE);

  const std::uint16_t notReady = 0x0201;
  area.storeRead(0x3364, &notReady, 2);
  steps.registerMouseRect = [] { return true; };
  log.clear();
  // With 0x0201 at 0x3364 and the mouse rectangle registered: only the start line is logged,
  // 0x11D4 stays 0, and the low byte of the word is cleared to 0x0200.
  runStartSequence(area, steps, log);
  EXPECT_EQ(log.lines().size(), 1u);
  area.loadRead(0x11D4, &mark, 2);
  EXPECT_EQ(mark, 0);
  std::uint16_t word = 0;
  area.loadRead(0x3364, &word, 2);
  EXPECT_EQ(word, 0x0200);
}

}  // namespace
}  // namespace vexlor::host
