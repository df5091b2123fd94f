// Exception tracing by send id, the WRITEFAILED / KEEPWRITE rules, the stop report, definitions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "tests/support/offsetmap/offsetmap_fakes.h"

#include "tests/support/platform/fake_clock.h"

namespace vexlor::sim {
namespace {

namespace f = offset_flags;
using testing::makeHarness;

// traceException finds the row whose AddData id matches. A read AddData failure names definition
// 14 to drop the row from, logs, and does not mark the row WRITEFAILED.
TEST(ExceptionTrace, AddDataFailureDropsTheRowFromItsDefinition) {
  auto h = makeHarness();
  const std::uint32_t ias = h->row(0x02BC);
  h->map.mutableRow(ias).addDataRequestId = 77;
  const ExceptionTrace t = h->map.traceException(77);
  ASSERT_TRUE(t.matched);
  EXPECT_EQ(t.row, ias);
  EXPECT_EQ(t.dropFromDefinition, 14);
  EXPECT_EQ(t.text, "read AddData for \"AIRSPEED INDICATED\"");
  EXPECT_TRUE(t.log);
  EXPECT_FALSE(h->map.row(ias).flags & f::WRITEFAILED);
}

// A SetData failure marks the row WRITEFAILED and drops nothing. After that writePermitted refuses
// unforced writes but still allows forced ones.
TEST(ExceptionTrace, SetDataFailureStopsUnforcedWrites) {
  auto h = makeHarness();
  const std::uint32_t ias = h->row(0x02BC);
  h->map.mutableRow(ias).setDataRequestId = 78;
  ASSERT_TRUE(h->map.writePermitted(ias, false));
  const ExceptionTrace t = h->map.traceException(78);
  ASSERT_TRUE(t.matched);
  EXPECT_EQ(t.text, "write SetData for \"AIRSPEED INDICATED\"");
  EXPECT_EQ(t.dropFromDefinition, 0);
  EXPECT_FALSE(h->map.writePermitted(ias, false));
  EXPECT_TRUE(h->map.writePermitted(ias, true));
}

// For a KEEPWRITE row the first SetData failure drops it from definition 10. Later failures under
// the same AddData id drop nothing and never set WRITEFAILED. The trace logs only when kExceptions
// is in the log options.
TEST(ExceptionTrace, KeepWriteRowDropsItsDefinitionCountOnce) {
  auto h = makeHarness();
  const std::uint32_t elevator = h->row(0x0BB2);
  ASSERT_TRUE(h->map.row(elevator).flags & f::KEEPWRITE);
  h->map.mutableRow(elevator).addDataRequestId = 5;
  h->map.mutableRow(elevator).setDataRequestId = 90;
  const ExceptionTrace first = h->map.traceException(90);
  EXPECT_EQ(first.dropFromDefinition, 10);
  EXPECT_FALSE(first.log) << "KEEPWRITE rows log only with LogOptions 4 or 36";
  h->map.mutableRow(elevator).setDataRequestId = 91;
  EXPECT_EQ(h->map.traceException(91).dropFromDefinition, 0) << "second failure";
  EXPECT_FALSE(h->map.row(elevator).flags & f::WRITEFAILED);
  // A new definition build (new AddData id) may drop it again.
  h->map.mutableRow(elevator).addDataRequestId = 6;
  h->map.mutableRow(elevator).setDataRequestId = 92;
  EXPECT_EQ(h->map.traceException(92).dropFromDefinition, 10);

  OffsetMapSettings s;
  s.logOptions = log_bits::kExceptions;
  h->map.setSettings(s);
  h->map.mutableRow(elevator).setDataRequestId = 93;
  EXPECT_TRUE(h->map.traceException(93).log);
}

// Id 0 never matches, because rows that were never sent hold 0.
TEST(ExceptionTrace, UnknownAndZeroIdsMatchNothing) {
  auto h = makeHarness();
  EXPECT_FALSE(h->map.traceException(0).matched) << "rows never sent hold 0";
  EXPECT_FALSE(h->map.traceException(12345).matched);
}

// With kWriteBack, stopReport lists each received row with its receipt count and each requested
// row that was never received. Without log options it writes nothing.
TEST(StopReport, CountsWritesAndNeverReceived) {
  auto h = makeHarness();
  OffsetMapSettings s;
  s.logOptions = log_bits::kWriteBack;
  h->map.setSettings(s);
  h->receive(h->row(0x02BC), 120.0);
  h->receive(h->row(0x02BC), 121.0);
  h->map.stopReport();
  EXPECT_TRUE(h->log.contains("Write okay!, \"AIRSPEED INDICATED\", RX count 2"));
  EXPECT_TRUE(h->log.contains("SimVar \"AIRSPEED TRUE\" never received!"));

  auto quiet = makeHarness();
  quiet->receive(quiet->row(0x02BC), 120.0);
  quiet->map.stopReport();
  EXPECT_TRUE(quiet->log.lines().empty()) << "no report without the options";
}

// A WRITEFAILED row is reported only when kSimConnect is added to kWriteStatus. The log is cleared
// so the check sees only the second report.
TEST(StopReport, FailedWritesAreReported) {
  auto h = makeHarness();
  OffsetMapSettings s;
  s.logOptions = log_bits::kWriteStatus;
  h->map.setSettings(s);
  const std::uint32_t tas = h->row(0x02B8);
  h->receive(tas, 120.0);
  h->map.mutableRow(tas).flags |= f::WRITEFAILED;
  h->map.stopReport();
  EXPECT_FALSE(h->log.contains("\"AIRSPEED TRUE\", RX count")) << "failed rows need LogOptions 14";
  s.logOptions |= log_bits::kSimConnect;
  h->map.setSettings(s);
  h->log.clear();
  h->map.stopReport();
  EXPECT_TRUE(h->log.contains("Write failed, \"AIRSPEED TRUE\", RX count 1"));
}

// isRequested covers rows asked from the simulator. isDefined also covers writable NOREQUEST rows
// such as 0x2000, whose writes need a definition, but not read-only or panel rows.
// definitionRequested is false for 22, whose rows are all NOREQUEST. kNoPayloadStations drops the
// payload row from the requests.
TEST(Definitions, RequestedDefinedAndPayloadOption) {
  auto h = makeHarness();
  const std::uint32_t ias = h->row(0x02BC);
  const std::uint32_t n1 = h->row(0x2000);       // writable, NOREQUEST, definition 22
  const std::uint32_t vib = h->row(0x2084);      // NOREQUEST, READONLY
  const std::uint32_t lvar = h->row(0x0E00);
  const std::uint32_t payload = h->row(0x1400);
  EXPECT_TRUE(h->map.isRequested(ias));
  EXPECT_FALSE(h->map.isRequested(n1));
  EXPECT_TRUE(h->map.isDefined(n1)) << "its writes must reach the simulator";
  EXPECT_FALSE(h->map.isDefined(vib));
  EXPECT_FALSE(h->map.isDefined(lvar));
  EXPECT_FALSE(h->map.definitionRequested(22));
  EXPECT_TRUE(h->map.definitionRequested(14));
  EXPECT_FALSE(h->map.definitionRequested(25));
  EXPECT_TRUE(h->map.isRequested(payload));
  OffsetMapSettings s;
  s.logOptions = log_bits::kNoPayloadStations;
  h->map.setSettings(s);
  EXPECT_FALSE(h->map.isRequested(payload));
  EXPECT_EQ(h->map.period(24), Period::NEVER);
  h->map.setPeriod(24, Period::SIM_FRAME);
  EXPECT_EQ(h->map.period(24), Period::SIM_FRAME);
}

// A tagged block is a run of entries, each a 4-byte row id followed by that row's datum.
TEST(Hooks, PositionMaskWatchersMonitorAndWriteBack) {
  auto h = makeHarness();
  h->hooks.watchers = true;
  h->hooks.monitored = 0x02B8;
  const std::uint32_t lat = h->row(0x0560);
  const std::uint32_t lon = h->row(0x0568);
  std::vector<std::uint8_t> block;
  for (std::uint32_t id : {lat, lon}) {
    const auto d = h->datum(id, 10.0);
    block.insert(block.end(), reinterpret_cast<const std::uint8_t*>(&id), reinterpret_cast<const std::uint8_t*>(&id) + 4);
    block.insert(block.end(), d.begin(), d.end());
  }
  h->clock.advanceMs(2500);
  // The mask at 0x0584 sets bit (offset - 0x0560) / 4 for each position row in the block. Latitude
  // is bit 0 and longitude bit 2, making 0x5. 0x0588 gets the clock's 2.5 s.
  EXPECT_TRUE(h->map.receiveTagged(14, block).complete);
  EXPECT_EQ(h->read<std::uint32_t>(0x0584), 0x5u) << "bit (offset - 0x0560) / 4";
  EXPECT_DOUBLE_EQ(h->read<double>(0x0588), 2.5);
  EXPECT_EQ(h->hooks.positions, 1);
  EXPECT_EQ(h->hooks.watcherRuns, 1) << "once per block";

  // A receipt at the monitored offset is logged even though no log options are set.
  h->receive(h->row(0x02B8), 100.0);
  EXPECT_TRUE(h->log.contains("SimRead: 02B8=\"AIRSPEED TRUE\"")) << "monitored offset is logged";

  OffsetMapSettings s;
  s.logOptions = log_bits::kWriteBack;
  h->map.setSettings(s);
  h->hooks.writes.clear();
  // With kWriteBack the first receipt of a row is written back once as a forced write, and later
  // receipts are not.
  h->receive(h->row(0x02BC), 120.0);
  ASSERT_EQ(h->hooks.writes.size(), 1u) << "first receipt is written back, forced";
  EXPECT_TRUE(h->hooks.writes[0].forced);
  EXPECT_EQ(h->hooks.writes[0].offset, 0x02BCu);
  h->receive(h->row(0x02BC), 121.0);
  EXPECT_EQ(h->hooks.writes.size(), 1u);
}

// A type text containing "Airbus", in either case, zeroes the brake release threshold unless the
// profile gives one. The count stays at 1 through the last two receipts.
TEST(Hooks, AirbusTypeZeroesTheBrakeThresholdUnlessTheProfileSetsIt) {
  auto h = makeHarness();
  h->receiveText(h->row(0x3160), "AIRBUS A320");
  EXPECT_EQ(h->hooks.brakeThresholdZeroed, 1);
  OffsetMapSettings s;
  s.profileGivesBrakeReleaseThreshold = true;
  h->map.setSettings(s);
  h->receiveText(h->row(0x3160), "Airbus");
  EXPECT_EQ(h->hooks.brakeThresholdZeroed, 1);
  h->map.setSettings({});
  h->receiveText(h->row(0x3160), "Boeing");
  EXPECT_EQ(h->hooks.brakeThresholdZeroed, 1);
}

// A received wind row with LOGROW logs the wind computed from the row next to the wind the hook
// reports, with OKAY or MISMATCH. 10 ft/s is about 5.9 kt, shown as 6.
TEST(Hooks, WindLinesFollowLoggedWindRows) {
  auto h = makeHarness();
  const std::uint32_t aircraftZ = h->row(0x2DD8);
  const std::uint32_t ambientZ = h->row(0x3480);
  h->map.mutableRow(aircraftZ).flags |= f::LOGROW;
  h->map.mutableRow(ambientZ).flags |= f::LOGROW;
  h->hooks.wind = {180.0, 6.0};
  h->receive(aircraftZ, -10.0);  // 10 ft/s from the south
  EXPECT_TRUE(h->log.contains("Aircraft wind: 180/6 (Act 180/6)"));
  h->hooks.wind = {180.0, 10.0};
  h->receive(ambientZ, 5.0);
  EXPECT_TRUE(h->log.contains("Ambient wind: 180/10 (Act 180/10) OKAY"));
  h->hooks.wind = {90.0, 10.0};
  h->receive(ambientZ, 5.0);
  EXPECT_TRUE(h->log.contains("Ambient wind: 180/10 (Act 090/10) MISMATCH!"));
}

// The area's guard is held only while bytes change: hooks that may call back into the area run
// after the batch.
TEST(Hooks, RunOutsideTheUpdateBracket) {
  // This target counts how deeply the map is inside beginUpdate/endUpdate, so a hook can tell
  // whether it runs inside the bracket.
  struct Target final : OffsetTarget {
    std::vector<std::uint8_t> read = std::vector<std::uint8_t>(kAreaBytes);
    std::vector<std::uint8_t> write = std::vector<std::uint8_t>(kAreaBytes);
    int depth = 0;
    std::span<std::uint8_t, kAreaBytes> readImage() override { return std::span<std::uint8_t, kAreaBytes>(read); }
    std::span<std::uint8_t, kAreaBytes> writeImage() override { return std::span<std::uint8_t, kAreaBytes>(write); }
    void beginUpdate() override { ++depth; }
    void endUpdate() override { --depth; }
  };
  struct Hooks final : OffsetMapHooks {
    const Target* target = nullptr;
    int calls = 0;
    int inside = 0;
    // Counts every hook call, and separately each call made while the target's depth is non-zero.
    void note() { ++calls; inside += target->depth != 0; }
    void internalWrite(std::uint32_t, std::span<const std::uint8_t>, bool) override { note(); }
    void aircraftChanged(std::string_view) override { note(); }
    void zeroBrakeReleaseThreshold() override { note(); }
    void positionReceived() override { note(); }
    bool hasOffsetWatchers() override { return true; }
    void runOffsetWatchers() override { note(); }
  };
  Target target;
  Hooks hooks;
  hooks.target = &target;
  testing::RecordingLog sink;
  platform::FakeClock clock;
  auto map = std::make_unique<OffsetMap>(target, hooks, sink, clock);
  OffsetMapSettings s;
  s.logOptions = log_bits::kWriteBack;
  // Logging of write-backs and a magicBattery value that writes make receipts that reach
  // internalWrite, along with the title, type, battery and position hooks.
  s.magicBattery = 2;
  map->setSettings(s);
  // Finds the first row at `offset`, builds a one-entry block and receives it under that row's own
  // definition id.
  auto feed = [&](std::uint32_t offset, const std::vector<std::uint8_t>& datum) {
    std::uint32_t id = 0;
    for (std::uint32_t i = kFirstRow; i <= kLastRow && id == 0; ++i)
      if (map->row(i).offset == offset) id = i;
    std::vector<std::uint8_t> block(4);
    std::memcpy(block.data(), &id, 4);
    block.insert(block.end(), datum.begin(), datum.end());
    (void)map->receiveTagged(map->row(id).definitionId, block);
  };
  auto number = [](double v) {
    std::vector<std::uint8_t> d(8);
    std::memcpy(d.data(), &v, 8);
    return d;
  };
  auto text = [](const char* t, std::size_t n) {
    std::vector<std::uint8_t> d(n, 0);
    std::memcpy(d.data(), t, std::strlen(t));
    return d;
  };
  feed(0x3D00, text("Airbus A320", 256));
  feed(0x3160, text("Airbus", 32));
  feed(0x2834, number(24.0));
  feed(0x2834, number(20.0));
  feed(0x0560, number(10.0));
  // More than eight hook calls must have run, none inside the update bracket, and every begin must
  // have been matched by an end.
  EXPECT_GT(hooks.calls, 8);
  EXPECT_EQ(hooks.inside, 0);
  EXPECT_EQ(target.depth, 0);
}

// Readers on another thread always see the latitude and longitude of one frame together.
TEST(Mirrors, SnapshotIsConsistentAcrossThreads) {
  // Latitude and longitude get the same value in each block, so any snapshot whose two slots
  // differ mixes two frames. frame % 80 keeps the value within latitude range.
  auto h = makeHarness();
  const std::uint32_t lat = h->row(0x0560);
  const std::uint32_t lon = h->row(0x0568);
  const int latSlot = h->map.mirrorSlot(0x0560);
  const int lonSlot = h->map.mirrorSlot(0x0568);
  ASSERT_GE(latSlot, 0);
  ASSERT_GE(lonSlot, 0);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      const MirrorSnapshot s = h->map.mirrors();
      if (s.bySlot[static_cast<std::size_t>(latSlot)] != s.bySlot[static_cast<std::size_t>(lonSlot)]) ++torn;
    }
  });
  for (int frame = 1; frame <= 20000; ++frame) {
    std::vector<std::uint8_t> block;
    for (std::uint32_t id : {lat, lon}) {
      const auto d = h->datum(id, frame % 80);
      block.insert(block.end(), reinterpret_cast<const std::uint8_t*>(&id), reinterpret_cast<const std::uint8_t*>(&id) + 4);
      block.insert(block.end(), d.begin(), d.end());
    }
    (void)h->map.receiveTagged(14, block);
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace vexlor::sim
