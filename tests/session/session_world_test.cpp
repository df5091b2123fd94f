// End to end in one process: the world's client API, the session, the OffsetMap and the read image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "sim/offsetmap/offset_map.h"
#include "sim/session/offset_map_rows.h"
#include "sim/session/session.h"
#include "simhost/world/units.h"
#include "simhost/world/world.h"
#include "simhost/world/world_link.h"
#include "tests/support/offsetmap/offsetmap_fakes.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/world/memory_file_system.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::sim::testing {
namespace {

class SessionWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionSettings settings;
    settings.useEpsilon = false;  // every frame's value, so the area can be compared with the world exactly
    SessionDeps deps;
    // The session keeps raw pointers to these fixture members; `session` is declared last, so it
    // is destroyed first and never outlives what it points at.
    deps.link = link.get();
    deps.area = &target;
    deps.rows = &rows;
    deps.ui = &ui;
    deps.clock = &clock;
    deps.files = &files;
    deps.log = &sessionLog;
    session = std::make_unique<Session>(std::move(deps), settings);
    // The session must be open before any frame runs; the pump that follows delivers whatever
    // opening it queued on the dispatcher.
    ASSERT_TRUE(session->open());
    pump();
  }

  void pump() {
    // Several passes with the clock held still, so that work posted while a pass runs is also
    // delivered before the test looks at the area.
    for (int i = 0; i < 4; ++i) ui.runOnce(0);
  }

  /// One frame of the simulator: the world moves, the module's frame work runs, messages arrive.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      // The fake clock's 33 ms and the world's 0.033 s keep the two timelines in step, so 300
      // frames are 9.9 seconds on both.
      clock.advanceMs(33);
      world.advance(0.033);
      session->onFrame(30, 1, 0);
      pump();
    }
  }

  double worldValue(std::string_view name, std::string_view units) {
    // Finds the variable's slot and converts its stored value into the requested unit, giving the
    // reference value that the area must match.
    auto slot = world.vars().find(name);
    EXPECT_TRUE(slot.has_value()) << name;
    auto unit = world::findUnit(units);
    EXPECT_TRUE(unit.has_value()) << units;
    return world::toUnit(*unit, world.vars().get(*slot));
  }

  template <typename T>
  T areaValue(std::uint32_t offset) {
    // memcpy reads an unaligned value at a byte offset; `offset + sizeof(T)` must lie inside the
    // read image.
    T v;
    std::memcpy(&v, target.readImage().data() + offset, sizeof v);
    return v;
  }

  /// The row's factor (the table keeps it in single precision).
  double factorAt(std::uint32_t offset) {
    // Scans rows kFirstRow to kLastRow inclusive and returns the factor of the first requested row
    // at this offset; a row at the same offset that is not requested is skipped.
    for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i)
      if (map.row(i).offset == offset && map.isRequested(i)) return map.row(i).factor;
    // With no row, the failure is recorded and a factor of 0 is returned, so the altitude check
    // then expects 0.
    ADD_FAILURE() << "no row at " << offset;
    return 0;
  }

  void expectAreaMatchesWorld() {
    // Each check rebuilds the raw value from the world value with the same factors, within 1.0 for
    // rounding: 150 knots expects 19200 here, and a heading of 90 degrees expects 1073741824 at
    // 0x0580. Altitude uses the table's own single-precision factor, so the expectation rounds the
    // same way the area does.
    EXPECT_NEAR(areaValue<std::uint32_t>(0x02BC), worldValue("AIRSPEED INDICATED", "knots") * 128, 1.0);
    EXPECT_NEAR(static_cast<double>(areaValue<std::int64_t>(0x0560)),
                worldValue("PLANE LATITUDE", "degrees") * 10001750.0 * 4294967296.0 / 90.0, 1.0);
    EXPECT_NEAR(static_cast<double>(areaValue<std::int64_t>(0x0568)),
                worldValue("PLANE LONGITUDE", "degrees") * 18446744073709551616.0 / 360.0, 1.0);
    EXPECT_NEAR(static_cast<double>(areaValue<std::int64_t>(0x0570)),
                worldValue("PLANE ALTITUDE", "meters") * factorAt(0x0570), 1.0);
    EXPECT_NEAR(areaValue<std::uint32_t>(0x0580), worldValue("PLANE HEADING DEGREES TRUE", "degrees") * 4294967296.0 / 360.0,
                1.0);
    EXPECT_NEAR(areaValue<std::int32_t>(0x02C8), worldValue("VERTICAL SPEED", "m/s") * 256, 1.0);
  }

  world::MemoryFileSystem files;
  world::World world{files};
  std::unique_ptr<SimLink> link = world::makeWorldLink(world);
  platform::FakeClock clock;
  platform::Dispatcher ui{clock};
  BufferTarget target;
  RecordingHooks hooks;
  RecordingLog mapLog;
  OffsetMap map{target, hooks, mapLog, clock};
  OffsetMapRows rows{map};
  platform::RecordingLog sessionLog;
  std::unique_ptr<Session> session;
};

TEST_F(SessionWorldTest, LiveValuesFollowTheWorldAsTheAircraftFlies) {
  frames(5);
  // Five frames are enough for the session to learn the user aircraft; the checks below need that
  // state.
  ASSERT_EQ(session->state(), Session::State::AircraftKnown);
  EXPECT_EQ(session->userObjectId(), world::World::userObjectId());
  expectAreaMatchesWorld();
  const auto lonBefore = areaValue<std::int64_t>(0x0568);
  const auto speedBefore = areaValue<std::uint32_t>(0x02BC);
  // 100 knots times 128 is 12800, so this requires that the aircraft is already flying faster than
  // 100 knots.
  EXPECT_GT(speedBefore, 100u * 128);

  frames(300);
  expectAreaMatchesWorld();
  EXPECT_NE(areaValue<std::int64_t>(0x0568), lonBefore) << "flying east";
  // Any session log line that contains "Exception" fails the test and is printed.
  for (const auto& l : sessionLog.lines()) EXPECT_EQ(l.find("Exception"), std::string::npos) << l;
}

TEST_F(SessionWorldTest, AfterAReconnectionValuesFlowAgainWithTheSameDefinitions) {
  frames(5);
  std::vector<std::uint32_t> counts;
  // Definitions are numbered from 1 up to kDefinitionCount, so `counts[def - 1]` holds the count
  // of definition `def`.
  for (std::int32_t def = 1; def <= kDefinitionCount; ++def) counts.push_back(session->itemCount(def));
  session->reconnect(false, "**** test ****");
  pump();
  frames(5);
  ASSERT_EQ(session->state(), Session::State::AircraftKnown);
  for (std::int32_t def = 1; def <= kDefinitionCount; ++def) EXPECT_EQ(session->itemCount(def), counts[def - 1]);
  // The read image keeps following the world on the new connection.
  std::memset(target.readImage().data() + 0x02BC, 0, 4);
  frames(60);
  expectAreaMatchesWorld();
}

}  // namespace
}  // namespace vexlor::sim::testing
