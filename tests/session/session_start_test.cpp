// The start sequence against FakeSim: Open message, definitions, user aircraft, requests and writes.
#include "tests/session/session_fixture.h"

#include "sim/offsetmap/definitions.h"
#include "sim/session/session_ids.h"

namespace vexlor::sim::testing {
namespace {

// Counts addToDataDefinition calls whose definition id, the first argument, lies in the row
// table's range 1 to kDefinitionCount. Calls with any other id are left out.
std::size_t rowDefinitions(const FakeSim& sim) {
  std::size_t n = 0;
  for (const auto* c : sim.callsNamed("addToDataDefinition"))
    if (c->args[0] >= 1 && c->args[0] <= kDefinitionCount) ++n;
  return n;
}

TEST_F(SessionTest, WithoutStartImmediatelyNothingIsDefinedBeforeSimStart) {
  // With startImmediately 0 the Open message only connects; the row definitions wait for SimStart.
  settings.startImmediately = 0;
  start();
  EXPECT_EQ(session->state(), Session::State::Connected);
  EXPECT_EQ(rowDefinitions(sim), 0u);
  EXPECT_TRUE(sim.callsNamed("requestDataOnSimObjectType").empty());
  EXPECT_TRUE(logged("SimConnect_Open succeeded: waiting to check version okay"));
  EXPECT_TRUE(logged("Running in \"Lockheed Martin Prepar3D v4\", Version: 4.5.0.0"));
  // The Open message runs the init plugin once and writes two [General] values. Only the first,
  // the simulator's name and version, is checked.
  EXPECT_EQ(seams.initPluginRuns, 1);
  ASSERT_EQ(seams.general.size(), 2u);
  EXPECT_EQ(seams.general[0], "FSVersionUsed=\"Lockheed Martin Prepar3D v4\",4.5.0.0");

  // SimStart builds the row definitions and sends the single user aircraft lookup.
  queueEvent(ids::kEvSimStart);
  EXPECT_TRUE(logged("SimStart Event: Initialising SimConnect data requests"));
  EXPECT_GT(rowDefinitions(sim), 1000u);
  auto lookups = sim.callsNamed("requestDataOnSimObjectType");
  ASSERT_EQ(lookups.size(), 1u);
  // Call arguments are recorded as doubles. Request 0xFFFFFFFF is the -1 that replyUserAircraft
  // answers.
  EXPECT_EQ(lookups[0]->args[0], double(0xFFFFFFFFu));
  EXPECT_EQ(lookups[0]->args[1], double(ids::kDefUserSim));
  // SimStart leaves 0x3365 at 0, as the event test also shows.
  EXPECT_EQ(byteAt(0x3365), 0);
}

TEST_F(SessionTest, UserAircraftReplyRequestsEveryNonEmptyDefinitionOnce) {
  settings.startImmediately = 0;
  start();
  queueEvent(ids::kEvSimStart);
  // After SimStart the state is DefinitionsBuilt, and no definition is requested until the user
  // aircraft is known.
  EXPECT_TRUE(sim.callsNamed("requestDataOnSimObject").empty());
  EXPECT_EQ(session->state(), Session::State::DefinitionsBuilt);

  replyUserAircraft(7);
  EXPECT_TRUE(logged("User Aircraft ID 7 supplied, now being used"));
  EXPECT_EQ(session->state(), Session::State::AircraftKnown);
  auto requests = sim.callsNamed("requestDataOnSimObject");
  // Sized one past kDefinitionCount so that definition ids, which start at 1, index it directly.
  std::vector<int> seen(kDefinitionCount + 1, 0);
  for (const auto* r : requests) {
    const auto def = static_cast<int>(r->args[0]);
    ASSERT_GE(def, 1);
    ASSERT_LE(def, kDefinitionCount);
    ++seen[def];
    EXPECT_EQ(r->args[1], def) << "RequestID equals DefineID";
    EXPECT_EQ(r->args[2], 7.0) << "the user aircraft's object id";
    EXPECT_EQ(r->args[4], 3.0) << "CHANGED and TAGGED";
    EXPECT_NE(session->definitionRequestId(def), 0u);
  }
  // A definition is requested exactly once when the map requests at least one of its rows and its
  // period is not NEVER. Its item count matches its requested rows either way.
  for (int def = 1; def <= kDefinitionCount; ++def) {
    const bool wanted = requestedRows(def) > 0 && map.period(def) != Period::NEVER;
    EXPECT_EQ(seen[def], wanted ? 1 : 0) << "definition " << def;
    EXPECT_EQ(session->itemCount(def), requestedRows(def)) << "definition " << def;
  }
  // The frame definitions run at SIM_FRAME once connected.
  EXPECT_EQ(map.period(24), Period::SIM_FRAME);
}

TEST_F(SessionTest, StartImmediatelyBuildsAtTheOpenMessage) {
  // With startImmediately 1 the Open message itself builds the definitions, sends the lookup and
  // adds the menu entry.
  settings.startImmediately = 1;
  start();
  EXPECT_TRUE(logged("Initialising SimConnect data requests now"));
  EXPECT_GT(rowDefinitions(sim), 1000u);
  EXPECT_EQ(sim.callsNamed("requestDataOnSimObjectType").size(), 1u);
  EXPECT_TRUE(logged("VEXLOR Menu entry added"));
  queueEvent(ids::kEvSimStart);
  EXPECT_EQ(sim.callsNamed("requestDataOnSimObjectType").size(), 1u) << "already asked at the Open message";
  // The text "Initialising SimConnect data requests" begins both the immediate line and the
  // SimStart line. A count of 1 therefore shows that SimStart built nothing again.
  EXPECT_EQ(loggedCount("Initialising SimConnect data requests"), 1);
}

TEST_F(SessionTest, WritesAreDroppedUntilTheUserAircraftIsKnown) {
  start();
  const std::uint8_t datum[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Before the user aircraft is known, setData returns send id 0 and sends nothing.
  EXPECT_EQ(session->setData(10, 42, datum), 0u);
  EXPECT_TRUE(sim.callsNamed("setDataOnSimObject").empty());

  replyUserAircraft(3);
  const std::uint32_t sendId = session->setData(10, 42, datum);
  EXPECT_NE(sendId, 0u);
  auto sets = sim.callsNamed("setDataOnSimObject");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]->sendId, sendId);
  // The write goes to object 3, the aircraft just reported, with the TAGGED flag.
  EXPECT_EQ(sets[0]->args[1], 3.0);
  EXPECT_EQ(sets[0]->args[2], double(SetFlag::TAGGED));
  // The 12 bytes are the 4-byte tag 42 followed by the 8-byte datum, so byte 0 holds 42 and byte 4
  // holds the datum's first byte.
  ASSERT_EQ(sets[0]->data.size(), 12u);
  EXPECT_EQ(sets[0]->data[0], std::byte{42});
  EXPECT_EQ(sets[0]->data[4], std::byte{1});
}

TEST_F(SessionTest, WithoutAReplyTheUserObjectDefaultsAfterFiveSeconds) {
  start();
  // Each second queues the one-second event and then advances the clock; four such seconds are not
  // enough.
  for (int s = 1; s <= 4; ++s) {
    sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
    tick();
  }
  EXPECT_FALSE(logged("User Aircraft ID not supplied -- trying default"));
  EXPECT_TRUE(sim.callsNamed("requestDataOnSimObject").empty());
  // The fifth second stops waiting: requests go out for object 0 and writes are accepted.
  sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
  tick();
  EXPECT_TRUE(logged("User Aircraft ID not supplied -- trying default"));
  auto requests = sim.callsNamed("requestDataOnSimObject");
  ASSERT_FALSE(requests.empty());
  for (const auto* r : requests) EXPECT_EQ(r->args[2], 0.0);
  EXPECT_TRUE(session->writesAccepted());
}

TEST_F(SessionTest, ReceivedDataReachesTheReadImageThroughTheOffsetMap) {
  start();
  replyUserAircraft(1);
  // 0x02BC: indicated airspeed, knots x 128.
  std::uint32_t row = 0;
  // The loop does not stop early, so it keeps the last requested row at 0x02BC.
  for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i)
    if (map.row(i).offset == 0x02BC && map.isRequested(i)) row = i;
  ASSERT_NE(row, 0u);
  const std::int32_t def = map.row(row).definitionId;
  // The datum is sent as an 8-byte double, which the map converts into the stored word.
  ASSERT_EQ(definitionInfo(def).dataType, DataType::FLOAT64);
  double knots = 120.5;
  queueRowData(row, def, &knots, 8);
  // 120.5 knots × 128 = 15424 is the value expected in the 32-bit word.
  EXPECT_EQ(valueAt<std::uint32_t>(0x02BC), 120.5 * 128);
}

