// One monitor pass with four unchanged watches against ReadOffsets + memcmp of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>

#include "log/offset_monitor.h"

#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::log {
namespace {

class NullTextOut final : public TextOut {
 public:
  void text(std::uint32_t, float, std::uint32_t, std::string_view) override {}
};

// Processor time of this process: the machine is shared, so wall time would measure the others.
double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Watch {
  std::uint32_t offset;
  int type;
  std::uint32_t size;
};
constexpr Watch kWatches[4] = {{0x0BC0, 2, 2}, {0x02BC, 5, 4}, {0x0560, 10, 8}, {0x0570, 13, 8}};

void BM_MonitorPassUnchanged(benchmark::State& state) {
  ipc::OffsetArea area;
  area.setStartupComplete();
  for (std::uint32_t i = 0; i < 64; ++i) {
    const std::uint8_t b = static_cast<std::uint8_t>(i * 7 + 1);
    area.storeRead(0x0BC0 + i % 2, &b, 1), area.storeRead(0x02BC + i % 4, &b, 1), area.storeRead(0x0560 + i % 24, &b, 1);
  }
  NullTextOut out;
  platform::FakeClock clock;
  platform::NullLogSink quiet;
  MessageDisplay display({area, out, clock, quiet, nullptr, nullptr, {}, {}});
  platform::RecordingLog monitorLog{1};
  OffsetMonitor monitor({area, display, clock, monitorLog, nullptr, {}, {}});
  MonitorSettings settings;
  settings.display = monitor_display::kLog;
  for (int i = 0; i < 4; ++i) settings.values[i] = {true, 0, kWatches[i].offset, kWatches[i].type, false};
  monitor.load(settings);
  monitor.pass(0);  // the first pass formats and logs; the measured ones find nothing changed
  const auto firstLines = monitorLog.lines().size();

  const double start = cpuSeconds();
  for (auto _ : state) monitor.pass(0);
  const double passSeconds = cpuSeconds() - start;
  if (monitorLog.lines().size() != firstLines) state.SkipWithError("an unchanged value was logged");

  // Baseline in the same run: read the same four values through ReadOffsets and compare them.
  std::uint8_t last[4][8] = {};
  for (int i = 0; i < 4; ++i) (void)area.ReadOffsets(kWatches[i].offset, kWatches[i].size, last[i], 0xFADE, false);
  const double baseStart = cpuSeconds();
  for (std::int64_t k = 0; k < state.iterations(); ++k) {
    int changed = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t now[8];
      (void)area.ReadOffsets(kWatches[i].offset, kWatches[i].size, now, 0xFADE, false);
      changed += std::memcmp(now, last[i], kWatches[i].size) != 0;
    }
    benchmark::DoNotOptimize(changed);
  }
  const double baseSeconds = cpuSeconds() - baseStart;

  const double passes = static_cast<double>(state.iterations());
  state.counters["ns_per_pass"] = passSeconds * 1e9 / passes;
  state.counters["read_memcmp_ns"] = baseSeconds * 1e9 / passes;
  state.counters["ratio_vs_read_memcmp"] = passSeconds / baseSeconds;
}
BENCHMARK(BM_MonitorPassUnchanged)->Iterations(2000000)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vexlor::log

BENCHMARK_MAIN();
