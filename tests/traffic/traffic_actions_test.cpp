// Zapper, client traffic entries, the AI-data request, AI commands, limiter and the traffic list.
#include "tests/traffic/traffic_fixture.h"

#include <algorithm>

namespace vexlor::sim::traffic {
namespace {

using Actions = TrafficFixture;

// Ids of the objects the fake simulator was asked to remove, in call order, taken from each
// aiRemoveObject call's first argument.
std::vector<double> removed(const FakeSim& sim) {
  std::vector<double> ids;
  for (auto* c : sim.callsNamed("aiRemoveObject")) ids.push_back(c->args[0]);
  return ids;
}

// Control 1079 removes one aircraft. Aircraft 11 (3 nm, 6 degrees off) and 12 (1.8 nm, ahead) both
// qualify, as the "2 Aircraft" log line confirms, and the nearer one, 12, goes.
TEST_F(Actions, ZapperRemovesTheNearestAircraftAheadAndZapAllEveryCandidate) {
  TrafficSettings s;
  s.zapAir = {10, 10, 45};
  make(s);
  // Turns on zapper logging, so the "###" lines checked below are written.
  log_.setOptions(log_.options() | bits::kZapper);
  user(0, 0, 5000, 0, false);  // heading north
  (void)add({.id = 11, .lat = 0.05, .lon = 0.005, .altFt = 5000});   // 3 nm, 6 degrees right
  (void)add({.id = 12, .lat = 0.03, .lon = 0.0, .altFt = 5200});     // 1.8 nm, dead ahead
  (void)add({.id = 13, .lat = 0.0, .lon = 0.02, .altFt = 5000});     // abeam: outside the window
  (void)add({.id = 14, .lat = 0.3, .lon = 0.0, .altFt = 5000});      // 18 nm: out of range
  EXPECT_TRUE(traffic_->control(1079, 0));
  EXPECT_EQ(removed(sim_), std::vector<double>{12});
  // After deletion the aircraft's entry is gone from the air table.
  EXPECT_EQ(entry(Table::Air, 12), -1);
  EXPECT_TRUE(logged("### Zapper: 2 Aircraft meet criteria ..."));
  EXPECT_TRUE(logged("### Deleting aircraft with Explorer Id=12 [x0000000C]"));
  EXPECT_TRUE(logged("### Aircraft deletion reported done!"));

  // A wider window (parameter 9 counts as 0, a negative one too) and zap all.
  sim_.clearCalls();
  // 12 is already gone, so the zap-all with parameter 9 takes 13 (about 1.2 nm, abeam) before 11
  // (3 nm). 14 stays, being 18 nm away.
  EXPECT_TRUE(traffic_->control(1085, 9));
  EXPECT_EQ(removed(sim_), (std::vector<double>{13, 11}));  // within 500 ft: every one in range, nearest first
}

// Per the cases below, the parameter p gives a window of (p + 1) x 10 degrees, and a negative p is
// treated as 0.
TEST_F(Actions, ZapperWindowGrowsWithItsParameterAndANegativeOneCountsAsZero) {
  TrafficSettings s;
  s.zapAir = {10, 10, 45};
  make(s);
  user(0, 0, 5000, 0, false);
  struct Case {
    std::int32_t parameter;
    bool removes;
  } cases[] = {{-2, true}, {0, true}, {1, true}};
  // 5 degrees off the nose: inside every window from 10 degrees up.
  std::uint32_t id = 20;
  for (const auto& c : cases) {
    // Each case adds a new aircraft because the one before it has been removed. With lat 0.05, a
    // longitude of 0.05 x tan(5 degrees) puts it 5 degrees off the nose, since degrees of latitude
    // and longitude are nearly equal at the equator.
    ++id;
    (void)add({.id = id, .lat = 0.05, .lon = 0.05 * std::tan(5 * 3.14159265 / 180), .altFt = 6000});
    sim_.clearCalls();
    traffic_->control(1079, c.parameter);
    EXPECT_EQ(!removed(sim_).empty(), c.removes) << c.parameter;
  }
  // 15 degrees off: only a window of (1 + 1) x 10 takes it.
  (void)add({.id = 30, .lat = 0.05, .lon = 0.05 * std::tan(15 * 3.14159265 / 180), .altFt = 6000});
  sim_.clearCalls();
  traffic_->control(1079, 0);
  // At 15 degrees the default 10-degree window misses it; parameter 1 widens the window to 20
  // degrees.
  EXPECT_TRUE(removed(sim_).empty());
  traffic_->control(1079, 1);
  EXPECT_EQ(removed(sim_), std::vector<double>{30});
}

// A client writes 48 bytes at 0x1F80: an int32 id, then float lat, lon and alt at 4, 8 and 12, and
// text at 22. The entry then appears in the air table at 0xF080, 40 bytes a slot, with the text at
// slot offset 22.
TEST_F(Actions, ClientEntriesLiveForSixFurtherWrites) {
  user(0, 0, 5000, 0, false);
  auto write = [&](std::int32_t id, const char* ident) {
    // Clients write into writeImage; written() then tells the traffic code which range changed.
    std::uint8_t* w = area_.writeImage().data() + 0x1F80;
    std::memset(w, 0, 48);
    std::memcpy(w, &id, 4);
    const float lat = 0.02f, lon = 0.01f, alt = 4000;
    std::memcpy(w + 4, &lat, 4);
    std::memcpy(w + 8, &lon, 4);
    std::memcpy(w + 12, &alt, 4);
    // The memset above zeroed the block, so the copied text ends with a zero even though memcpy
    // copies no terminator.
    std::memcpy(w + 22, ident, std::strlen(ident));
    traffic_->written(0x1F80, 48);
  };
  const std::uint16_t before = traffic_->tables().changeCounter(Table::Air);
  write(-777, "CLIENT1");
  const int at = traffic_->tables().find(Table::Air, static_cast<std::uint32_t>(-777));
  ASSERT_GE(at, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(image() + 0xF080 + 40 * at + 22), "CLIENT1");
  // Five writes without the entry leave it in place; the sixth, below, drops it.
  for (int n = 1; n <= 5; ++n) write(0, "");
  EXPECT_GE(traffic_->tables().find(Table::Air, static_cast<std::uint32_t>(-777)), 0);
  write(0, "");
  EXPECT_EQ(traffic_->tables().find(Table::Air, static_cast<std::uint32_t>(-777)), -1);
  // The change counter went up twice: once when the entry was added and once when it was removed.
  EXPECT_EQ(traffic_->tables().changeCounter(Table::Air), before + 2);

  // Refreshed entries stay; an empty text removes at once.
  write(-778, "CLIENT2");
  // Writing the same id again keeps the entry, so ten writes in a row keep it alive.
  for (int n = 0; n < 10; ++n) write(-778, "CLIENT2");
  EXPECT_GE(traffic_->tables().find(Table::Air, static_cast<std::uint32_t>(-778)), 0);
  write(-778, "");
  EXPECT_EQ(traffic_->tables().find(Table::Air, static_cast<std::uint32_t>(-778)), -1);
}

// The request puts an object ref at 0xD000 and a kind at 0xD004. The answer goes to the 48-byte
// text at 0xD010. Both 41 and -41 find the object. Kind 9 or an unknown object gives an empty
// text.
TEST_F(Actions, DataRequestAnswersWithTheObjectsTexts) {
  user(0, 0, 5000, 0, false);
  (void)add({.id = 41, .lat = 0.05, .lon = 0.0, .altFt = 5000});
  struct Case {
    std::int32_t ref;
    std::uint32_t kind;
    const char* answer;
  } cases[] = {{-41, 2, "Vexair 112"}, {41, 3, "KSEA KPDX"}, {-41, 4, "B738"}, {-41, 5, "Title B738"},
               {-41, 9, ""},           {-42, 2, ""}};
  for (const auto& c : cases) {
    std::memcpy(area_.writeImage().data() + 0xD000, &c.ref, 4);
    std::memcpy(area_.writeImage().data() + 0xD004, &c.kind, 4);
    // Filling the answer with 'x' beforehand shows the answer writes its own terminator. The check
    // on byte 47 shows the field is cleared to its end.
    std::memset(image() + 0xD010, 'x', 48);
    traffic_->written(0xD000, 8);
    EXPECT_STREQ(reinterpret_cast<const char*>(image() + 0xD010), c.answer) << c.ref << " " << c.kind;
    EXPECT_EQ(image()[0xD010 + 47], 0);
  }
}

// Three uint32 values at 0x2900 (ref, control, parameter) become a transmitClientEvent to the
// object. The negated ref -51 reaches object 51. An id followed by 0xFFFF at 0x28F8 becomes an
// aiRemoveObject call.
TEST_F(Actions, AiCommandsDeleteOrSendAControlToTheObject) {
  user(0, 0, 5000, 0, false);
  (void)add({.id = 51, .lat = 0.05, .lon = 0.0, .altFt = 5000});
  std::uint8_t* w = area_.writeImage().data();
  const std::uint32_t cmd[3] = {static_cast<std::uint32_t>(-51), 65580, 7};
  std::memcpy(w + 0x2900, cmd, 12);
  traffic_->written(0x2900, 12);
  auto sent = sim_.callsNamed("transmitClientEvent");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->args[0], 51);
  EXPECT_EQ(sent[0]->args[1], 65580);
  EXPECT_EQ(sent[0]->args[2], 7);
  EXPECT_TRUE(logged("AI Command: Ref=51 [x00000033], Control=65580, Param=7, N737VX"));
  const std::uint32_t del[2] = {51, 0xFFFF};
  std::memcpy(w + 0x28F8, del, 8);
  traffic_->written(0x28F8, 8);
  EXPECT_EQ(removed(sim_), std::vector<double>{51});
}

// Seven bytes at 0x86E0 hold the limiter settings. A ground preference of 250 is held to 100, both
// in the settings and in the written image.
TEST_F(Actions, LimiterDeletesSurplusAircraftAndItsOffsetsAreHeldToPercentages) {
  log_.setOptions(log_.options() | bits::kLimiter | bits::kExtras);
  user(0, 0, 5000, 0, false);
  std::uint8_t* w = area_.writeImage().data();
  const std::uint16_t limit = 2;
  std::memcpy(w + 0x86E0, &limit, 2);
  w[0x86E3] = 250;
  traffic_->written(0x86E0, 7);
  EXPECT_EQ(traffic_->settings().limit, 2);
  EXPECT_EQ(traffic_->settings().groundPreference, 100);
  EXPECT_EQ(w[0x86E3], 100);
  EXPECT_TRUE(logged("Traffic limiter change: Limit = 2"));
  EXPECT_TRUE(logged("Traffic limiter change: Ground pref = 100"));

  (void)add({.id = 61, .lat = 0.05, .lon = 0.0, .altFt = 5000});
  (void)add({.id = 62, .lat = 0.06, .lon = 0.0, .altFt = 5000});
  EXPECT_TRUE(removed(sim_).empty());
  (void)add({.id = 63, .lat = 0.07, .lon = 0.0, .altFt = 5000});
  // The third aircraft puts the count over the limit of 2, so one aircraft is deleted.
  ASSERT_EQ(removed(sim_).size(), 1u);
  bool limitLine = false;
  for (const auto& l : log_.lines()) limitLine |= l.rfind("### TRAFLIM: Ctr 3 > Lim 2, Del \"N737VX\" Id ", 0) == 0;
  EXPECT_TRUE(limitLine);
  // Until the simulator reports it gone, further updates delete nothing more.
  send(0u - 0x20000000u, 61, {{tag::kAltitude, 5100}});
  send(0u - 0x20000000u + 2, 63, {{tag::kAltitude, 5100}});
  EXPECT_EQ(removed(sim_).size(), 1u);
}

// bookkeeping writes the list only while limiter logging is on. Files are numbered from 0, and the
// next one comes only once 180000 ms have passed: 179000 ms is not enough.
TEST_F(Actions, TrafficListIsWrittenEveryThreeMinutesWithTheLimiterLogging) {
  user(0, 0, 5000, 0, false);
  (void)add({.id = 71, .lat = 0.05, .lon = 0.0, .altFt = 5000});
  traffic_->bookkeeping();
  EXPECT_TRUE(files_.files.empty());
  log_.setOptions(log_.options() | bits::kLimiter);
  traffic_->bookkeeping();
  ASSERT_TRUE(files_.files.count("/mod/AIlist_0.csv"));
  const std::string& text = files_.files["/mod/AIlist_0.csv"];
  EXPECT_EQ(text.rfind("N,Slot,Flags,Id,Range,Type,User,Dest,Flight,Number,Model,Title\r\n", 0), 0u);
  // The range of 3.00 matches 0.05 degrees of latitude, about 3 nm.
  EXPECT_NE(text.find(",71,3.00,12,0,KPDX,Vexair 112,N737VX,B738,Title B738\r\n"), std::string::npos) << text;
  clock_.advanceMs(179000);
  traffic_->bookkeeping();
  EXPECT_FALSE(files_.files.count("/mod/AIlist_1.csv"));
  clock_.advanceMs(1000);
  traffic_->bookkeeping();
  EXPECT_TRUE(files_.files.count("/mod/AIlist_1.csv"));
}

}  // namespace
}  // namespace vexlor::sim::traffic