TEST_F(SessionTest, DataForForeignDefinitionsOrCutShortIsNotStored) {
  start();
  replyUserAircraft(1);
  const std::uint32_t before = valueAt<std::uint32_t>(0x02BC);
  // A definition number outside the table, and a block whose datum passes the message end.
  std::vector<std::byte> m;
  RecvBuilder b(m, RecvId::SIMOBJECT_DATA);
  // Definition 99 lies outside the table, though its tagged datum (tag 5, eight bytes) is
  // complete.
  b.u32(99).u32(1).u32(99).u32(2).u32(0).u32(1).u32(1).u32(5).f64(1.0);
  b.finish();
  sim.queue(session->mainHandle(), std::move(m));
  std::vector<std::byte> cut;
  RecvBuilder c(cut, RecvId::SIMOBJECT_DATA);
  // Definition 10 is in the table, but the block ends with four zero bytes where the datum begins.
  c.u32(10).u32(1).u32(10).u32(2).u32(0).u32(1).u32(1).u32(5).u32(0);
  c.finish();
  sim.queue(session->mainHandle(), std::move(cut));
  pump();
  // Neither block may change 0x02BC, which was read before both were queued.
  EXPECT_EQ(valueAt<std::uint32_t>(0x02BC), before);
}

TEST_F(SessionTest, AFailedAddDataLowersTheItemCountAndAnEmptyDefinitionIsNotRequested) {
  start();
  // Find a definition with a single requested row and fail that row's AddData.
  std::int32_t lone = 0;
  // Picks the first definition with exactly one requested row and a period other than NEVER, so
  // losing that row empties it.
  for (std::int32_t def = 1; def <= kDefinitionCount && !lone; ++def)
    if (requestedRows(def) == 1 && map.period(def) != Period::NEVER) lone = def;
  ASSERT_NE(lone, 0) << "the table has a definition with one requested row";
  std::uint32_t row = 0;
  for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i)
    if (map.row(i).definitionId == lone && map.isRequested(i)) row = i;
  // The exception's reference is the row's AddData send id. The session traces it to the row's
  // definition and lowers that definition's count from 1 to 0.
  sim.queueException(session->mainHandle(), Exception::NAME_UNRECOGNIZED, map.row(row).addDataRequestId, 2);
  pump();
  EXPECT_EQ(session->itemCount(lone), 0u);
  EXPECT_TRUE(logged("Exception 7 \"NAME_UNRECOGNIZED\""));
  replyUserAircraft(1);
  // With a count of 0, the definition is left out of the requests sent for the aircraft.
  for (const auto* r : sim.callsNamed("requestDataOnSimObject")) EXPECT_NE(r->args[0], double(lone));
}

