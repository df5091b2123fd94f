// The world's client API beyond the shared contract: periods, events and groups, system events and
// states, menus, texts, weather, facilities, AI objects, client data and aircraft placement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <sstream>

#include "simhost/world/link_demo.h"
#include "simhost/world/world.h"
#include "simhost/world/world_link.h"
#include "tests/support/sim/recorded_messages.h"
#include "tests/support/world/memory_file_system.h"

namespace vexlor::world {
namespace {

using namespace vexlor::sim;

// Three AI aircraft and one open client. Members initialize in declaration order, and w, link and
// h each depend on the member before them.
struct LinkTest : ::testing::Test {
  MemoryFileSystem fs;
  World w{fs, [] {
            WorldOptions o;
            o.aiAircraft = 3;
            return o;
          }()};
  std::unique_ptr<SimLink> link = makeWorldLink(w);
  Handle h = link->open({"VEXLOR5"}).handle;
  RecordedMessages got;

  // The first dispatch drains what the open call queued, so each test starts with no recorded
  // messages.
  void SetUp() override { dispatch(); got.clear(); }
  void dispatch() { ASSERT_TRUE(link->callDispatch(h, &RecordedMessages::proc, &got).ok()); }
  // Advances the world n times, then dispatches once, so got collects everything the n frames
  // produced.
  void frames(int n, double dt = 0.1) {
    for (int i = 0; i < n; ++i) w.advance(dt);
    dispatch();
  }
  size_t countData(uint32_t requestId) {
    size_t n = 0;
    for (auto& m : got.withId(RecvId::SIMOBJECT_DATA))
      if (m.u32(recv::data::REQUEST_ID) == requestId) ++n;
    return n;
  }
  // Returns 0 when no exception is recorded, otherwise the code of the latest one.
  uint32_t lastException() {
    auto ex = got.withId(RecvId::EXCEPTION);
    return ex.empty() ? 0 : *ex.back().u32(recv::exception::EXCEPTION);
  }
};

// Twenty frames of 0.1 s make two seconds: VISUAL_FRAME and SIM_FRAME send every frame (20),
// SECOND sends 2, and ONCE sends 1. Origin 5 skips the first five frames (15). Interval 3 sends
// every fourth frame, at frames 0, 4, 8, 12 and 16 (5). Limit 4 stops after four messages.
TEST_F(LinkTest, PeriodsDeliverAtTheirRates) {
  ASSERT_TRUE(link->addToDataDefinition(h, 1, "PLANE ALTITUDE", "feet", DataType::FLOAT64, 0, 1).ok());
  struct Case {
    uint32_t requestId;
    Period period;
    uint32_t origin, interval, limit;
    size_t expected;  // messages in 20 frames of 0.1 s
  } cases[] = {
      {1, Period::VISUAL_FRAME, 0, 0, 0, 20}, {2, Period::SIM_FRAME, 0, 0, 0, 20}, {3, Period::SECOND, 0, 0, 0, 2},
      {4, Period::ONCE, 0, 0, 0, 1},          {5, Period::VISUAL_FRAME, 5, 0, 0, 15},
      {6, Period::VISUAL_FRAME, 0, 3, 0, 5},  {7, Period::VISUAL_FRAME, 0, 0, 4, 4},
  };
  for (const auto& c : cases)
    ASSERT_TRUE(link->requestDataOnSimObject(h, c.requestId, 1, kUserObject, c.period, 0, c.origin, c.interval, c.limit).ok());
  frames(20);
  for (const auto& c : cases) EXPECT_EQ(countData(c.requestId), c.expected) << "request " << c.requestId;

  // Paused: visual frames go on, simulation frames stop. NEVER ends a request.
  ASSERT_TRUE(link->requestDataOnSimObject(h, 1, 1, kUserObject, Period::NEVER, 0, 0, 0, 0).ok());
  // While paused, request 2 (SIM_FRAME) gets nothing and request 5 (VISUAL_FRAME) still gets one
  // message per frame. Request 1 stays silent because its period was replaced just before.
  w.setPaused(true);
  got.clear();
  frames(10);
  EXPECT_EQ(countData(1), 0u);
  EXPECT_EQ(countData(2), 0u);
  EXPECT_EQ(countData(5), 10u);
}

// With TAGGED, the data start with the datum id (4), followed by three doubles at byte offsets 4,
// 12 and 20: latitude, longitude and altitude. The altitude is in meters despite the "degrees"
// unit: 3000 ft × 0.3048 = 914.4.
TEST_F(LinkTest, StructuresArriveAsThreeDoubles) {
  ASSERT_TRUE(link->addToDataDefinition(h, 21, "ACTIVE EYEPOINT LLA", "degrees", DataType::LATLONALT, 0, 4).ok());
  ASSERT_TRUE(link->requestDataOnSimObject(h, 21, 21, kUserObject, Period::ONCE, RequestFlag::TAGGED).ok());
  frames(1);
  auto data = got.withId(RecvId::SIMOBJECT_DATA);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].u32(recv::data::DATA), 4u);
  EXPECT_NEAR(*data[0].f64(recv::data::DATA + 4), w.latitudeDeg(), 1e-9);
  EXPECT_NEAR(*data[0].f64(recv::data::DATA + 12), w.longitudeDeg(), 1e-9);
  EXPECT_NEAR(*data[0].f64(recv::data::DATA + 20), 3000 * 0.3048, 1.0);
}