namespace vexlor::sim::traffic {
namespace {

class Behaviour : public TrafficFixture {
 protected:
  std::vector<double> removedIds() const {
    std::vector<double> ids;
    for (auto* c : sim_.callsNamed("aiRemoveObject")) ids.push_back(c->args[0]);
    return ids;
  }
  // True if any log line starts with the given text.
  bool loggedStart(std::string_view start) const {
    for (const auto& l : log_.lines())
      if (l.rfind(start, 0) == 0) return true;
    return false;
  }
  /// The freeze events sent to an object, as (event id, data) pairs.
  std::vector<std::pair<double, double>> freezes(std::uint32_t objectId) const {
    std::vector<std::pair<double, double>> out;
    // Keeps only transmitClientEvent calls whose first argument is the object id, pairing each
    // event with its data.
    for (auto* c : sim_.callsNamed("transmitClientEvent"))
      if (c->args[0] == objectId) out.emplace_back(c->args[1], c->args[2]);
    return out;
  }
  // Writes the seven-byte limiter block: a uint16 limit at 0x86E0, then one byte each for fps,
  // ground, planned, airport and nearer at 0x86E2 to 0x86E6. The block is then reported through
  // written().
  void limiter(std::uint16_t limit, std::uint8_t fps, std::uint8_t ground, std::uint8_t planned, std::uint8_t airport,
               std::uint8_t nearer) {
    std::uint8_t* w = area_.writeImage().data();
    std::memcpy(w + 0x86E0, &limit, 2);
    w[0x86E2] = fps, w[0x86E3] = ground, w[0x86E4] = planned, w[0x86E5] = airport, w[0x86E6] = nearer;
    traffic_->written(0x86E0, 7);
  }
};

// An object found by a scan is logged as UPDATED. One the simulator announced first is logged as
// ADDED, along with an "Added Object ID" line.
TEST_F(Behaviour, ObjectsAreLoggedOnceAddedOrUpdatedByHowTheyWereFound) {
  log_.setOptions(log_.options() | bits::kObjects);
  user(0, 0, 5000, 0, false);
  (void)add({.id = 81, .lat = 0.05, .lon = 0.0, .altFt = 5000});  // found by a scan
  announced(82);                                                   // reported by the simulator as new
  (void)add({.id = 82, .lat = 0.06, .lon = 0.0, .altFt = 5000});
  EXPECT_TRUE(logged("AIRCRAFT UPDATED: Ref=81 [x0051],OnGnd=0,Tail=\"N737VX\",Airline=\"Vexair\",Flight=\"112\",Type=\"Boeing\""));
  EXPECT_TRUE(logged("AIRCRAFT ADDED: Ref=82 [x0052],OnGnd=0,Tail=\"N737VX\",Airline=\"Vexair\",Flight=\"112\",Type=\"Boeing\""));
  EXPECT_TRUE(logged("Added Object ID 82 supplied"));
  // Counts AIRCRAFT lines before a further update of 81. The update must not add another line.
  const auto count = std::ranges::count_if(log_.lines(), [](const std::string& l) { return l.rfind("AIRCRAFT ", 0) == 0; });
  send(0u - 0x20000000u, 81, {{tag::kAltitude, 5100}});
  EXPECT_EQ(std::ranges::count_if(log_.lines(), [](const std::string& l) { return l.rfind("AIRCRAFT ", 0) == 0; }),
            count) << "each object is logged once";
}

// Per the steps, 1150 freezes and sends three events with data 1 to each aircraft, and a repeat
// sends nothing. 1149 unfreezes with data 0. 1148 toggles between the two.
TEST_F(Behaviour, FreezeControlsHoldEveryAiAircraftAndTheOnesThatComeLater) {
  user(0, 0, 5000, 0, false);
  (void)add({.id = 91, .lat = 0.05, .lon = 0.0, .altFt = 5000});
  const std::vector<std::pair<double, double>> on = {{0xFADE1148, 1}, {0xFADE1149, 1}, {0xFADE114A, 1}};
  const std::vector<std::pair<double, double>> off = {{0xFADE1148, 0}, {0xFADE1149, 0}, {0xFADE114A, 0}};
  struct Step {
    std::uint32_t control;
    bool frozen, sent;
  } steps[] = {{1150, true, true}, {1150, true, false}, {1149, false, true}, {1148, true, true}, {1148, false, true}};
  for (const auto& step : steps) {
    sim_.clearCalls();
    EXPECT_TRUE(traffic_->control(step.control, 0));
    EXPECT_EQ(traffic_->frozen(), step.frozen) << step.control;
    const std::vector<std::pair<double, double>> none;
    EXPECT_EQ(freezes(91), step.sent ? (step.frozen ? on : off) : none) << step.control;
  }
  // While frozen, a new aircraft is frozen on its first complete update; the events are mapped.
  traffic_->control(1150, 0);
  sim_.clearCalls();
  (void)add({.id = 92, .lat = 0.06, .lon = 0.0, .altFt = 5000});
  EXPECT_EQ(freezes(92), on);
}

// The first pass runs without automatic deletion and the second with it, turned on by 1090. make
// rebuilds the traffic each pass. A recreated aircraft with the zapped ATC id N1ZAP is removed
// only when automatic deletion is on, and N2KEEP is kept in both passes.
TEST_F(Behaviour, AutomaticDeletionRemovesAircraftTheUserZappedWhenTheyComeBack) {
  TrafficSettings s;
  s.zapAir = {10, 10, 45};
  for (bool autoDelete : {false, true}) {
    make(s);
    sim_.clearCalls();
    user(0, 0, 5000, 0, false);
    if (autoDelete) EXPECT_TRUE(traffic_->control(1090, 0));
    (void)add({.id = 101, .lat = 0.03, .lon = 0.0, .altFt = 5000, .atcId = "N1ZAP"});
    traffic_->control(1079, 0);
    ASSERT_EQ(removedIds(), std::vector<double>{101});
    // The simulator recreates it under a new object id.
    (void)add({.id = 102, .lat = 0.2, .lon = 0.2, .altFt = 8000, .atcId = "N1ZAP"});
    (void)add({.id = 103, .lat = 0.2, .lon = 0.3, .altFt = 8000, .atcId = "N2KEEP"});
    EXPECT_EQ(removedIds(), autoDelete ? (std::vector<double>{101, 102}) : std::vector<double>{101}) << autoDelete;
  }
  // 1089 turns automatic deletion off again.
  traffic_->control(1089, 0);
  EXPECT_FALSE(traffic_->settings().autoDelete);
}

TEST_F(Behaviour, AircraftArrivingAtTheUsersParkingPlaceAreDeleted) {
  log_.setOptions(log_.options() | bits::kExtras);
  user(47.0, -122.0, 400, 0, true);
  // The user's position is recorded while parked on the ground at 400 ft.
  traffic_->positionChanged();
  (void)add({.id = 111, .lat = 47.0001, .lon = -122.0, .altFt = 400, .groundFt = 400, .onGround = true, .state = "taxi in"});
  (void)add({.id = 112, .lat = 47.002, .lon = -122.0, .altFt = 400, .groundFt = 400, .onGround = true, .state = "taxi in"});
  EXPECT_EQ(removedIds(), std::vector<double>{111});  // 0.006 nm away; 0.12 nm is another place
  EXPECT_TRUE(logged(" (Reserved parking)"));
  EXPECT_EQ(entry(Table::Ground, 111), -1);
  // Once the user has taken off the place is free.
  user(47.0, -122.0, 3000, 0, false);
  (void)add({.id = 113, .lat = 47.05, .lon = -122.0, .altFt = 3000});
  // positionChanged is not called after this landing, so 114 arriving at the same spot is not
  // deleted.
  user(47.0, -122.0, 400, 0, true);
  (void)add({.id = 114, .lat = 47.0001, .lon = -122.0, .altFt = 400, .groundFt = 400, .onGround = true, .state = "taxi in"});
  EXPECT_EQ(removedIds(), std::vector<double>{111});
}

// Limit 1 with planned set to 100. The near aircraft flies to KPDX, one of the planned airports;
// the far one is changed to KBFI to KLAX.
TEST_F(Behaviour, LimiterKeepsTrafficOfThePlannedAirports) {
  user(0, 0, 5000, 0, false);
  const std::uint32_t near = add({.id = 121, .lat = 0.05, .lon = 0.0, .altFt = 5000});
  const std::uint32_t far = add({.id = 122, .lat = 0.10, .lon = 0.0, .altFt = 5000});
  (void)near;
  send(far, 122, {{tag::kFrom, 0, "KBFI"}, {tag::kTo, 0, "KLAX"}});
  traffic_->plannedFlight("EGLL", "KPDX");  // the near one flies to KPDX
  limiter(1, 0, 0, 100, 0, 0);
  // Sends up to eight updates, stopping at the first one that brings a deletion.
  for (std::uint32_t seed = 0; seed < 8; ++seed) {
    send(0u - 0x20000000u, 121, {{tag::kAltitude, 5000.0 + seed}});
    if (!removedIds().empty()) break;
  }
  ASSERT_FALSE(removedIds().empty());
  EXPECT_EQ(removedIds().front(), 122);
}

// The frame rate is stored at 0x0274 as 32768 / fps. The target here is 30 fps.
TEST_F(Behaviour, LowFrameRateCutsATenthOfTheTrafficOneDeletionPerUpdate) {
  log_.setOptions(log_.options() | bits::kLimiter);
  user(0, 0, 5000, 0, false);
  for (std::uint32_t i = 0; i < 20; ++i) (void)add({.id = 200 + i, .lat = 0.05 + 0.01 * i, .lon = 0.0, .altFt = 5000});
  limiter(0, 30, 50, 50, 50, 50);
  put<std::uint16_t>(0x0274, 32768 / 40);  // 40 fps: nothing to do
  traffic_->bookkeeping();
  EXPECT_EQ(traffic_->stagger(), 0);
  // 15 fps is below the target, so a tenth of the 20 aircraft are cut: 2.
  put<std::uint16_t>(0x0274, 32768 / 15);  // 15 fps against a target of 30
  traffic_->bookkeeping();
  EXPECT_EQ(traffic_->stagger(), 2);
  EXPECT_TRUE(logged("### TRAFLIM: Stagger cut by 2 aircraft"));
  // Each update deletes at most one aircraft, so five updates remove just the two that were cut.
  // The counter then returns to zero.
  for (std::uint32_t i = 0; i < 5; ++i) send(0u - 0x20000000u + i, 200 + i, {{tag::kAltitude, 5001}});
  EXPECT_EQ(removedIds().size(), 2u) << "two deletions, then no more";
  EXPECT_TRUE(logged("### TRAFLIM: FRctr set to zero"));
  // The next cut waits for the frame rate to have had time to answer.
  traffic_->bookkeeping();
  // Right after a cut no new cut is set. After 10 s the next one comes: 18 aircraft left give 1.
  EXPECT_EQ(traffic_->stagger(), 0);
  clock_.advanceMs(10000);
  traffic_->bookkeeping();
  EXPECT_EQ(traffic_->stagger(), 1);  // 18 aircraft left
}

TEST_F(Behaviour, ZapSoundPlaysOnceBeforeTheFirstDeletion) {
  TrafficSettings s;
  s.zapAir = {10, 10, 45};
  s.zapSound = true;
  make(s);
  log_.setOptions(log_.options() | bits::kZapper);
  user(0, 0, 5000, 0, false);
  (void)add({.id = 131, .lat = 0.03, .lon = 0.0, .altFt = 5000});
  (void)add({.id = 132, .lat = 0.04, .lon = 0.0, .altFt = 5000});
  // Zap-all removes two aircraft, but the sound plays once, before the first deletion.
  traffic_->control(1085, 0);
  EXPECT_EQ(removedIds().size(), 2u);
  EXPECT_EQ(sounds_, std::vector<std::string>{"sound\\firework.wav"});
  EXPECT_TRUE(logged("### Zapper: playing ZapSound ..."));
  sounds_.clear();
  traffic_->control(1079, 0);  // nothing left: no sound
  EXPECT_TRUE(sounds_.empty());
}

// 1008 sets the density, clamped to 0 to 100 (250 gives 100, -5 gives 0). 1009 toggles: from 0 it
// returns to the last value that was not 0, so the first 1009 gives 100 and the last gives 40.
// density_ holds the value last set.
TEST_F(Behaviour, DensityControlsSetAndToggleTheSimulatorsTrafficDensity) {
  struct Step {
    std::uint32_t control;
    std::int32_t parameter;
    int density;
  } steps[] = {{1008, 60, 60}, {1008, 250, 100}, {1008, -5, 0}, {1009, 0, 100},  // off, so back to the last on
               {1008, 40, 40}, {1009, 0, 0}, {1009, 0, 40}};
  for (const auto& s : steps) {
    EXPECT_TRUE(traffic_->control(s.control, s.parameter));
    EXPECT_EQ(density_, s.density) << s.control << " " << s.parameter;
  }
}

}  // namespace
}  // namespace vexlor::sim::traffic
