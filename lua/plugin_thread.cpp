// A plug-in's thread: its state, the main chunk, the loop that waits for events and calls their functions, the end.
//
// Every call into Lua is a protected call; the functions Lua runs here keep only trivially
// destructible locals, so no Lua error ever unwinds through C++ destructors.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "lua/plugin_host.h"
#include "lua/plugin_log.h"
#include "lua/plugin_state.h"
#include "lua/repeat_filter.h"

namespace vexlor::lua {
namespace {

// Runs one plug-in on its own thread. runPluginThread records the context in a thread-local and
// drives PluginRun, which creates the Lua state under a process-wide lock, sets globals,
// optionally opens a log and installs the line-hook debug script, then runs the main chunk. Each
// loop pass takes in shared-global records, polls L:var traps, delivers queued events and a due
// timer through protected calls, then sleeps on the context's condition variable until it is
// woken, stopped or a poll or timer deadline comes. The loop ends on a stop request, or when the
// plug-in has no traps and no timer; end() then closes the state, frees the traps and signals the
// context.
constexpr const char* kNoSession = "not able to create Lua session!";
constexpr const char* kLuaError = "*** LUA Error: %s";
constexpr const char* kBeginningOwn = "LUA: beginning \"%s\"";
constexpr const char* kBeginningMain = "LUA.%d: beginning \"%s\"";
constexpr const char* kEnded = "LUA.%d: ended \"%s\"";
constexpr const char* kWaiting = "Waiting for an event in \"%s\"";
constexpr const char* kCalling = "%s event: calling \"%s\" in \"%s\"";
constexpr const char* kForcedExit = ">>> Thread forced exit (ipc.exit or os.exit) <<<";
constexpr const char* kThreadKilled = ">>> Thread killed <<<";
constexpr const char* kDebugFile = "ipcDebug.lua";

// The built-in debug script: a line hook that logs each line, and globals and locals that changed.
constexpr const char* kDebugScript = R"lua(
local log, getinfo, getlocal, sethook = ipc.log, debug.getinfo, debug.getlocal, debug.sethook
local tostring, pairs, type = tostring, pairs, type
local known, locals = {}, {}
for k, v in pairs(_G) do
  if k ~= "ipcPARAM" then known[k] = tostring(v) end
end
sethook(function(_, line)
  local info = getinfo(2, "Sn")
  if info == nil then return end
  local text = tostring(info.short_src) .. ":" .. line
  if info.name then text = text .. " fn: " .. info.name end
  log(text)
  for k, v in pairs(_G) do
    if type(v) ~= "function" then
      local s = tostring(v)
      if known[k] ~= s then
        known[k] = s
        log("Global: " .. tostring(k) .. " = " .. s)
      end
    end
  end
  local i = 1
  while true do
    local name, value = getlocal(2, i)
    if name == nil then break end
    if type(value) ~= "function" and name:sub(1, 1) ~= "(" then
      local s = tostring(value)
      if locals[name] ~= s then
        locals[name] = s
        log("Local: " .. name .. " = " .. s)
      end
    end
    i = i + 1
  end
end, "l")
)lua";

// A function-local static, so all plug-in threads share one mutex, created on first use; run()
// holds it only around createPluginState.
std::mutex& creationLock() {
  static std::mutex lock;
  return lock;
}

// Set by runPluginThread for the length of the run, so currentPlugin() names the plug-in of the
// calling thread; null on any other thread.
thread_local PluginContext* tCurrent = nullptr;

// Looks a function up by a global name or a dotted path through tables; leaves it (or nil) on the stack.
void pushByName(lua_State* L, const char* name) {
  // Each dotted segment must fit with its terminator, so a segment of 64 or more characters gives
  // nil. For "a.b.f" the loop gets a from the globals, then b from a, then f from b.
  char part[64];
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  const char* p = name;
  while (true) {
    const char* dot = std::strchr(p, '.');
    const std::size_t n = dot ? static_cast<std::size_t>(dot - p) : std::strlen(p);
    // Also covers a non-table met halfway, e.g. "x.f" when x is a number: the value in hand is
    // replaced by nil.
    if (n >= sizeof part || !lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_pushnil(L);
      return;
    }
    std::memcpy(part, p, n);
    part[n] = 0;
    lua_getfield(L, -1, part);
    // Drops the table just indexed, so exactly one value stays on the stack after each step.
    lua_remove(L, -2);
    if (!dot) return;
    p = dot + 1;
  }
}

int setGlobals(lua_State* L) {
  PluginContext& ctx = contextOf(L);
  lua_pushinteger(L, ctx.param.load());
  lua_setglobal(L, "ipcPARAM");
  if (ctx.hasVri) {
    lua_pushstring(L, ctx.vriModel.c_str());
    lua_setglobal(L, "VRImodel");
    lua_pushstring(L, ctx.vriDevice.c_str());
    lua_setglobal(L, "VRIdevice");
    lua_pushstring(L, ctx.vriDriver.c_str());
    lua_setglobal(L, "VRIdriver");
  }
  return 0;
}

// Reached through lua_cpcall with the Delivery as light userdata; the lua_call inside is
// unprotected, but its errors come back as the status in call(). A name that resolves to a
// non-function makes the delivery a silent no-op.
int deliverCall(lua_State* L) {
  const auto* d = static_cast<const Delivery*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  pushByName(L, d->function);
  if (!lua_isfunction(L, -1)) return 0;
  for (int i = 0; i < d->argc; ++i) {
    if (d->argKind[i] == Delivery::Arg::String) {
      // Every String argument pushes the same delivery text, with its byte length so that embedded
      // zeros survive.
      lua_pushlstring(L, reinterpret_cast<const char*>(d->text), d->textSize);
    } else if (d->argKind[i] == Delivery::Arg::Boolean) {
      lua_pushboolean(L, d->numbers[i] != 0);
    } else if (d->argKind[i] == Delivery::Arg::Strings) {
      // A Strings argument becomes an array table indexed from 1.
      lua_createtable(L, static_cast<int>(d->strings.size()), 0);
      for (std::size_t n = 0; n < d->strings.size(); ++n) {
        lua_pushlstring(L, d->strings[n].data(), d->strings[n].size());
        lua_rawseti(L, -2, static_cast<int>(n + 1));
      }
    } else {
      lua_pushnumber(L, d->numbers[i]);
    }
  }
  // ipcPARAM is refreshed before each call, as the parameter can change after the state was set
  // up.
  lua_pushinteger(L, contextOf(L).param.load());
  lua_setglobal(L, "ipcPARAM");
  lua_call(L, d->argc, 0);
  return 0;
}

std::uint64_t tickMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

class PluginRun {
 public:
  PluginRun(PluginHost& host, PluginContext& ctx) : host_(host), ctx_(ctx) {}

