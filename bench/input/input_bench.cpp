// Benchmarks of the input scanners: one axis cycle of 4 sticks x 8 axes against a memcpy of the
// same device states, and a button scan of 2,048 entries against a plain loop over the same words.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "settings/settings_file.h"
#include "input/axes.h"
#include "input/buttons.h"
#include "ipc/offset_area.h"
#include "settings/registry_file.h"
#include "tests/support/input/fake_joysticks.h"
#include "tests/support/memory/allocation_counter.h"
#include "tests/support/platform/fake_clock.h"

namespace vexlor::input {
namespace {

double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Counts each call through either output interface, so every send the scanners make costs a single
// increment.
struct NullOutput final : AxisOutput, ButtonOutput {
  std::int64_t sent = 0;
  void direct(int, std::int32_t) override { ++sent; }
  void command(std::uint32_t, std::int32_t) override { ++sent; }
  void post(std::uint32_t, std::int32_t) override { ++sent; }
  void control(std::uint32_t, std::uint32_t, std::uint16_t, bool) override { ++sent; }
  void key(std::uint32_t, KeyMode) override { ++sent; }
};

// Four sticks scanned and assigned: every axis X-T sends a simulator control.
struct Rig {
  // mkdtemp fills in the X's of pattern, and folder keeps the created path for the registry and
  // settings files and for removal in the destructor.
  Rig() {
    char pattern[] = "/tmp/vexlor-input-bench-XXXXXX";
    folder = ::mkdtemp(pattern);
    registry = std::make_unique<settings::RegistryFile>(platform::localFileSystem(), folder + "/registry.ini");
    settings = std::make_unique<settings::SettingsFile>(platform::localFileSystem(), folder + "/VEXLOR5.ini");
    // Four fake devices with the same first number and indices 0-3, each at its own event path;
    // stick 0 is the one that axisCycle changes.
    for (int i = 0; i < 4; ++i)
      devices.add(0x1000, static_cast<std::uint16_t>(i), "Stick", "/dev/input/event" + std::to_string(i));
    JoysticksDeps deps;
    deps.system = &devices;
    deps.registry = registry.get();
    deps.settings = settings.get();
    deps.installDevices = true;
    joysticks = std::make_unique<Joysticks>(std::move(deps));
    // The scan must come before the axes are parsed, because parseAxesSection is given the scanned
    // joysticks.
    joysticks->ScanDevices(false, "bench");
    std::vector<std::string> axes;
    // One line per axis, 32 in all: joystick j, axis a is entry j * 8 + a. For example, j = 1, a =
    // 2 gives a line beginning "10=1" followed by the third axis letter.
    for (int j = 0; j < 4; ++j)
      for (int a = 0; a < 8; ++a)
        axes.push_back(std::to_string(j * 8 + a) + "=" + std::to_string(j) + kAxisLetters[static_cast<std::size_t>(a)] +
                       ",64,F,65763");
    scanner = std::make_unique<AxisScanner>(AxisScanner::Deps{joysticks.get(), &output, &clock, nullptr, &platform::noLog()});
    scanner->publish(parseAxesSection(axes, *joysticks, {false, {}}).tables);
    for (int i = 0; i < 12; ++i) scanner->cycle(false);  // settle
  }
  ~Rig() { std::filesystem::remove_all(folder); }

