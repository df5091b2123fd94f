// Benchmarks of the key handling: a key event through a full [Keys] section to the control it
// sends, and a key that nothing takes, each against a plain array lookup of the same assignment.
#include <benchmark/benchmark.h>
#include <time.h>

#include <array>

#include "input/keys.h"
#include "ipc/offset_area.h"
#include "tests/support/memory/allocation_counter.h"
#include "tests/support/platform/fake_clock.h"

namespace vexlor::input {
namespace {

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// 1,024 entries over every key code and the eight Alt/Ctrl/Shift states; `key` with Ctrl is the last.
void keyEvents(benchmark::State& state, int key) {
  ipc::OffsetArea area;
  platform::FakeClock clock;
  std::int64_t sent = 0;
  KeyHandler::Deps deps;
  deps.area = &area;
  deps.keyDown = [](int k) { return k == vk::kCtrl; };
  deps.clock = &clock;
  deps.act = [&sent](std::uint32_t code, std::uint32_t, std::uint16_t, bool) { sent += code; };
  KeyHandler handler(std::move(deps));
  std::vector<KeyEntry> entries;
  std::array<std::array<std::uint32_t, 64>, 256> table{};
  for (int i = 0; entries.size() < kMaxKeyEntries; ++i) {
    KeyEntry e;
    e.key = static_cast<std::uint8_t>(1 + i % 200 + (i % 200 >= 'A' - 1 ? 50 : 0));
    e.shifts = static_cast<std::uint8_t>((i / 200) & 7);
    if (entries.size() == kMaxKeyEntries - 1) e.key = 'A', e.shifts = keyshift::kCtrl;
    e.press.code = 65536 + static_cast<std::uint32_t>(i);
    table[e.key][e.shifts] = e.press.code;
    entries.push_back(e);
  }
  handler.load(entries);
  constexpr int kEvents = 2000;
  double subject = 0, baseline = 0;
  long allocations = 0;
  std::int64_t events = 0;
  volatile int heldNow = keyshift::kCtrl;  // read each time, as the handler reads the keyboard state
  for (auto _ : state) {
    double start = cpuSeconds();
    for (int i = 0; i < kEvents; ++i) {
      const std::uint32_t code = table[static_cast<std::size_t>(key)][static_cast<std::size_t>(heldNow)];
      if (code) sent += code;
      benchmark::DoNotOptimize(sent);
      benchmark::ClobberMemory();
    }
    baseline += cpuSeconds() - start;
    vexlor::testing::startCountingAllocations();
    start = cpuSeconds();
    for (int i = 0; i < kEvents; ++i) benchmark::DoNotOptimize(handler.keyDown(key, false, false, false));
    const double s = cpuSeconds() - start;
    allocations += vexlor::testing::stopCountingAllocations();
    subject += s;
    events += kEvents;
    state.SetIterationTime(s);
  }
  state.counters["ns_per_key"] = subject * 1e9 / double(events);
  state.counters["array_ns_per_key"] = baseline * 1e9 / double(events);
  state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
  state.counters["allocations_per_key"] = double(allocations) / double(events);
}

void BM_KeyEventToControlSent(benchmark::State& state) { keyEvents(state, 'A'); }
BENCHMARK(BM_KeyEventToControlSent)->UseManualTime()->Unit(benchmark::kMicrosecond);
void BM_KeyNotProgrammed(benchmark::State& state) { keyEvents(state, 0xFE); }
BENCHMARK(BM_KeyNotProgrammed)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vexlor::input
