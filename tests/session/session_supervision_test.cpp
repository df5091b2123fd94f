// The one-second supervision: stall countdown, event watchdog, reconnection hygiene, start everything.
#include "tests/session/session_fixture.h"

#include "sim/session/session_ids.h"

namespace vexlor::sim::testing {
namespace {

// The simulation state the test puts the session in before it counts seconds.
enum class SimState { Running, Paused, Stopped };

// A row passes when the first second that shows either the expected line or a new open equals
// expectedSecond. With 0, nothing may show within 20 s.
struct StallCase {
  int normalStallTime;
  SimState state;
  bool eventsFlow;        // the simulator keeps sending its one-second event
  int expectedSecond;     // the second of the first reconnect or stall line, 0 = none within 20 s
  const char* expectedLine;
};

// Combines the session fixture with a StallCase parameter for TEST_P.
class StallTable : public SessionTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallTable, ReconnectOrLogAtTheExpectedSecond) {
  const StallCase& c = GetParam();
  settings.normalStallTime = c.normalStallTime;
  // Without the AI client, opens count only the main connection, so any new open marks a
  // reconnect.
  settings.useAiClient = false;
  start();
  queueEvent(ids::kEvSimStart);
  replyUserAircraft(1);
  // One data message: the countdown starts from "data seen".
  std::uint32_t row = 0;
  // The first requested row at 0x02BC is used to send one data block.
  for (std::uint32_t i = kFirstRow; i <= kLastRow && !row; ++i)
    if (map.row(i).offset == 0x02BC && map.isRequested(i)) row = i;
  double knots = 100;
  queueRowData(row, map.row(row).definitionId, &knots, 8);
  // The data just received leaves the countdown at 0, so seconds are counted from here.
  ASSERT_EQ(session->stallCountdown(), 0);
  // Pause or stop comes after the data, so the countdown starts in that state.
  if (c.state == SimState::Paused) queueEvent(ids::kEvPaused);
  if (c.state == SimState::Stopped) queueEvent(ids::kEvSimStop);
  // Clearing the log and noting the open count make every later line or open belong to the counted
  // seconds.
  sessionLog.clear();
  const std::size_t opensBefore = sim.callsNamed("open").size();

