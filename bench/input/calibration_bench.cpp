// Benchmark of calibration: a sloped CalibrateValue, and a mapped throttle through the whole
// calibrate-and-send step (lock, curve, four engines, client gate), against plain linear
// interpolation of the same values measured in the same run.
#include <benchmark/benchmark.h>
#include <time.h>

#include <array>
#include <cstdint>

#include "input/calibrate_value.h"
#include "input/calibration.h"
#include "ipc/offset_area.h"
#include "tests/support/memory/allocation_counter.h"

namespace vexlor::input {
namespace {

// Processor time of this thread only, so other threads and programs sharing the machine add
// nothing to either figure.
double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Sums every sent value and counts each write, which gives the subject an effect the compiler
// cannot drop.
struct NullOutput final : CalibrationOutput {
  std::int64_t sent = 0;
  void send(std::uint32_t, std::int32_t value) override { sent += value; }
  void write(std::uint32_t, const void*, std::uint32_t) override { ++sent; }
};

// The baseline: one linear interpolation of a raw value into the output range.
std::int32_t linear(std::int64_t v) {
  // Maps [-16384, 16383] onto [-16384, 16384] with integer arithmetic and clamps anything outside
  // that range. For example, v = 0 gives -16384 + 32768 * 16384 / 32767 = -16384 + 16384 = 0, and
  // v = 16383 gives 16384.
  constexpr std::int64_t imin = -16384, imax = 16383, omin = -16384, omax = 16384;
  if (v < imin) return omin;
  if (v > imax) return omax;
  return static_cast<std::int32_t>(omin + (omax - omin) * (v - imin) / (imax - imin));
}

constexpr int kValues = 4096;

std::array<std::int32_t, kValues> values() {
  std::array<std::int32_t, kValues> v{};
  // 7919 is odd, so it is coprime to 32768 and the 4096 inputs are distinct values spread over
  // [-16384, 16383]; for example, i = 1 gives 7919 - 16384 = -8465.
  for (int i = 0; i < kValues; ++i) v[static_cast<std::size_t>(i)] = (i * 7919) % 32768 - 16384;
  return v;
}

template <class Subject>
void compare(benchmark::State& state, Subject subject) {
  const auto input = values();
  double measured = 0, baseline = 0;
  long allocations = 0;
  std::int64_t count = 0, sink = 0;
  // Each iteration times the baseline first and then the subject, with allocation counting around
  // the subject only. SetIterationTime reports the subject's time alone, and both loops add into
  // sink so neither is optimised away.
  for (auto _ : state) {
    double start = threadSeconds();
    for (auto v : input) sink += linear(v);
    benchmark::DoNotOptimize(sink);
    baseline += threadSeconds() - start;
    vexlor::testing::startCountingAllocations();
    start = threadSeconds();
    for (auto v : input) sink += subject(v);
    benchmark::DoNotOptimize(sink);
    const double s = threadSeconds() - start;
    allocations += vexlor::testing::stopCountingAllocations();
    measured += s;
    count += kValues;
    state.SetIterationTime(s);
  }
  state.counters["ns_per_value"] = measured * 1e9 / double(count);
  state.counters["linear_ns_per_value"] = baseline * 1e9 / double(count);
  state.counters["ratio"] = baseline > 0 ? measured / baseline : 0;
  state.counters["allocations_per_value"] = double(allocations) / double(count);
}

void BM_SlopedCalibrateValue(benchmark::State& state) {
  const auto settings = parseCalibrationSection({"Aileron=-16000,-512,512,16000", "SlopeAileron=7"}).settings;
  CalibrationContext context;
  // The state outlives the calls, so each value is calibrated after the one before it, as a stream
  // of readings would be.
  ValueState st;
  compare(state, [&](std::int32_t v) { return CalibrateValue(settings, cal::kAileron, v, context, st); });
}
BENCHMARK(BM_SlopedCalibrateValue)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MappedThrottle(benchmark::State& state) {
  ipc::OffsetArea area;
  const std::uint16_t engines = 4;
  // The engine count is stored in the area before the calibration is built and loaded, so the
  // mapped throttle is applied to four engines.
  area.storeRead(0x0AEC, &engines, 2);
  NullOutput out;
  Calibration calibration{{&area, &out, &platform::noLog(), {}}, {}};
  calibration.load(parseCalibrationSection(
                       {"Throttle1=-16384,-8000,-7000,16383", "SlopeThrottle1=7", "MapThr1to234=Yes"})
                       .settings);
  compare(state, [&](std::int32_t v) {
    calibration.DirectInput(9, v, true);
    // Only the low bit of the running output total is returned, so the result depends on what was
    // sent without adding large sums into sink.
    return static_cast<std::int32_t>(out.sent & 1);
  });
}
BENCHMARK(BM_MappedThrottle)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vexlor::input
BENCHMARK_MAIN();
