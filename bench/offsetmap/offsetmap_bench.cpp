// Receipt of a whole frame against copying its bytes; the write-position index against the walk.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/log_sink.h"
#include "sim/offsetmap/offset_map.h"

#include "tests/support/platform/fake_clock.h"

namespace vexlor::sim {
namespace {

struct Frame {
  std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> blocks;  // one tagged block per definition
  std::size_t items = 0;
  std::size_t bytes = 0;
};

// Returns true for definitions whose period is the visual or sim frame. Definition 24 is also
// included by an explicit id check, whatever its period.
bool frameRate(std::int32_t definitionId) {
  const Period p = definitionInfo(definitionId).period;
  return p == Period::VISUAL_FRAME || p == Period::SIM_FRAME || definitionId == 24;  // 24 runs per sim frame once connected
}

// Every requested row of every frame-rate definition, each with a plausible value.
Frame buildFrame(const OffsetMap& map) {
  // Holds only frame-rate definitions that end up with at least one item. Each block is the items
  // of that definition laid end to end.
  Frame frame;
  for (std::int32_t d = 1; d <= kDefinitionCount; ++d) {
    if (!frameRate(d)) continue;
    std::vector<std::uint8_t> block;
    const DefinitionInfo& def = definitionInfo(d);
    for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i) {
      // Keeps only rows that belong to definition d and that the map reports as requested. The
      // frame therefore depends on what a freshly built map requests.
      if (map.row(i).definitionId != d || !map.isRequested(i)) continue;
      // Each item is the 4-byte row number in native byte order, followed by datumSize zero bytes
      // that the value then overwrites.
      std::vector<std::uint8_t> item(4 + def.datumSize, 0);
      std::memcpy(item.data(), &i, 4);
      // Gives values from 1 to 50 that vary by row. For example, row 123 gives 1 + 23 = 24.
      const double v = 1.0 + i % 50;
      // For 8-byte types, every whole 8-byte slot of the datum gets v. A 24-byte datum fills slots
      // at 0, 8 and 16. Bytes past the last whole slot stay zero.
      if (def.dataType == DataType::FLOAT64 || def.dataType == DataType::LATLONALT || def.dataType == DataType::XYZ)
        for (std::uint32_t k = 0; k + 8 <= def.datumSize; k += 8) std::memcpy(item.data() + 4 + k, &v, 8);
      else if (def.dataType == DataType::FLOAT32) { const auto fv = static_cast<float>(v); std::memcpy(item.data() + 4, &fv, 4); }
      else { const auto n = static_cast<std::int32_t>(v); std::memcpy(item.data() + 4, &n, 4); }
      block.insert(block.end(), item.begin(), item.end());
      ++frame.items;
    }
    if (!block.empty()) {
      // The byte total sizes the copy baseline's buffer, so the copy moves exactly the bytes the
      // receive loop is fed.
      frame.bytes += block.size();
      frame.blocks.emplace_back(d, std::move(block));
    }
  }
  return frame;
}

// Processor time of this process: the machine is shared, so wall time would measure the others.
double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Runs body the given number of times and returns the process CPU seconds spent, matching how the
// receive loop is timed.
template <typename F>
double secondsFor(std::int64_t times, F&& body) {
  const double start = cpuSeconds();
  for (std::int64_t k = 0; k < times; ++k) body();
  return cpuSeconds() - start;
}

void BM_ReceiveFrame(benchmark::State& state) {
  auto target = std::make_unique<BufferTarget>();
  OffsetMapHooks hooks;
  platform::NullLogSink sink;
  platform::FakeClock clock;
  auto map = std::make_unique<OffsetMap>(*target, hooks, sink, clock);
  const Frame frame = buildFrame(*map);

  // Timed with process CPU time around the whole loop. The counters below use this, not the
  // library's own timing.
  const double start = cpuSeconds();
  for (auto _ : state)
    for (const auto& [definition, block] : frame.blocks) benchmark::DoNotOptimize(map->receiveTagged(definition, block));
  const double receiveSeconds = cpuSeconds() - start;

  // Baseline in the same run: copying the same bytes into the area.
  std::vector<std::uint8_t> into(frame.bytes);
  // The copy runs as many passes as the receive loop had iterations. It stays outside the state
  // loop, so the library's timing excludes it.
  const double copySeconds = secondsFor(state.iterations(), [&] {
    std::size_t at = 0;
    for (const auto& [definition, block] : frame.blocks) {
      std::memcpy(into.data() + at, block.data(), block.size());
      // Blocks are copied end to end. The final offset equals frame.bytes, which is exactly the
      // size of into.
      at += block.size();
    }
    benchmark::DoNotOptimize(into.data());
    // Makes the copied memory count as observed, so the copies cannot be dropped as dead stores.
    benchmark::ClobberMemory();
  });

  const double frames = static_cast<double>(state.iterations());
  state.counters["items_per_frame"] = static_cast<double>(frame.items);
  // For example, 0.5 CPU seconds over 10,000 frames of 200 items gives 0.5e9 / 2e6 = 250 ns per
  // datum and 50 us per frame.
  state.counters["ns_per_datum"] = receiveSeconds * 1e9 / (frames * static_cast<double>(frame.items));
  state.counters["us_per_frame"] = receiveSeconds * 1e6 / frames;
  state.counters["copy_us_per_frame"] = copySeconds * 1e6 / frames;
  // Above 1 means receiving a frame costs more CPU than copying its bytes.
  state.counters["ratio_vs_copy"] = receiveSeconds / copySeconds;
}
BENCHMARK(BM_ReceiveFrame)->Iterations(10000)->Unit(benchmark::kMicrosecond);

void BM_RowForWriteAllOffsets(benchmark::State& state) {
  const auto rows = offsetRows();
  const OffsetIndex index(rows);
  // Before any timing, the index and the linear walk must agree at every position below
  // kEndOffset. A single mismatch ends the benchmark with an error.
  for (std::uint32_t pos = 0; pos < kEndOffset; ++pos) {
    const RowForWrite a = index.rowForWrite(pos);
    const RowForWrite b = rowForWriteLinear(rows, pos);
    if (a.row != b.row || a.pieceEnd != b.pieceEnd || a.inGap != b.inGap) {
      state.SkipWithError("index and walk disagree");
      return;
    }
  }
  const double start = cpuSeconds();
  for (auto _ : state)
    for (std::uint32_t pos = 0; pos < kEndOffset; ++pos) benchmark::DoNotOptimize(index.rowForWrite(pos));
  const double indexSeconds = cpuSeconds() - start;
  const double walkSeconds = secondsFor(state.iterations(), [&] {
    for (std::uint32_t pos = 0; pos < kEndOffset; ++pos) benchmark::DoNotOptimize(rowForWriteLinear(rows, pos));
  });
  // Every iteration looks up all kEndOffset positions, so the per-lookup figures divide by
  // iterations times kEndOffset.
  const double lookups = static_cast<double>(state.iterations()) * kEndOffset;
  state.counters["ns_per_lookup"] = indexSeconds * 1e9 / lookups;
  state.counters["walk_ns_per_lookup"] = walkSeconds * 1e9 / lookups;
  // Above 1 means the index is faster than the walk.
  state.counters["walk_over_index"] = walkSeconds / indexSeconds;
}
BENCHMARK(BM_RowForWriteAllOffsets)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexlor::sim

BENCHMARK_MAIN();