  void run() {
    std::string error;
    {
      // Creation is serialized across plug-in threads; the lock is released before any plug-in
      // code runs.
      std::lock_guard guard(creationLock());
      L_ = createPluginState(ctx_, host_.settings().simulatorFolder, error);
    }
    if (L_ == nullptr) {
      host_.pluginLine(ctx_, kNoSession);
      endWithoutState();
      return;
    }
    (void)lua_cpcall(L_, setGlobals, nullptr);
    // The plug-in's own debug flag opens a log; the module-wide debugLua setting enables the debug
    // hook without opening one.
    const bool debugFlag = ctx_.flags.load() & slotflag::kDebug;
    if (debugFlag) openLog();
    if (debugFlag || host_.settings().debugLua) startDebug();
    if (host_.settings().logLua) {
      openLog();
      ctx_.flags.fetch_or(slotflag::kLogStart);
    }
    if ((ctx_.flags.load() & (slotflag::kLogStart | slotflag::kDebug)) || host_.settings().debugLua) {
      char line[600];
      if (ctx_.log) {
        std::snprintf(line, sizeof line, kBeginningOwn, ctx_.path.c_str());
        ctx_.log->line(host_.ports().elapsedMs(), line);
      } else {
        std::snprintf(line, sizeof line, kBeginningMain, ctx_.index, ctx_.path.c_str());
        host_.ports().log(line);
      }
    }
    // The event loop starts only if the main chunk both loads and runs; either failure goes
    // through reportError, and both paths end the same way.
    if (luaL_loadfile(L_, ctx_.path.c_str()) != 0 || lua_pcall(L_, 0, 0, 0) != 0) {
      reportError();
    } else {
      loop();
    }
    end();
  }

