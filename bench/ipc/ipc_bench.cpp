// IPC benchmarks: client requests against a bare exchange of the bytes that cross the socket, and the walk per record.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
int gEchoFd = -1;       // our end of the bare socket pair
int gEpollEchoFd = -1;  // our end of the pair whose echo waits in epoll first
pid_t gServer = -1;

// Replies with as many bytes as a server reply of that request carries.
std::size_t replyBytes(ssize_t got) {
  return static_cast<std::size_t>(got) == kSmallRequest ? 8 : static_cast<std::size_t>(got);
}

// The echo as a server of many connections on one thread must do it: wait for readiness, then a
// receive that does not block, then the reply. The gap between this and the blocking echo is
// the cost of waiting in epoll, which the request server pays for every request.
void epollEcho(int fd) {
  const int poller = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event interest{};
  interest.events = EPOLLIN;
  if (poller < 0 || ::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &interest) != 0) return;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    epoll_event ready{};
    if (::epoll_wait(poller, &ready, 1, -1) < 0) continue;
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got <= 0) return;
    if (::send(fd, buffer.data(), replyBytes(got), MSG_NOSIGNAL) <= 0) return;
  }
}

// The server process: the request server on a dispatcher, and the bare echo loops beside it.
[[noreturn]] void serverProcess(int echoFd, int epollEchoFd, int readyFd) {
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
      if (::send(echoFd, buffer.data(), replyBytes(got), MSG_NOSIGNAL) <= 0) return;
    }
  });
  std::thread epollEchoThread(epollEcho, epollEchoFd);
  const char ok = started ? 1 : 0;
  (void)::write(readyFd, &ok, 1);
  ui.run();
  std::_Exit(0);
}

bool startServer() {
  char pattern[] = "/tmp/vexlor-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return false;
  gFolder = pattern;
  int pair[2], epollPair[2], ready[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0 || ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, epollPair) != 0 ||
      ::pipe(ready) != 0) {
    return false;
  }
  gServer = ::fork();
  if (gServer == 0) {
    ::close(pair[0]);
    ::close(epollPair[0]);
    serverProcess(pair[1], epollPair[1], ready[1]);
  }
  ::close(pair[1]);
  ::close(epollPair[1]);
  gEchoFd = pair[0];
  gEpollEchoFd = epollPair[0];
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

// CPU time of both sides of an exchange, per iteration: this thread's and the whole server
// process's. Unlike the wall time, it does not depend on what else the machine runs.
class CpuMeter {
 public:
  CpuMeter() {
    if (::clock_getcpuclockid(gServer, &server_) != 0) server_ = -1;
    start_ = now();
  }
  void report(benchmark::State& state) const {
    if (server_ == -1 || state.iterations() == 0) return;
    state.counters["cpu_ns"] = (now() - start_) / static_cast<double>(state.iterations());
  }

 private:
  double now() const {
    timespec own{}, server{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
    if (server_ != -1) ::clock_gettime(server_, &server);
    return (own.tv_sec + server.tv_sec) * 1e9 + static_cast<double>(own.tv_nsec + server.tv_nsec);
  }
  clockid_t server_ = -1;
  double start_ = 0;
};

void bareExchange(benchmark::State& state, int fd, std::size_t requestBytes, std::size_t replyBytes) {
  std::vector<char> request(requestBytes, 1), reply(replyBytes);
  CpuMeter cpu;
  for (auto _ : state) {
    if (::send(fd, request.data(), request.size(), 0) <= 0 || ::recv(fd, reply.data(), reply.size(), 0) <= 0) {
      state.SkipWithError("echo failed");
      return;
    }
  }
  cpu.report(state);
}

void BM_BareExchangeSmall(benchmark::State& state) { bareExchange(state, gEchoFd, kSmallRequest, 8); }
void BM_BareExchangeList(benchmark::State& state) { bareExchange(state, gEchoFd, kListBytes, kListBytes); }
void BM_BareEpollExchangeSmall(benchmark::State& state) { bareExchange(state, gEpollEchoFd, kSmallRequest, 8); }

void clientRequest(benchmark::State& state, int reads) {
  vexlor_client* client = nullptr;
  if (vexlor_open_in(gFolder.c_str(), &client) != VEXLOR_OK) {
    state.SkipWithError("no server");
    return;
  }
  std::vector<std::uint32_t> values(reads);
  CpuMeter cpu;
  for (auto _ : state) {
    for (int i = 0; i < reads; ++i) (void)vexlor_read(client, 0x3000 + 4 * i, 4, &values[i]);
    if (vexlor_process(client) != VEXLOR_OK) {
      state.SkipWithError("request failed");
      break;
    }
  }
  cpu.report(state);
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
BENCHMARK(BM_BareEpollExchangeSmall)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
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
      std::string name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        name = run.run_name.str();
      } else if (run.run_type == Run::RT_Iteration) {
        name = run.benchmark_name();
      } else {
        continue;
      }
      times_[name] = run.GetAdjustedRealTime();
      // Both sides' CPU where measured, else this thread's (single-threaded baselines).
      auto cpu = run.counters.find("cpu_ns");
      cpu_[name] = cpu != run.counters.end() ? cpu->second.value : run.GetAdjustedCPUTime();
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
    ratio("bare exchange waiting in epoll / bare 24-byte exchange", "BM_BareEpollExchangeSmall/repeats:5/real_time",
          "BM_BareExchangeSmall/repeats:5/real_time");
    ratio("client round trip / bare exchange waiting in epoll", "BM_ClientRoundTrip/repeats:5/real_time",
          "BM_BareEpollExchangeSmall/repeats:5/real_time");
    // The same figures in CPU time of client and server together: what the wall times show on
    // a machine with nothing else to run.
    cpuRatio("client round trip / bare 24-byte exchange", "BM_ClientRoundTrip/repeats:5/real_time",
             "BM_BareExchangeSmall/repeats:5/real_time");
    cpuRatio("100-record request / (bare 24-byte exchange + memcpy of the list)",
             "BM_ClientRequest100/repeats:5/real_time", "BM_BareExchangeSmall/repeats:5/real_time", "BM_MemcpyRecords");
    cpuRatio("100-record request / bare exchange of the whole list both ways",
             "BM_ClientRequest100/repeats:5/real_time", "BM_BareExchangeList/repeats:5/real_time");
    cpuRatio("bare exchange waiting in epoll / bare 24-byte exchange", "BM_BareEpollExchangeSmall/repeats:5/real_time",
             "BM_BareExchangeSmall/repeats:5/real_time");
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
  // CPU per iteration of target / (base + extra).
  void cpuRatio(const char* what, const char* target, const char* base, const char* extra = nullptr) const {
    auto t = cpu_.find(target), b = cpu_.find(base);
    if (t == cpu_.end() || b == cpu_.end()) return;
    double baseline = b->second;
    if (extra != nullptr) {
      auto e = cpu_.find(extra);
      if (e == cpu_.end()) return;
      baseline += e->second;
    }
    if (baseline <= 0) return;
    std::printf("CPU RATIO %-60s %.2f\n", what, t->second / baseline);
  }
  std::map<std::string, double> times_;
  std::map<std::string, double> cpu_;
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
  // Repetitions of the requests and of their baselines interleaved, so a change in what else
  // the machine runs meets both alike (a flag given on the command line still wins).
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  stopServer();
  return 0;
}
