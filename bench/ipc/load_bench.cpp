// Load benchmark: 1 to 64 clients reading in a loop against simhost with the module, at 30 and
// 200 frames per second; requests per second, p99 latency, the worst second's frame rate as a
// fraction of the target, and the spread of service between clients.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/blackbox/simhost_process.h"
#include "vexlor/client.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kReadsPerRequest = 100;
constexpr std::uint32_t kSimTimeOffset = 0x0230;  // the simulator's time, advanced one frame at a time
constexpr auto kRun = 5s;

double simTime(vexlor_client* client) {
  double value = 0;
  if (vexlor_read(client, kSimTimeOffset, 8, &value) != VEXLOR_OK || vexlor_process(client) != VEXLOR_OK) return -1;
  return value;
}

void BM_LoadThroughSimhost(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int fps = static_cast<int>(state.range(1));
  vexlor::blackbox::SimhostProcess host({"--fps", std::to_string(fps)});
  vexlor_client* sampler = host.connect(30s);
  if (sampler == nullptr) {
    state.SkipWithError("simhost did not start");
    return;
  }
  // Let the module finish its start before measuring.
  std::this_thread::sleep_for(3s);

  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::vector<std::vector<float>> latencies(clients);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int c = 0; c < clients; ++c) {
      latencies[c].reserve(1 << 20);
      threads.emplace_back([&, c] {
        vexlor_client* client = host.connect(30s);
        if (client == nullptr) {
          ++failures;
          return;
        }
        std::uint32_t values[kReadsPerRequest];
        while (!stop.load(std::memory_order_relaxed)) {
          for (int i = 0; i < kReadsPerRequest; ++i) (void)vexlor_read(client, 0x3000 + 4 * i, 4, &values[i]);
          const auto start = Clock::now();
          if (vexlor_process(client) != VEXLOR_OK) {
            ++failures;
            break;
          }
          latencies[c].push_back(std::chrono::duration<float, std::micro>(Clock::now() - start).count());
        }
        vexlor_close(client);
      });
    }
    // The simulator's time moves one frame per frame: frames in each second follow from it.
    const double frameSeconds = 1.0 / fps;
    double worstFraction = 1e9;
    double last = simTime(sampler);
    auto lastAt = Clock::now();
    const auto end = lastAt + kRun;
    while (Clock::now() < end) {
      std::this_thread::sleep_until(lastAt + 1s);
      const double now = simTime(sampler);
      const auto at = Clock::now();
      const double wall = std::chrono::duration<double>(at - lastAt).count();
      if (now >= 0 && last >= 0) worstFraction = std::min(worstFraction, (now - last) / frameSeconds / wall / fps);
      last = now;
      lastAt = at;
    }
    stop = true;
    for (auto& t : threads) t.join();

    std::vector<float> all;
    std::size_t most = 0, least = SIZE_MAX;
    for (const auto& l : latencies) {
      all.insert(all.end(), l.begin(), l.end());
      most = std::max(most, l.size());
      least = std::min(least, l.size());
    }
    std::sort(all.begin(), all.end());
    const double seconds = std::chrono::duration<double>(kRun).count();
    state.SetIterationTime(seconds);
    state.counters["requests_per_s"] = static_cast<double>(all.size()) / seconds;
    state.counters["p99_us"] = all.empty() ? 0 : all[all.size() * 99 / 100];
    state.counters["worst_second_fps_fraction"] = worstFraction;
    state.counters["busiest_over_idlest"] =
        clients == 0 || least == 0 ? 0 : static_cast<double>(most) / static_cast<double>(least);
    state.counters["failures"] = failures.load();
  }
  vexlor_close(sampler);
}

BENCHMARK(BM_LoadThroughSimhost)
    ->ArgNames({"clients", "fps"})
    ->ArgsProduct({{0, 1, 4, 16, 64}, {30, 200}})  // 0 clients: the frame rate's baseline
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
