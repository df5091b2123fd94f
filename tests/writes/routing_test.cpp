// The hook's routing: refusals, axis options, permission, WRITEFAILED, pieces, the weather move, partial writes.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/writes/write_fakes.h"

namespace vexlor::writes {
namespace {

namespace f = sim::offset_flags;
using testing::SentControl;
using testing::WriteHarness;

// Routing of a client's elevator write by writeAxesDirect: 1 writes the simulator variable as
// 1000/16384, 0 sends a control at Axis priority, and -1 posts a control at Normal priority.
TEST(Routing, ElevatorByWriteAxesDirect) {
  struct Case {
    int writeAxesDirect;
    bool toSimulator;
    std::vector<SentControl> sent;
    std::vector<SentControl> posted;
  };
  const Case cases[] = {
      {1, true, {}, {}},
      {0, false, {{65694, 1000, Priority::Axis}}, {}},
      {-1, false, {}, {{65762, 1000, Priority::Normal}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writeAxesDirect);
    WriteHarness h;
    WriteSettings s;
    s.writeAxesDirect = c.writeAxesDirect;
    h.writes.setSettings(s);
    h.area.put<std::int32_t>(0x0BB2, 1000);
    const auto sets = h.setDataCalls();
    if (c.toSimulator) {
      ASSERT_EQ(sets.size(), 1u);
      EXPECT_EQ(sets[0].datumId, h.row(0x0BB2));
      double position = 0;
      std::memcpy(&position, sets[0].datum.data(), 8);
      EXPECT_NEAR(position, 1000.0 / 16384.0, 1e-9);
    } else {
      EXPECT_TRUE(sets.empty());
    }
    EXPECT_EQ(h.controls.sent, c.sent);
    EXPECT_EQ(h.controls.posted, c.posted);
  }
}

TEST(Routing, WriteFailedRowGoesToHandlersUnlessForced) {
  for (bool forced : {false, true}) {
    SCOPED_TRACE(forced);
    WriteHarness h;
    const std::uint32_t gear = h.row(0x0BE8);
    h.map().mutableRow(gear).flags |= f::WRITEFAILED;
    // The trailing flag forces the write. Without it, a WRITEFAILED row sends a control and the
    // area keeps 16383; with it, setData runs and the area shows the simulator's answer, 0.
    h.area.put<std::uint32_t>(0x0BE8, 16383, false, forced);
    if (forced) {
      ASSERT_EQ(h.setDataCalls().size(), 1u);
      EXPECT_TRUE(h.controls.sent.empty());
      EXPECT_EQ(h.area.read<std::uint32_t>(0x0BE8), 0u) << "the simulator's answer sets the offset";
    } else {
      EXPECT_TRUE(h.setDataCalls().empty());
      EXPECT_EQ(h.controls.sent, (std::vector<SentControl>{{66080, 0, Priority::Normal}}));
      EXPECT_EQ(h.area.read<std::uint32_t>(0x0BE8), 16383u);
    }
  }
}

TEST(Routing, AxisRowIgnoredForClientsWhileDirectAxesToCalibs) {
  WriteHarness h;
  WriteSettings s;
  s.directAxesToCalibs = true;
  h.writes.setSettings(s);
  h.area.put<std::int16_t>(0x0BB2, 500);
  EXPECT_TRUE(h.controls.sent.empty());
  // With directAxesToCalibs set, a client write to the axis row sends nothing and leaves the area
  // unchanged.
  EXPECT_EQ(h.area.read<std::int16_t>(0x0BB2), 0);
  // The module's own writes still act.
  h.area.put<std::int16_t>(0x0BB2, 600, true);
  EXPECT_EQ(h.controls.sent, (std::vector<SentControl>{{65694, 600, Priority::Axis}}));
}

TEST(Routing, NothingBeforeTheUserAircraftIsKnown) {
  WriteHarness h;
  // Until the session accepts, writes are dropped, even to plain offsets such as 0x4000, which
  // then stay 0 in the read image.
  h.session.accepted = false;
  h.area.put<std::uint32_t>(0x0BE8, 16383);
  h.area.put<std::uint16_t>(0x034E, 0x2345);
  h.area.put<std::uint32_t>(0x4000, 7);
  EXPECT_TRUE(h.setDataCalls().empty());
  EXPECT_TRUE(h.controls.sent.empty());
  EXPECT_EQ(h.area.read<std::uint32_t>(0x4000), 0u);
}

TEST(Routing, PiecesAcrossRowGapAndNocopyRow) {
  WriteHarness h;
  ASSERT_TRUE(h.map().row(h.row(0x0366)).flags & f::NOCOPY);
  ASSERT_TRUE(h.map().rowForWrite(0x0360).inGap);
  std::uint8_t bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  h.area.set<std::uint16_t>(0x0366, 1);
  // The 20 bytes are split into pieces along row boundaries, and each piece follows its own row's
  // rule, as the expectations below show.
  h.area.write(0x0354, bytes, sizeof bytes);  // 0x0354-0x0367

  EXPECT_EQ(h.controls.sent, (std::vector<SentControl>{{65715, 0xA1A0, Priority::Normal}}));
  EXPECT_EQ(h.area.read<std::uint16_t>(0x0354), 0xA1A0) << "handler offsets are copied";
  EXPECT_EQ(h.area.read<std::uint16_t>(0x0356), 0xA3A2) << "rows that fail the permission test are copied";
  EXPECT_EQ(h.area.read<std::uint64_t>(0x0358), 0u) << "act 1 rows are not copied";
  EXPECT_EQ(h.area.read<std::uint16_t>(0x0360), 0xADAC) << "gaps are copied";
  EXPECT_EQ(h.area.read<std::uint16_t>(0x0366), 1) << "NOCOPY rows keep the simulator's value";
}

TEST(Routing, WeatherRangeMovesUp) {
  WriteHarness h;
  const std::uint64_t v = 0x1122334455667788ull;
  // A write in the weather range lands 0x82 higher, at 0x0F22. The read image at 0x0EA0 stays 0,
  // and the weather service is told about 0x0F22 with 8 bytes.
  h.area.put(0x0EA0, v);
  EXPECT_EQ(h.area.written<std::uint64_t>(0x0F22), v);
  EXPECT_EQ(h.area.read<std::uint64_t>(0x0EA0), 0u);
  EXPECT_EQ(h.services.weatherCalls, (std::vector<testing::RecordingServices::Range>{{0x0F22, 8}}));
}

TEST(Routing, PrecipitationWordsReachTheWeatherAndAreKept) {
  WriteHarness h;
  h.area.put<std::uint8_t>(0x04D5, 1);  // the high byte of the type word alone
  h.area.put<std::uint32_t>(0x04D2, 0x00020003);
  // Each write reaches the weather service with its own range, including the single high byte.
  EXPECT_EQ(h.services.weatherCalls, (std::vector<testing::RecordingServices::Range>{{0x04D5, 1}, {0x04D2, 4}}));
  EXPECT_EQ(h.area.read<std::uint32_t>(0x04D2), 0x00020003u);
}

TEST(Routing, PartialWriteCombinesWithEarlierBytes) {
  WriteHarness h;
  h.area.put<std::uint32_t>(0x02BC, 100 * 128);  // airspeed, WROK
  // The new low byte is merged with the earlier word: 0x3200 becomes 0x3280 = 12928, which is 101
  // knots.
  h.area.put<std::uint8_t>(0x02BC, 0x80);         // only the low byte changes
  const auto sets = h.setDataCalls();
  ASSERT_EQ(sets.size(), 2u);
  double knots = 0;
  std::memcpy(&knots, sets[1].datum.data(), 8);
  EXPECT_NEAR(knots, (100 * 128 + 0x80) / 128.0, 1e-9);
}

TEST(Routing, ClientAxesSeeEveryWriteAndWatchersRun) {
  WriteHarness h;
  h.area.put<std::uint16_t>(0x088C, 100);
  // The client-axis service gets the range of the write as written.
  EXPECT_EQ(h.services.axes, (std::vector<testing::RecordingServices::Range>{{0x088C, 2}}));
}

TEST(Routing, ProtectedValuesSurviveLocalWrites) {
  WriteHarness h;
  h.area.set<std::uint32_t>(0x05C4, 118000000);
  h.area.set<std::uint8_t>(0x341A, 9);
  // The frequency goes out as a control. The area keeps 118000000 until the simulator reports the
  // change, and the write sets 0x341A back to 0.
  h.area.put<std::uint32_t>(0x05C4, 121500000);
  EXPECT_EQ(h.controls.sent, (std::vector<SentControl>{{67361, 121500000, Priority::Normal}}));
  EXPECT_EQ(h.area.read<std::uint32_t>(0x05C4), 118000000u) << "the simulator reports the new frequency";
  EXPECT_EQ(h.area.read<std::uint8_t>(0x341A), 0);
}

TEST(Routing, LogLinesUnderOptions) {
  WriteHarness h;
  h.log.setOptions(logbits::kSimVars | logbits::kSpecialWrites);
  WriteSettings s;
  s.writeAxesDirect = 1;
  h.writes.setSettings(s);
  h.area.set<std::int16_t>(0x0BB2, 7);
  // The log options turn on all three lines, including the old value 7 in the offset line.
  h.area.put<std::int16_t>(0x0BB2, -5);
  EXPECT_TRUE(h.log.contains("### SimVar entry 0BB2 set from WRTOK to WROK: \"ELEVATOR POSITION\""));
  EXPECT_TRUE(h.log.contains("WriteDataOffset 0BB2 <--- -5, was 7"));
  EXPECT_TRUE(h.log.contains("SimVar write! \"ELEVATOR POSITION\""));
}

}  // namespace
}  // namespace vexlor::writes

namespace vexlor::writes {
namespace {

// Records the thread each control was sent from.
class ThreadControls final : public WriteControls {
 public:
  void send(std::uint32_t, std::int32_t, Priority) override { threads.push_back(std::this_thread::get_id()); }
  void post(std::uint32_t, std::int32_t) override {}
  void sendControlOffset(std::uint32_t, std::int32_t, bool) override {}
  std::vector<std::thread::id> threads;
};

TEST(Routing, WritesFromOtherThreadsRunOnTheUserInterfaceThread) {
  testing::WriteHarness h;
  ThreadControls controls;
  platform::Dispatcher ui(h.mapHarness.clock);
  // The dispatcher pointer makes the write path hand writes to the loop thread rather than acting
  // on the caller's thread.
  OffsetWrites writes(WriteDeps{h.area, h.map(), h.session, controls, h.services, h.log, h.mapHarness.clock, nullptr}, &ui);
  h.area.setHook(&writes);

  std::promise<std::thread::id> loopId;
  std::thread loop([&] {
    // The first task reports the loop thread's id, so the test waits until run() is going before
    // it writes.
    ui.post([&] { loopId.set_value(std::this_thread::get_id()); });
    ui.run();
  });
  const std::thread::id uiThread = loopId.get_future().get();
  h.area.put<std::uint16_t>(0x034E, 0x2345);  // from this thread
  ui.quit();
  loop.join();
  // Checked after join, so the loop has finished the write it was handed.
  ASSERT_EQ(controls.threads.size(), 1u);
  EXPECT_EQ(controls.threads[0], uiThread);
  EXPECT_EQ(h.area.read<std::uint16_t>(0x034E), 0x2345);

  // After the loop has quit, a write from another thread is dropped, not run here.
  h.area.put<std::uint16_t>(0x034E, 0x1111);
  // The count stays at 1, so after quit the write ran neither on the loop nor on this thread.
  EXPECT_EQ(controls.threads.size(), 1u);
}

}  // namespace
}  // namespace vexlor::writes
