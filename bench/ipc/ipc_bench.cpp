// IPC benchmarks: client requests against a bare exchange of the bytes that cross the socket, and the walk per record.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ipc/mapping_cache.h"
#include "ipc/offset_area.h"
#include "ipc/request_processor.h"
#include "ipc/request_server.h"
#include "platform/dispatcher.h"
#include "platform/shared_memory.h"
#include "tests/support/platform/fake_clock.h"
#include "vexlor/client.h"

namespace {

using namespace vexlor;

constexpr int kRecords = 100;
constexpr std::size_t kReadRecordBytes = 20 + 4;
constexpr std::size_t kSmallRequest = 24;  // one message as the endpoint carries it
constexpr std::size_t kListBytes = kRecords * kReadRecordBytes + 4;

std::string gFolder;
int gEchoFd = -1;  // our end of the bare socket pair
pid_t gServer = -1;

// The server process: the request server on a dispatcher, and a bare echo loop beside it.
[[noreturn]] void serverProcess(int echoFd, int readyFd) {
  ipc::OffsetArea area;
  area.setStartupComplete();
  platform::Dispatcher ui;
  ipc::RequestServerOptions options;
  options.folder = gFolder;
  ipc::RequestServer server(ui, area, options);
  const bool started = static_cast<bool>(server.start());
  std::thread echo([echoFd] {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t got = ::recv(echoFd, buffer.data(), buffer.size(), 0);
      if (got <= 0) return;
      // Reply with as many bytes as a server reply of that request carries.
      const std::size_t reply = static_cast<std::size_t>(got) == kSmallRequest ? 8 : static_cast<std::size_t>(got);
      if (::send(echoFd, buffer.data(), reply, MSG_NOSIGNAL) <= 0) return;
    }
  });
  const char ok = started ? 1 : 0;
  (void)::write(readyFd, &ok, 1);
  ui.run();
  std::_Exit(0);
}

bool startServer() {
  char pattern[] = "/tmp/vexlor-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return false;
  gFolder = pattern;
  int pair[2], ready[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0 || ::pipe(ready) != 0) return false;
  gServer = ::fork();
  if (gServer == 0) {
    ::close(pair[0]);
    serverProcess(pair[1], ready[1]);
  }
  ::close(pair[1]);
  gEchoFd = pair[0];
  char ok = 0;
  return ::read(ready[0], &ok, 1) == 1 && ok == 1;
}

void stopServer() {
  if (gServer > 0) {
    ::kill(gServer, SIGTERM);
    ::waitpid(gServer, nullptr, 0);
  }
  // The killed server leaves its socket files behind.
  std::error_code ignored;
  std::filesystem::remove_all(gFolder, ignored);
}

void bareExchange(benchmark::State& state, std::size_t requestBytes, std::size_t replyBytes) {
  std::vector<char> request(requestBytes, 1), reply(replyBytes);
  for (auto _ : state) {
    if (::send(gEchoFd, request.data(), request.size(), 0) <= 0 || ::recv(gEchoFd, reply.data(), reply.size(), 0) <= 0) {
      state.SkipWithError("echo failed");
      return;
    }
  }
}

void BM_BareExchangeSmall(benchmark::State& state) { bareExchange(state, kSmallRequest, 8); }
void BM_BareExchangeList(benchmark::State& state) { bareExchange(state, kListBytes, kListBytes); }

void clientRequest(benchmark::State& state, int reads) {
  vexlor_client* client = nullptr;
  if (vexlor_open_in(gFolder.c_str(), &client) != VEXLOR_OK) {
    state.SkipWithError("no server");
    return;
  }
  std::vector<std::uint32_t> values(reads);
  for (auto _ : state) {
    for (int i = 0; i < reads; ++i) (void)vexlor_read(client, 0x3000 + 4 * i, 4, &values[i]);
    if (vexlor_process(client) != VEXLOR_OK) {
      state.SkipWithError("request failed");
      break;
    }
  }
  vexlor_close(client);
}

void BM_ClientRoundTrip(benchmark::State& state) { clientRequest(state, 1); }
void BM_ClientRequest100(benchmark::State& state) { clientRequest(state, kRecords); }

std::vector<std::uint8_t> readList() {
  std::vector<std::uint8_t> list(kListBytes, 0);
  for (int i = 0; i < kRecords; ++i) {
    const std::uint32_t header[3] = {4, static_cast<std::uint32_t>(0x3000 + 4 * i), 4};
    std::memcpy(list.data() + i * kReadRecordBytes, header, sizeof header);
  }
  return list;
}