// Each call itself succeeds; the fault arrives as an exception on the next dispatch. A unit that
// exists but does not fit (knots for an altitude) counts as an unrecognized name, and so does an
// index past the variable's last one (engine 9). A data type that cannot hold the value is an
// invalid type.
TEST_F(LinkTest, UnknownUnitsAndUnfittingTypesRaise) {
  struct Case {
    const char* name;
    const char* units;
    DataType type;
    Exception expected;
  } cases[] = {
      {"PLANE ALTITUDE", "furlongs", DataType::FLOAT64, Exception::NAME_UNRECOGNIZED},
      {"PLANE ALTITUDE", "knots", DataType::FLOAT64, Exception::NAME_UNRECOGNIZED},
      {"PLANE ALTITUDE", "feet", DataType::STRING32, Exception::INVALID_DATA_TYPE},
      {"TITLE", "", DataType::INT32, Exception::INVALID_DATA_TYPE},
      {"GENERAL ENG RPM:9", "rpm", DataType::INT32, Exception::NAME_UNRECOGNIZED},
      {"NAV VOR LATLONALT:1", "degrees", DataType::FLOAT64, Exception::INVALID_DATA_TYPE},
  };
  for (const auto& c : cases) {
    got.clear();
    ASSERT_TRUE(link->addToDataDefinition(h, 2, c.name, c.units, c.type, 0, 1).ok());
    dispatch();
    EXPECT_EQ(lastException(), static_cast<uint32_t>(c.expected)) << c.name << " in " << c.units;
  }
}

// Client event ids belong to each client: other uses 50 and h uses 65537 for the same
// THROTTLE_SET. Only h's group is maskable and set to HIGHEST_MASKABLE, so it ranks before other's
// STANDARD group.
TEST_F(LinkTest, MaskableGroupsSeeEventsFirstAndHoldThemBack) {
  // A second client listens at a lower priority, without masking.
  Handle other = link->open({"other"}).handle;
  RecordedMessages otherGot;
  ASSERT_TRUE(link->callDispatch(other, &RecordedMessages::proc, &otherGot).ok());
  ASSERT_TRUE(link->mapClientEventToSimEvent(other, 50, "THROTTLE_SET").ok());
  ASSERT_TRUE(link->addClientEventToNotificationGroup(other, 9, 50, false).ok());
  ASSERT_TRUE(link->setNotificationGroupPriority(other, 9, GroupPriority::STANDARD).ok());

  ASSERT_TRUE(link->mapClientEventToSimEvent(h, 65536 + 1, "THROTTLE_SET").ok());
  ASSERT_TRUE(link->addClientEventToNotificationGroup(h, 2, 65536 + 1, true).ok());
  ASSERT_TRUE(link->setNotificationGroupPriority(h, 2, GroupPriority::HIGHEST_MASKABLE).ok());
  double before = w.vars().get(w.vars().at("GENERAL ENG THROTTLE LEVER POSITION:1"));

  // The user moves the throttle: the masking group gets it, nobody after it, the world does not act.
  ASSERT_TRUE(w.command("event THROTTLE_SET 16383").ok);
  // The world's command has already run before this dispatch; the unchanged throttle below shows
  // that the masked event was held back rather than applied.
  dispatch();
  auto ev = got.withId(RecvId::EVENT);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].u32(recv::event::GROUP_ID), 2u);
  EXPECT_EQ(ev[0].u32(recv::event::EVENT_ID), 65536u + 1);
  EXPECT_EQ(ev[0].u32(recv::event::DATA), 16383u);
  ASSERT_TRUE(link->callDispatch(other, &RecordedMessages::proc, &otherGot).ok());
  EXPECT_TRUE(otherGot.withId(RecvId::EVENT).empty());
  EXPECT_EQ(w.vars().get(w.vars().at("GENERAL ENG THROTTLE LEVER POSITION:1")), before);

  // The module sends it on at its group's priority: lower groups and the world get it.
  got.clear();
  // With GROUPID_IS_PRIORITY the group argument is read as a priority. Sending at h's own priority
  // skips h and reaches the lower groups and the world, so the throttle becomes 8000 / 16383 ≈
  // 0.4883.
  ASSERT_TRUE(link->transmitClientEvent(h, kUserObject, 65536 + 1, 8000, GroupPriority::HIGHEST_MASKABLE,
                                        EventFlag::GROUPID_IS_PRIORITY).ok());
  dispatch();
  EXPECT_TRUE(got.withId(RecvId::EVENT).empty());
  ASSERT_TRUE(link->callDispatch(other, &RecordedMessages::proc, &otherGot).ok());
  ASSERT_EQ(otherGot.withId(RecvId::EVENT).size(), 1u);
  EXPECT_NEAR(w.vars().get(w.vars().at("GENERAL ENG THROTTLE LEVER POSITION:1")), 8000 / 16383.0, 1e-9);

  // Removing the event from the group ends the masking.
  ASSERT_TRUE(link->removeClientEvent(h, 2, 65536 + 1).ok());
  ASSERT_TRUE(w.command("event THROTTLE_SET 0").ok);
  EXPECT_EQ(w.vars().get(w.vars().at("GENERAL ENG THROTTLE LEVER POSITION:1")), 0);
}

