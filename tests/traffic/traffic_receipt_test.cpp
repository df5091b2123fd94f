// Receipt of AI data into slots: widths, strings, tags, short and stale messages, removal.
#include <cstring>

#include "tests/traffic/traffic_fixture.h"

namespace vexlor::sim::traffic {
namespace {

using Receipt = TrafficFixture;

TEST_F(Receipt, ScansAndAddedEventsTrackObjectsOnceEachAndSkipTheUser) {
  const std::uint32_t request = seen(200);
  EXPECT_EQ(request, 0u - 0x20000000u);  // slot 0
  (void)seen(200);
  (void)seen(1);
  EXPECT_EQ(sim_.callsNamed("requestDataOnSimObject").size(), 1u);
  const auto* call = sim_.callsNamed("requestDataOnSimObject").front();
  EXPECT_EQ(call->args[1], ids::kDefAiTraffic);
  EXPECT_EQ(call->args[3], static_cast<double>(Period::SECOND));
  EXPECT_EQ(call->args[4], RequestFlag::CHANGED | RequestFlag::TAGGED);
}

TEST_F(Receipt, EachRowKeepsItsOwnWidth) {
  const std::uint32_t request = seen(300);
  // The transponder first, then COM1 as a full 32-bit integer: only its 2 bytes may land.
  send(request, 300, {{tag::kTransponder, 0x1200}, {tag::kCom1, static_cast<double>(0x7FFF1990)},
                      {tag::kFlight, 0, "ABCDEFGH"}, {tag::kAtcId, 0, std::string(32, 'X')},
                      {tag::kUserSim, 1}});
  const AiSlot* s = slot(300);
  ASSERT_NE(s, nullptr);
  std::uint16_t com, squawk;
  std::memcpy(&com, s->record.data() + 104, 2);
  std::memcpy(&squawk, s->record.data() + 106, 2);
  EXPECT_EQ(com, 0x1990);
  EXPECT_EQ(squawk, 0x1200);
  EXPECT_EQ(s->text(tag::kFlight), "ABCDEFG");         // 7 characters and a terminator
  EXPECT_EQ(s->text(tag::kAtcId), std::string(31, 'X'));
  EXPECT_EQ(s->record[117], 0);
  EXPECT_EQ(s->record[149], 0);
  // Row 20 owns no flag bit: the deleted bit stays clear.
  EXPECT_EQ(s->flags & slot_flags::kDeleted, 0u);
  EXPECT_EQ(s->flags & kBasicMask, 0u);
}

TEST_F(Receipt, BadTagsShortAndStaleMessagesStopSafely) {
  const std::uint32_t request = seen(400);
  struct Case {
    const char* what;
    std::vector<std::byte> message;
    bool altitudeStored;
    const char* line;
  };
  auto bad = dataMessage(request, 400, {{99, 1}, {tag::kAltitude, 5000}});
  auto shortOne = dataMessage(request, 400, {{tag::kLatitude, 47}, {tag::kAltitude, 5000}});
  shortOne.resize(shortOne.size() - 2);
  auto stale = dataMessage(request, 401, {{tag::kAltitude, 5000}});
  auto wrongSlot = dataMessage(0u - 0x20000000u + 7, 400, {{tag::kAltitude, 5000}});
  auto good = dataMessage(request, 400, {{tag::kAltitude, 5000}});
  Case cases[] = {
      {"bad tag", bad, false, "*** ERROR **** Bad tag 99 [x0063] in AI data returned ..."},
      {"short", shortOne, false, nullptr},
      {"other object", stale, false, nullptr},
      {"free slot", wrongSlot, false, nullptr},
      {"good", good, true, nullptr},
  };
  for (auto& c : cases) {
    log_.clear();
    traffic_->message(RecvView(c.message));
    const AiSlot* s = slot(400);
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(s->f32(tag::kAltitude) == 5000.0f, c.altitudeStored) << c.what;
    if (c.line) {
      EXPECT_TRUE(logged(c.line)) << c.what;
    }
  }
  EXPECT_EQ(slot(401), nullptr);
}

TEST_F(Receipt, RemovalStopsRequestsAndFreesTheEntry) {
  user(47.45, -122.31, 3000, 90, false);
  const std::uint32_t request = add({.id = 500, .lat = 47.46, .lon = -122.30, .altFt = 5000});
  ASSERT_GE(entry(Table::Air, 500), 0);
  EXPECT_EQ(traffic_->total(), 1);
  sim_.clearCalls();
  std::vector<std::byte> m;
  RecvBuilder(m, RecvId::EVENT_OBJECT_ADDREMOVE).u32(0).u32(14).u32(500).u32(2).finish();
  traffic_->message(RecvView(m));
  EXPECT_EQ(entry(Table::Air, 500), -1);
  EXPECT_EQ(traffic_->total(), 0);
  EXPECT_EQ(slot(500), nullptr);
  auto stops = sim_.callsNamed("requestDataOnSimObject");
  ASSERT_FALSE(stops.empty());
  EXPECT_EQ(stops[0]->args[0], request);
  EXPECT_EQ(stops[0]->args[3], static_cast<double>(Period::NEVER));
  // Its data arriving late is ignored.
  send(request, 500, {{tag::kAltitude, 1}});
  EXPECT_EQ(slot(500), nullptr);
}

TEST_F(Receipt, ExtendedDataComesAsASecondRequestAfterTheFirstUpdate) {
  TrafficSettings s;
  s.extendedData = true;
  make(s);
  user(47.45, -122.31, 3000, 90, false);
  (void)add({.id = 600, .lat = 47.46, .lon = -122.30, .altFt = 5000});
  auto calls = sim_.callsNamed("requestDataOnSimObject");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1]->args[0], 0u - 0x10000000u);
  EXPECT_EQ(calls[1]->args[1], ids::kDefAiTrafficStrings);
  // The strings of the second definition land in the same slot.
  auto m = dataMessage(0u - 0x10000000u, 600, {{tag::kState, 0, "taxi in"}}, ids::kDefAiTrafficStrings);
  traffic_->message(RecvView(m));
  EXPECT_EQ(slot(600)->state, 17);
}

// A frozen aircraft sends no changes, but the scans still report it: that is reception, so the
// watchdog does not restart scanning (and empty the tables) while the simulator reports it. An
// object the scan reports that is not tracked yet is no proof of data arriving.
TEST_F(Receipt, ScanReportsOfTrackedAircraftCountAsReception) {
  user(47.45, -122.31, 3000, 90, false);
  (void)add({.id = 700, .lat = 47.46, .lon = -122.30, .altFt = 5000});
  const std::uint64_t first = traffic_->lastDataMs();
  clock_.advanceMs(30000);
  (void)seen(701);
  EXPECT_EQ(traffic_->lastDataMs(), first) << "a new object has sent nothing yet";
  clock_.advanceMs(5000);
  (void)seen(700);
  EXPECT_EQ(traffic_->lastDataMs(), clock_.nowMs());
  EXPECT_NE(entry(Table::Air, 700), -1);
}

}  // namespace
}  // namespace vexlor::sim::traffic