TEST_F(SessionTest, ExceptionsAreTracedToDefinitionRequestsAndUntracedOnesNeedLogging) {
  start();
  replyUserAircraft(1);
  const std::uint32_t request = session->definitionRequestId(10);
  ASSERT_NE(request, 0u);
  // A reference the session issued is traced and logged with no logging bit set. 999999 was never
  // issued, so it stays silent.
  sim.queueException(session->mainHandle(), Exception::UNRECOGNIZED_ID, request, 1);
  sim.queueException(session->mainHandle(), Exception::ERROR, 999999, 0);
  pump();
  EXPECT_TRUE(logged("Exception 3 \"UNRECOGNIZED_ID\", Ref " + std::to_string(request) +
                     ", Index param 1 on RequestDataOnSimObject for DDEF 10"));
  EXPECT_FALSE(logged("unknown request!"));

  // The lambda copies the current settings and adds kSimEvents in one expression.
  session->setSettings([&] {
    auto s = session->settings();
    s.logOptions |= session_bits::kSimEvents;
    return s;
  }());
  sim.queueException(session->mainHandle(), Exception::ERROR, 999999, 0);
  pump();
  // With the bit set, the untraced exception is logged as being on an unknown request.
  EXPECT_TRUE(logged("Exception 1 \"ERROR\", Ref 999999, Index param 0 on unknown request!"));
}