// The cases run in order on one connection and share its state. Event 8, mapped in "map twice",
// stays mapped for "remove absent", which fails because group 3 was never made.
TEST_F(LinkTest, EventCallsCheckTheirIds) {
  struct Case {
    const char* what;
    std::function<LinkResult()> call;
    Exception expected;
  } cases[] = {
      {"transmit unmapped", [&] { return link->transmitClientEvent(h, 0, 7, 0, 1, EventFlag::GROUPID_IS_PRIORITY); },
       Exception::UNRECOGNIZED_ID},
      {"group unmapped", [&] { return link->addClientEventToNotificationGroup(h, 1, 7, false); }, Exception::UNRECOGNIZED_ID},
      {"map twice", [&] {
         (void)link->mapClientEventToSimEvent(h, 8, "GEAR_UP");
         return link->mapClientEventToSimEvent(h, 8, "GEAR_DOWN");
       }, Exception::EVENT_ID_DUPLICATE},
      {"remove absent", [&] { return link->removeClientEvent(h, 3, 8); }, Exception::UNRECOGNIZED_ID},
      {"unknown system event", [&] { return link->subscribeToSystemEvent(h, 40, "NoSuchEvent"); }, Exception::NAME_UNRECOGNIZED},
      {"unknown state", [&] { return link->requestSystemState(h, 1, "NoSuchState"); }, Exception::NAME_UNRECOGNIZED},
      {"remove unknown AI", [&] { return link->aiRemoveObject(h, 4242, 1); }, Exception::UNRECOGNIZED_ID},
  };
  for (const auto& c : cases) {
    got.clear();
    ASSERT_TRUE(c.call().ok()) << c.what;
    dispatch();
    EXPECT_EQ(lastException(), static_cast<uint32_t>(c.expected)) << c.what;
    // SEND_ID names the call that failed. For "map twice" the latest packet is the second map
    // call, the one that raised the duplicate.
    EXPECT_EQ(got.withId(RecvId::EXCEPTION).back().u32(recv::exception::SEND_ID), link->getLastSentPacketId(h)) << c.what;
  }
}

// SimStart reports once at subscribe time. Later, one second of frames gives a single 1sec event,
// and each world call adds its event in call order: View carries 4 as data and setRunning(false)
// gives SimStop.
TEST_F(LinkTest, SystemEventsReachSubscribers) {
  struct Sub {
    uint32_t id;
    const char* name;
  } subs[] = {{3, "1sec"}, {5, "SimStart"}, {6, "SimStop"}, {10, "Paused"}, {11, "Unpaused"}, {12, "Crashed"},
              {18, "View"}, {9, "FlightSaved"}, {8, "FlightLoaded"}, {23, "WeatherModeChanged"}, {40, "Frame"}};
  for (const auto& s : subs) ASSERT_TRUE(link->subscribeToSystemEvent(h, s.id, s.name).ok());
  dispatch();
  // Subscribing to SimStart while the simulation runs reports it at once.
  ASSERT_EQ(got.withId(RecvId::EVENT).size(), 1u);
  EXPECT_EQ(got.withId(RecvId::EVENT)[0].u32(recv::event::EVENT_ID), 5u);

  got.clear();
  frames(10);  // one second
  w.setPaused(true), w.setPaused(false), w.crash(), w.setView(4), w.setRunning(false);
  // A false result from saveFlight and loadFlight means success.
  ASSERT_FALSE(w.saveFlight("Quick", "t", ""));
  ASSERT_FALSE(w.loadFlight("Quick"));
  ASSERT_TRUE(link->weatherSetModeCustom(h).ok());
  dispatch();
  std::vector<std::pair<uint32_t, uint32_t>> events;
  for (auto& m : got.withId(RecvId::EVENT)) events.emplace_back(*m.u32(recv::event::EVENT_ID), *m.u32(recv::event::DATA));
  EXPECT_EQ(events, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 0}, {10, 0}, {11, 0}, {12, 0}, {18, 4}, {6, 0}}));
  // Saved and loaded flights arrive as file-name events rather than plain ones, so they are absent
  // from events above. The name gains the Flights folder and the .FLT extension.
  auto files = got.withId(RecvId::EVENT_FILENAME);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].u32(recv::event::EVENT_ID), 9u);
  EXPECT_EQ(files[0].text(recv::filename::FILE_NAME), "Flights/Quick.FLT");
  EXPECT_EQ(files[1].u32(recv::event::EVENT_ID), 8u);
  auto mode = got.withId(RecvId::EVENT_WEATHER_MODE);
  ASSERT_EQ(mode.size(), 1u);
  EXPECT_EQ(mode[0].u32(recv::event::DATA), static_cast<uint32_t>(WeatherMode::CUSTOM));
  // Ten frames of 0.1 s give ten frame events, each reporting 1 / 0.1 = 10 frames per second.
  auto frameEvents = got.withId(RecvId::EVENT_FRAME);
  ASSERT_EQ(frameEvents.size(), 10u);
  EXPECT_NEAR(*frameEvents[0].f32(recv::frame::FRAME_RATE), 10, 1e-3);
}

