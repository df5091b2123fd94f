// End to end in process: client writes at 0x3110/0x3114 move the stand-in world's flaps and gear.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "sim/controls/executor.h"
#include "simhost/world/sim_control_catalog.h"
#include "sim/link/recv.h"
#include "simhost/world/world.h"
#include "simhost/world/world_link.h"
#include "tests/support/controls/controls_fakes.h"

namespace vexlor::controls {
namespace {

// The part of the offset-write handling this test needs: 0x3110 (8 bytes) to the control path,
// everything else copied into the read image.
class SendControlHook final : public ipc::OffsetWriteHook {
 public:
  SendControlHook(ipc::OffsetArea& area, ControlExecutor& executor) : area_(area), executor_(executor) {}
  uint32_t process(uint32_t offset, uint32_t& remaining, bool, bool) override {
    if (offset == 0x3110 && remaining >= 8) {
      uint32_t words[2];
      area_.loadWrite(0x3110, words, 8);
      results.push_back(executor_.sendControlOffset(words[0], int32_t(words[1])));
    } else {
      area_.copyWriteToRead(offset, remaining);
    }
    remaining = 0;
    return 0;
  }
  std::vector<ExecResult> results;

 private:
  ipc::OffsetArea& area_;
  ControlExecutor& executor_;
};

// The simulator's main window: WM_COMMAND carries the control out in the world.
class WorldMainWindow final : public MainWindow {
 public:
  explicit WorldMainWindow(world::World& w) : world_(w) {}
  void command(uint32_t control, int32_t parameter) override {
    std::string_view name = world::simulatorControlName(control);
    if (!name.empty()) world_.transmitEvent(name, uint32_t(parameter), 0);
  }

 private:
  world::World& world_;
};

class EndToEndTest : public ::testing::Test {
 protected:
  void start(bool hook, bool intercept) {
    ControlPathDeps deps;
    deps.log = &log;
    deps.area = area.get();
    deps.mainWindow = &mainWindow;
    deps.calibration = &calibration;
    ControlsConfig config;
    config.axisIntercepts = intercept;
    path = std::make_unique<ControlPath>(deps, config);
    executor = std::make_unique<ControlExecutor>(*path, ExecutorConfig{});
    hookImpl = std::make_unique<SendControlHook>(*area, *executor);
    area->setWriteHook(hookImpl.get());
    path->buildTable(&events);
    auto opened = link->open({"VEXLOR5"});
    ASSERT_TRUE(opened.ok());
    handle = opened.handle;
    ASSERT_TRUE(path->mapClientEvents(*link, handle, hook).ok());
    dispatch();
  }
  // A client program's write of (control, parameter) to 0x3110.
  void clientSend(uint32_t control, int32_t parameter) {
    uint32_t words[2] = {control, uint32_t(parameter)};
    ASSERT_TRUE(area->WriteOffsets(0x3110, 8, words, ipc::kTagVxlrMain, true, false));
  }
  // The session's share: received events go to the control-seen path.
  void dispatch() {
    (void)link->callDispatch(
        handle,
        [](const std::byte* data, uint32_t size, void* context) {
          sim::RecvView v(data, size);
          if (v.id() != sim::RecvId::EVENT) return;
          auto* self = static_cast<EndToEndTest*>(context);
          self->path->onEventSeen(v.u32(sim::recv::event::EVENT_ID).value_or(0),
                                  int32_t(v.u32(sim::recv::event::DATA).value_or(0)),
                                  SeenSource(v.u32(sim::recv::event::GROUP_ID).value_or(0)));
        },
        this);
  }
  double var(std::string_view name) { return world.vars().get(world.vars().at(name)); }

