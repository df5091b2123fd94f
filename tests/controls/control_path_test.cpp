// Send control: stop list, axis handling, routing, priorities, mapping, tracing and threads.
#include <gtest/gtest.h>

#include <thread>

#include "platform/dispatcher.h"
#include "sim/controls/exports.h"
#include "tests/controls/path_fixture.h"

namespace vexlor::controls {
namespace {

using simctl::AXIS_ELEVATOR_SET;
using simctl::GEAR_UP;

constexpr uint32_t kUnnamed = 0x10000 + 5;  // in the table, no name in the event list

// A config that differs from the default only in its stop list.
ControlsConfig withStops(const char* stops) {
  ControlsConfig c;
  c.stopThese = ControlList::parse(stops);
  return c;
}

// --- StopThese -------------------------------------------------------------------------------

class StopTheseTest : public PathFixture {};

TEST_F(StopTheseTest, StoppedControlsReachTheSimulatorFromNoPath) {
  // A range may be written high to low, as in 65761-65755.
  make(withStops("66079, 65761-65755,1010,66066"));
  connect();
  log.enable(logbit::kEvents);
  setExportTarget(path.get());

  // The export entry points answer 0 for a stopped control.
  EXPECT_EQ(exGenSendEvent(GEAR_UP, 0, 0), 0);                                 // export
  EXPECT_EQ(exSendEvent(simctl::FLAPS_2, 0, 0), 0);
  EXPECT_EQ(executor->execute(GEAR_UP, 0).status, ExecStatus::Stopped);       // executor
  EXPECT_EQ(executor->sendControlOffset(simctl::FLAPS_UP, 0).status, ExecStatus::Stopped);  // 0x3110
  EXPECT_EQ(executor->execute(simctl::FLAPS_DOWN, 0, 0, true).status, ExecStatus::Stopped);  // a button
  EXPECT_EQ(executor->execute(1010, 0, 0, true).status, ExecStatus::Stopped);   // a stopped added control
  // 1011 lies just outside the list and runs normally.
  EXPECT_EQ(executor->execute(1011, 0, 0, true).status, ExecStatus::Done);      // ...its neighbour runs
  // An added control's own sends are stopped too: spoiler increment from retracted arms (66066).
  EXPECT_EQ(path->send(simctl::SPOILERS_ARM_ON, 0, 0), SendStatus::Stopped);

  // No stopped control reaches the simulator, whichever entry point sent it.
  for (uint32_t c : {GEAR_UP, simctl::FLAPS_2, simctl::FLAPS_UP, simctl::FLAPS_DOWN, simctl::SPOILERS_ARM_ON})
    EXPECT_FALSE(reachedSimulator(c)) << c;
  // The number is logged in decimal and as eight hex digits: 66079 is 0x0001021f.
  EXPECT_TRUE(log.contains("*** EVENT STOPPED: Cntrl= 66079 (0x0001021f), Param= 0 (0x00000000) GEAR_UP"));
  setExportTarget(nullptr);
}

TEST_F(StopTheseTest, StoppedControlsAreMaskedInGroupThree) {
  make(withStops("66079"));
  // The link is opened without connect(), so the recorded calls come from mapClientEvents alone.
  handle = link.open({"VEXLOR5"}).handle;
  ASSERT_TRUE(path->mapClientEvents(link, handle, true).ok());
  EXPECT_TRUE(path->table().entry(GEAR_UP)->flags & entryflag::kWatch);
  bool masked = false;
  for (const auto* c : link.callsNamed("addClientEventToNotificationGroup"))
    masked |= c->args[0] == 3 && c->args[1] == GEAR_UP && c->args[2] == 1;
  EXPECT_TRUE(masked);
}

TEST(ControlList, ParsesNumbersAndRanges) {
  // Spaces are trimmed and the reversed range covers 69990 to 70000. "abc" and 0 are dropped,
  // which leaves three items.
  ControlList l = ControlList::parse(" 66079 ,70000-69990,abc,0, 5");
  EXPECT_EQ(l.size(), 3u);
  EXPECT_TRUE(l.contains(66079));
  EXPECT_TRUE(l.contains(69995));
  EXPECT_TRUE(l.contains(5));
  EXPECT_FALSE(l.contains(0));
  EXPECT_FALSE(l.contains(70001));
  std::string many;
  // Seventy numbers are cut down to kMaxItems.
  for (int i = 1; i <= 70; ++i) many += std::to_string(i) + ",";
  EXPECT_EQ(ControlList::parse(many).size(), ControlList::kMaxItems);
}

// --- the axis path -----------------------------------------------------------------------------

class AxisPathTest : public PathFixture {};

TEST_F(AxisPathTest, DuplicatesDroppedExceptBrakeControls) {
  make();
  connect();
  EXPECT_EQ(path->send(AXIS_ELEVATOR_SET, 100, axisflag::kAxis), SendStatus::Transmitted);
  // A repeated value is a Duplicate whether the flag is kAxis or kNormal.
  EXPECT_EQ(path->send(AXIS_ELEVATOR_SET, 100, axisflag::kAxis), SendStatus::Duplicate);
  EXPECT_EQ(path->send(AXIS_ELEVATOR_SET, 100, axisflag::kNormal), SendStatus::Duplicate);
  EXPECT_EQ(path->send(AXIS_ELEVATOR_SET, 101, axisflag::kAxis), SendStatus::Transmitted);
  for (uint32_t brake : {simctl::LEFT_BRAKE_SET, simctl::RIGHT_BRAKE_SET}) {
    EXPECT_EQ(path->send(brake, 7, axisflag::kAxis), SendStatus::Transmitted);
    EXPECT_EQ(path->send(brake, 7, axisflag::kAxis), SendStatus::Transmitted);
  }
  // This totals 2 elevator sends plus 4 brake sends, 6 in all.
  EXPECT_EQ(transmitted().size(), 6u);
}

TEST_F(AxisPathTest, MinusSixteenThreeEightyThreeGoesOutAsMinusSixteenThreeEightyFour) {
  make();
  connect();
  ASSERT_EQ(path->send(AXIS_ELEVATOR_SET, -16383, axisflag::kAxis), SendStatus::Transmitted);
  EXPECT_EQ(transmitted().back().data, -16384);
  // Resending -16383 counts as a duplicate of what went out.
  EXPECT_EQ(path->send(AXIS_ELEVATOR_SET, -16383, axisflag::kAxis), SendStatus::Duplicate);
}

TEST_F(AxisPathTest, RemapAndNegationForAxisValues) {
  struct Case {
    uint32_t in, out;
    int32_t value, sent;
    bool trimReversed;
  };
  const Case cases[] = {
      {simctl::ELEVATOR_SET, simctl::AXIS_ELEVATOR_SET, 500, -500, false},
      {simctl::AILERON_SET, simctl::AXIS_AILERONS_SET, -200, 200, false},
      {simctl::RUDDER_SET, simctl::AXIS_RUDDER_SET, 300, -300, false},
      {simctl::ELEVATOR_TRIM_SET, simctl::AXIS_ELEV_TRIM_SET, 400, -400, false},
      {simctl::ELEVATOR_TRIM_SET, simctl::AXIS_ELEV_TRIM_SET, 400, 400, true},
      {simctl::AXIS_ELEV_TRIM_SET, simctl::AXIS_ELEV_TRIM_SET, 250, -250, true},
  };
  // Each case builds a new path, so duplicate suppression never carries from one case to the next.
  for (const Case& c : cases) {
    make();
    connect();
    path->setElevatorTrimReversed(c.trimReversed);
    ASSERT_EQ(path->send(c.in, c.value, 1), SendStatus::Transmitted) << c.in;
    EXPECT_EQ(transmitted().back().control, c.out);
    EXPECT_EQ(transmitted().back().data, c.sent) << c.in;
    // Calibration sees the remapped axis control, not the one sent in.
    EXPECT_EQ(calibration.calibrated.back().first, c.out);
  }
}

TEST_F(AxisPathTest, MostNegativeValueNegatesWithoutOverflow) {
  make();
  connect();
  ASSERT_EQ(path->send(simctl::ELEVATOR_SET, INT32_MIN, 1), SendStatus::Transmitted);
  // -INT32_MIN cannot be represented, so the most negative value goes out unchanged instead of
  // being negated.
  EXPECT_EQ(transmitted().back().data, INT32_MIN);
}

TEST_F(AxisPathTest, CalibrationMayConsume) {
  make();
  connect();
  calibration.consume = true;
  EXPECT_EQ(path->send(simctl::ELEVATOR_SET, 5, 1), SendStatus::Consumed);
  EXPECT_TRUE(transmitted().empty());
}

TEST_F(AxisPathTest, SteadyLeverIsSentAgainAfterReconnect) {
  make();
  connect();
  ASSERT_EQ(path->send(AXIS_ELEVATOR_SET, 900, axisflag::kAxis), SendStatus::Transmitted);
  path->connectionLost();
  // While disconnected the value does not go out, and is not remembered as sent.
  EXPECT_EQ(path->send(AXIS_ELEVATOR_SET, 900, axisflag::kAxis), SendStatus::CannotTransmit);
  connect();
  EXPECT_EQ(path->send(AXIS_ELEVATOR_SET, 900, axisflag::kAxis), SendStatus::Transmitted);
}

TEST_F(AxisPathTest, FailedTransmissionIsNotRemembered) {
  make();
  connect();
  link.failCall("transmitClientEvent", sim::kFail);
  EXPECT_EQ(path->send(AXIS_ELEVATOR_SET, 42, axisflag::kAxis), SendStatus::Failed);
  EXPECT_TRUE(log.contains("TransmitClientEvent failed!"));
  // A failed value is not remembered, so the same value is tried again.
  EXPECT_EQ(path->send(AXIS_ELEVATOR_SET, 42, axisflag::kAxis), SendStatus::Failed);  // tried again, not dropped
}

// --- routing and priorities ------------------------------------------------------------------------

class RoutingTest : public PathFixture {};

TEST_F(RoutingTest, UnnamedAndModuleNamedControlsGoByCommand) {
  make();
  connect();
  EXPECT_EQ(path->send(kUnnamed, 3, 0), SendStatus::ByCommand);
  EXPECT_EQ(path->send(70000, 4, 0), SendStatus::ByCommand);   // past the table
  EXPECT_EQ(path->send(66504, 5, 0), SendStatus::ByCommand);   // a name of the module's own
  EXPECT_EQ(path->send(GEAR_UP, 0, 0), SendStatus::Transmitted);
  // Only the three non-table sends go by command; each is recorded as a (control, value) pair.
  ASSERT_EQ(window.commands.size(), 3u);
  EXPECT_EQ(window.commands[0], std::make_pair(kUnnamed, 3));
  EXPECT_EQ(transmitted().size(), 1u);
}

TEST_F(RoutingTest, MacroMarkersAreTransmitted) {
  make();
  connect();
  log.enable(logbit::kIntercepted);
  EXPECT_EQ(path->send(kMacroBegin, 0, 0), SendStatus::Transmitted);
  EXPECT_EQ(path->send(kMacroEnd, 0, 0), SendStatus::Transmitted);
  // kMacroBegin is logged as 100001, which is 0x186A1.
  EXPECT_TRUE(log.contains("Transmitting \"macro_begin\" 100001 [0x186A1], Param 0"));
  EXPECT_TRUE(window.commands.empty());
}

// The send trace as users read it in the log, letter by letter.
TEST_F(RoutingTest, SendTraceLinesAsWritten) {
  make();
  connect();
  log.enable(logbit::kControlsSent);
  ASSERT_EQ(path->send(GEAR_UP, 3, 0), SendStatus::Transmitted);
  const auto lines = log.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ExSendEvent(66079, 3, 0)");
  // Only the prefix and the preval field are fixed; the mask value in between may vary.
  EXPECT_EQ(lines[1].rfind("... evnum mask=", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(", preval=0"), std::string::npos) << lines[1];

  path->nameCustomEvent(40000, "Gauge_Knob");
  ASSERT_NE(path->send(40000, -2, 0), SendStatus::Stopped);
  // A negative parameter is shown as its 32-bit pattern: -2 is 0xfffffffe.
  EXPECT_TRUE(log.contains("*** EVENT (Custom): Cntrl= 40000 (0x00009c40), Param= -2 (0xfffffffe) Gauge_Knob"));
}

TEST_F(RoutingTest, FlagMinusTwoNeverGoesByCommand) {
  make();
  connect();
  // kSimConnectOnly forces transmission even for controls that would otherwise go by command.
  EXPECT_EQ(path->send(kUnnamed, 3, axisflag::kSimConnectOnly), SendStatus::Transmitted);
  EXPECT_EQ(path->send(70000, 3, axisflag::kSimConnectOnly), SendStatus::Transmitted);
  EXPECT_TRUE(window.commands.empty());
}

TEST_F(RoutingTest, AxisControlsGoByCommandWithoutInterception) {
  ControlsConfig c;
  c.axisIntercepts = false;
  make(c);
  connect();
  EXPECT_EQ(path->send(AXIS_ELEVATOR_SET, 10, axisflag::kAxis), SendStatus::ByCommand);
  EXPECT_EQ(path->send(AXIS_ELEVATOR_SET, 10, axisflag::kSimConnectOnly), SendStatus::Transmitted);
}

TEST_F(RoutingTest, CannotTransmitBeforeDefinitions) {
  make();
  log.enable(logbit::kIntercepted);
  EXPECT_EQ(path->send(GEAR_UP, 0, 0), SendStatus::CannotTransmit);
  EXPECT_TRUE(log.contains("Cannot transmit \"GEAR_UP\" 66079 [0x1021F], Param 0"));
  // Before the definitions are made, nothing at all reaches the link.
  EXPECT_TRUE(link.calls().empty());
  connect();
  EXPECT_EQ(path->send(GEAR_UP, 0, 0), SendStatus::Transmitted);
  EXPECT_TRUE(log.contains("Transmitting \"GEAR_UP\" 66079 [0x1021F], Param 0, Priority 1 (Axes flag = 0)"));
  EXPECT_EQ(path->send(kUnnamed, 1, 0), SendStatus::ByCommand);
  EXPECT_TRUE(log.contains("Sending \"????\" 65541 [0x10005], Param 1"));
}

TEST_F(RoutingTest, PriorityPerFlag) {
  struct Case {
    uint32_t control;
    int32_t flag;
    uint32_t group;
    uint32_t eventFlags;
  };
  const uint32_t asPriority = sim::EventFlag::GROUPID_IS_PRIORITY;
  const Case cases[] = {
      {GEAR_UP, 0, group::kNormalPriority, asPriority},
      {AXIS_ELEVATOR_SET, 0, group::kNormalPriority, asPriority},
      {AXIS_ELEVATOR_SET, -1, group::kAxes, 0},
      {AXIS_ELEVATOR_SET, -256, group::kAxes, 0},
      {AXIS_ELEVATOR_SET, 1, group::kAxes, 0},
      {AXIS_ELEVATOR_SET, -2, group::kWatch, 0},
      {AXIS_ELEVATOR_SET, -7, group::kWatch, 0},
      {GEAR_UP, -2, group::kWatch, 0},
  };
  int32_t value = 1;
  for (const Case& c : cases) {
    make();
    connect();
    // value++ gives each case a different value.
    ASSERT_EQ(path->send(c.control, value++, c.flag), SendStatus::Transmitted) << c.flag;
    EXPECT_EQ(transmitted().back().group, c.group) << c.control << " flag " << c.flag;
    // Flag 0 uses the normal-priority group with GROUPID_IS_PRIORITY. The flags -1, -256 and 1 use
    // the axes group, and -2 and -7 use the watch group; none of these sets event flags.
    EXPECT_EQ(transmitted().back().flags, c.eventFlags) << c.control << " flag " << c.flag;
  }
}

// --- mapping ------------------------------------------------------------------------------------------

class MappingTest : public PathFixture {
 protected:
  // Counts the notification-group additions of control to groupId; a negative maskable matches any
  // third argument.
  int added(uint32_t groupId, uint32_t control, int maskable = -1) {
    int n = 0;
    for (const auto* c : link.callsNamed("addClientEventToNotificationGroup"))
      n += c->args[0] == groupId && c->args[1] == control && (maskable < 0 || c->args[2] == maskable);
    return n;
  }
};

TEST_F(MappingTest, GroupsAndPriorities) {
  // Both hook settings are checked. The GEAR_UP addition to group::kAll and the priority for group
  // 1 appear only without the hook.
  for (bool hook : {true, false}) {
    make();
    link.clearCalls();
    handle = link.open({"VEXLOR5"}).handle;
    ASSERT_TRUE(path->mapClientEvents(link, handle, hook).ok());
    int maps = 0;
    bool macroBegin = false, moduleNameMapped = false;
    for (const auto* c : link.callsNamed("mapClientEventToSimEvent")) {
      ++maps;
      macroBegin |= c->args[0] == kMacroBegin && c->texts[0] == "macro_begin";
      moduleNameMapped |= c->args[0] == 66504;
    }
    // Every simulator control is mapped, plus two more, one of which is macro_begin; controls
    // named by the module itself are not mapped.
    EXPECT_EQ(maps, int(world::simulatorControls().size()) + 2);
    EXPECT_TRUE(macroBegin);
    EXPECT_FALSE(moduleNameMapped);
    EXPECT_EQ(added(group::kAll, GEAR_UP), hook ? 0 : 1);
    EXPECT_EQ(added(group::kAxes, AXIS_ELEVATOR_SET, 1), 1);
    EXPECT_TRUE(path->table().entry(AXIS_ELEVATOR_SET)->flags & entryflag::kMaskedAxis);
    EXPECT_EQ(added(group::kWatch, simctl::THROTTLE1_SET, 1), 1);
    std::vector<std::pair<double, double>> priorities;
    for (const auto* c : link.callsNamed("setNotificationGroupPriority")) priorities.emplace_back(c->args[0], c->args[1]);
    std::vector<std::pair<double, double>> expected = {{2, 10000000}, {3, 10000000}};
    if (!hook) expected.insert(expected.begin(), {1, 1899999999});
    EXPECT_EQ(priorities, expected);
  }
}

TEST_F(MappingTest, NoInterceptionMeansNonMaskableAxesAndAlternativeWatch) {
  ControlsConfig c;
  c.axisIntercepts = false;
  make(c);
  handle = link.open({"VEXLOR5"}).handle;
  ASSERT_TRUE(path->mapClientEvents(link, handle, true).ok());
  EXPECT_EQ(added(group::kAxes, AXIS_ELEVATOR_SET, 0), 1);
  EXPECT_TRUE(path->table().entry(simctl::THROTTLE1_SET)->flags & entryflag::kWatchAlt);
  EXPECT_EQ(added(group::kWatch, simctl::THROTTLE1_SET, 0), 1);
}

TEST_F(MappingTest, NothingIsMaskedWithoutACalibrationToTakeIt) {
  // make's second argument is false, and every group addition then has 0 as its third argument.
  make({}, false);
  handle = link.open({"VEXLOR5"}).handle;
  ASSERT_TRUE(path->mapClientEvents(link, handle, true).ok());
  for (const auto* c : link.callsNamed("addClientEventToNotificationGroup")) EXPECT_EQ(c->args[2], 0) << c->args[1];
  EXPECT_TRUE(path->table().entry(simctl::THROTTLE1_SET)->flags & entryflag::kWatchAlt);
}

TEST_F(MappingTest, UnmaskMakesMaskedAxesNonMaskable) {
  make();
  connect();
  log.enable(logbit::kAxisProcessing);
  path->unmaskAxisEvents();
  EXPECT_TRUE(log.contains("Unmasking all maskable axis events ..."));
  EXPECT_FALSE(path->table().entry(AXIS_ELEVATOR_SET)->flags & entryflag::kMaskedAxis);
  EXPECT_EQ(added(group::kAxes, AXIS_ELEVATOR_SET, 0), 1);
  // Each removal is recorded as a removeClientEvent call. Their count must equal every addition
  // recorded, both the original ones and the non-maskable re-additions.
  EXPECT_EQ(link.callsNamed("removeClientEvent").size(), link.callsNamed("addClientEventToNotificationGroup").size());
}

TEST_F(MappingTest, ExceptionsTraceToMapsGroupsAndTransmissions) {
  make();
  handle = link.open({"VEXLOR5"}).handle;
  ASSERT_TRUE(path->mapClientEvents(link, handle, true).ok());
  uint32_t mapId = 0, groupId = 0;
  for (const auto* c : link.callsNamed("mapClientEventToSimEvent"))
    if (c->args[0] == GEAR_UP) mapId = c->sendId;
  for (const auto* c : link.callsNamed("addClientEventToNotificationGroup"))
    if (c->args[1] == AXIS_ELEVATOR_SET) groupId = c->sendId;
  EXPECT_EQ(path->describeSendId(mapId), "MapClientEventToSimEvent for \"GEAR_UP\", id=66079 [0x1021F]");
  EXPECT_EQ(path->describeSendId(groupId),
            "Group 2 AddClientEventToNotificationGroup for \"AXIS_ELEVATOR_SET\", id=65762 [0x100E2]");
  ASSERT_EQ(path->send(GEAR_UP, 3, 0), SendStatus::Transmitted);
  EXPECT_EQ(path->describeSendId(link.getLastSentPacketId(handle)),
            "TransmitClientEvent, object=0, id=66079 (GEAR_UP), data=3");
  // An id the path never sent describes as nullopt.
  EXPECT_EQ(path->describeSendId(999999), std::nullopt);
}

TEST_F(MappingTest, TableTakesOnlyTableIdsAndCutsLongNames) {
  // These entries test the table's limits: one below and one at the table's end, a 200-character
  // name and an empty name.
  events.events = {{0x0FFFF, "TOO_LOW"}, {0x11000, "TOO_HIGH"}, {0x10001, std::string(200, 'N')}, {0x10002, ""}};
  make();
  // Names are cut to 79 characters.
  EXPECT_EQ(path->table().entry(0x10001)->name, std::string(79, 'N'));
  EXPECT_EQ(path->table().entry(0x10002)->name, nullptr);
  EXPECT_EQ(path->table().entry(0x11000), nullptr);
  EXPECT_EQ(path->table().entry(66504)->flags & entryflag::kModuleName, entryflag::kModuleName);
  ControlEntry* table = nullptr;
  setExportTarget(path.get());
  // The table has 4096 entries indexed by number - 0x10000, so 0x11000 is the first number past
  // its end.
  EXPECT_EQ(exGetControlsPtr(&table), 4096);
  ASSERT_EQ(table, path->table().data());
  EXPECT_EQ(table[0x1021F - 0x10000].number, 0x1021Fu);
  // Each entry's name points into that entry's own buffer.
  EXPECT_EQ(table[1].name, table[1].nameBuffer);
  setExportTarget(nullptr);
  // With no export target the call returns 0 and nulls the pointer.
  EXPECT_EQ(exGetControlsPtr(&table), 0);
  EXPECT_EQ(table, nullptr);
}

TEST_F(MappingTest, ListsLoggedWithControlsListBit) {
  log.enable(logbit::kControlsList);
  events.events = {{66079, "GEAR_UP"}};
  make();
  EXPECT_TRUE(log.contains("---------------- Event List from Panels -----------------"));
  EXPECT_TRUE(log.contains("   66079  GEAR_UP"));
  EXPECT_TRUE(log.contains("---------------- Extra events added: -----------------"));
  EXPECT_TRUE(log.contains("   66504  KNEEBOARD_VIEW"));
}

// --- threads ---------------------------------------------------------------------------------------------

class ThreadRecordingSim : public sim::FakeSim {
 public:
  sim::LinkResult transmitClientEvent(sim::Handle h, uint32_t objectId, uint32_t eventId, uint32_t data,
                                      uint32_t groupId, uint32_t flags) override {
    // Records the thread of each transmit, to show where sends actually run.
    threads.push_back(std::this_thread::get_id());
    return FakeSim::transmitClientEvent(h, objectId, eventId, data, groupId, flags);
  }
  std::vector<std::thread::id> threads;
};

TEST(ControlPathThreads, SendsFromOtherThreadsRunOnTheUserInterfaceThread) {
  platform::Dispatcher dispatcher;
  DispatcherUiThread<platform::Dispatcher> ui(dispatcher);
  ThreadRecordingSim link;
  RecordingLog log;
  auto area = std::make_unique<ipc::OffsetArea>();
  ListedEvents events;
  ControlPathDeps deps;
  deps.log = &log;
  deps.area = area.get();
  deps.ui = &ui;
  ControlPath path(deps, {});
  path.buildTable(&events);
  sim::Handle h = link.open({"VEXLOR5"}).handle;
  ASSERT_TRUE(path.mapClientEvents(link, h, true).ok());

  std::thread uiThread([&] { dispatcher.run(); });
  std::thread::id uiId = uiThread.get_id();
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i)
        EXPECT_EQ(path.send(simctl::GEAR_UP, t * 1000 + i, 0), SendStatus::Transmitted);
    });
  for (auto& s : senders) s.join();
  dispatcher.quit();
  // After shutdown another thread's send is refused, not run behind the loop's back. (The user-
  // interface thread is joined afterwards so that its id cannot be reused meanwhile.)
  std::thread late([&] { EXPECT_EQ(path.send(simctl::GEAR_UP, 1, 0), SendStatus::Cancelled); });
  late.join();
  uiThread.join();
  // This totals 4 threads × 100 sends, 400 transmits, all on the user-interface thread.
  ASSERT_EQ(link.threads.size(), 400u);
  for (auto id : link.threads) EXPECT_EQ(id, uiId);
}

TEST(ControlPathThreads, WithoutAUserInterfaceThreadSendsAreSerialised) {
  // Sends and onEventSeen calls from four threads interleave on a link with no lock of its own.
  sim::FakeSim link;  // not thread-safe itself: only the path's lock keeps it whole
  RecordingLog log;
  auto area = std::make_unique<ipc::OffsetArea>();
  ListedEvents events;
  ControlPathDeps deps;
  deps.log = &log;
  deps.area = area.get();
  ControlPath path(deps, {});
  path.buildTable(&events);
  sim::Handle h = link.open({"VEXLOR5"}).handle;
  ASSERT_TRUE(path.mapClientEvents(link, h, true).ok());
  // Clearing the calls leaves only the test's own transmits to count: 4 × 250 = 1000.
  link.clearCalls();
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i) {
        EXPECT_EQ(path.send(simctl::GEAR_UP, t * 1000 + i, 0), SendStatus::Transmitted);
        path.onEventSeen(simctl::FLAPS_INCR, i, SeenSource::Hook);
      }
    });
  for (auto& s : senders) s.join();
  EXPECT_EQ(link.callsNamed("transmitClientEvent").size(), 1000u);
}

}  // namespace
}  // namespace vexlor::controls