// Loading an aircraft and activating a plan each report their file. Deactivating also arrives as a
// file-name event, files[2] with id 25. The replacement aircraft is reported only through
// ObjectAdded, as an add/remove message, which leaves the crash as the single plain event.
TEST_F(LinkTest, AircraftPlansCrashesAndTrafficReportThemselves) {
  struct Sub {
    uint32_t id;
    const char* name;
  } subs[] = {{19, "AircraftLoaded"}, {24, "FlightPlanActivated"}, {25, "FlightPlanDeactivated"},
              {12, "Crashed"}, {13, "ObjectAdded"}};
  for (const auto& s : subs) ASSERT_TRUE(link->subscribeToSystemEvent(h, s.id, s.name).ok());
  fs.files["Flights/A.PLN"] = "<DepartureID>KSEA</DepartureID>";
  ASSERT_TRUE(w.command("aircraft Vexlor Trainer").ok);
  ASSERT_TRUE(w.command("plan A.PLN").ok);
  ASSERT_TRUE(w.command("plan off").ok);
  ASSERT_TRUE(w.removeAiObject(w.traffic().aircraft().front().objectId));
  ASSERT_TRUE(w.command("event ELEVATOR_SET -16383").ok);
  ASSERT_TRUE(w.command("event THROTTLE_FULL").ok);
  frames(1200);  // two minutes: a steep dive meets the ground; the removed aircraft is replaced
  auto files = got.withId(RecvId::EVENT_FILENAME);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].text(recv::filename::FILE_NAME), "SimObjects/Airplanes/Vexlor Trainer/aircraft.cfg");
  EXPECT_EQ(files[1].text(recv::filename::FILE_NAME), "Flights/A.PLN");
  EXPECT_EQ(files[2].u32(recv::event::EVENT_ID), 25u);
  EXPECT_TRUE(w.crashed());
  ASSERT_EQ(got.withId(RecvId::EVENT).size(), 1u);
  EXPECT_EQ(got.withId(RecvId::EVENT)[0].u32(recv::event::EVENT_ID), 12u);
  auto added = got.withId(RecvId::EVENT_OBJECT_ADDREMOVE);
  ASSERT_EQ(added.size(), 1u);
  // Traffic is back to three aircraft, and the added object is the last one in the list.
  EXPECT_EQ(w.traffic().aircraft().size(), 3u);
  EXPECT_EQ(added[0].u32(recv::event::DATA), w.traffic().aircraft().back().objectId);
}

// Answers come back in request order: AircraftLoaded as the aircraft path string, Sim as integer
// 1, and DialogMode as the value just set.
TEST_F(LinkTest, SystemStatesAnswer) {
  ASSERT_TRUE(link->requestSystemState(h, 6, "AircraftLoaded").ok());
  ASSERT_TRUE(link->requestSystemState(h, 4, "Sim").ok());
  ASSERT_TRUE(link->setSystemState(h, "DialogMode", 1, 0, "").ok());
  ASSERT_TRUE(link->requestSystemState(h, 1, "DialogMode").ok());
  dispatch();
  auto st = got.withId(RecvId::SYSTEM_STATE);
  ASSERT_EQ(st.size(), 3u);
  EXPECT_EQ(st[0].text(recv::system_state::STRING), w.aircraftPath());
  EXPECT_EQ(st[1].u32(recv::system_state::INTEGER), 1u);
  EXPECT_EQ(st[2].u32(recv::system_state::REQUEST_ID), 1u);
  EXPECT_EQ(st[2].u32(recv::system_state::INTEGER), 1u);
}

