// Benchmarks: parsing an assignment section and all [General] keys against reading the file's
// bytes; lines per second through the log (1 and 4 threads) against raw write() of the same lines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <vector>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "settings/general_keys.h"
#include "settings/general_settings.h"
#include "settings/settings_file.h"
#include "log/log.h"
#include "tests/support/platform/fake_clock.h"

namespace {

using namespace vexlor;

// Every file these benchmarks create lives in the system temp directory under a "vexlor-bench-"
// prefix.
std::string tempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("vexlor-bench-") + name)).string();
}

/// A settings file with a 5,000-line [Buttons] section and every [General] key set.
const std::string& settingsPath() {
  // Built and written once, on the first call. Every later call and every benchmark reuses the
  // same file.
  static const std::string path = [] {
    std::string text = "[General]\r\n";
    for (const auto& key : settings::generalKeys()) text += std::string(key.name) + "=1\r\n";
    text += "\r\n[Buttons]\r\n";
    for (int i = 0; i < 5000; ++i) {
      // For example, i = 37 writes "37=R5,5,C65538,0" followed by CRLF.
      text += std::to_string(i) + "=R" + std::to_string(i % 16) + "," + std::to_string(i % 32) + ",C65538,0\r\n";
    }
    const std::string p = tempPath("settings.ini");
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return p;
  }();
  return path;
}

// The baseline: only the file's bytes are read, with no parsing.
void BM_ReadFileBytes(benchmark::State& state) {
  auto& fs = platform::localFileSystem();
  for (auto _ : state) {
    auto read = fs.readFile(settingsPath());
    benchmark::DoNotOptimize(read.data.data());
  }
}
BENCHMARK(BM_ReadFileBytes);

void BM_ParseAssignmentsAndGeneral(benchmark::State& state) {
  auto& fs = platform::localFileSystem();
  for (auto _ : state) {
    // A new SettingsFile each iteration, so the whole read and parse is timed every time.
    settings::SettingsFile file(fs, settingsPath());
    auto buttons = file.readSection("Buttons");
    benchmark::DoNotOptimize(buttons->data());
    settings::GeneralSettings general;
    general.read(file);
    benchmark::DoNotOptimize(general.text("Console").data());
  }
}
BENCHMARK(BM_ParseAssignmentsAndGeneral);

// Both log benchmarks write 1,000 lines per iteration. Items processed is iterations times 1,000
// per thread.
constexpr int kLinesPerIteration = 1000;

void BM_RawWriteLines(benchmark::State& state) {
  const std::string path = tempPath("raw.log");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char line[128];
  for (auto _ : state) {
    for (int i = 0; i < kLinesPerIteration; ++i) {
      // A fixed-width 9-column number, text and CRLF, roughly the shape of a log line.
      const int n = std::snprintf(line, sizeof line, "%9lu a log line of typical length %d\r\n", 12345ul, i);
      benchmark::DoNotOptimize(::write(fd, line, static_cast<std::size_t>(n)));
    }
    // Once the file offset passes 64 MiB (67,108,864 bytes), the file is truncated and rewound so
    // it stays bounded.
    if (::lseek(fd, 0, SEEK_CUR) > (64 << 20)) (void)::ftruncate(fd, 0), ::lseek(fd, 0, SEEK_SET);
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations() * kLinesPerIteration);
}
BENCHMARK(BM_RawWriteLines)->Threads(1)->Threads(4)->UseRealTime();

log::Log* benchLog() {
  // One log shared by all threads and both thread counts, created on first use. Its clock is a
  // static FakeClock, so it outlives the log.
  static log::Log* instance = [] {
    static platform::FakeClock clock;
    log::LogSetup setup;
    setup.defaultName = tempPath("log.log");
    log::LogDeps deps;
    deps.fileSystem = &platform::localFileSystem();
    deps.clock = &clock;
    auto* made = new log::Log(std::move(setup), std::move(deps));
    (void)made->start(log::StartMode::Startup);
    return made;
  }();
  return instance;
}

void BM_LogLines(benchmark::State& state) {
  log::Log& log = *benchLog();
  for (auto _ : state) {
    // Each call formats one line with printf-style arguments, the same text as the raw baseline.
    for (int i = 0; i < kLinesPerIteration; ++i) log.line("a log line of typical length %d", i);
  }
  state.SetItemsProcessed(state.iterations() * kLinesPerIteration);
  if (state.thread_index() == 0) {
    // Start a fresh file so the benchmark does not fill the disk.
    (void)log.start(log::StartMode::NewLog);
  }
}
// Registers a 1-thread and a 4-thread run. Their names end in "/real_time/threads:N", which
// Finalize builds to find them.
BENCHMARK(BM_LogLines)->Threads(1)->Threads(4)->UseRealTime();

/// Prints each measured benchmark as usual, then each figure as a ratio to its baseline.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // Stores each named run's adjusted real time per iteration. A later row with the same name
      // overwrites the earlier one.
      if (run.iterations > 0) perIterationNs_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("BM_ParseAssignmentsAndGeneral", "BM_ReadFileBytes", "parse 5,000-line section + all [General] keys / read bytes");
    // Raw time over log time per iteration equals log lines/s over raw lines/s, since both write
    // 1,000 lines per iteration. For example, 50 us raw against 100 us logged prints 0.50.
    for (const char* threads : {"1", "4"}) {
      const std::string suffix = std::string("/real_time/threads:") + threads;
      // Lines per second, so the ratio is log throughput over raw write() throughput.
      ratio("BM_RawWriteLines" + suffix, "BM_LogLines" + suffix,
            std::string("log lines/s over raw write() lines/s, ") + threads + " thread(s)");
    }
  }

 private:
  void ratio(const std::string& measured, const std::string& baseline, const std::string& what) {
    const auto m = perIterationNs_.find(measured);
    const auto b = perIterationNs_.find(baseline);
    // Prints nothing if either run is missing or the baseline time is zero.
    if (m == perIterationNs_.end() || b == perIterationNs_.end() || b->second == 0) return;
    std::printf("RATIO %-60s %.2f\n", what.c_str(), m->second / b->second);
  }
  std::map<std::string, double> perIterationNs_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // The library calls the reporter's Finalize at the end of this run, which prints the ratios.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
