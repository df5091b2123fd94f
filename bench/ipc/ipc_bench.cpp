// IPC benchmarks: client requests against a bare socket exchange, and the in-process walk per record.
#include <benchmark/benchmark.h>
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

#include "ipc/offset_area.h"
#include "ipc/request_processor.h"
#include "ipc/request_server.h"
#include "platform/dispatcher.h"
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
BENCHMARK(BM_MemcpyBaseline);
BENCHMARK(BM_ReadOffsetsDirect);
BENCHMARK(BM_WalkInProcess);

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
    ratio("100-record request / bare 2404-byte exchange", "BM_ClientRequest100/repeats:5/real_time",
          "BM_BareExchangeList/repeats:5/real_time");
    ratio("in-process walk of 100 reads / memcpy of the same 100 values", "BM_WalkInProcess", "BM_MemcpyBaseline");
    ratio("in-process walk of 100 reads / 100 direct ReadOffsets calls", "BM_WalkInProcess", "BM_ReadOffsetsDirect");
  }

 private:
  void ratio(const char* what, const char* target, const char* base) const {
    auto t = times_.find(target), b = times_.find(base);
    if (t == times_.end() || b == times_.end() || b->second <= 0) return;
    std::printf("RATIO %-64s %.2f\n", what, t->second / b->second);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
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