// "menu 0" picks the first menu item, which sends the item's event id 15 with the data given to
// menuAddItem. The 0.5 s text is gone within the ten frames (one second), and its destroyed
// message carries the id given to text, not the subscribed id 33.
TEST_F(LinkTest, MenusAndTexts) {
  ASSERT_TRUE(link->subscribeToSystemEvent(h, 33, "TextEventDestroyed").ok());
  ASSERT_TRUE(link->menuAddItem(h, "&VEXLOR ...", 15, 0xFADEFADE).ok());
  ASSERT_EQ(w.menus().size(), 1u);
  ASSERT_TRUE(w.command("menu 0").ok);
  ASSERT_TRUE(link->text(h, TextType::PRINT_WHITE, 0.5f, 0xFADE7878, "Hello").ok());
  EXPECT_EQ(w.texts().back(), "Hello");
  frames(10);
  auto ev = got.withId(RecvId::EVENT);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].u32(recv::event::EVENT_ID), 15u);
  EXPECT_EQ(ev[0].u32(recv::event::DATA), 0xFADEFADEu);
  auto gone = got.withId(RecvId::EVENT_TEXT_DESTROYED);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].u32(recv::text_destroyed::EVENT_ID), 0xFADE7878u);
  ASSERT_TRUE(link->menuDeleteItem(h, 15).ok());
  EXPECT_TRUE(w.menus().empty());
}

// Station names match without regard to case. The nearest station to 47.9, -122.3 is KPAE, and the
// interpolated request is answered from the global GLOB report. Once set, KSEA returns exactly the
// text given.
TEST_F(LinkTest, WeatherObservationsAndModes) {
  ASSERT_TRUE(link->weatherRequestObservationAtStation(h, 0xF0000001, "ksea").ok());
  ASSERT_TRUE(link->weatherRequestObservationAtNearestStation(h, 0xD0000002, 47.9f, -122.3f).ok());
  ASSERT_TRUE(link->weatherRequestInterpolatedObservation(h, 0xC0000003, 47.45f, -122.31f, 1000).ok());
  ASSERT_TRUE(link->weatherSetObservation(h, 0, "KSEA 130000Z 36025KT 5SM OVC010 02/M01 Q0990").ok());
  ASSERT_TRUE(link->weatherRequestObservationAtStation(h, 0xF0000004, "KSEA").ok());
  dispatch();
  auto obs = got.withId(RecvId::WEATHER_OBSERVATION);
  ASSERT_EQ(obs.size(), 4u);
  EXPECT_EQ(obs[0].text(recv::weather::METAR).substr(0, 5), "KSEA ");
  EXPECT_EQ(obs[1].text(recv::weather::METAR).substr(0, 5), "KPAE ");
  EXPECT_EQ(obs[2].text(recv::weather::METAR).substr(0, 5), "GLOB ");
  EXPECT_EQ(obs[3].u32(recv::weather::REQUEST_ID), 0xF0000004u);
  EXPECT_EQ(obs[3].text(recv::weather::METAR), "KSEA 130000Z 36025KT 5SM OVC010 02/M01 Q0990");

  frames(10);  // ambient values follow within a second
  // Within a second the ambient values follow the set METAR: 25 kt is 25 × 1852 / 3600 ≈ 12.86
  // m/s, and Q0990 is 990 mb, stored as 99000 Pa.
  EXPECT_NEAR(w.vars().get(w.vars().at("AMBIENT WIND VELOCITY")), 25 * 1852.0 / 3600, 1e-9);
  EXPECT_NEAR(w.vars().get(w.vars().at("SEA LEVEL PRESSURE")), 99000, 1e-6);

  got.clear();
  ASSERT_TRUE(link->weatherRequestObservationAtStation(h, 1, "ZZZZ").ok());
  ASSERT_TRUE(link->weatherSetObservation(h, 0, "not a metar").ok());
  dispatch();
  // Both calls return ok; their exceptions come in call order, with the unknown station first.
  auto ex = got.withId(RecvId::EXCEPTION);
  ASSERT_EQ(ex.size(), 2u);
  EXPECT_EQ(ex[0].u32(recv::exception::EXCEPTION), static_cast<uint32_t>(Exception::WEATHER_UNABLE_TO_GET_OBSERVATION));
  EXPECT_EQ(ex[1].u32(recv::exception::EXCEPTION), static_cast<uint32_t>(Exception::WEATHER_INVALID_METAR));
}

TEST_F(LinkTest, NearbyAirportsArriveAsAList) {
  ASSERT_TRUE(link->requestFacilitiesList(h, FacilityListType::AIRPORT, 0xFAFAFAFA).ok());
  dispatch();
  auto lists = got.withId(RecvId::AIRPORT_LIST);
  ASSERT_EQ(lists.size(), 1u);
  uint32_t n = *lists[0].u32(recv::facilities::ARRAY_SIZE);
  ASSERT_GE(n, 5u);
  // The message is a header of ITEMS bytes followed by n fixed-size airport records, so its total
  // size pins n exactly.
  EXPECT_EQ(lists[0].size(), recv::facilities::ITEMS + n * recv::facilities::AIRPORT_SIZE);
  bool sawSeattle = false;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t at = recv::facilities::ITEMS + i * recv::facilities::AIRPORT_SIZE;
    auto icao = lists[0].text(at, recv::facilities::AIRPORT_ICAO_LEN);
    if (icao == "KSEA") {
      sawSeattle = true;
      EXPECT_NEAR(*lists[0].f64(at + recv::facilities::AIRPORT_LAT), 47.449, 1e-3);
    }
    EXPECT_NE(icao, "KGEG");  // Spokane is beyond the list's radius
  }
  EXPECT_TRUE(sawSeattle);
}

