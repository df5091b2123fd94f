// Zapper, client traffic entries, the AI-data request, AI commands, limiter and the traffic list.
#include "tests/traffic/traffic_fixture.h"

namespace vexlor::sim::traffic {
namespace {

using Actions = TrafficFixture;

std::vector<double> removed(const FakeSim& sim) {
  std::vector<double> ids;
  for (auto* c : sim.callsNamed("aiRemoveObject")) ids.push_back(c->args[0]);
  return ids;
}

TEST_F(Actions, ZapperRemovesTheNearestAircraftAheadAndZapAllEveryCandidate) {
  TrafficSettings s;
  s.zapAir = {10, 10, 45};
  make(s);
  logOptions_ |= bits::kZapper;
  user(0, 0, 5000, 0, false);  // heading north
  (void)add({.id = 11, .lat = 0.05, .lon = 0.005, .altFt = 5000});   // 3 nm, 6 degrees right
  (void)add({.id = 12, .lat = 0.03, .lon = 0.0, .altFt = 5200});     // 1.8 nm, dead ahead
  (void)add({.id = 13, .lat = 0.0, .lon = 0.02, .altFt = 5000});     // abeam: outside the window
  (void)add({.id = 14, .lat = 0.3, .lon = 0.0, .altFt = 5000});      // 18 nm: out of range
  EXPECT_TRUE(traffic_->control(1079, 0));
  EXPECT_EQ(removed(sim_), std::vector<double>{12});
  EXPECT_EQ(entry(Table::Air, 12), -1);
  EXPECT_TRUE(logged("### Zapper: 2 Aircraft meet criteria ..."));
  EXPECT_TRUE(logged("### Deleting aircraft with Explorer Id=12 [x0000000C]"));
  EXPECT_TRUE(logged("### Aircraft deletion reported done!"));

  // A wider window (parameter 9 counts as 0, a negative one too) and zap all.
  sim_.clearCalls();
  EXPECT_TRUE(traffic_->control(1085, 9));
  EXPECT_EQ(removed(sim_), (std::vector<double>{13, 11}));  // within 500 ft: every one in range, nearest first
}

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
  EXPECT_TRUE(removed(sim_).empty());
  traffic_->control(1079, 1);
  EXPECT_EQ(removed(sim_), std::vector<double>{30});
}

TEST_F(Actions, ClientEntriesLiveForSixFurtherWrites) {
  user(0, 0, 5000, 0, false);
  auto write = [&](std::int32_t id, const char* ident) {
    std::uint8_t* w = area_.writeImage().data() + 0x1F80;
    std::memset(w, 0, 48);
    std::memcpy(w, &id, 4);
    const float lat = 0.02f, lon = 0.01f, alt = 4000;
    std::memcpy(w + 4, &lat, 4);
    std::memcpy(w + 8, &lon, 4);
    std::memcpy(w + 12, &alt, 4);
    std::memcpy(w + 22, ident, std::strlen(ident));
    traffic_->written(0x1F80, 48);
  };
  const std::uint16_t before = traffic_->tables().changeCounter(Table::Air);
  write(-777, "CLIENT1");
  const int at = traffic_->tables().find(Table::Air, static_cast<std::uint32_t>(-777));
  ASSERT_GE(at, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(image() + 0xF080 + 40 * at + 22), "CLIENT1");
  for (int n = 1; n <= 5; ++n) write(0, "");
  EXPECT_GE(traffic_->tables().find(Table::Air, static_cast<std::uint32_t>(-777)), 0);
  write(0, "");
  EXPECT_EQ(traffic_->tables().find(Table::Air, static_cast<std::uint32_t>(-777)), -1);
  EXPECT_EQ(traffic_->tables().changeCounter(Table::Air), before + 2);

  // Refreshed entries stay; an empty text removes at once.
  write(-778, "CLIENT2");
  for (int n = 0; n < 10; ++n) write(-778, "CLIENT2");
  EXPECT_GE(traffic_->tables().find(Table::Air, static_cast<std::uint32_t>(-778)), 0);
  write(-778, "");
  EXPECT_EQ(traffic_->tables().find(Table::Air, static_cast<std::uint32_t>(-778)), -1);
}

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
    std::memset(image() + 0xD010, 'x', 48);
    traffic_->written(0xD000, 8);
    EXPECT_STREQ(reinterpret_cast<const char*>(image() + 0xD010), c.answer) << c.ref << " " << c.kind;
    EXPECT_EQ(image()[0xD010 + 47], 0);
  }
}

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

TEST_F(Actions, LimiterDeletesSurplusAircraftAndItsOffsetsAreHeldToPercentages) {
  logOptions_ |= bits::kLimiter | bits::kExtras;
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
  ASSERT_EQ(removed(sim_).size(), 1u);
  bool limitLine = false;
  for (const auto& l : lines_) limitLine |= l.rfind("### TRAFLIM: Ctr 3 > Lim 2, Del \"N737VX\" Id ", 0) == 0;
  EXPECT_TRUE(limitLine);
  // Until the simulator reports it gone, further updates delete nothing more.
  send(0u - 0x20000000u, 61, {{tag::kAltitude, 5100}});
  send(0u - 0x20000000u + 2, 63, {{tag::kAltitude, 5100}});
  EXPECT_EQ(removed(sim_).size(), 1u);
}

TEST_F(Actions, TrafficListIsWrittenEveryThreeMinutesWithTheLimiterLogging) {
  user(0, 0, 5000, 0, false);
  (void)add({.id = 71, .lat = 0.05, .lon = 0.0, .altFt = 5000});
  traffic_->bookkeeping();
  EXPECT_TRUE(files_.files.empty());
  logOptions_ |= bits::kLimiter;
  traffic_->bookkeeping();
  ASSERT_TRUE(files_.files.count("/mod/AIlist_0.csv"));
  const std::string& text = files_.files["/mod/AIlist_0.csv"];
  EXPECT_EQ(text.rfind("N,Slot,Flags,Id,Range,Type,User,Dest,Flight,Number,Model,Title\r\n", 0), 0u);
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