  std::string folder;
  testing::FakeJoysticks devices;
  std::unique_ptr<settings::RegistryFile> registry;
  std::unique_ptr<settings::SettingsFile> settings;
  std::unique_ptr<Joysticks> joysticks;
  NullOutput output;
  platform::FakeClock clock;
  std::unique_ptr<AxisScanner> scanner;
};

void axisCycle(benchmark::State& state, bool oneChanging) {
  Rig rig;
  // copy is the baseline's destination: in each cycle the baseline copies the four device states,
  // the least work a scan of four sticks must do.
  platform::JoyState states[4], copy[4];
  constexpr int kCycles = 2000;
  double subject = 0, baseline = 0;
  long allocations = 0;
  std::int64_t cycles = 0;
  int value = 0;
  const std::string stick0 = "/dev/input/event0";
  for (auto _ : state) {
    double start = threadSeconds();
    for (int i = 0; i < kCycles; ++i) {
      std::memcpy(copy, states, sizeof states);
      benchmark::DoNotOptimize(copy);
      benchmark::ClobberMemory();
    }
    baseline += threadSeconds() - start;
    vexlor::testing::startCountingAllocations();
    start = threadSeconds();
    for (int i = 0; i < kCycles; ++i) {
      // When one axis is changing, the change call on the fake device is inside the timed loop and
      // is counted as part of the cycle.
      if (oneChanging) {
        // Steps by 4096 modulo 65536, so X of stick 0 differs on every cycle and returns to 0
        // after 16 cycles.
        value = (value + 4096) & 0xFFFF;
        rig.devices.change(stick0, [&](auto& d) { d.state.lX = value; });
      }
      rig.scanner->cycle(false);
    }
    const double s = threadSeconds() - start;
    allocations += vexlor::testing::stopCountingAllocations();
    subject += s;
    cycles += kCycles;
    state.SetIterationTime(s);
  }
  state.counters["ns_per_cycle"] = subject * 1e9 / double(cycles);
  state.counters["memcpy_ns_per_cycle"] = baseline * 1e9 / double(cycles);
  state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
  state.counters["allocations_per_cycle"] = double(allocations) / double(cycles);
}

void BM_AxisCycleUnchanged(benchmark::State& state) { axisCycle(state, false); }
BENCHMARK(BM_AxisCycleUnchanged)->UseManualTime()->Unit(benchmark::kMicrosecond);
void BM_AxisCycleOneChanging(benchmark::State& state) { axisCycle(state, true); }
BENCHMARK(BM_AxisCycleOneChanging)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 2,048 entries on virtual-button joysticks 64-72 and device words 73-299; one fast scan each.
void BM_ButtonScan2048(benchmark::State& state) {
  Rig rig;
  ipc::OffsetArea area;
  NullOutput output;
  // This scanner has its own area and output but uses the rig's joysticks and clock.
  ButtonScanner scanner(ButtonScanner::Deps{rig.joysticks.get(), &area, &output, &rig.clock, &platform::noLog(), {}});
  std::vector<ButtonEntry> entries(kMaxButtonEntries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Joysticks run from 64 to 299 and buttons from 0 to 31; for example, i = 300 gives joystick
    // 64 + 64 = 128 and button 12.
    entries[i].joystick = static_cast<std::uint16_t>(64 + i % 236);
    entries[i].button = static_cast<std::uint8_t>(i % 32);
    entries[i].flags = buttonflag::kControl;
    entries[i].action = 65570;
  }
  scanner.load(entries, {});
  // Indexed by joystick number, so 300 words cover joystick 299. All words are zero, so the
  // baseline finds no button change but still reads two words per entry.
  std::vector<std::uint32_t> words(300), previous(300);
  constexpr int kScans = 200;
  double subject = 0, baseline = 0;
  std::int64_t scans = 0;
  long allocations = 0;
  for (auto _ : state) {
    double start = threadSeconds();
    for (int n = 0; n < kScans; ++n) {
      int events = 0;
      for (const auto& e : entries)
        events += ((words[e.joystick] ^ previous[e.joystick]) >> e.button) & 1;
      benchmark::DoNotOptimize(events);
      benchmark::ClobberMemory();
    }
    baseline += threadSeconds() - start;
    vexlor::testing::startCountingAllocations();
    start = threadSeconds();
    // Timed as kScans calls per iteration, matching the baseline's kScans passes over the entries.
    for (int n = 0; n < kScans; ++n) scanner.ScanButtons(0, true);
    const double s = threadSeconds() - start;
    allocations += vexlor::testing::stopCountingAllocations();
    subject += s;
    scans += kScans;
    state.SetIterationTime(s);
  }
  state.counters["ns_per_scan"] = subject * 1e9 / double(scans);
  state.counters["loop_ns_per_scan"] = baseline * 1e9 / double(scans);
  state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
  state.counters["allocations_per_scan"] = double(allocations) / double(scans);
}
BENCHMARK(BM_ButtonScan2048)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vexlor::input

BENCHMARK_MAIN();
