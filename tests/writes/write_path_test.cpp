// The assembled write path over a real OffsetArea: installed as its hook, refusing writes until a session accepts them.
#include <gtest/gtest.h>

#include "sim/writes/write_path.h"
#include "tests/support/controls/controls_fakes.h"
#include "tests/support/writes/write_fakes.h"

namespace vexlor::writes {
namespace {

TEST(WritePath, InstalledHookDropsWritesUntilTheAircraftIsKnown) {
  ipc::OffsetArea area;
  sim::testing::MapHarness mh;
  sim::FakeSim link;
  platform::NullLogSink controlLog;
  controls::ControlPath path{controls::ControlPathDeps{&controlLog, &area}, controls::ControlsConfig{}};
  controls::ControlExecutor executor{path, controls::ExecutorConfig{}};
  WriteServices services;
  testing::RecordingLog log;
  testing::FakePanels panels;
  const std::uint32_t value = 0x12345678;
  {
    WritePath writes(WritePathParts{area, mh.map, link, path, executor, services, log, mh.clock, nullptr, &panels});
    writes.install();
    ASSERT_TRUE(area.WriteOffsets(0x4000, 4, &value, ipc::kTagVxlrMain, true, false));
    std::uint32_t seen = 0;
    area.loadRead(0x4000, &seen, 4);
    EXPECT_EQ(seen, 0u) << "no session bound: the write is dropped";
    EXPECT_NE(writes.writeSeam(), nullptr);
    EXPECT_NE(writes.panelSeam(), nullptr);
    writes.stop();
  }
  // The default hook is back: local writes reach the read image again.
  ASSERT_TRUE(area.WriteOffsets(0x4000, 4, &value, ipc::kTagVxlrMain, true, false));
  std::uint32_t seen = 0;
  area.loadRead(0x4000, &seen, 4);
  EXPECT_EQ(seen, value);
}

}  // namespace
}  // namespace vexlor::writes