void BM_WalkInProcess(benchmark::State& state) {
  static ipc::OffsetArea area;
  area.setStartupComplete();
  platform::FakeClock clock;
  ipc::DeferredWriteQueue queue;
  ipc::RequestProcessor processor({area, clock, queue, nullptr, nullptr, nullptr, {}, {}});
  std::vector<std::uint8_t> list = readList();
  for (auto _ : state) benchmark::DoNotOptimize(processor.ProcessRequest64(list.data(), list.size(), 0));
  // Shown in seconds per record with an SI prefix ("35n" is 35 ns).
  state.counters["per_record"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRecords,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The request list's bytes copied once: what serving the records costs at the least. A request
// of 100 records should cost about one bare exchange of the bytes that cross the socket (a
// 24-byte message, an 8-byte reply: the list itself stays in shared memory) plus this.
void BM_MemcpyRecords(benchmark::State& state) {
  std::vector<std::uint8_t> from(kListBytes, 1), to(kListBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

// The walk as an outside request pays it, over a named object: guarded copies through the
// bounce buffer and the cache's identity check of the object.
void BM_WalkNamedMapping(benchmark::State& state) {
  static ipc::OffsetArea area;
  area.setStartupComplete();
  platform::FakeClock clock;
  ipc::DeferredWriteQueue queue;
  struct OneAtom final : ipc::AtomNames {
    std::string name;
    std::size_t atomName(std::uint16_t, char* buffer, std::size_t capacity) override {
      const std::size_t n = std::min(name.size(), capacity);
      std::memcpy(buffer, name.data(), n);
      return n;
    }
  } atoms;
  atoms.name = "vexlor-bench-walk-IPC:" + std::to_string(::getpid());
  (void)platform::SharedMemory::unlink(atoms.name);
  auto memory = platform::SharedMemory::create(atoms.name, 4096);
  if (!memory) {
    state.SkipWithError("no shared memory");
    return;
  }
  const std::vector<std::uint8_t> list = readList();
  std::memcpy(memory->data(), list.data(), list.size());
  ipc::MappingCache cache;
  cache.setRequester(1, platform::currentUserId());
  ipc::RequestProcessor processor({area, clock, queue, &atoms, &cache, nullptr, {}, {}});
  for (auto _ : state) benchmark::DoNotOptimize(processor.ProcessRequest(0xC001, 0, ipc::kTagVxlrMain));
  (void)platform::SharedMemory::unlink(atoms.name);
  state.counters["per_record"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRecords,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The walk as the library's requests pay it: a sealed object attached once, used in place.
void BM_WalkAttached(benchmark::State& state) {
  static ipc::OffsetArea area;
  area.setStartupComplete();
  platform::FakeClock clock;
  ipc::DeferredWriteQueue queue;
  auto memory = platform::SharedMemory::createSealed("bench", 4096);
  if (!memory) {
    state.SkipWithError("no sealed memory");
    return;
  }
  const std::vector<std::uint8_t> list = readList();
  std::memcpy(memory->data(), list.data(), list.size());
  ipc::RequestProcessor processor({area, clock, queue, nullptr, nullptr, nullptr, {}, {}});
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        processor.ProcessAttached(memory->data(), memory->size(), true, 1, 0, ipc::kTagVxlrMain));
  }
  state.counters["per_record"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRecords,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same bytes as the walk's reads, copied with memcpy: what a walk costs beyond the copies.
void BM_MemcpyBaseline(benchmark::State& state) {
  std::vector<std::uint8_t> from(kRecords * 4, 1), to(kRecords * 4);
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) std::memcpy(to.data() + 4 * i, from.data() + 4 * i, 4);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

// The area's own read path for the same 100 values: the walk's cost beyond ReadOffsets.
void BM_ReadOffsetsDirect(benchmark::State& state) {
  static ipc::OffsetArea area;
  std::vector<std::uint32_t> values(kRecords);
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      benchmark::DoNotOptimize(area.ReadOffsets(0x3000 + 4 * i, 4, &values[i], ipc::kTagVxlrMain, false));
    }
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_BareExchangeSmall)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ClientRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareExchangeList)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ClientRequest100)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MemcpyRecords);
BENCHMARK(BM_MemcpyBaseline);
BENCHMARK(BM_ReadOffsetsDirect);
BENCHMARK(BM_WalkInProcess);
BENCHMARK(BM_WalkNamedMapping);
BENCHMARK(BM_WalkAttached);

// Prints each figure as a ratio to its baseline from the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Round trips between processes are noisy on a shared machine: compare medians of repetitions.
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Iteration) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios() const {
    ratio("client round trip (1 read of 4 bytes) / bare 24-byte exchange", "BM_ClientRoundTrip/repeats:5/real_time",
          "BM_BareExchangeSmall/repeats:5/real_time");
    ratio2("100-record request / (bare 24-byte exchange + memcpy of the list)", "BM_ClientRequest100/repeats:5/real_time",
           "BM_BareExchangeSmall/repeats:5/real_time", "BM_MemcpyRecords");
    ratio("100-record request / bare exchange of the whole list both ways", "BM_ClientRequest100/repeats:5/real_time",
          "BM_BareExchangeList/repeats:5/real_time");
    ratio("in-process walk of 100 reads / memcpy of the same 100 values", "BM_WalkInProcess", "BM_MemcpyBaseline");
    ratio("walk of a named mapping (guarded copies) / memcpy of the 100 values", "BM_WalkNamedMapping",
          "BM_MemcpyBaseline");
    ratio("walk of an attached sealed mapping / memcpy of the 100 values", "BM_WalkAttached", "BM_MemcpyBaseline");
    ratio("in-process walk of 100 reads / 100 direct ReadOffsets calls", "BM_WalkInProcess", "BM_ReadOffsetsDirect");
  }

 private:
  void ratio(const char* what, const char* target, const char* base) const {
    auto t = times_.find(target), b = times_.find(base);
    if (t == times_.end() || b == times_.end() || b->second <= 0) return;
    std::printf("RATIO %-64s %.2f\n", what, t->second / b->second);
  }
  void ratio2(const char* what, const char* target, const char* base1, const char* base2) const {
    auto t = times_.find(target), a = times_.find(base1), b = times_.find(base2);
    if (t == times_.end() || a == times_.end() || b == times_.end() || a->second + b->second <= 0) return;
    std::printf("RATIO %-64s %.2f\n", what, t->second / (a->second + b->second));
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // The client, the server and the echo all on one CPU, so the request and its baseline meet
  // the same placement (set VEXLOR_BENCH_SPREAD=1 to let the scheduler place them).
  if (std::getenv("VEXLOR_BENCH_SPREAD") == nullptr) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    (void)::sched_setaffinity(0, sizeof one, &one);
  }
  // Fork the server before any thread exists in this process.
  if (!startServer()) {
    std::fprintf(stderr, "ipc_bench: cannot start the server process\n");
    stopServer();
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  stopServer();
  return 0;
}
