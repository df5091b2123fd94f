// The running server on loopback: how soon a changed value reaches 1, 32 and 255 clients against
// the send interval, how evenly blocks are spread, and the simulator's frame rate while the port is
// held by another program or 255 UDP senders flood it, against the frame rate with no server.
#include <benchmark/benchmark.h>
#include <sys/epoll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "ipc/offset_area.h"
#include "net/server.h"
#include "platform/dispatcher.h"
#include "tests/net/raw_peer.h"
#include "tests/net/server_fixture.h"

namespace vexlor::net {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using Clock = std::chrono::steady_clock;

constexpr double kFps = 50;
constexpr auto kFrame = std::chrono::microseconds(static_cast<int>(1e6 / kFps));
constexpr std::uint32_t kShared = 0x2000;

double msBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// The simulator's thread: its loop runs the server, and a frame timer posts the frame's send pass
// and spends `workUs` of frame work.
class SimThread {
 public:
  explicit SimThread(int workUs = 0) : workUs_(workUs) {
    thread_ = std::thread([this] {
      frameTimer_ = loop.startTimer(static_cast<std::uint64_t>(1000 / kFps), [this] { frame(); });
      loop.run();
    });
  }
  ~SimThread() {
    loop.quit();
    thread_.join();
  }
  void frame() {
    const auto until = Clock::now() + std::chrono::microseconds(workUs_);
    while (Clock::now() < until) {
    }
    ++frames;
    if (auto* s = server.load()) s->onFrame();
  }
  platform::Dispatcher loop;
  std::atomic<Server*> server{nullptr};
  std::atomic<std::uint64_t> frames{0};

 private:
  int workUs_;
  platform::TimerId frameTimer_ = 0;
  std::thread thread_;
};

// A server on the simulator's thread.
struct Served {
  Served(SimThread& sim, int port) : sim(sim) {
    settings.set("Port", std::to_string(port));
    settings.set("Log", "No");
    ServerDeps deps;
    deps.dispatcher = &sim.loop;
    deps.area = &area;
    deps.settings = &settings;
    deps.moduleFolder = "/tmp";
    deps.frameRate = [] { return kFps; };
    deps.computerName = "bench";
    deps.readyDelayMs = 1;
    deps.luaGlobals = false;
    server = std::make_unique<Server>(std::move(deps));
    (void)sim.loop.send([this] { server->start(); });
    sim.server = server.get();
  }
  ~Served() {
    sim.server = nullptr;
    (void)sim.loop.send([this] { server->stop(false); });
  }
  SimThread& sim;
  ipc::OffsetArea area;
  testing::MemorySettings settings;
  std::unique_ptr<Server> server;
};

// Clients reading the shared value; one epoll watches them all.
class Readers {
 public:
  Readers(int port, int count) : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    for (int i = 0; i < count; ++i) {
      peers_.push_back(std::make_unique<testing::RawPeer>(port, false));
      rx_.push_back(std::make_unique<BlockAssembler>());
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.u32 = static_cast<std::uint32_t>(i);
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, peers_.back()->socket().fd(), &e);
      (void)peers_.back()->send(testing::makeBlock(
          testing::cat({testing::identifyRecord("c" + std::to_string(i)), testing::readRecord(kShared, 4)})));
    }
    blocks.assign(static_cast<std::size_t>(count), 0);
    seen.assign(static_cast<std::size_t>(count), 0);
  }
  ~Readers() { ::close(epoll_); }
  /// Reads until every client has `value`, or `limit` passes; when each one got it, in `at`.
  bool await(std::uint32_t value, Clock::time_point limit, std::vector<Clock::time_point>& at) {
    at.assign(peers_.size(), {});
    std::size_t missing = std::count_if(seen.begin(), seen.end(), [&](std::uint32_t v) { return v != value; });
    for (std::size_t i = 0; i < peers_.size(); ++i)
      if (seen[i] == value) at[i] = Clock::now();
    epoll_event events[64];
    while (missing > 0 && Clock::now() < limit) {
      const int n = ::epoll_wait(epoll_, events, 64, 5);
      for (int k = 0; k < n; ++k) {
        const std::uint32_t i = events[k].data.u32;
        auto room = rx_[i]->space();
        const auto r = peers_[i]->socket().receive(room.data(), room.size());
        if (r.error != 0 || r.wouldBlock || r.closed) continue;
        rx_[i]->commit(r.bytes, 0);
        BlockAssembler::Block block;
        while (rx_[i]->next(block) == BlockAssembler::Outcome::Block) {
          ++blocks[i];
          const Bytes bytes = testing::recordAt(Bytes(block.records.begin(), block.records.end()), kShared);
          if (bytes.size() != 4) continue;
          std::uint32_t v = 0;
          std::memcpy(&v, bytes.data(), 4);
          if (v == value && seen[i] != value) {
            at[i] = Clock::now();
            --missing;
          }
          seen[i] = v;
        }
      }
    }
    return missing == 0;
  }
  std::vector<std::uint64_t> blocks;
  std::vector<std::uint32_t> seen;

 private:
  int epoll_;
  std::vector<std::unique_ptr<testing::RawPeer>> peers_;
  std::vector<std::unique_ptr<BlockAssembler>> rx_;
};