  world::World world{platform::localFileSystem()};
  std::unique_ptr<sim::SimLink> link = world::makeWorldLink(world);
  sim::Handle handle = sim::kNoHandle;
  std::unique_ptr<ipc::OffsetArea> area = std::make_unique<ipc::OffsetArea>();
  RecordingLog log;
  WorldMainWindow mainWindow{world};
  FakeCalibration calibration;
  ListedEvents events;
  std::unique_ptr<ControlPath> path;
  std::unique_ptr<ControlExecutor> executor;
  std::unique_ptr<SendControlHook> hookImpl;
};

TEST_F(EndToEndTest, ClientControlsMoveFlapsAndGear) {
  start(true, true);
  double positions = var("FLAPS NUM HANDLE POSITIONS");
  ASSERT_GT(positions, 0);
  clientSend(simctl::FLAPS_DOWN, 0);
  EXPECT_EQ(var("FLAPS HANDLE INDEX"), positions);
  clientSend(simctl::FLAPS_UP, 0);
  EXPECT_EQ(var("FLAPS HANDLE INDEX"), 0);
  clientSend(simctl::FLAPS_SET, 16383);
  EXPECT_EQ(var("FLAPS HANDLE INDEX"), positions);

  ASSERT_EQ(var("SIM ON GROUND"), 0) << "the world starts airborne, so the gear may go up";
  clientSend(simctl::GEAR_UP, 0);
  EXPECT_EQ(var("GEAR HANDLE POSITION"), 0);
  clientSend(simctl::GEAR_DOWN, 0);
  EXPECT_EQ(var("GEAR HANDLE POSITION"), 1);
  for (const ExecResult& r : hookImpl->results) EXPECT_EQ(r.send, SendStatus::Transmitted);
}

TEST_F(EndToEndTest, AxisControlsGoByCommandWithoutInterception) {
  start(true, false);
  clientSend(simctl::AXIS_FLAPS_SET, 16383);
  EXPECT_EQ(var("FLAPS HANDLE INDEX"), var("FLAPS NUM HANDLE POSITIONS"));
  ASSERT_EQ(hookImpl->results.size(), 1u);
  EXPECT_EQ(hookImpl->results[0].send, SendStatus::ByCommand);
}

TEST_F(EndToEndTest, InterceptedAxesReachCalibrationAndOurOwnPassThrough) {
  start(true, true);
  double positions = var("FLAPS NUM HANDLE POSITIONS");
  // The user's lever in the simulator: masked by group 2 and handed to calibration.
  world.transmitEvent("AXIS_FLAPS_SET", 16383, 0);
  EXPECT_EQ(var("FLAPS HANDLE INDEX"), 0);
  dispatch();
  ASSERT_EQ(calibration.intercepts.size(), 1u);
  EXPECT_EQ(calibration.intercepts[0].control, simctl::AXIS_FLAPS_SET);
  EXPECT_EQ(calibration.intercepts[0].parameter, 16383);
  // The calibrated value we send goes out at group 2's priority and is carried out.
  ASSERT_EQ(path->send(simctl::AXIS_FLAPS_SET, 16383, axisflag::kAxis), SendStatus::Transmitted);
  EXPECT_EQ(var("FLAPS HANDLE INDEX"), positions);
  dispatch();
  EXPECT_EQ(calibration.intercepts.size(), 1u);
}

TEST_F(EndToEndTest, InhibitedFlapsAndGearHoldTheClientsValues) {
  start(false, true);  // no linkage hook: every control is seen through group 1
  clientSend(simctl::FLAPS_UP, 0);
  clientSend(simctl::GEAR_DOWN, 0);
  dispatch();  // our own sends come back and are recognised
  uint32_t clientFlaps = 0, clientGear = 16383;
  ASSERT_TRUE(area->WriteOffsets(0x0BDC, 4, &clientFlaps, ipc::kTagVxlrMain, true, false));
  ASSERT_TRUE(area->WriteOffsets(0x0BE8, 4, &clientGear, ipc::kTagVxlrMain, true, false));
  uint8_t bits = 0x05;
  area->storeRead(0x32F8, &bits, 1);

  world.transmitEvent("FLAPS_INCR", 0, 0);  // the user's own keys in the simulator
  world.transmitEvent("GEAR_UP", 0, 0);
  EXPECT_EQ(var("FLAPS HANDLE INDEX"), 1);
  EXPECT_EQ(var("GEAR HANDLE POSITION"), 0);
  dispatch();
  EXPECT_EQ(var("FLAPS HANDLE INDEX"), 0);
  EXPECT_EQ(var("GEAR HANDLE POSITION"), 1);
  // The counters' own transmissions come back too, and are not countered again.
  size_t before = world.recentEvents().size();
  dispatch();
  dispatch();
  EXPECT_EQ(world.recentEvents().size(), before);
}

TEST_F(EndToEndTest, StoppedControlNeverMovesTheWorld) {
  ControlPathDeps deps;
  deps.log = &log;
  deps.area = area.get();
  deps.mainWindow = &mainWindow;
  ControlsConfig config;
  config.stopThese = ControlList::parse("66079");
  path = std::make_unique<ControlPath>(deps, config);
  executor = std::make_unique<ControlExecutor>(*path, ExecutorConfig{});
  hookImpl = std::make_unique<SendControlHook>(*area, *executor);
  area->setWriteHook(hookImpl.get());
  path->buildTable(&events);
  handle = link->open({"VEXLOR5"}).handle;
  ASSERT_TRUE(path->mapClientEvents(*link, handle, true).ok());
  clientSend(simctl::GEAR_DOWN, 0);
  ASSERT_EQ(var("GEAR HANDLE POSITION"), 1);
  clientSend(simctl::GEAR_UP, 0);
  EXPECT_EQ(var("GEAR HANDLE POSITION"), 1);
  EXPECT_EQ(hookImpl->results.back().status, ExecStatus::Stopped);
  // Pressed in the simulator itself, the stopped control is masked by group 3.
  world.transmitEvent("GEAR_UP", 0, 0);
  EXPECT_EQ(var("GEAR HANDLE POSITION"), 1);
}

}  // namespace
}  // namespace vexlor::controls