// The by-type request covers 200000 m around the user and sends one message per object found, each
// with OUT_OF 3. The STRING32 ATC ID takes 32 bytes, so the latitude double starts at DATA + 32.
// The request id -2 cast to unsigned is 0xFFFFFFFE.
TEST_F(LinkTest, AiAircraftByTypeDataAndRemoval) {
  ASSERT_TRUE(link->subscribeToSystemEvent(h, 14, "ObjectRemoved").ok());
  ASSERT_TRUE(link->addToDataDefinition(h, 0xFADEFADE, "ATC ID", "", DataType::STRING32, 0, 0).ok());
  ASSERT_TRUE(link->addToDataDefinition(h, 0xFADEFADE, "PLANE LATITUDE", "degrees", DataType::FLOAT64, 0, 1).ok());
  ASSERT_TRUE(link->requestDataOnSimObjectType(h, static_cast<uint32_t>(-2), 0xFADEFADE, 200000, SimObjectType::AIRCRAFT).ok());
  dispatch();
  auto found = got.withId(RecvId::SIMOBJECT_DATA_BYTYPE);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].u32(recv::data::OUT_OF), 3u);
  uint32_t ai = *found[1].u32(recv::data::OBJECT_ID);
  EXPECT_NE(ai, World::userObjectId());
  EXPECT_FALSE(found[1].text(recv::data::DATA, 32).empty());
  EXPECT_NEAR(*found[1].f64(recv::data::DATA + 32), 47.45, 0.5);

  // A SECOND request over ten 0.1 s frames gives exactly one message.
  ASSERT_TRUE(link->requestDataOnSimObject(h, 77, 0xFADEFADE, ai, Period::SECOND, 0, 0, 0, 0).ok());
  got.clear();
  frames(10);
  EXPECT_EQ(countData(77), 1u);
  // Removing the object ends its request and sends ObjectRemoved with the object's id. A new
  // request for that id then fails as unrecognized.
  ASSERT_TRUE(link->aiRemoveObject(h, ai, 0).ok());
  got.clear();
  frames(20);
  EXPECT_EQ(countData(77), 0u);  // the request ends with its object
  auto removed = got.withId(RecvId::EVENT_OBJECT_ADDREMOVE);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].u32(recv::event::DATA), ai);
  ASSERT_TRUE(link->requestDataOnSimObject(h, 78, 0xFADEFADE, ai, Period::SECOND, 0, 0, 0, 0).ok());
  dispatch();
  EXPECT_EQ(lastException(), static_cast<uint32_t>(Exception::UNRECOGNIZED_ID));
}

// Two frames after the move, a 40 nm (74080 m) search finds all three AI aircraft within 0.3° of
// the new latitude, so the traffic has moved with the user.
TEST_F(LinkTest, TrafficStaysAroundTheUser) {
  w.place(45.5887, -122.5975, 5000, 0, 0, 270, false, 150);  // about 100 nm south
  frames(2);
  ASSERT_TRUE(link->addToDataDefinition(h, 5, "PLANE LATITUDE", "degrees", DataType::FLOAT64, 0, 0).ok());
  ASSERT_TRUE(link->requestDataOnSimObjectType(h, 1, 5, 40 * 1852, SimObjectType::AIRCRAFT).ok());
  dispatch();
  auto found = got.withId(RecvId::SIMOBJECT_DATA_BYTYPE);
  ASSERT_EQ(found.size(), 3u);
  for (const auto& m : found) EXPECT_NEAR(*m.f64(recv::data::DATA), 45.59, 0.3);
}