 private:
  void openLog() {
    if (!ctx_.log)
      ctx_.log = std::make_unique<PluginLog>(ctx_.path, ctx_.baseName, host_.settings().versionText, host_.ports().elapsedMs());
  }

  // With debugLua set, ipcDebug.lua is never tried and status stays an error, so the built-in
  // script runs; otherwise a failure to load the file is reported and the built-in script is used
  // instead.
  void startDebug() {
    int status = LUA_ERRFILE;
    if (!host_.settings().debugLua) {
      const std::string file = host_.settings().moduleFolder + kDebugFile;
      status = luaL_loadfile(L_, file.c_str());
      if (status != 0) reportError();
    }
    if (status != 0) status = luaL_loadbuffer(L_, kDebugScript, std::strlen(kDebugScript), "internal debug");
    if (status != 0 || lua_pcall(L_, 0, 0, 0) != 0) reportError();
  }

  void reportError() {
    const char* text = lua_tostring(L_, -1);
    // Errors raised while stopping, such as the stop error itself, are not logged, but the stack
    // is still cleared below.
    if (!ctx_.stopRequested.load()) {
      char line[2100];
      std::snprintf(line, sizeof line, kLuaError, text ? text : "(error object is not a string)");
      // The filter may first ask for a count line for earlier identical errors, and it suppresses
      // this line when it repeats the last one.
      const RepeatFilter::Verdict verdict = errors_.offer(line, host_.ports().elapsedMs());
      if (verdict.repeated > 0) reportRepeats(verdict.repeated);
      if (verdict.write) {
        if (ctx_.log && ctx_.log->isOpen()) ctx_.log->line(host_.ports().elapsedMs(), line);
        else host_.ports().log(line);
      }
    }
    lua_settop(L_, 0);
  }

  void reportRepeats(int count) {
    char line[64];
    std::snprintf(line, sizeof line, kErrorRepeated, count);
    host_.pluginLine(ctx_, line);
  }

  void debugLine(const char* format, const char* a, const char* b = nullptr, const char* c = nullptr) {
    // Formats with fewer placeholders ignore the extra arguments.
    if (!host_.debugging(ctx_)) return;
    char line[600];
    std::snprintf(line, sizeof line, format, a, b, c);
    host_.pluginLine(ctx_, line);
  }

  bool alive() {
    std::lock_guard guard(host_.events().lock());
    return !ctx_.traps.empty() || !ctx_.timerFunction.empty();
  }

  void call(Delivery& delivery) {
    const bool terminate = delivery.kind == TrapKind::Terminate;
    // The flag is up only while the Terminate function runs; afterwards terminateDelivered is set
    // and the context signalled, so a thread waiting for that call can go on.
    if (terminate) ctx_.inTerminateCall.store(true);
    debugLine(kCalling, delivery.kind == TrapKind::Count ? "Timer" : trapKindName(delivery.kind), delivery.function,
              ctx_.path.c_str());
    // A failure comes back as a non-zero status and reportError clears the stack; settop clears it
    // after success too.
    if (lua_cpcall(L_, deliverCall, &delivery) != 0) reportError();
    lua_settop(L_, 0);
    if (terminate) {
      ctx_.inTerminateCall.store(false);
      ctx_.terminateDelivered.store(true);
      ctx_.signal();
    }
  }

