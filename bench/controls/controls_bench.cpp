// Axis sends with duplicates and control-seen calls, each against an empty call of the same shape.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

#include "sim/controls/control_path.h"
#include "tests/support/controls/controls_fakes.h"
#include "tests/support/sim/fake_sim.h"

namespace vexlor::controls {
namespace {

constexpr int kCalls = 100000;

// A link that accepts transmissions without recording them, so the figure is the path's own.
class QuietSim final : public sim::FakeSim {
 public:
  sim::LinkResult transmitClientEvent(sim::Handle, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {
    ++sendId_;
    return sim::kOk;
  }
  uint32_t getLastSentPacketId(sim::Handle) override { return sendId_; }

 private:
  uint32_t sendId_ = 0;
};

// The module's arrangement: every call already on the user-interface thread.
class AlwaysUi final : public UiThread {
 public:
  bool onUiThread() const override { return true; }
  bool run(const std::function<void()>& work) override { return work(), true; }
  bool post(std::function<void()> work) override { return work(), true; }
};

// Calibration that passes every value on and records nothing.
class PassCalibration final : public AxisCalibration {
 public:
  bool calibrate(uint32_t, int32_t&) override { return false; }
  void intercepted(uint32_t, int32_t, bool) override {}
};

// The baseline: an empty call through a virtual interface with the same arguments.
class Target {
 public:
  virtual ~Target() = default;
  virtual SendStatus send(uint32_t control, int32_t parameter, int32_t flag) = 0;
  virtual void seen(uint32_t control, int32_t parameter) = 0;
};
class EmptyTarget final : public Target {
 public:
  SendStatus send(uint32_t, int32_t, int32_t) override { return SendStatus::Transmitted; }
  void seen(uint32_t, int32_t) override {}
};
class PathTarget final : public Target {
 public:
  explicit PathTarget(ControlPath& p) : path_(p) {}
  SendStatus send(uint32_t c, int32_t p, int32_t f) override { return path_.send(c, p, f); }
  void seen(uint32_t c, int32_t p) override { path_.onEventSeen(c, p, SeenSource::Group3); }

 private:
  ControlPath& path_;
};

struct Rig {
  Rig() {
    ControlPathDeps deps;
    deps.log = &log;
    deps.area = area.get();
    deps.calibration = &calibration;
    deps.ui = &ui;
    path = std::make_unique<ControlPath>(deps, ControlsConfig{});
    path->buildTable(&events);
    handle = link.open({"VEXLOR5"}).handle;
    (void)path->mapClientEvents(link, handle, true);
  }
  QuietSim link;
  sim::Handle handle = 0;
  std::unique_ptr<ipc::OffsetArea> area = std::make_unique<ipc::OffsetArea>();
  platform::NullLogSink log;
  PassCalibration calibration;
  AlwaysUi ui;
  ListedEvents events;
  std::unique_ptr<ControlPath> path;
};

// Thread CPU time: the machine is shared, so wall time would count other programs' turns.
double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

template <class Fn>
double secondsFor(Fn fn) {
  double start = threadSeconds();
  fn();
  return threadSeconds() - start;
}

void report(benchmark::State& state, double subject, double baseline, int64_t calls) {
  state.counters["ns_per_call"] = subject * 1e9 / double(calls);
  state.counters["empty_ns_per_call"] = baseline * 1e9 / double(calls);
  state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
}

// 10^5 axis values, each sent twice: half go out, half are dropped as duplicates.
void BM_AxisSendsWithDuplicates(benchmark::State& state) {
  Rig rig;
  EmptyTarget empty;
  PathTarget real(*rig.path);
  Target* targets[2] = {&empty, &real};
  benchmark::DoNotOptimize(targets);
  double subject = 0, baseline = 0;
  int64_t calls = 0;
  for (auto _ : state) {
    baseline += secondsFor([&] {
      for (int i = 0; i < kCalls; ++i)
        benchmark::DoNotOptimize(targets[0]->send(simctl::AXIS_ELEVATOR_SET, i / 2, axisflag::kAxis));
    });
    double s = secondsFor([&] {
      for (int i = 0; i < kCalls; ++i)
        benchmark::DoNotOptimize(targets[1]->send(simctl::AXIS_ELEVATOR_SET, i / 2, axisflag::kAxis));
    });
    subject += s;
    calls += kCalls;
    state.SetIterationTime(s);
  }
  report(state, subject, baseline, calls);
}
BENCHMARK(BM_AxisSendsWithDuplicates)->UseManualTime()->Unit(benchmark::kMillisecond);

// 10^5 controls seen through a notification group, logging off.
void BM_ControlSeenLoggingOff(benchmark::State& state) {
  Rig rig;
  EmptyTarget empty;
  PathTarget real(*rig.path);
  Target* targets[2] = {&empty, &real};
  benchmark::DoNotOptimize(targets);
  const uint32_t controls[] = {simctl::GEAR_UP, simctl::FLAPS_INCR, simctl::THROTTLE1_SET, 0x10100};
  double subject = 0, baseline = 0;
  int64_t calls = 0;
  for (auto _ : state) {
    baseline += secondsFor([&] {
      for (int i = 0; i < kCalls; ++i) targets[0]->seen(controls[i & 3], i);
    });
    double s = secondsFor([&] {
      for (int i = 0; i < kCalls; ++i) targets[1]->seen(controls[i & 3], i);
    });
    subject += s;
    calls += kCalls;
    state.SetIterationTime(s);
  }
  report(state, subject, baseline, calls);
}
BENCHMARK(BM_ControlSeenLoggingOff)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexlor::controls

BENCHMARK_MAIN();