// Nineteen rows go into one definition, each with its own datum id counting from 0. The string
// rows use "number" as their unit, and mixed-case names are accepted. No exception and a define
// count of 19 show that every row resolved.
TEST_F(LinkTest, TheTrafficTablesDefinitionIsKnown) {
  struct Row {
    DataType type;
    const char* name;
    const char* units;
  } rows[] = {
      {DataType::INT32, "SIM ON GROUND", "Bool"}, {DataType::INT32, "IS SLEW ACTIVE", "Bool"},
      {DataType::FLOAT32, "PLANE LATITUDE", "degrees"}, {DataType::FLOAT32, "PLANE ALTITUDE", "feet"},
      {DataType::FLOAT32, "GROUND ALTITUDE", "feet"}, {DataType::FLOAT32, "PLANE HEADING DEGREES TRUE", "degrees"},
      {DataType::FLOAT32, "GROUND VELOCITY", "knots"}, {DataType::FLOAT32, "VERTICAL SPEED", "ft/min"},
      {DataType::INT32, "COM ACTIVE FREQUENCY:1", "Frequency BCD16"}, {DataType::STRING8, "ATC FLIGHT NUMBER", "number"},
      {DataType::STRING32, "ATC ID", "number"}, {DataType::STRING64, "TITLE", "number"},
      {DataType::INT32, "IS USER SIM", "Bool"}, {DataType::INT32, "TRANSPONDER CODE:1", "BCO16"},
      {DataType::STRING32, "AI Traffic State", "number"}, {DataType::STRING8, "AI Traffic Assigned Runway", "number"},
      {DataType::STRING8, "AI Traffic FromAirport", "number"}, {DataType::STRING8, "AI Traffic ToAirport", "number"},
      {DataType::STRING64, "AI TRAFFIC ASSIGNED PARKING", "number"},
  };
  uint32_t id = 0;
  for (const auto& r : rows) ASSERT_TRUE(link->addToDataDefinition(h, 0xFADEFADE, r.name, r.units, r.type, 0, id++).ok());
  ASSERT_TRUE(link->requestDataOnSimObject(h, 9, 0xFADEFADE, w.traffic().aircraft()[0].objectId, Period::ONCE,
                                           RequestFlag::TAGGED).ok());
  frames(1);
  EXPECT_TRUE(got.withId(RecvId::EXCEPTION).empty());
  auto data = got.withId(RecvId::SIMOBJECT_DATA);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].u32(recv::data::DEFINE_COUNT), std::size(rows));
}

// The writer names the area VX.Data with id 1, and h reaches the same area under its own id 7. The
// writer's definition covers bytes 4 to 7; h's covers all 16.
TEST_F(LinkTest, ClientDataAreasCarryBlocksBetweenClients) {
  Handle writer = link->open({"addon"}).handle;
  ASSERT_TRUE(link->mapClientDataNameToId(writer, "VX.Data", 1).ok());
  ASSERT_TRUE(link->createClientData(writer, 1, 16, 0).ok());
  ASSERT_TRUE(link->addToClientDataDefinition(writer, 1, 4, 4, 0, 0).ok());
  ASSERT_TRUE(link->mapClientDataNameToId(h, "VX.Data", 7).ok());
  ASSERT_TRUE(link->addToClientDataDefinition(h, 3, 0, 16, 0, 0).ok());
  // CHANGED sends a block only when the area differs from the last one sent, so three frames give
  // one block.
  ASSERT_TRUE(link->requestClientData(h, 7, 7, 3, Period::SIM_FRAME, RequestFlag::CHANGED, 0, 0, 0).ok());
  frames(3);
  ASSERT_EQ(got.withId(RecvId::CLIENT_DATA).size(), 1u);  // CHANGED: only the first of three frames

  uint32_t value = 0xCAFEF00D;
  std::vector<std::byte> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  // Writing through the writer's 4-byte definition puts the value at offset 4 of the area, where h
  // reads it in the next frames.
  ASSERT_TRUE(link->setClientData(writer, 1, 1, 0, bytes).ok());
  got.clear();
  frames(2);
  auto blocks = got.withId(RecvId::CLIENT_DATA);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].u32(recv::data::DATA + 4), value);

  // Creating the area a second time, and writing 2 bytes through a 4-byte definition, each raise
  // on the writer's own connection, in call order.
  RecordedMessages writerGot;
  ASSERT_TRUE(link->createClientData(writer, 1, 16, 0).ok());
  ASSERT_TRUE(link->setClientData(writer, 1, 1, 0, std::span<const std::byte>(bytes).first(2)).ok());
  ASSERT_TRUE(link->callDispatch(writer, &RecordedMessages::proc, &writerGot).ok());
  auto ex = writerGot.withId(RecvId::EXCEPTION);
  ASSERT_EQ(ex.size(), 2u);
  EXPECT_EQ(ex[0].u32(recv::exception::EXCEPTION), static_cast<uint32_t>(Exception::ALREADY_CREATED));
  EXPECT_EQ(ex[1].u32(recv::exception::EXCEPTION), static_cast<uint32_t>(Exception::SIZE_MISMATCH));
}

// The eight values fill InitPosition in its field order and are copied as raw bytes. The altitude
// is given in feet and stored as 5000 × 0.3048 = 1524 m, and the move sends one PositionChanged
// event.
TEST_F(LinkTest, InitialPositionPlacesTheAircraft) {
  ASSERT_TRUE(link->subscribeToSystemEvent(h, 22, "PositionChanged").ok());
  ASSERT_TRUE(link->addToDataDefinition(h, 51882, "Initial Position", "degrees", DataType::INITPOSITION, 0, 0).ok());
  InitPosition p{45.5887, -122.5975, 5000, 0, 0, 270, 0, 150};
  std::vector<std::byte> bytes(sizeof p);
  std::memcpy(bytes.data(), &p, sizeof p);
  ASSERT_TRUE(link->setDataOnSimObject(h, 51882, kUserObject, 0, 1, sizeof p, bytes).ok());
  dispatch();
  EXPECT_TRUE(got.withId(RecvId::EXCEPTION).empty());
  EXPECT_NEAR(w.latitudeDeg(), 45.5887, 1e-9);
  EXPECT_NEAR(w.longitudeDeg(), -122.5975, 1e-9);
  EXPECT_NEAR(w.vars().get(w.vars().at("PLANE ALTITUDE")), 5000 * 0.3048, 1e-6);
  EXPECT_EQ(got.withId(RecvId::EVENT).size(), 1u);
}