  int second = 0;
  for (int s = 1; s <= 20 && second == 0; ++s) {
    // Without this event the simulator is silent, and only the event watchdog can act.
    if (c.eventsFlow) sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
    tick();
    // Either a matching line or any new open ends the count. A reconnect that logs the wrong line
    // is therefore caught at its second and then fails the line check.
    if (logged(c.expectedLine) || sim.callsNamed("open").size() != opensBefore) second = s;
  }
  EXPECT_EQ(second, c.expectedSecond);
  // On a wrong second, every log line is reported so the failure shows what the session did.
  if (second != c.expectedSecond) {
    for (const auto& l : sessionLog.lines()) ADD_FAILURE() << l;
  }
  if (c.expectedSecond != 0) {
    EXPECT_TRUE(logged(c.expectedLine));
  }
}

// kStall is the reconnect line for a zero or positive stall time, kStallLog is the log-only line
// for a negative one, and kSilence is the event watchdog's reconnect line.
constexpr const char* kStall = "**** SimConnect Data Stalled! Re-connecting now ... ****";
constexpr const char* kStallLog = "#### ERROR: No SimConnect data seen for more than set stall time!";
constexpr const char* kSilence = "**** No SimConnect events or states being received! Re-connecting now ... ****";

// In this table a running simulation stalls at the stall time plus two seconds: 7 for 5 and 2 for
// 0. A negative time only logs, and pausing or stopping holds off any stall within 20 s.
INSTANTIATE_TEST_SUITE_P(
    Supervision, StallTable,
    ::testing::Values(StallCase{5, SimState::Running, true, 7, kStall},
                      StallCase{5, SimState::Paused, true, 0, kStall},
                      StallCase{5, SimState::Stopped, true, 0, kStall},
                      StallCase{-5, SimState::Running, true, 7, kStallLog},
                      StallCase{-5, SimState::Paused, true, 0, kStallLog},
                      StallCase{-5, SimState::Stopped, true, 0, kStallLog},
                      StallCase{0, SimState::Running, true, 2, kStall},
                      StallCase{0, SimState::Paused, true, 0, kStall},
                      StallCase{0, SimState::Stopped, true, 0, kStall},
                      // Silence from the simulator: the event watchdog reconnects after 5 s, paused
                      // or not; a stopped simulation sits in the simulator's dialogs and is left alone.
                      StallCase{5, SimState::Running, false, 6, kSilence},
                      StallCase{5, SimState::Paused, false, 6, kSilence},
                      StallCase{-5, SimState::Stopped, false, 0, kSilence}));

TEST_F(SessionTest, NegativeStallTimeLogsEverySixSecondsWithoutReconnecting) {
  // There is no SimStart and no data here, so the countdown runs from its starting value.
  settings.normalStallTime = -5;
  start();
  replyUserAircraft(1);
  // Nineteen seconds cover the lines at 11 s and 17 s; the next one, at 23 s, falls outside.
  for (int s = 1; s <= 19; ++s) {
    sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
    tick();
  }
  // The countdown started at InitialStallTime (10): first line at 11 s, then every 6 s.
  EXPECT_EQ(loggedCount("#### ERROR: No SimConnect data seen for more than set stall time!"), 2);
  // A negative stall time closes no connection within the count.
  EXPECT_EQ(sim.callsNamed("close").size(), 0u);
}

TEST_F(SessionTest, WaitingForSimStartIsNotSilence) {
  settings.startImmediately = 0;
  start();
  // No one-second events are queued and SimStart never comes, yet 30 seconds pass without a
  // reconnect.
  for (int s = 1; s <= 30; ++s) tick();
  EXPECT_FALSE(logged("Re-connecting"));
  // The two opens are the main and AI clients of the first connection.
  EXPECT_EQ(sim.callsNamed("open").size(), 2u);
}

TEST_F(SessionTest, ReconnectionClosesOnceReopensAndDoesNotDoubleCounts) {
  settings.loadFlightMenu = true;
  settings.loadPlanMenu = true;
  settings.saveDataWithFlights = true;
  start();
  replyUserAircraft(5);
  std::vector<std::uint32_t> counts;
  // Item counts are saved so the rebuild can be compared with them; rows counted a second time on
  // top of the old counts would show as larger values.
  for (std::int32_t def = 1; def <= kDefinitionCount; ++def) counts.push_back(session->itemCount(def));
  const Handle oldMain = session->mainHandle();
  const Handle oldAi = session->aiHandle();
  const std::size_t definitionsBefore = sim.callsNamed("addToDataDefinition").size();
  // Clearing the calls lets the checks below see only what the reconnection does.
  sim.clearCalls();

  session->reconnect(false, "**** test reconnect ****");
  pump();

  EXPECT_TRUE(logged("**** test reconnect ****"));
  std::vector<double> deleted;
  for (const auto* c : sim.callsNamed("menuDeleteItem")) {
    EXPECT_EQ(c->handle, oldMain);
    deleted.push_back(c->args[0]);
  }
  // With the three menu and save settings on, exactly items 15, 16, 17 and 26 are deleted, all on
  // the old main handle.
  EXPECT_EQ(deleted, (std::vector<double>{15, 16, 17, 26}));
  auto closes = sim.callsNamed("close");
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(closes[0]->handle, oldAi) << "the AI client closes before it is reopened";
  EXPECT_EQ(closes[1]->handle, oldMain);
  // Two new opens, main and AI, give new handles.
  EXPECT_EQ(sim.callsNamed("open").size(), 2u);
  EXPECT_FALSE(sim.isOpen(oldMain));
  EXPECT_FALSE(sim.isOpen(oldAi));
  EXPECT_NE(session->aiHandle(), kNoHandle);
  EXPECT_NE(session->aiHandle(), oldAi);

  // Each definition ends with the count it had before the reconnection, not twice that count.
  for (std::int32_t def = 1; def <= kDefinitionCount; ++def) EXPECT_EQ(session->itemCount(def), counts[def - 1]);
  // Axis events were unmasked before the new definitions were added.
  ASSERT_EQ(seams.unmaskedBeforeDefinitions.size(), 1u);
  // countCalls counts every addToDataDefinition since the clearCalls above. A value of 1 at
  // unmasking means only one definition existed on the new connection.
  EXPECT_EQ(seams.unmaskedBeforeDefinitions[0], 1u) << "only IS USER SIM existed on the new connection";
  (void)definitionsBefore;
  // Send ids belong to the new connection.
  for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i) {
    if (!map.isDefined(i)) continue;
    EXPECT_NE(map.row(i).addDataRequestId, 0u);
    break;
  }
  EXPECT_FALSE(session->writesAccepted()) << "writes wait for the aircraft again";
  replyUserAircraft(5);
  EXPECT_TRUE(session->writesAccepted());
}