// Each change made at a random moment within a frame; its time to every client, against one send
// interval (a frame, as passes follow frames) plus 5 ms.
void delivery(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  SimThread sim;
  Served served(sim, 0);
  if (!testing::eventually([&] { return served.server->serving(); })) {
    state.SkipWithError("server did not open");
    return;
  }
  Readers readers(served.server->tcpPort(), clients);
  std::vector<Clock::time_point> at;
  std::uint32_t value = 1;
  const std::uint32_t zero = 0;
  served.area.storeRead(kShared, &zero, 4);
  if (!readers.await(0, Clock::now() + 10s, at)) {
    state.SkipWithError("clients were not served");
    return;
  }
  std::mt19937 random(5);
  std::vector<double> latencies;
  int late = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % kFrame.count()));
    ++value;
    const auto t0 = Clock::now();
    served.area.storeRead(kShared, &value, 4);
    if (!readers.await(value, t0 + 1s, at)) ++late;
    for (const auto& t : at) latencies.push_back(t == Clock::time_point{} ? 1000.0 : msBetween(t0, t));
    state.SetIterationTime(msBetween(t0, *std::max_element(at.begin(), at.end())) / 1000);
  }
  std::sort(latencies.begin(), latencies.end());
  const double p99 = latencies[latencies.size() * 99 / 100];
  const double bound = std::chrono::duration<double, std::milli>(kFrame).count() + 5;
  const auto [least, most] = std::minmax_element(readers.blocks.begin(), readers.blocks.end());
  state.counters["p50_ms"] = latencies[latencies.size() / 2];
  state.counters["p99_ms"] = p99;
  state.counters["bound_ms"] = bound;
  state.counters["p99_over_bound"] = p99 / bound;  // at most 1
  state.counters["late_rounds"] = late;
  state.counters["blocks_most_over_least"] = *least ? double(*most) / double(*least) : 0;  // at most 1.5
}
BENCHMARK(delivery)->Name("Delivery/clients")->Arg(1)->Arg(32)->Arg(255)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// Frames per second of the simulator's thread over `seconds` while `scene` runs.
double frameRate(SimThread& sim, std::chrono::milliseconds span) {
  const auto f0 = sim.frames.load();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(span);
  return double(sim.frames.load() - f0) / std::chrono::duration<double>(Clock::now() - t0).count();
}

// The frame rate with the server in trouble, as a share of the frame rate without any server.
void frameRateUnderTrouble(benchmark::State& state) {
  const bool flood = state.range(0) == 1;
  for (auto _ : state) {
    SimThread sim(2000);  // 2 ms of frame work in a 20 ms frame
    const double alone = frameRate(sim, 3s);
    const int port = [] {
      auto tcp = platform::listenTcp({0x7F000001, 0});
      return tcp ? tcp->localAddress().port : 0;
    }();
    platform::Socket holder;
    if (!flood) {
      auto l = platform::listenTcp({0x7F000001, static_cast<std::uint16_t>(port)});
      if (l) holder = l.take();
    }
    Served served(sim, flood ? 0 : port);
    std::atomic<bool> stop{false};
    std::thread flooder;
    std::atomic<std::uint64_t> sent{0};
    if (flood) {
      (void)testing::eventually([&] { return served.server->serving(); });
      const platform::NetAddress to{0x7F000001, static_cast<std::uint16_t>(served.server->udpPort())};
      flooder = std::thread([&, to] {
        std::vector<platform::Socket> senders;
        for (int i = 0; i < 255; ++i)
          if (auto s = platform::bindUdp({0x7F000001, 0})) senders.push_back(s.take());
        const Bytes hello = testing::makeBlock(testing::cat({testing::identifyRecord("flood"), testing::readRecord(0x0568, 8)}));
        // Bounded in count as in time.
        for (std::uint64_t n = 0; n < 5'000'000 && !stop; ++n) {
          auto& s = senders[n % senders.size()];
          const auto r = s.sendTo(hello.data(), hello.size(), to);
          if (r.bytes) ++sent;
          if (r.wouldBlock) std::this_thread::yield();
        }
      });
    }
    const double troubled = frameRate(sim, 3s);
    stop = true;
    if (flooder.joinable()) flooder.join();
    state.SetIterationTime(3);
    state.counters["fps_no_server"] = alone;
    state.counters["fps_in_trouble"] = troubled;
    state.counters["ratio"] = troubled / alone;  // at least 0.95
    state.counters["datagrams_per_s"] = double(sent.load()) / 3;
    state.counters["serving"] = served.server->serving();
  }
}
BENCHMARK(frameRateUnderTrouble)->Name("FrameRate/port_held")->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(frameRateUnderTrouble)->Name("FrameRate/udp_flood_255")->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vexlor::net

BENCHMARK_MAIN();