TEST_F(SessionTest, VersionMismatchWarnsOnce) {
  start();
  // The index parameter (4 << 16) | 3 = 262147 is shown as Version 4.3: the high 16 bits, then the
  // low 16.
  sim.queueException(session->mainHandle(), Exception::VERSION_MISMATCH, 1, (4u << 16) | 3u);
  sim.queueException(session->mainHandle(), Exception::VERSION_MISMATCH, 1, 5);
  pump();
  // The second mismatch, with 5, adds no second warning.
  EXPECT_EQ(loggedCount("Cannot operate: something wrong with SimConnect library"), 1);
  EXPECT_TRUE(logged("Exception 5 \"VERSION_MISMATCH\", Ref 1, Version 4.3: Open: SimConnect Version incorrect!"));
  // The mismatch also sets useSimMessages to -1.
  EXPECT_EQ(session->settings().useSimMessages, -1);
}

TEST_F(SessionTest, OpenFailureLogsAndRetriesWithAnotherVersionOnce) {
  // The first open fails with an invalid argument, which adds the hint about a SimConnect.dll in
  // the Modules folder. The retry with another version fails too.
  sim.failNextOpen(kInvalidArg);
  sim.failNextOpen(kFail);
  make();
  EXPECT_FALSE(session->open());
  EXPECT_TRUE(logged("Failed on SimConnect_Open, return = 0x80070057: VEXLOR5 cannot operate!"));
  EXPECT_TRUE(logged("... check whether you have a SimConnect.dll in your Modules folder. If so remove it!"));
  EXPECT_TRUE(logged("... Now trying to connect to another version of SimConnect ..."));
  EXPECT_TRUE(logged("Failed on SimConnect_Open, return = 0x80004005: VEXLOR5 cannot operate!"));
  // Exactly two opens are made: one retry and no more.
  EXPECT_EQ(sim.callsNamed("open").size(), 2u);
  EXPECT_EQ(session->state(), Session::State::NotConnected);

  // Never connected before: the supervision tries again 15 seconds after the failure.
  for (int s = 1; s <= 14; ++s) tick();
  // Fourteen seconds after the failure no open has been tried; the fifteenth second tries again.
  EXPECT_EQ(sim.callsNamed("open").size(), 2u);
  tick();
  // At least three opens, since the successful attempt also opens the AI client.
  EXPECT_GE(sim.callsNamed("open").size(), 3u);
  EXPECT_NE(session->mainHandle(), kNoHandle);
}

TEST_F(SessionTest, OpenFailureTestBitFailsOnceAndIsCleared) {
  // kOpenFailureTest forces one open failure and is then cleared from the settings, and the
  // immediate retry succeeds.
  settings.logOptions |= session_bits::kOpenFailureTest;
  settings.useAiClient = false;
  make();
  (void)session->open();
  EXPECT_TRUE(logged("Failed on SimConnect_Open, return = 0x80004005"));
  EXPECT_EQ(session->settings().logOptions & session_bits::kOpenFailureTest, 0u);
  EXPECT_NE(session->mainHandle(), kNoHandle) << "the immediate retry opened";
}

