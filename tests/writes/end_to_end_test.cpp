// End to end in process: the world, the session, the control path and the write hook change the world's variables.
#include <memory>

#include <gtest/gtest.h>

#include "sim/controls/executor.h"
#include "sim/controls/session_controls.h"
#include "simhost/stand_in_panel.h"
#include "sim/session/offset_map_rows.h"
#include "sim/session/session.h"
#include "sim/writes/ports_adapters.h"
#include "simhost/world/world.h"
#include "simhost/world/world_link.h"
#include "tests/support/controls/controls_fakes.h"
#include "tests/support/world/memory_file_system.h"
#include "tests/support/writes/write_fakes.h"

namespace vexlor::writes {
namespace {

// Each test gets a fresh fixture, and members are built in declaration order, so every initializer
// may only use members declared above it: w uses fs, link uses w, and executor and sessionControls
// both use path.
struct EndToEnd : ::testing::Test {
  world::MemoryFileSystem fs;
  world::World w{fs};
  std::unique_ptr<sim::SimLink> link = world::makeWorldLink(w);
  sim::testing::MapHarness mh;
  sim::OffsetMapRows rows{mh.map};
  platform::NullLogSink controlLog;
  controls::ListedEvents events;
  ipc::OffsetArea controlArea;
  controls::ControlPath path{controls::ControlPathDeps{&controlLog, &controlArea}, controls::ControlsConfig{}};
  controls::ControlExecutor executor{path, controls::ExecutorConfig{}};
  controls::SessionControls sessionControls{path};
  std::unique_ptr<sim::Session> session;
  platform::RecordingLog sessionLog;

  // The write-side area is built over mh.target, the same target the session receives as
  // deps.area, so what the session stores there is what area.read returns.
  testing::BufferArea area{mh.target};
  testing::RecordingServices services;
  testing::RecordingLog log;
  testing::FakePanels panelAccess;
  panelvars::PanelVars panels{&panelAccess, mh.map, log, mh.clock};
  std::unique_ptr<SessionPort> sessionPort;
  std::unique_ptr<ControlPort> controlPort;
  std::unique_ptr<OffsetWrites> writes;

  void SetUp() override {
    // The module's order: the write path first (the session takes it as a seam), then the session.
    path.buildTable(&events);
    sessionPort = std::make_unique<SessionPort>(*link);
    controlPort = std::make_unique<ControlPort>(path, executor, nullptr);
    writes = std::make_unique<OffsetWrites>(
        WriteDeps{area, mh.map, *sessionPort, *controlPort, services, log, mh.clock, &panels});
    // From here every put or write on the area runs through OffsetWrites; without the hook the
    // tests' puts would only change bytes and send nothing.
    area.setHook(writes.get());

    sim::SessionDeps deps;
    deps.link = link.get();
    deps.area = &mh.target;
    deps.rows = &rows;
    deps.clock = &mh.clock;
    deps.files = &fs;
    deps.log = &sessionLog;
    deps.seams.controls = &sessionControls;
    deps.seams.writes = writes.get();
    deps.seams.panels = &panels;
    session = std::make_unique<sim::Session>(std::move(deps), sim::SessionSettings{});
    // The port was made before the session existed, so it is bound here, before open() and before
    // the first frame runs.
    sessionPort->bind(session.get());
    ASSERT_TRUE(session->open());
    // At 0.05 s a frame, 40 frames give the session two simulated seconds to accept writes before
    // setup fails.
    for (int i = 0; i < 40 && !session->writesAccepted(); ++i) frame();
    ASSERT_TRUE(session->writesAccepted()) << "the user aircraft never became known";
  }

  // World time and the session clock both move by 50 ms, so they stay in step; main-thread work is
  // dispatched before the frame callback.
  void frame() {
    w.advance(0.05);
    mh.clock.advanceMs(50);
    session->dispatchMain();
    session->onFrame(20, 1, 0);
  }
  double var(const char* name) { return w.vars().get(w.vars().at(name)); }
};

TEST_F(EndToEnd, WritesChangeTheWorld) {
  // Forcing the handle to 0 first makes the later write of 16383 a real change for the handler.
  w.applyEvent("GEAR_UP", 0);
  frame();
  ASSERT_EQ(var("GEAR HANDLE POSITION"), 0.0);
  area.put<std::uint32_t>(0x0BE8, 16383);
  frame();
  EXPECT_EQ(var("GEAR HANDLE POSITION"), 1.0);

  const double brakeBefore = var("BRAKE PARKING POSITION");
  // Writing the opposite of the current state keeps the check independent of where the world
  // starts.
  area.put<std::uint16_t>(0x0BC8, brakeBefore != 0 ? 0 : 32767);
  frame();
  EXPECT_NE(var("BRAKE PARKING POSITION"), brakeBefore);

  area.put<std::uint16_t>(0x034E, 0x2345);  // 123.45 MHz
  frame();
  EXPECT_NEAR(var("COM ACTIVE FREQUENCY:1"), 123.45e6, 1.0);  // Hz

  // 3048.1 x 65536 truncates to 199760281, and the expected lock is 10000 ft x 0.3048 = 3048 m,
  // checked to within 1.0.
  const auto altitude = static_cast<std::int32_t>(3048.1 * 65536);  // metres x 65536
  area.put<std::int32_t>(0x07D4, altitude);
  frame();
  EXPECT_NEAR(var("AUTOPILOT ALTITUDE LOCK VAR"), 10000 * 0.3048, 1.0);

  // The simulator's answers come back into the read image.
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_NE(area.read<std::uint32_t>(0x0BE8), 0u);
  EXPECT_EQ(area.read<std::uint16_t>(0x034E), 0x2345);
}

TEST_F(EndToEnd, PanelVariableOfTheLoadedAircraftAppearsAtItsRow) {
  // Updates a panel variable in place when its name is already known, and adds it otherwise.
  auto set = [this](const std::string& name, double value) {
    for (auto& v : panelAccess.vars) {
      if (v.name == name) {
        v.value = value;
        return;
      }
    }
    panelAccess.add(name, value);
  };
  simhost::animateStandInPanel(set, 9.0);  // "Display Scale" 2
  frame();  // the session's frame work polls the panel variables
  EXPECT_EQ(area.read<std::uint16_t>(0x0E00), 2);
  EXPECT_EQ(area.read<std::uint16_t>(0x0E02), 2) << "EFIS Mode";
  simhost::animateStandInPanel(set, 13.0);
  frame();
  EXPECT_EQ(area.read<std::uint16_t>(0x0E00), 3);
}

}  // namespace
}  // namespace vexlor::writes
