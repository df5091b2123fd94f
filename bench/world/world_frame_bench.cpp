// One frame of 1,100 tagged datums from the world to a consumer, per datum, against a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "simhost/world/var_catalog.h"
#include "simhost/world/world.h"
#include "simhost/world/world_link.h"
#include "tests/support/world/memory_file_system.h"

namespace {

std::atomic<uint64_t> gAllocations{0};

}  // namespace

// Counting allocations shows whether the frame path allocates. GCC takes the malloc/free pair
// behind these replacements for a mismatch once they are inlined; they do match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace vexlor::world {
namespace {

using namespace vexlor::sim;

constexpr uint32_t kDatums = 1100;
constexpr uint32_t kItem = 4 + 8;  // tagged FLOAT64

struct Consumer {
  double sum = 0;
  uint32_t items = 0;
  static void proc(const std::byte* data, uint32_t size, void* ctx) {
    auto* self = static_cast<Consumer*>(ctx);
    RecvView m(data, size);
    if (m.id() != RecvId::SIMOBJECT_DATA) return;
    uint32_t count = m.u32(recv::data::DEFINE_COUNT).value_or(0);
    for (uint32_t i = 0, pos = recv::data::DATA; i < count; ++i, pos += kItem) {
      auto id = m.u32(pos);
      auto v = m.f64(pos + 4);
      if (!id || !v) return;
      self->sum += *v;
      ++self->items;
    }
  }
};

// The same bytes moved by memcpy, ns per datum.
double memcpyNsPerDatum() {
  std::vector<std::byte> from(kDatums * kItem, std::byte{1}), to(kDatums * kItem);
  constexpr int kRounds = 20000;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / kRounds / kDatums;
}

void BM_WorldFrameTaggedDatums(benchmark::State& state) {
  MemoryFileSystem fs;
  WorldOptions o;
  o.aiAircraft = 0;
  World world(fs, o);
  auto link = makeWorldLink(world);
  Handle h = link->open({"bench"}).handle;
  // 1,100 numeric datums, cycling through the catalogue's numeric variables in their base units.
  uint32_t added = 0;
  while (added < kDatums)
    for (const auto& info : varCatalog()) {
      if (info.kind != VarKind::Number || added == kDatums) continue;
      std::string name(info.name);
      if (info.maxIndex) name += ":1";
      (void)link->addToDataDefinition(h, 1, name, "number", DataType::FLOAT64, 0, added++);
    }
  (void)link->requestDataOnSimObject(h, 1, 1, kUserObject, Period::VISUAL_FRAME, RequestFlag::TAGGED, 0, 0, 0);
  Consumer consumer;
  for (int i = 0; i < 10; ++i) {  // warm up: buffers reach their size
    world.advance(1.0 / 60);
    (void)link->callDispatch(h, &Consumer::proc, &consumer);
  }
  // The frame itself (flight model, clock) without delivery, to take out of the figure.
  auto t0 = std::chrono::steady_clock::now();
  constexpr int kEmpty = 2000;
  {
    World bare(fs, o);
    for (int i = 0; i < kEmpty; ++i) bare.advance(1.0 / 60);
  }
  double frameNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / kEmpty;

  consumer.items = 0;
  uint64_t allocsBefore = gAllocations.load();
  for (auto _ : state) {
    world.advance(1.0 / 60);
    (void)link->callDispatch(h, &Consumer::proc, &consumer);
  }
  uint64_t allocs = gAllocations.load() - allocsBefore;
  benchmark::DoNotOptimize(consumer.sum);
  if (consumer.items != state.iterations() * kDatums) state.SkipWithError("not every datum arrived");
  state.SetItemsProcessed(static_cast<int64_t>(consumer.items));
  state.counters["ns_per_datum"] = benchmark::Counter(static_cast<double>(consumer.items),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["frame_ns_without_delivery"] = frameNs;
  state.counters["memcpy_ns_per_datum"] = memcpyNsPerDatum();
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WorldFrameTaggedDatums)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vexlor::world

// Prints the ratio the figures above give, next to Google Benchmark's own report.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct RatioReporter : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const auto& r : runs) {
        auto perDatum = r.counters.find("ns_per_datum"), base = r.counters.find("memcpy_ns_per_datum"),
             frame = r.counters.find("frame_ns_without_delivery");
        if (perDatum == r.counters.end() || base == r.counters.end() || base->second.value <= 0) continue;
        double ns = perDatum->second.value * 1e9;  // the rate counter was inverted: seconds per datum
        double deliveryOnly = ns - frame->second.value / 1100;
        std::printf("world frame: %.2f ns/datum (%.2f without the frame's own step), memcpy %.3f ns/datum, "
                    "ratio %.1fx (%.1fx delivery only)\n",
                    ns, deliveryOnly, base->second.value, ns / base->second.value, deliveryOnly / base->second.value);
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