TEST_F(SessionTest, WithoutALoopTheSessionPollsOnFrames) {
  // Without a loop the session is given a null dispatcher.
  useLoop = false;
  make();
  ASSERT_TRUE(session->open());
  EXPECT_TRUE(logged("The message window couldn't be opened!"));
  EXPECT_TRUE(logged("Note: Not using SimConnect messaging facility"));
  // The queued pause event is handled only when onFrame polls, which then writes 1 to 0x0264.
  sim.queueEvent(session->mainHandle(), ids::kEvPaused);
  session->onFrame(30, 1, 0);
  EXPECT_EQ(valueAt<std::uint16_t>(0x0264), 1);
}

TEST_F(SessionTest, AIClientOpensSeparatelyAndTrafficFallsBackToTheMainClient) {
  start();
  EXPECT_TRUE(logged("Opened separate AI Traffic client okay"));
  EXPECT_NE(session->aiHandle(), kNoHandle);
  // Traffic goes through the AI handle while that handle is open.
  EXPECT_EQ(session->trafficHandle(), session->aiHandle());
  auto opens = sim.callsNamed("open");
  ASSERT_EQ(opens.size(), 2u);
  // The second open is the AI client, under its own name.
  EXPECT_EQ(opens[1]->texts[0], "VEXLOR5_AItraffic");
}

TEST_F(SessionTest, CloseHonoursCallSimconnectEnd) {
  struct Case {
    int callEnd;
    std::size_t closes;
    const char* line;
  };
  // For -1 no close is made; 1 closes both connections; 2 closes only one of them.
  for (const Case& c : {Case{-1, 0, "=== NOTE: not calling SimConnect_Close ..."},
                        Case{1, 2, "=== SimConnect_Close done!"}, Case{2, 1, "=== SimConnect_Close done!"}}) {
    SCOPED_TRACE(c.callEnd);
    // The sim outlives each case, so its calls and the log are cleared before every case builds a
    // new session.
    sim.clearCalls();
    sessionLog.clear();
    settings.callSimconnectEnd = c.callEnd;
    start();
    session->close();
    EXPECT_EQ(sim.callsNamed("close").size(), c.closes);
    EXPECT_TRUE(logged(c.line));
    EXPECT_TRUE(logged("=== AI slots deleted!"));
    // The session is destroyed before the next case replaces it.
    session.reset();
  }
}

TEST_F(SessionTest, QuitSavesThePreviousFlight) {
  start();
  sim.queueQuit(session->mainHandle());
  pump();
  EXPECT_TRUE(logged("=== QUIT notified! Saving \"Previous Flight\" ..."));
  auto saves = sim.callsNamed("flightSave");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0]->texts[0], "Previous Flight");
  EXPECT_EQ(saves[0]->texts[1], "Saved by VEXLOR5");
}

}  // namespace
}  // namespace vexlor::sim::testing

namespace vexlor::sim::testing {
namespace {

TEST_F(SessionTest, SimConnectLoggingListsRequestsAndAsksOnceDefinitionsEverySecond) {
  settings.logOptions |= session_bits::kSimEvents;
  start();
  map.setPeriod(10, Period::ONCE);  // as if definition 10 were asked for once
  replyUserAircraft(1);
  ASSERT_GT(session->itemCount(10), 0u);
  // With kSimEvents, each definition request is logged together with its item count.
  EXPECT_TRUE(logged("RequestData for DDEF 10 Aircraft (item count = " + std::to_string(session->itemCount(10)) + ")"));
  bool seen = false;
  for (const auto* r : sim.callsNamed("requestDataOnSimObject")) {
    // Only the requests for definition 10 are checked.
    if (r->args[0] != 10.0) continue;
    seen = true;
    // A ONCE definition is requested with period SECOND, so it is asked for every second.
    EXPECT_EQ(r->args[3], double(static_cast<std::uint32_t>(Period::SECOND)));
  }
  EXPECT_TRUE(seen);
  // kSimEvents also logs the arrival of the Open message.
  EXPECT_TRUE(logged("Open Rcvd"));
}

}  // namespace
}  // namespace vexlor::sim::testing
