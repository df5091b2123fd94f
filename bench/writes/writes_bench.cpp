// Client writes through the hook (local copy, switch handler, table handler) against the bare copy of the default hook.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

#include "tests/support/writes/write_fakes.h"

namespace vexlor::writes {
namespace {

class CountingControls final : public WriteControls {
 public:
  void send(std::uint32_t, std::int32_t, Priority) override { ++sent; }
  void post(std::uint32_t, std::int32_t) override { ++sent; }
  void sendControlOffset(std::uint32_t, std::int32_t, bool) override { ++sent; }
  std::uint64_t sent = 0;
};

// Processor time of this process: the machine is shared.
double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Bench {
  sim::testing::MapHarness mh;
  sim::FakeSim sim;
  testing::BufferArea area{mh.target};
  testing::FakeSession session{sim};
  CountingControls controls;
  WriteServices services;
  testing::RecordingLog log;
  OffsetWrites writes{WriteDeps{area, mh.map, session, controls, services, log, mh.clock, nullptr}};
  Bench() { area.setHook(&writes); }
};

// One client write of `size` bytes at `offset`, alternating two values so switch handlers act.
void runWrite(benchmark::State& state, std::uint32_t offset, std::uint32_t size) {
  auto b = std::make_unique<Bench>();
  std::uint8_t values[2][8] = {{1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}};
  int k = 0;
  const double start = cpuSeconds();
  for (auto _ : state) {
    b->area.write(offset, values[k ^= 1], size);
    benchmark::ClobberMemory();
  }
  const double hookSeconds = cpuSeconds() - start;

  // Baseline in the same run: what the default hook does, the bytes into both images.
  auto base = std::make_unique<sim::BufferTarget>();
  const double baseStart = cpuSeconds();
  for (std::int64_t n = 0; n < state.iterations(); ++n) {
    std::memcpy(base->writeImage().data() + offset, values[k ^= 1], size);
    std::memcpy(base->readImage().data() + offset, base->writeImage().data() + offset, size);
    benchmark::ClobberMemory();
  }
  const double baseSeconds = cpuSeconds() - baseStart;
  const double writes = static_cast<double>(state.iterations());
  state.counters["ns_per_write"] = hookSeconds * 1e9 / writes;
  state.counters["copy_ns_per_write"] = baseSeconds * 1e9 / writes;
  state.counters["ratio_vs_copy"] = hookSeconds / (baseSeconds > 0 ? baseSeconds : 1e-12);
  benchmark::DoNotOptimize(b->controls.sent);
}

void BM_LocalWrite(benchmark::State& state) { runWrite(state, 0x4000, 4); }        // a gap: copied only
void BM_ComFrequencyWrite(benchmark::State& state) { runWrite(state, 0x034E, 2); } // table handler
void BM_SpoilerWrite(benchmark::State& state) { runWrite(state, 0x0BD0, 4); }      // custom handler

BENCHMARK(BM_LocalWrite)->Iterations(200000);
BENCHMARK(BM_ComFrequencyWrite)->Iterations(200000);
BENCHMARK(BM_SpoilerWrite)->Iterations(200000);

}  // namespace
}  // namespace vexlor::writes

BENCHMARK_MAIN();