// A client that dispatches from inside its wake-up and makes new requests from its handler.
struct EagerClient {
  SimLink* link;
  Handle h = kNoHandle;
  int messages = 0;
  // Extra requests take ids 100 to 139, which keeps them clear of the test's own request 1.
  uint32_t nextRequest = 100;
  static void wake(void* self) {
    auto* c = static_cast<EagerClient*>(self);
    if (c->h != kNoHandle) (void)c->link->callDispatch(c->h, &EagerClient::proc, c);
  }
  // Counts only data messages. For each one it adds another VISUAL_FRAME request, until 40 have
  // been added, all from inside the dispatch that delivered the message.
  static void proc(const std::byte* data, uint32_t size, void* self) {
    auto* c = static_cast<EagerClient*>(self);
    if (RecvView(data, size).id() != RecvId::SIMOBJECT_DATA) return;
    ++c->messages;
    if (c->nextRequest < 140)
      (void)c->link->requestDataOnSimObject(c->h, c->nextRequest++, 1, kUserObject, Period::VISUAL_FRAME, 0);
  }
};

// Twenty steps of 0.05 s, with the requests growing from 1 to 41, give well over 200 data
// messages. All of them arrive through dispatches started from the wake-up.
TEST_F(LinkTest, ClientsMayDispatchFromInsideTheirWakeUp) {
  EagerClient client{link.get()};
  client.h = link->open({"eager", &EagerClient::wake, &client}).handle;
  ASSERT_NE(client.h, kNoHandle);
  EagerClient::wake(&client);  // the Open message woke it before it knew its handle
  ASSERT_TRUE(link->addToDataDefinition(client.h, 1, "PLANE ALTITUDE", "feet", DataType::FLOAT64, 0, 0).ok());
  ASSERT_TRUE(link->requestDataOnSimObject(client.h, 1, 1, kUserObject, Period::VISUAL_FRAME, 0).ok());
  for (int i = 0; i < 20; ++i) w.advance(0.05);
  EXPECT_EQ(client.nextRequest, 140u);
  EXPECT_GT(client.messages, 200);
}

// The dispatch that delivers QUIT reports the pipe closed, yet still hands the QUIT message over.
TEST_F(LinkTest, QuitEndsTheConnection) {
  w.quit();
  EXPECT_EQ(link->callDispatch(h, &RecordedMessages::proc, &got), kPipeClosed);
  ASSERT_EQ(got.withId(RecvId::QUIT).size(), 1u);
}

// The two missing files each raise, in call order, with the flight plan second. The save succeeds
// and writes its file in the Flights folder.
TEST_F(LinkTest, FlightCallsReportFailuresAsExceptions) {
  ASSERT_TRUE(link->flightLoad(h, "missing").ok());
  ASSERT_TRUE(link->flightPlanLoad(h, "missing.PLN").ok());
  ASSERT_TRUE(link->flightSave(h, "Good One", "Title (saved by VEXLOR5)", "", 0).ok());
  dispatch();
  auto ex = got.withId(RecvId::EXCEPTION);
  ASSERT_EQ(ex.size(), 2u);
  EXPECT_EQ(ex[1].u32(recv::exception::EXCEPTION), static_cast<uint32_t>(Exception::LOAD_FLIGHTPLAN_FAILED));
  EXPECT_TRUE(fs.exists("Flights/Good One.FLT"));
}

}  // namespace
}  // namespace vexlor::world

namespace vexlor::world {
namespace {

// 5.05 s at 0.05 s per step gives five once-a-second lines. The ten characters after the first and
// the last "lon " must differ.
TEST(LinkDemo, PrintsTheAircraftMovingOnceASecond) {
  MemoryFileSystem fs;
  World w(fs);
  auto link = makeWorldLink(w);
  std::ostringstream out;
  int lines = runLinkDemo(w, *link, 5.05, 0.05, out);
  EXPECT_EQ(lines, 5);
  auto text = out.str();
  EXPECT_EQ(text.find("exception"), std::string::npos) << text;
  EXPECT_NE(text.find("Vexlor Twin Jet"), std::string::npos) << text;
  // Heading east: the longitude of the last line differs from the first.
  auto first = text.substr(text.find("lon ") + 4, 10), last = text.substr(text.rfind("lon ") + 4, 10);
  EXPECT_NE(first, last) << text;
}

}  // namespace
}  // namespace vexlor::world
