// 300 AI object updates into the traffic tables (receipt, table choice, range, entry write)
// against a memcpy of the same message bytes, both timed in this run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "sim/link/recv.h"
#include "sim/session/session_ids.h"
#include "sim/traffic/ai_traffic.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/sim/fake_sim.h"

namespace vexlor::sim::traffic {
namespace {

// One object per loop pass in the constructor, and each timed iteration replays one message per
// object, so one iteration sends 300 updates.
constexpr std::uint32_t kObjects = 300;
using Clock = std::chrono::steady_clock;

struct Rig {
  BufferTarget area;
  platform::FakeClock clock;
  FakeSim sim;
  Handle handle = kNoHandle;
  std::unique_ptr<AiTraffic> traffic;
  std::vector<std::vector<std::byte>> moves[2];  // two positions per object, alternated

  Rig() {
    handle = sim.open(OpenParams{"bench"}).handle;
    TrafficDeps deps;
    deps.link = &sim;
    deps.area = &area;
    deps.clock = &clock;
    // The lambdas capture this, so a Rig must stay where it was built. The benchmark builds it in
    // place and never moves it.
    deps.trafficHandle = [this] { return handle; };
    deps.mainHandle = [this] { return handle; };
    traffic = std::make_unique<AiTraffic>(std::move(deps), TrafficSettings{});
    traffic->addDefinitions(sim, handle);
    for (std::uint32_t n = 0; n < kObjects; ++n) {
      const std::uint32_t id = 1000 + n;
      std::vector<std::byte> seen;
      // Each id (1000 to 1299) is first reported in an AI aircraft list reply, before any data
      // message arrives for it.
      RecvBuilder(seen, RecvId::SIMOBJECT_DATA_BYTYPE).u32(ids::kReqAiAircraft).u32(id).u32(ids::kDefUserSim).u32(0)
          .u32(1).u32(1).u32(0).finish();
      traffic->message(RecvView(seen));
      // Unsigned wraparound: n = 5 gives 0xE0000005. The same value goes into the full message and
      // both update messages of this object.
      const std::uint32_t request = n - 0x20000000u;
      // Everything once, then the position and speeds that change from second to second.
      std::vector<std::byte> first;
      RecvBuilder b(first, RecvId::SIMOBJECT_DATA);
      // The last header field, 14, is the number of tag/value pairs that follow on the next lines.
      b.u32(request).u32(id).u32(ids::kDefAiTraffic).u32(3).u32(1).u32(1).u32(14);
      // Every third object (n = 0, 3, …, 297) is on the ground, 100 of the 300: it is at ground
      // altitude with zero speed.
      const bool ground = n % 3 == 0;
      b.u32(tag::kOnGround).i32(ground).u32(tag::kSlew).i32(0).u32(tag::kLatitude).f32(0.001f * n)
          .u32(tag::kLongitude).f32(0.0005f * n).u32(tag::kAltitude).f32(ground ? 400 : 5000 + n)
          .u32(tag::kGroundAltitude).f32(400).u32(tag::kPitch).f32(0).u32(tag::kBank).f32(0).u32(tag::kHeading)
          .f32(90).u32(tag::kGroundSpeed).f32(ground ? 0 : 250).u32(tag::kAtcId).text("N123VX", 32)
          .u32(tag::kAirline).text("Vexair", 64).u32(tag::kFlight).text("112", 8)
          .u32(tag::kState).text(ground ? "sleep" : "enroute", 32);
      b.finish();
      // The full message is sent once here, outside the timing, so that the timed updates only
      // change an existing entry.
      traffic->message(RecvView(first));
      for (int k = 0; k < 2; ++k) {
        std::vector<std::byte> m;
        RecvBuilder u(m, RecvId::SIMOBJECT_DATA);
        // The header's count is 4, matching the four pairs below. The k term shifts the values, so
        // set 0 and set 1 differ.
        u.u32(request).u32(id).u32(ids::kDefAiTraffic).u32(3).u32(1).u32(1).u32(4);
        u.u32(tag::kLatitude).f32(0.001f * n + 0.0001f * k).u32(tag::kLongitude).f32(0.0005f * n + 0.0001f * k)
            .u32(tag::kHeading).f32(90.0f + k).u32(tag::kGroundSpeed).f32(ground ? 0 : 250.0f + k);
        u.finish();
        moves[k].push_back(std::move(m));
      }
    }
  }
};

void BM_ObjectUpdatesAgainstMemcpy(benchmark::State& state) {
  Rig rig;
  // The copy loop restarts at offset 0 each iteration, so the sink only needs room for one set of
  // 300 messages.
  std::vector<std::byte> sink(64 * 1024);
  Clock::duration updates{}, copies{};
  int k = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (const auto& m : rig.moves[k]) rig.traffic->message(RecvView(m));
    auto t1 = Clock::now();
    std::size_t at = 0;
    for (const auto& m : rig.moves[k]) {
      std::memcpy(sink.data() + at, m.data(), m.size());
      at += m.size();
    }
    // Without these two calls the copies, whose result is never read, could be removed from the
    // timed span.
    benchmark::DoNotOptimize(sink.data());
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    // The two spans are summed apart because the framework's own time per iteration covers both of
    // them.
    updates += t1 - t0;
    copies += t2 - t1;
    // Alternating sets means each update carries values different from that object's previous
    // update.
    k ^= 1;
  }
  const double n = static_cast<double>(state.iterations());
  // Total microseconds divided by the iteration count. With 2000 iterations, each set is replayed
  // 1000 times.
  auto us = [&](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / n; };
  state.counters["updates_us"] = us(updates);
  state.counters["memcpy_us"] = us(copies);
  state.counters["updates_per_memcpy"] = us(updates) / us(copies);
}
BENCHMARK(BM_ObjectUpdatesAgainstMemcpy)->Iterations(2000);

}  // namespace
}  // namespace vexlor::sim::traffic

BENCHMARK_MAIN();