TEST_F(SessionTest, StartEverythingWaitsForGroundDataTitleLoadAndSettling) {
  // kStartCountdown logs the WHYSTART line, which names each start condition with Y or N.
  settings.logOptions |= session_bits::kStartCountdown;
  start();
  queueEvent(ids::kEvSimStart);
  replyUserAircraft(1);
  // With loaded false, the host reports that loading is not complete.
  seams.loaded = false;
  for (int s = 1; s <= 3; ++s) {
    sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
    tick();
  }
  // After three seconds with no ground row and no title, the session reports the start as SOON.
  EXPECT_TRUE(logged("## WHYSTART: SOON: (0366=N || (0264=N && 3365=Y)) && (3D00=N || (0580=N && 0264=Y))"));
  // The on-ground row arrives, and the title.
  std::uint32_t ground = 0;
  for (std::uint32_t i = kFirstRow; i <= kLastRow && !ground; ++i)
    if (map.row(i).offset == 0x0366 && map.isRequested(i)) ground = i;
  ASSERT_NE(ground, 0u);
  // The ground row carries the 32-bit value 1.
  std::int32_t on = 1;
  queueRowData(ground, map.row(ground).definitionId, &on, 4);
  target.readImage()[0x3D00] = 'C';
  for (int s = 1; s <= 10; ++s) {
    sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
    tick();
  }
  // Ten more seconds with the ground row and title present still do not start while loading is
  // incomplete, and the reason moves to NOTYET.
  EXPECT_EQ(seams.startEverythingRuns, 0) << "loading not complete";
  EXPECT_TRUE(logged("## WHYSTART: NOTYET: (time=Y && 3365=Y && seeStart=N && startime=Y)"));
  seams.loaded = true;
  // Once loadComplete reports true, the next second starts everything.
  sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
  tick();
  EXPECT_EQ(seams.startEverythingRuns, 1);
  EXPECT_TRUE(session->everythingStarted());
  // Three more seconds show that start everything runs only once.
  for (int s = 1; s <= 3; ++s) {
    sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
    tick();
  }
  EXPECT_EQ(seams.startEverythingRuns, 1);
}

TEST_F(SessionTest, NearestAirportsFollowMovementOrAreCleared) {
  start();
  replyUserAircraft(1);
  // The first second after the aircraft is known asks for the airport list once; the next second,
  // with no movement, asks for nothing.
  sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
  tick();
  EXPECT_EQ(sim.callsNamed("requestFacilitiesList").size(), 1u);
  sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
  tick();
  EXPECT_EQ(sim.callsNamed("requestFacilitiesList").size(), 1u) << "not moved";
  // Latitude moves by 0.1 degree.
  setValue<std::int64_t>(0x0560, static_cast<std::int64_t>(0.1 * 10001750.0 * 4294967296.0 / 90.0));
  // The latitude word at 0x0560 now holds 0.1 × 10001750 × 2^32 / 90, about 4.77e13. This counts
  // as movement and brings a new request.
  sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
  tick();
  EXPECT_EQ(sim.callsNamed("requestFacilitiesList").size(), 2u);

  // The list arrives in two chunks whose claimed counts exceed what they carry.
  for (std::uint32_t entry = 0; entry < 2; ++entry) {
    std::vector<std::byte> m;
    RecvBuilder b(m, RecvId::AIRPORT_LIST);
    b.u32(ids::kReqNearestAirports).u32(50).u32(entry).u32(2);
    // Each of the two chunks carries three airports.
    for (int k = 0; k < 3; ++k) b.text("EGLL", 9).f64(51.4).f64(-0.4).f64(25);
    b.finish();
    sim.queue(session->mainHandle(), std::move(m));
  }
  pump();
  // The seam is called once, after the last chunk, with the six airports actually carried.
  EXPECT_EQ(seams.airportCounts, (std::vector<std::uint32_t>{6}));

  auto s = session->settings();
  s.getNearestAirports = false;
  session->setSettings(s);
  // With the setting off, the next second clears the 120 bytes at 0x0658. They are filled with
  // 0x55 here so that the clearing shows, and the first and last byte are checked.
  std::memset(target.readImage().data() + 0x0658, 0x55, 120);
  setValue<std::int64_t>(0x0560, 0);
  sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
  tick();
  EXPECT_EQ(byteAt(0x0658), 0);
  EXPECT_EQ(byteAt(0x0658 + 119), 0);
}

