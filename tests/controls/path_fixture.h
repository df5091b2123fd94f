// A control path wired to FakeSim, a recording log and main window, with the catalog as event list.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/controls/control_path.h"
#include "sim/controls/executor.h"
#include "tests/support/controls/controls_fakes.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/sim/fake_sim.h"

namespace vexlor::controls {

// Builds a ControlPath and ControlExecutor over fakes owned as members: the FakeSim link, an
// offset area, a recording log and main window, calibration, services, a clock, and ListedEvents
// for the table. make passes pointers to these members, so calling it again replaces the path and
// executor but keeps the fakes and their records. connect opens a connection only once and clears
// recorded calls after mapping; transmitted and reachedSimulator read what was sent since.
class PathFixture : public ::testing::Test {
 protected:
  void make(ControlsConfig config = {}, bool withCalibration = true, UiThread* ui = nullptr) {
    ControlPathDeps deps;
    deps.log = &log;
    deps.area = area.get();
    deps.mainWindow = &window;
    deps.calibration = withCalibration ? &calibration : nullptr;
    deps.services = &services;
    deps.ui = ui;
    deps.clock = &clock;
    path = std::make_unique<ControlPath>(deps, std::move(config));
    path->buildTable(&events);
    executor = std::make_unique<ControlExecutor>(*path, ExecutorConfig{});
  }
  void connect(bool hook = true) {
    if (handle == sim::kNoHandle) handle = link.open({"VEXLOR5"}).handle;
    ASSERT_TRUE(path->mapClientEvents(link, handle, hook).ok());
    link.clearCalls();
  }
  /// (event id, data, group id, flags) of every transmission so far.
  struct Tx {
    uint32_t control;
    int32_t data;
    uint32_t group;
    uint32_t flags;
  };
  std::vector<Tx> transmitted() const {
    std::vector<Tx> out;
    for (const auto* c : link.callsNamed("transmitClientEvent"))
      if (c->sendId)
        out.push_back({uint32_t(c->args[1]), int32_t(uint32_t(c->args[2])), uint32_t(c->args[3]), uint32_t(c->args[4])});
    return out;
  }
  bool reachedSimulator(uint32_t control) const {
    for (const Tx& t : transmitted())
      if (t.control == control) return true;
    for (const auto& c : window.commands)
      if (c.first == control) return true;
    return false;
  }

  platform::FakeClock clock;
  sim::FakeSim link;
  sim::Handle handle = sim::kNoHandle;
  std::unique_ptr<ipc::OffsetArea> area = std::make_unique<ipc::OffsetArea>();
  RecordingLog log;
  RecordingMainWindow window;
  FakeCalibration calibration;
  FakeServices services;
  ListedEvents events;
  // Declared after the fakes they point to, so they are destroyed before them.
  std::unique_ptr<ControlPath> path;
  std::unique_ptr<ControlExecutor> executor;
};

}  // namespace vexlor::controls