  void loop() {
    bool announce = true;
    // The thread stays only while the plug-in has something to wait for; with no traps and no
    // timer it returns and the plug-in ends.
    while (!ctx_.stopRequested.load() && alive()) {
      std::uint64_t seen;
      {
        // The wake count is read before any events are processed, so a wake raised during calls or
        // polling makes the wait below return at once instead of being lost.
        std::lock_guard guard(ctx_.waitLock);
        seen = ctx_.wakeCount;
      }
      host_.globals().takeRecords();
      if (announce) debugLine(kWaiting, ctx_.path.c_str());
      announce = false;

      // Polling marks changed L:var traps pending before the delivery loop below, so they are
      // delivered in this same pass.
      std::uint64_t pollDueMs = pollLvars();
      std::size_t position = 0;
      bool called = false;
      while (!ctx_.stopRequested.load()) {
        Delivery delivery;
        {
          // The events lock is held only to copy out the next delivery; the Lua call runs without
          // it, so other threads can raise events meanwhile.
          std::lock_guard guard(host_.events().lock());
          if (!host_.events().next(ctx_, position, delivery)) break;
        }
        call(delivery);
        called = true;
        announce = true;
        // A call that changed the trap list can leave the scan position at a different trap, so
        // the scan restarts from the beginning.
        if (ctx_.flags.load() & slotflag::kListChanged) {
          ctx_.flags.fetch_and(~slotflag::kListChanged);
          position = 0;  // the trap just handled may be gone
        }
      }

      std::uint64_t dueMs = 0;
      Delivery timer;
      timer.kind = TrapKind::Count;
      {
        std::lock_guard guard(host_.events().lock());
        if (!ctx_.timerFunction.empty()) {
          const std::uint64_t now = tickMs();
          // Example: interval 100, due at 1000, a call ran until 1350: one tick fires now and the
          // next is due at 1450, so the ticks at 1100 to 1300 are never delivered separately.
          if (now >= ctx_.timerDueMs) {
            ctx_.timerFired = true;
            ctx_.timerDueMs = now + ctx_.timerIntervalMs;  // ticks missed during a call merge into one
          }
          // timerFired may already be set from an earlier pass; it is consumed here, and the name
          // is copied so the call can run outside the lock.
          if (ctx_.timerFired) {
            ctx_.timerFired = false;
            std::snprintf(timer.function, sizeof timer.function, "%s", ctx_.timerFunction.c_str());
            timer.argc = 1;
            // The timer function gets the current tick in milliseconds as its single argument.
            timer.numbers[0] = static_cast<double>(now);
          }
          dueMs = ctx_.timerDueMs;
        }
      }
      // argc is set to 1 above only when the timer fired; a stop requested in the meantime cancels
      // the call.
      if (timer.argc == 1 && !ctx_.stopRequested.load()) {
        call(timer);
        called = true;
        announce = true;
      }
      if (called) continue;  // calls may have changed the list or raised new events: look again

      // The wait ends at the earlier of the two deadlines, 0 meaning none; e.g. timer due 5000 and
      // poll due 4200 wait until 4200.
      if (pollDueMs != 0 && (dueMs == 0 || pollDueMs < dueMs)) dueMs = pollDueMs;
      std::unique_lock lock(ctx_.waitLock);
      auto woken = [&] { return ctx_.wakeCount != seen || ctx_.stopRequested.load(); };
      if (dueMs == 0) {
        ctx_.wake.wait(lock, woken);
      } else {
        const std::uint64_t now = tickMs();
        // A deadline already passed skips the wait, and the loop goes round at once.
        if (dueMs > now) ctx_.wake.wait_for(lock, std::chrono::milliseconds(dueMs - now), woken);
      }
    }
  }

