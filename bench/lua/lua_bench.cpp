// Plug-in host benchmarks, each against a baseline measured in the same run: ipc.readUD against an
// empty Lua-to-C call, ipc.writeUD against a bare dispatcher send, event-to-handler latency against
// a condition-variable ping-pong, and a script's speed in a plug-in state against a plain lua_State.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "ipc/offset_area.h"
#include "lua/plugin_host.h"
#include "lua/plugin_state.h"
#include "platform/dispatcher.h"

namespace {

using namespace vexlor;
using Clock = std::chrono::steady_clock;

// Stands in for the host's ports. Logging, log options, elapsed time and control execution do
// nothing or return zero, while the offset area and the user-interface queue are real objects, so
// plug-in calls that touch them do real work.
class BenchPorts final : public lua::PluginPorts {
 public:
  BenchPorts(ipc::OffsetArea& area, platform::Dispatcher& ui) : area_(area), ui_(ui) {}
  void log(std::string_view) override {}
  std::uint64_t logOptions() override { return 0; }
  std::uint64_t elapsedMs() override { return 0; }
  ipc::OffsetArea& area() override { return area_; }
  // Posts to the dispatcher whose run loop is World's uiThread, and returns the dispatcher's own
  // answer.
  bool toUi(std::function<void()> work) override { return ui_.post(std::move(work)); }
  void executeControl(std::uint32_t, std::int32_t) override {}
  std::unique_ptr<platform::Thread> startThread(const std::string& name,
                                                std::function<void(const platform::StopToken&)> body) override {
    return platform::startThread({name, 0}, std::move(body));
  }

 private:
  ipc::OffsetArea& area_;
  platform::Dispatcher& ui_;
};

// A host with its user-interface thread, and one plug-in state made directly on this thread.
struct World {
  ipc::OffsetArea area;
  platform::Dispatcher ui;
  // Members are built in declaration order, so `ui` exists before this thread starts running it,
  // and `host`, which is declared below it, can post to a loop that is already live.
  std::thread uiThread{[this] { ui.run(); }};
  BenchPorts ports{area, ui};
  lua::PluginHost host{ports, [] {
                         lua::PluginSettings s;
                         s.moduleFolder = "/tmp/";
                         s.simulatorFolder = "/tmp/";
                         return s;
                       }()};
  // The context points back at `host`, so it has to come after it. The cap is 256 << 20 =
  // 268435456 bytes.
  std::shared_ptr<lua::PluginContext> ctx = [this] {
    auto c = std::make_shared<lua::PluginContext>();
    c->host = &host;
    c->memoryCap = 256u << 20;
    return c;
  }();
  lua_State* L = nullptr;
  World() {
    // The error text from creating the state is discarded.
    std::string error;
    L = lua::createPluginState(*ctx, "/tmp/", error);
  }
  // Teardown runs in reverse of setup: close the Lua state, stop the host's plug-ins, then quit
  // the dispatcher so that `run()` can return before the thread is joined.
  ~World() {
    lua::closePluginState(*ctx, L);
    host.killAtStop();
    ui.quit();
    uiThread.join();
  }
};

// A function-local static is built on first use and shared by every benchmark below, so all of
// them run in the same plug-in state and UI thread.
World& world() {
  static World w;
  return w;
}

// The baseline C function: it takes the argument and returns no results.
int emptyCall(lua_State*) { return 0; }

// Seconds for `chunk` called as f(n) in L.
double timeChunk(lua_State* L, const char* chunk, lua_Integer n) {
  // Load errors are not checked. Compiling happens before the clock starts, so only the call is
  // timed. A failed call's error message is popped so that the stack stays level across repeated
  // runs.
  luaL_loadstring(L, chunk);
  lua_pushinteger(L, n);
  const auto start = Clock::now();
  if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ReadUD_vs_EmptyCall(benchmark::State& state) {
  lua_State* plain = luaL_newstate();
  luaL_openlibs(plain);
  lua_register(plain, "f", emptyCall);
  lua_State* L = world().L;
  const lua_Integer n = 100000;
  double base = 0, ours = 0;
  for (auto _ : state) {
    base += timeChunk(plain, "local n = ... for i = 1, n do f(0x02BC) end", n);
    // `ipc.readUD` is fetched into a local once, so the loop pays for the call itself rather than
    // for table lookups.
    ours += timeChunk(L, "local n = ... local r = ipc.readUD for i = 1, n do r(0x02BC) end", n);
  }
  // Seconds are turned into nanoseconds per call. For example, 0.005 s over 100000 calls in one
  // iteration gives 50 ns.
  state.counters["ns_per_readUD"] = ours * 1e9 / (n * state.iterations());
  state.counters["ns_per_empty_call"] = base * 1e9 / (n * state.iterations());
  state.counters["ratio"] = ours / base;
  lua_close(plain);
}
BENCHMARK(BM_ReadUD_vs_EmptyCall)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WriteUD_vs_DispatcherSend(benchmark::State& state) {
  World& w = world();
  const lua_Integer n = 2000;
  double base = 0, ours = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // The baseline sends n empty tasks to the same UI dispatcher that `ipc.writeUD` goes through.
    for (lua_Integer i = 0; i < n; ++i) (void)w.ui.send([] {});
    base += std::chrono::duration<double>(Clock::now() - start).count();
    ours += timeChunk(w.L, "local n = ... for i = 1, n do ipc.writeUD(0x66C0, i) end", n);
  }
  state.counters["us_per_writeUD"] = ours * 1e6 / (n * state.iterations());
  state.counters["us_per_send"] = base * 1e6 / (n * state.iterations());
  state.counters["ratio"] = ours / base;
}
BENCHMARK(BM_WriteUD_vs_DispatcherSend)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EventLatency_vs_CondvarPingPong(benchmark::State& state) {
  World& w = world();
  const int n = 500;
  // Baseline: a bare ping-pong between two threads over a condition variable.
  std::mutex m;
  std::condition_variable cv;
  int ping = 0, pong = 0;
  bool quit = false;
  // The partner waits until `ping` moves ahead of `pong`, copies it back and wakes the sender;
  // `quit` ends it.
  std::thread partner([&] {
    std::unique_lock lock(m);
    while (true) {
      cv.wait(lock, [&] { return ping != pong || quit; });
      if (quit) return;
      pong = ping;
      cv.notify_all();
    }
  });
  // The plug-in answers each control event by setting a shared variable.
  {
    FILE* f = std::fopen("/tmp/vexlor_bench_pong.lua", "w");
    // The script registers `f` for control 5; `f` stores the event's parameter in the shared
    // variable 'pong'.
    std::fputs("function f(c, p) ipc.set('pong', p) end event.control(5, 'f')", f);
    std::fclose(f);
  }
  lua::RunRequest request;
  request.name = "/tmp/vexlor_bench_pong.lua";
  (void)w.host.RunPlugin(request);
  // Gives the started plug-in time to register its handler before the first event is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  double base = 0, ours = 0;
  int counter = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
      std::unique_lock lock(m);
      // Each round trip bumps `ping`, wakes the partner, and waits under the same mutex until the
      // partner has echoed it.
      ++ping;
      cv.notify_all();
      cv.wait(lock, [&] { return pong == ping; });
    }
    base += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (int i = 0; i < n; ++i) {
      // `counter` keeps rising across iterations, so each wait needs a value that no earlier
      // handler call could already have stored.
      ++counter;
      w.host.events().onControl(5, counter);
      while (w.host.globals().get("pong").number != counter) std::this_thread::yield();
    }
    ours += std::chrono::duration<double>(Clock::now() - start).count();
  }
  {
    // `quit` is set under the lock so that the partner's wait predicate sees it.
    std::lock_guard lock(m);
    quit = true;
  }
  cv.notify_all();
  partner.join();
  // The plug-in is stopped before its script file is removed.
  w.host.killAtStop();
  std::remove("/tmp/vexlor_bench_pong.lua");
  state.counters["us_event_to_handler"] = ours * 1e6 / (n * state.iterations());
  state.counters["us_condvar_round_trip"] = base * 1e6 / (n * state.iterations());
  state.counters["ratio"] = ours / base;
}
BENCHMARK(BM_EventLatency_vs_CondvarPingPong)->Unit(benchmark::kMillisecond)->Iterations(3);

