// The 55 ms tick's p99 duration and posts from 4 threads, each against an empty loop iteration and a bare queue push.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/window/window_host.h"
#include "host/window/window_messages.h"
#include "ipc/offset_area.h"
#include "platform/log_sink.h"
#include "tests/support/platform/fake_clock.h"

namespace {

using Clock = std::chrono::steady_clock;
using vexlor::window::WindowHost;

constexpr int kThreads = 4;
constexpr int kPostsPerThread = 50'000;
constexpr int kTicks = 20'000;

double nsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

/// Nanoseconds of one empty loop iteration.
double emptyIteration() {
  constexpr int kLoops = 10'000'000;
  const auto start = Clock::now();
  for (int i = 0; i < kLoops; ++i) benchmark::DoNotOptimize(i);
  return nsSince(start) / kLoops;
}

/// Nanoseconds of one push of a work item onto a locked deque, the least a cross-thread queue does.
double barePush() {
  constexpr int kPushes = 1'000'000;
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  const auto start = Clock::now();
  for (int i = 0; i < kPushes; ++i) {
    std::lock_guard lock(mutex);
    queue.emplace_back([i] { benchmark::DoNotOptimize(i); });
    if (queue.size() > 4096) queue.clear();
  }
  return nsSince(start) / kPushes;
}

void report(benchmark::State& state, double ns, double empty, double push) {
  state.counters["ns"] = ns;
  state.counters["x_empty_loop"] = ns / empty;
  state.counters["x_queue_push"] = ns / push;
}

/// Every present subsystem on: the ready check with its log bits, the class hooks, a program
/// table, the libraries' chains and the pending stamps, the other subsystems' seams empty.
void BM_TickP99(benchmark::State& state) {
  vexlor::platform::FakeClock clock;
  vexlor::platform::Dispatcher ui(clock);
  vexlor::platform::WindowSystem windows(ui);
  vexlor::platform::ProcessLauncher launcher(ui);
  vexlor::ipc::OffsetArea area;
  windows.create(vexlor::window::kSimulatorMainClass, "", [](auto, const auto&) { return std::int64_t{0}; });
  windows.create(vexlor::window::kSimulatorChildClass, "", [](auto, const auto&) { return std::int64_t{0}; });
  std::mutex buttons;
  vexlor::window::WindowHostDeps deps;
  deps.windows = &windows;
  deps.clock = &clock;
  deps.area = &area;
  deps.launcher = &launcher;
  deps.buttonLock = &buttons;
  vexlor::platform::NullLogSink everyOption(~std::uint64_t{0});
  deps.log = &everyOption;
  WindowHost host(std::move(deps));
  host.serverWindows().findSimulatorWindow();

  const double empty = emptyIteration();
  const double push = barePush();
  std::vector<double> samples;
  samples.reserve(kTicks);
  for (auto _ : state) {
    samples.clear();
    for (int i = 0; i < kTicks; ++i) {
      clock.advanceMs(55);
      const auto start = Clock::now();
      host.tick().tick();
      samples.push_back(nsSince(start));
    }
  }
  std::sort(samples.begin(), samples.end());
  report(state, samples[samples.size() * 99 / 100], empty, push);
}
BENCHMARK(BM_TickP99)->Iterations(1)->Unit(benchmark::kMicrosecond);

/// Four threads post message 1287 to the server window, as the "MainTimer" thread does.
void BM_WindowPostFrom4Threads(benchmark::State& state) {
  vexlor::platform::Dispatcher ui;
  vexlor::platform::WindowSystem windows(ui);
  std::atomic<int> handled{0};
  const auto window = windows.create(vexlor::window::kModuleClass, "", [&](auto, const auto&) {
    handled.fetch_add(1, std::memory_order_relaxed);
    return std::int64_t{0};
  });
  const double empty = emptyIteration();
  const double push = barePush();
  double perPost = 0;
  for (auto _ : state) {
    handled = 0;
    std::thread loop([&] { ui.run(); });
    const auto start = Clock::now();
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
      posters.emplace_back([&] {
        for (int i = 0; i < kPostsPerThread; ++i) (void)windows.post(window, {vexlor::window::kMsgFramelessTick, 0, 0});
      });
    for (auto& p : posters) p.join();
    perPost = nsSince(start) / (kThreads * kPostsPerThread);
    while (handled.load() < kThreads * kPostsPerThread) std::this_thread::yield();
    ui.quit();
    loop.join();
  }
  report(state, perPost, empty, push);
}
BENCHMARK(BM_WindowPostFrom4Threads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
