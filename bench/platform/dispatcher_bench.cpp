// Posting to the dispatcher from 4 threads, as a ratio to pushing onto a bare std::deque + mutex.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dispatcher.h"

namespace {

using vexlor::platform::Dispatcher;

// The number of posting threads in both benchmarks, also printed beside the ratio.
constexpr int kThreads = 4;
// Bounded so a queue that outruns its consumer stays small in memory.
constexpr benchmark::IterationCount kPostsPerThread = 250'000;
// These names must equal the registered function names, because the reporter keys its figures by
// function name.
constexpr const char* kBaselineName = "BM_BareDequePush";
constexpr const char* kDispatcherName = "BM_DispatcherPost";

// Each queued work item adds one here, so every run item does real work.
std::atomic<std::uint64_t> g_ran{0};

// The baseline: the least a cross-thread work queue can do, with a consumer that drains it.
class BareQueue {
 public:
  // Notifies only when the queue goes from empty to one item. The consumer waits only while the
  // queue is empty, so later pushes need no wake-up.
  void push(std::function<void()> work) {
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
      first = queue_.size() == 1;
    }
    if (first) ready_.notify_one();
  }
  // Swaps the whole queue into a local batch under the lock and runs it with the lock released, so
  // pushers never wait on running work. It returns only once stop is set and the queue is empty,
  // so every pushed item runs first.
  void consume() {
    std::deque<std::function<void()>> batch;
    while (true) {
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty() || stop_; });
        if (stop_ && queue_.empty()) return;
        std::swap(batch, queue_);
      }
      for (auto& w : batch) w();
      // Leaves batch empty, so the next swap hands the queue an empty deque.
      batch.clear();
    }
  }
  void stop() {
    {
      // Setting the flag under the mutex keeps the consumer's wait predicate from missing it
      // between its check and its sleep.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    ready_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
};

BareQueue* g_queue = nullptr;
std::thread* g_queueConsumer = nullptr;

void BM_BareDequePush(benchmark::State& state) {
  // Thread 0 creates the shared queue and its consumer before the timed loop and tears them down
  // after it. The library holds all threads together at the loop's start and end.
  if (state.thread_index() == 0) {
    g_queue = new BareQueue;
    g_queueConsumer = new std::thread([] { g_queue->consume(); });
  }
  for (auto _ : state) g_queue->push([] { g_ran.fetch_add(1, std::memory_order_relaxed); });
  // Counts per thread. The library sums the items across the 4 threads.
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    g_queue->stop();
    g_queueConsumer->join();
    delete g_queueConsumer;
    delete g_queue;
  }
}

Dispatcher* g_dispatcher = nullptr;
std::thread* g_loop = nullptr;

void BM_DispatcherPost(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_dispatcher = new Dispatcher;
    g_loop = new std::thread([] { g_dispatcher->run(); });
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(g_dispatcher->post([] { g_ran.fetch_add(1, std::memory_order_relaxed); }));
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    // Drains what is queued before stopping, like the baseline's consumer.
    (void)g_dispatcher->send([] {});
    // Quit comes only after the empty send has run, so it follows every earlier post.
    g_dispatcher->quit();
    g_loop->join();
    delete g_loop;
    delete g_dispatcher;
  }
}

// 250,000 posts per thread, or 1,000,000 per run with 4 threads. The 3 repetitions give the median
// aggregate the reporter reads.
BENCHMARK(BM_BareDequePush)->Threads(kThreads)->Iterations(kPostsPerThread)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_DispatcherPost)->Threads(kThreads)->Iterations(kPostsPerThread)->UseRealTime()->Repetitions(3);

// Keeps the median items/s of each benchmark so the run ends with the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Records items_per_second only from median aggregate rows, keyed by function name. Other rows
  // pass straight to the console output.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) itemsPerSecond_[run.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Baseline items/s over dispatcher items/s equals the dispatcher's cost per post over the bare
  // push's cost. For example, 10M/s against 5M/s prints 2.00. Nothing is printed if either median
  // is missing.
  void printRatio() const {
    auto base = itemsPerSecond_.find(kBaselineName);
    auto disp = itemsPerSecond_.find(kDispatcherName);
    if (base == itemsPerSecond_.end() || disp == itemsPerSecond_.end() || disp->second <= 0) return;
    std::printf("dispatcher post cost / bare deque push cost (%d threads, median): %.2f\n", kThreads,
                base->second / disp->second);
  }

 private:
  std::map<std::string, double> itemsPerSecond_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Runs after every benchmark has reported, so both medians are present when both benchmarks ran.
  reporter.printRatio();
  benchmark::Shutdown();
  return 0;
}
