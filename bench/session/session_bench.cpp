// The session against the simulated world: frames from a variable's change to readable bytes, and
// the module's CPU per frame with every row requested, as a ratio to the world's own frame; and
// the same frame with the gauge linkage and its animated panel variables, as simhost runs it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/file_system.h"
#include "host/lifecycle/panels_link.h"
#include "sim/panelvars/panel_vars.h"
#include "simhost/stand_in_panel.h"
#include "platform/log_sink.h"
#include "sim/offsetmap/offset_map.h"
#include "sim/session/offset_map_rows.h"
#include "sim/session/session.h"
#include "simhost/panels_host.h"
#include "simhost/pdk_host.h"
#include "simhost/world/world.h"
#include "simhost/world/world_link.h"
#include "tests/support/platform/fake_clock.h"

namespace {

using namespace vexlor;
using Clock = std::chrono::steady_clock;

constexpr double kFrameSeconds = 1.0 / 30;
constexpr std::uint32_t kGoalOffset = 0x031C;  // PRESSURIZATION CABIN ALTITUDE GOAL, feet, every frame
constexpr double kFeet = 0.3048;

/// Files are never touched by these runs; every call fails.
class NoFiles final : public platform::FileSystem {
 public:
  platform::ReadResult readFile(const std::string&) override { return {{2, "none"}, {}}; }
  platform::FileStatus replaceFile(const std::string&, std::string_view) override { return {2, "none"}; }
  platform::OpenResult createForWrite(const std::string&) override { return {{2, "none"}, nullptr}; }
  platform::FileStatus rename(const std::string&, const std::string&) override { return {2, "none"}; }
  platform::FileStatus remove(const std::string&) override { return {2, "none"}; }
  bool exists(const std::string&) override { return false; }
};

/// The gauge linkage as simhost serves it, reached through the module's own typed link.
struct Panels {
  Panels() { host.fill(table); }
  simhost::PdkHost pdk;
  simhost::PanelsHost host{pdk};
  abi::PanelsTable table{};
  vexlor::host::PanelsLink link{&table};
  panelvars::PanelsLinkAccess<vexlor::host::PanelsLink> access{link};
  platform::NullLogSink log;
};

/// The module side of one simulator: the session and the OffsetMap on a world.
struct Rig {
  explicit Rig(bool withSession, bool withPanels = false) {
    if (!withSession) return;
    sim::SessionDeps deps;
    if (withPanels) {
      panels = std::make_unique<Panels>();
      panelVars = std::make_unique<panelvars::PanelVars>(&panels->access, map, panels->log, clock);
      deps.seams.panels = panelVars.get();
    }
    deps.link = link.get();
    deps.area = &target;
    deps.rows = &rows;
    deps.ui = &ui;
    deps.clock = &clock;
    deps.files = &files;
    session = std::make_unique<sim::Session>(std::move(deps), sim::SessionSettings{});
    (void)session->open();
    for (int i = 0; i < 10; ++i) frame();
  }

  void worldFrame() {
    clock.advanceUs(33333);
    world.advance(kFrameSeconds);
    seconds += kFrameSeconds;
    if (panels)
      simhost::animateStandInPanel([this](const std::string& name, double value) { panels->host.setLocalVar(name, value); },
                                     seconds);
  }
  void moduleFrame() {
    session->onFrame(30, 1, 0);
    for (int i = 0; i < 2; ++i) ui.runOnce(0);
  }
  void frame() {
    worldFrame();
    if (session) moduleFrame();
  }

  NoFiles files;
  world::World world{files};
  std::unique_ptr<sim::SimLink> link = world::makeWorldLink(world);
  platform::FakeClock clock;
  platform::Dispatcher ui{clock};
  sim::BufferTarget target;
  sim::OffsetMapHooks hooks;
  platform::NullLogSink mapLog;
  sim::OffsetMap map{target, hooks, mapLog, clock};
  sim::OffsetMapRows rows{map};
  std::unique_ptr<Panels> panels;
  std::unique_ptr<panelvars::PanelVars> panelVars;
  double seconds = 0;
  std::unique_ptr<sim::Session> session;
};

// Frames from a world variable changing until a client can read the new bytes, beyond the frame
// in which the change is simulated (0: readable at the end of that same frame).
void BM_ChangeToReadable(benchmark::State& state) {
  Rig rig(true);
  const auto slot = *rig.world.vars().find("PRESSURIZATION CABIN ALTITUDE GOAL");
  std::int32_t feet = 1000;
  double addedFrames = 0;
  double worst = 0;
  std::int64_t changes = 0;
  for (auto _ : state) {
    feet += 10;
    rig.world.vars().set(slot, (feet + 0.25) * kFeet);  // the INT32 datum truncates
    int frames = 0;
    std::int32_t seen = 0;
    do {
      rig.frame();
      ++frames;
      std::memcpy(&seen, rig.target.readImage().data() + kGoalOffset, 4);
    } while (seen != feet && frames < 100);
    addedFrames += frames - 1;
    worst = std::max(worst, double(frames - 1));
    ++changes;
  }
  state.counters["added_frames_mean"] = addedFrames / double(changes);
  state.counters["added_frames_worst"] = worst;
}
BENCHMARK(BM_ChangeToReadable)->Iterations(300);

// The module's own work per frame (dispatch into the OffsetMap, frame words) with every row of the
// table requested, against the world's frame without any client, both timed in this run.
void BM_ModuleCostPerWorldFrame(benchmark::State& state) {
  Rig alone(false);
  Rig rig(true);
  Clock::duration worldAlone{}, module{}, worldServing{};
  std::int64_t frames = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    alone.worldFrame();
    auto t1 = Clock::now();
    rig.worldFrame();
    auto t2 = Clock::now();
    rig.moduleFrame();
    auto t3 = Clock::now();
    worldAlone += t1 - t0;
    worldServing += t2 - t1;
    module += t3 - t2;
    ++frames;
  }
  auto us = [&](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / double(frames); };
  state.counters["world_alone_us"] = us(worldAlone);
  state.counters["world_serving_us"] = us(worldServing);
  state.counters["module_us"] = us(module);
  state.counters["module_per_world"] = us(module) / us(worldAlone);
  state.counters["serving_per_world"] = us(worldServing) / us(worldAlone);
}
BENCHMARK(BM_ModuleCostPerWorldFrame)->Iterations(3000);

// The module's frame work with the gauge linkage and a panel that animates its variables, as
// simhost runs it, against the same frame work without panels, both timed in this run.
void BM_ModuleFrameWithPanels(benchmark::State& state) {
  Rig plain(true);
  Rig withPanels(true, true);
  Clock::duration without{}, with{};
  std::int64_t frames = 0;
  for (auto _ : state) {
    plain.worldFrame();
    withPanels.worldFrame();
    auto t0 = Clock::now();
    plain.moduleFrame();
    auto t1 = Clock::now();
    withPanels.moduleFrame();
    auto t2 = Clock::now();
    without += t1 - t0;
    with += t2 - t1;
    ++frames;
  }
  auto us = [&](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / double(frames); };
  state.counters["module_us"] = us(without);
  state.counters["module_with_panels_us"] = us(with);
  state.counters["with_panels_per_without"] = us(with) / us(without);  // goal: at most 2
}
BENCHMARK(BM_ModuleFrameWithPanels)->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