  // L:var traps whose interval passed: fetch the value, mark the trap when it changed (the first
  // poll of an existing variable always does). Returns when the next poll is due, 0 for none.
  std::uint64_t pollLvars() {
    // The due traps' names are copied so the variable reads below run without the events lock.
    struct Due {
      EventTrap* trap;
      char name[64];
    };
    std::vector<Due> due;
    std::uint64_t next = 0;
    const std::uint64_t now = tickMs();
    {
      std::lock_guard guard(host_.events().lock());
      for (auto& trap : ctx_.traps) {
        if (trap->kind != TrapKind::LvarChange) continue;
        // Example: polled at 1000 with interval 250, the trap is due again from 1250.
        if (now >= trap->lastPollMs + trap->pollIntervalMs) {
          Due d{trap.get(), {}};
          std::memcpy(d.name, trap->lvarName, sizeof d.name);
          due.push_back(d);
          trap->lastPollMs = now;
        }
        const std::uint64_t at = trap->lastPollMs + trap->pollIntervalMs;
        if (next == 0 || at < next) next = at;
      }
    }
    if (due.empty()) return next;
    std::vector<std::optional<double>> values;
    for (const Due& d : due) values.push_back(host_.panels().read(d.name));
    // Only this thread removes its traps, and no Lua ran since the list was read.
    std::lock_guard guard(host_.events().lock());
    for (std::size_t i = 0; i < due.size(); ++i) {
      const double value = values[i].value_or(2.2250738585072014e-308);
      EventTrap& trap = *due[i].trap;
      if (value == trap.lvarValue) continue;
      trap.lvarValue = value;
      // A failed read still records its value above but never marks the trap pending; only a
      // successful read that differs from the stored value does.
      if (values[i]) trap.pending = 1;
    }
    return next;
  }

  // Ending: the state closed on this thread, traps and timer freed, the log closed, the entry cleared.
  void end() {
    // A run of identical errors still being counted is reported before the state goes away.
    if (const int repeated = errors_.finish(); repeated > 0) reportRepeats(repeated);
    // The state is closed on this thread before the traps are freed, and L_ is cleared so nothing
    // uses it afterwards.
    closePluginState(ctx_, L_);
    L_ = nullptr;
    host_.events().freeAll(ctx_);
    if (ctx_.log) {
      // Only a stop request without an exit request is logged as a kill; every other end writes
      // the forced-exit line.
      const bool killed = ctx_.stopRequested.load() && !ctx_.exitRequested.load();
      ctx_.log->raw(killed ? kThreadKilled : kForcedExit);
      ctx_.log->close(host_.ports().elapsedMs());
    }
    host_.threadEnded(ctx_);
    ctx_.signal();
  }

  void endWithoutState() {
    if ((ctx_.flags.load() & (slotflag::kLogStart | slotflag::kDebug)) || host_.settings().debugLua) {
      char line[600];
      std::snprintf(line, sizeof line, kEnded, ctx_.index, ctx_.path.c_str());
      if (ctx_.log) ctx_.log->line(host_.ports().elapsedMs(), line);
      else host_.ports().log(line);
    }
    if (ctx_.log) ctx_.log->close(host_.ports().elapsedMs());
    host_.threadEnded(ctx_);
    ctx_.signal();
  }

  PluginHost& host_;
  PluginContext& ctx_;
  lua_State* L_ = nullptr;
  RepeatFilter errors_;  ///< the plug-in's error lines: a function failing on every tick is counted
};

}  // namespace

PluginContext* currentPlugin() { return tCurrent; }

void runPluginThread(PluginHost& host, std::shared_ptr<PluginContext> ctx) {
  // Set before the run and cleared after it, so currentPlugin() names this plug-in only while it
  // runs.
  tCurrent = ctx.get();
  // A fault parks this thread for ever, `ctx` (and so the context) with it.
  const platform::FaultGuard guard(host.faultCatcher(), ctx.get());
  PluginRun(host, *ctx).run();
  tCurrent = nullptr;
}

}  // namespace vexlor::lua