TEST_F(SessionTest, EventsSetPauseViewRunningAndCrashState) {
  settings.pauseAfterCrash = true;
  start();
  struct Case {
    std::uint32_t event;
    std::uint32_t data;
    std::uint32_t offset;
    int expected;
  };
  // The events run in order, and each check sees the state left by its own event. View data 0, 1,
  // 2, 4 and 3 give 4, 1, 2, 5 and 0 at 0x8320. The sim event clears 0x3365 with data 1 and sets
  // it to 3 with data 0.
  for (const Case& c : {Case{ids::kEvPaused, 0, 0x0264, 1}, Case{ids::kEvUnpaused, 0, 0x0264, 0},
                        Case{ids::kEvView, 0, 0x8320, 4}, Case{ids::kEvView, 1, 0x8320, 1},
                        Case{ids::kEvView, 2, 0x8320, 2}, Case{ids::kEvView, 4, 0x8320, 5},
                        Case{ids::kEvView, 3, 0x8320, 0}, Case{ids::kEvSimStop, 0, 0x3365, 3},
                        Case{ids::kEvSim, 1, 0x3365, 0}, Case{ids::kEvSim, 0, 0x3365, 3},
                        Case{ids::kEvSimStart, 0, 0x3365, 0}, Case{ids::kEvMultiplayerSessionEnded, 0, 0x3365, 3}}) {
    SCOPED_TRACE(::testing::Message() << "event " << c.event << " data " << c.data);
    queueEvent(c.event, c.data);
    // 0x0264 is read as a 16-bit word; the other offsets are read as single bytes.
    EXPECT_EQ(c.offset == 0x0264 ? valueAt<std::uint16_t>(c.offset) : byteAt(c.offset), c.expected);
  }
  queueEvent(ids::kEvCrashed);
  EXPECT_TRUE(session->crashed());
  EXPECT_TRUE(logged("User aircraft crashed!"));
  queueEvent(ids::kEvCrashReset);
  EXPECT_FALSE(session->crashed());
  // With pauseAfterCrash on, the only control sent in the whole test is 66055 with parameter 1.
  EXPECT_EQ(seams.controls, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{66055, 1}}));
}

TEST_F(SessionTest, FrameWorkWritesTimeRateAndSimulationRate) {
  start();
  struct Case {
    double fps, rate, time;
    std::uint16_t period, rateWord;
  };
  // The table fits a period word of 32768 / fps, truncated: 32 fps gives 1024, 0.6 gives 54613 and
  // 60 gives 546. At 0.5 fps or below, including 0, the word is held at 0xFFFF. The rate word is
  // rate × 256, so 0.25 gives 64 and 4 gives 1024, while 300 is held at 0xFFFF.
  for (const Case& c : {Case{32, 1, 100.5, 1024, 256}, Case{0, 1, 0, 0xFFFF, 256}, Case{0.4, 0.25, 0, 0xFFFF, 64},
                        Case{0.5, 4, 0, 0xFFFF, 1024}, Case{0.6, 1, 0, 54613, 256}, Case{60, 300, 0, 546, 0xFFFF}}) {
    SCOPED_TRACE(c.fps);
    // Only the first case passes a non-zero time, 100.5, which is written as a double at 0x0230.
    session->onFrame(c.fps, c.rate, c.time);
    EXPECT_EQ(valueAt<std::uint16_t>(0x0274), c.period);
    EXPECT_EQ(valueAt<std::uint16_t>(0x0C1A), c.rateWord);
  }
  EXPECT_EQ(valueAt<double>(0x0230), 100.5) << "a zero time leaves the last one";
}

TEST_F(SessionTest, SimStopReportsTheFlightsAverageFrameRate) {
  start();
  queueEvent(ids::kEvSimStart);
  for (int f = 0; f <= 25 * 20; ++f) {  // 500 intervals: 25 s
    clock.advanceMs(50);
    session->onFrame(20, 1, 0);
    // Every 20th frame, once per simulated second, a one-second event is queued.
    if (f % 20 == 19) queueEvent(ids::kEvOneSec);
  }
  // At SimStop the session logs the average over the 25 seconds since SimStart, the AI maximum and
  // a rule of 67 dashes.
  queueEvent(ids::kEvSimStop);
  EXPECT_TRUE(logged("Sim stopped: average frame rate for last 25 secs = 20.0 fps"));
  EXPECT_TRUE(logged("   Max AI traffic was 0 aircraft"));
  EXPECT_TRUE(logged(std::string(67, '-')));
  EXPECT_NEAR(session->frameStats().lowestAverage(), 20.05, 1e-9);
}

}  // namespace
}  // namespace vexlor::sim::testing

namespace vexlor::sim::testing {
namespace {

TEST_F(SessionTest, AReconnectionInFlightRebuildsAtTheNextOpenMessage) {
  settings.startImmediately = 0;
  start();
  queueEvent(ids::kEvSimStart);
  replyUserAircraft(2);
  // The count covers every definition call made so far, all of them from the first build.
  const std::size_t rowsDefined = sim.callsNamed("addToDataDefinition").size();
  // After clearing, the counts below come only from the new connection.
  sim.clearCalls();
  session->reconnect(false, "**** again ****");
  // The reconnection's Open message rebuilds with the same number of definition calls and one new
  // lookup, although startImmediately is 0 and no SimStart follows.
  pump();
  EXPECT_EQ(sim.callsNamed("addToDataDefinition").size(), rowsDefined) << "built again without a SimStart";
  EXPECT_EQ(sim.callsNamed("requestDataOnSimObjectType").size(), 1u);
  // Answering the new lookup brings the session back to AircraftKnown.
  replyUserAircraft(2);
  EXPECT_EQ(session->state(), Session::State::AircraftKnown);
}

}  // namespace
}  // namespace vexlor::sim::testing
