// Device-library hot paths against plain copies of the same bytes, measured in the same run:
// com.read of a queued line, and the mixer with 16 sounds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "lua/byte_queue.h"
#include "lua/com_devices.h"
#include "lua/sound_mixer.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A 32-byte line as a cockpit panel sends it. Ours: the read thread's append plus com.read's
// take (lock, terminator scan, copy out); the baseline: the same two copies as plain memcpy.
void BM_ComReadLine_vs_Memcpy(benchmark::State& state) {
  static const char kLine[] = "ALT 012345 HDG 270 SPD 250 VS0\r";
  constexpr std::size_t n = sizeof kLine - 1;
  constexpr int kReps = 200000;
  vexlor::lua::HandleTable handles;
  vexlor::lua::ComDevices::Deps deps;
  deps.handles = &handles;
  vexlor::lua::ComDevices devices(std::move(deps), {});
  vexlor::lua::PortDevice device;
  device.owner = &device;
  std::uint8_t out[1024], middle[1024];
  double ours = 0, base = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < kReps; ++i) {
      {
        std::lock_guard guard(device.lock);
        (void)device.input.push({reinterpret_cast<const std::uint8_t*>(kLine), n});
      }
      benchmark::DoNotOptimize(devices.read(device, {1024, -1, 13}, out));
      benchmark::DoNotOptimize(out);
    }
    ours += since(start);
    start = Clock::now();
    for (int i = 0; i < kReps; ++i) {
      std::memcpy(middle, kLine, n);
      benchmark::DoNotOptimize(middle);
      std::memcpy(out, middle, n);
      benchmark::DoNotOptimize(out);
    }
    base += since(start);
  }
  state.counters["ns_per_com_read"] = ours * 1e9 / (kReps * state.iterations());
  state.counters["ns_per_memcpy"] = base * 1e9 / (kReps * state.iterations());
  state.counters["ratio"] = ours / base;
}
BENCHMARK(BM_ComReadLine_vs_Memcpy)->Unit(benchmark::kMillisecond)->Iterations(5);

// One 1024-frame buffer mixed from 16 looping sounds, against a memcpy of that buffer.
void BM_Mixer16_vs_Memcpy(benchmark::State& state) {
  constexpr std::size_t kFrames = 1024;
  constexpr int kReps = 2000;
  auto sound = std::make_shared<vexlor::platform::PcmSound>();
  sound->samples.resize(44100 * 2);
  for (std::size_t i = 0; i < sound->samples.size(); ++i) sound->samples[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
  vexlor::lua::Mixer mixer;
  for (int v = 0; v < 16; ++v) (void)mixer.play(sound, vexlor::lua::gainFor(80, v % 2 ? 10000 : 0), true, false);
  static std::int16_t out[kFrames * 2], copy[kFrames * 2];
  double ours = 0, base = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < kReps; ++i) {
      mixer.mix(out, kFrames);
      benchmark::DoNotOptimize(out);
    }
    ours += since(start);
    start = Clock::now();
    for (int i = 0; i < kReps; ++i) {
      std::memcpy(copy, out, sizeof out);
      benchmark::DoNotOptimize(copy);
    }
    base += since(start);
  }
  state.counters["us_per_mix"] = ours * 1e6 / (kReps * state.iterations());
  state.counters["us_per_memcpy"] = base * 1e6 / (kReps * state.iterations());
  state.counters["ratio"] = ours / base;
}
BENCHMARK(BM_Mixer16_vs_Memcpy)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