// Same script, plain lua_State against a plug-in state: the stop costs nothing until requested.
void scriptSpeed(benchmark::State& state, const char* script, lua_Integer n) {
  lua_State* plain = luaL_newstate();
  luaL_openlibs(plain);
  lua_State* L = world().L;
  double base = 0, ours = 0;
  for (auto _ : state) {
    base += timeChunk(plain, script, n);
    ours += timeChunk(L, script, n);
  }
  state.counters["ratio"] = ours / base;
  lua_close(plain);
}

void BM_ScriptSpeed_vs_PlainState(benchmark::State& state) {
  // The script writes into 64 table slots, does arithmetic with `math.floor`, and makes n / 100 =
  // 10000 strings, so plain VM work and allocation are both timed.
  scriptSpeed(state,
              "local n = ... local t, s = {}, 0 for i = 1, n do t[i % 64 + 1] = i s = s + math.floor(i / 3) "
              "if s > 1e12 then s = 0 end end local u = {} for i = 1, n / 100 do u[i] = tostring(i) end",
              1000000);
}
BENCHMARK(BM_ScriptSpeed_vs_PlainState)->Unit(benchmark::kMillisecond)->Iterations(5);

// Resuming coroutines: the plug-in state records each resumed coroutine so a stop can reach it.
void BM_CoroutineResume_vs_PlainState(benchmark::State& state) {
  // n = 200000 yields, each one resumed once by `co()`.
  scriptSpeed(state,
              "local n = ... local co = coroutine.wrap(function() for i = 1, n do coroutine.yield(i) end end) "
              "local s = 0 for i = 1, n do s = s + co() end",
              200000);
}
BENCHMARK(BM_CoroutineResume_vs_PlainState)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
