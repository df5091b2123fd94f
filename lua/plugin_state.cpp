// A plug-in's Lua state: capped memory, the stop request, the wrapped functions that make a stop complete.
//
// Lua raises errors with longjmp, so every function here that Lua can leave by an error keeps
// only trivially destructible locals; work that needs locks is done in helpers that return first.
#include "lua/plugin_state.h"

#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "lua/libraries.h"

namespace vexlor::lua {
namespace {

// Deeper nesting than this cannot happen: Lua's C stack limit (200) is reached first.
constexpr std::size_t kMaxRunning = 256;

struct Constant {
  const char* name;
  int value;
};

// Each name becomes a Lua global holding its number in openAll; several names share a value, such
// as GFWCP and GFWP6.
constexpr Constant kConstants[] = {
    {"GF45", 1}, {"GFP8", 2}, {"GFT8", 3}, {"GFLGT", 4}, {"GF166", 5}, {"GFMCP", 6}, {"GFRP48", 7}, {"GF46", 8},
    {"GFTQ6", 9}, {"GFATC", 10}, {"GFLGT2", 11}, {"GFMCPPRO", 12}, {"GFEFIS", 13}, {"GFSECM", 14}, {"GFFMC", 15},
    {"GFTPM", 16}, {"GFMESM", 17}, {"GFWCP", 18}, {"GFWP6", 18}, {"GFDIO", 19},
    {"ANY", 0}, {"CLOSE", 1}, {"FLIGHTLOAD", 2}, {"FLIGHTSAVE", 3}, {"AIRCRAFTCHANGE", 4},
    {"EXT_NRML", 0}, {"EXT_HIDE", 1}, {"EXT_MIN", 2}, {"EXT_MAX", 4}, {"EXT_HIGH", 8}, {"EXT_LOW", 16},
    {"EXT_CLOSE", 32}, {"EXT_KILL", 64}, {"EXT_FOCUS", 128}, {"EXT_OPEN", 256}, {"EXT_EDIT", 512},
    {"EXT_EXPLORE", 1024}, {"EXT_PRINT", 2048}, {"EXT_FIND", 4096}, {"EXT_PROPS", 8192},
    {"BRAKE", 0}, {"WHEEL", 1}, {"SCRAPE", 2}, {"SKID", 3}, {"FLOAT", 4}, {"WRUDDER", 5}, {"SKI", 6},
    {"CONCRETE", 0}, {"GRASS", 1}, {"WATER", 2}, {"GRASS_BUMPY", 3}, {"ASPHALT", 4}, {"SHORT_GRASS", 5},
    {"LONG_GRASS", 6}, {"HARD_TURF", 7}, {"URBAN", 10}, {"FOREST", 11}, {"DIRT", 12}, {"CORAL", 13},
    {"GRAVEL", 14}, {"OIL_TREATED", 15}, {"STEEL_MATS", 16}, {"BITUMINUS", 17}, {"BRICK", 18}, {"MACADAM", 19},
    {"PLANKS", 20}, {"SAND", 21}, {"SHALE", 22}, {"TARMAC", 23}, {"WRIGHT_FLYER_TRACK", 24},
    {"ROLLING", 0}, {"SLIDING", 1}, {"DRY", 0}, {"RAIN", 1}, {"ICE", 2}, {"SNOW", 3}, {"RED", 0}, {"WHITE", 1},
    {"SET_SCRN", 0}, {"SET_PCTS", 1},
};

// Wrappers written in Lua: coroutine.wrap over the guarded resume, xpcall whose handler steps
// aside once a stop is requested (so a looping handler cannot hold the plug-in).
constexpr const char* kWrappers = R"lua(
local resume, create, stopping, plainXpcall, error = ...
local function pass(ok, ...)
  if ok then return ... end
  error((...), 0)
end
coroutine.wrap = function(f)
  local co = create(f)
  return function(...) return pass(resume(co, ...)) end
end
xpcall = function(f, handler)
  return plainXpcall(f, function(e)
    if stopping() then return e end
    return handler(e)
  end)
end
)lua";

// Lua parts of LuaSocket, loaded from the system's files through package.preload.
constexpr const char* kSocketPreloads = R"lua(
local share = ...
for _, name in ipairs{"socket", "mime", "ltn12", "socket.url", "socket.http", "socket.tp", "socket.ftp",
                      "socket.smtp", "socket.headers"} do
  if package.preload[name] == nil then
    local file = share .. "/" .. string.gsub(name, "%.", "/") .. ".lua"
    package.preload[name] = function(...)
      local chunk = assert(loadfile(file))
      return chunk(...)
    end
  end
end
)lua";

// Lua's allocator: a zero new size frees, anything else reallocates. The cap is checked only when
// a block grows, so shrinking always succeeds; with 100 bytes used, a cap of 120 and a 10-byte
// block grown to 40, the total would be 130, so null is returned and Lua raises a memory error.
void* pluginAlloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
  auto* ctx = static_cast<PluginContext*>(ud);
  if (nsize == 0) {
    std::free(ptr);
    ctx->memoryUsed -= osize;
    return nullptr;
  }
  if (nsize > osize && ctx->memoryUsed - osize + nsize > ctx->memoryCap) return nullptr;
  void* block = std::realloc(ptr, nsize);
  if (block == nullptr) return nullptr;
  ctx->memoryUsed = ctx->memoryUsed - osize + nsize;
  return block;
}

// Installed only once a stop is requested; a pcall in the script may catch this error, but the
// hook stays set and fires again on the next instruction.
void stopHook(lua_State* L, lua_Debug*) {
  if (contextOf(L).stopRequested.load(std::memory_order_relaxed)) luaL_error(L, kStoppedText);
}

// A count of 1 calls the hook after every instruction, so a hooked state reacts at once.
void hook(lua_State* L) { lua_sethook(L, stopHook, LUA_MASKCOUNT, 1); }

// Records a coroutine about to be resumed; false when nesting is absurdly deep.
bool pushRunning(PluginContext& ctx, lua_State* co) {
  // Under hookLock so requestStop sees the list and this check consistently; Lua hooks belong to
  // each state, so a coroutine resumed after a stop must get its own hook here.
  std::lock_guard guard(ctx.hookLock);
  if (ctx.running.size() >= kMaxRunning) return false;
  ctx.running.push_back(co);
  if (ctx.stopRequested.load()) hook(co);
  return true;
}

void popRunning(PluginContext& ctx) {
  std::lock_guard guard(ctx.hookLock);
  if (!ctx.running.empty()) ctx.running.pop_back();
}

int guardedResume(lua_State* L) {
  PluginContext& ctx = contextOf(L);
  lua_State* co = lua_tothread(L, 1);
  luaL_argcheck(L, co != nullptr, 1, "coroutine expected");
  if (ctx.stopRequested.load()) return luaL_error(L, kStoppedText);
  if (!pushRunning(ctx, co)) return luaL_error(L, "too many nested coroutines");
  // Upvalue 1 is the original coroutine.resume; it goes below the arguments and is called
  // protected, so its results come back unchanged.
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
  // Popped before any error is raised again, so the list never keeps a finished coroutine.
  popRunning(ctx);
  if (status != 0) return lua_error(L);
  // A script that swallowed the stop inside the coroutine is still stopped here.
  if (ctx.stopRequested.load()) return luaL_error(L, kStoppedText);
  return lua_gettop(L);
}

int stopping(lua_State* L) {
  lua_pushboolean(L, contextOf(L).stopRequested.load());
  return 1;
}

// Replaces os.exit: instead of ending the process it marks the exit, requests a stop and unwinds
// only this plug-in's state.
int pluginExit(lua_State* L) {
  PluginContext& ctx = contextOf(L);
  ctx.exitRequested.store(true);
  requestStop(ctx);
  return luaL_error(L, kStoppedText);
}

// Runs under lua_cpcall, so an error while opening libraries comes back as a status; argument 1 is
// the simulator folder as light userdata.
int openAll(lua_State* L) {
  const char* simulatorFolder = static_cast<const char*>(lua_touserdata(L, 1));
  luaL_openlibs(L);

  // The search paths of require, unless the environment gives its own.
  lua_getglobal(L, "package");
  // The paths under Modules are set only when LUA_PATH or LUA_CPATH are absent, so those
  // environment values win.
  if (std::getenv("LUA_PATH") == nullptr) {
    lua_pushfstring(L, "%sModules/?.lua;%sModules/?/init.lua;%sModules/lua/?.lua;%sModules/lua/?/init.lua",
                    simulatorFolder, simulatorFolder, simulatorFolder, simulatorFolder);
    lua_setfield(L, -2, "path");
  }
  if (std::getenv("LUA_CPATH") == nullptr) {
    lua_pushfstring(L, "%sModules/lua/?.so;%sModules/lua/loadall.so", simulatorFolder, simulatorFolder);
    lua_setfield(L, -2, "cpath");
  }
  lua_pop(L, 1);

  openSocketAndFiles(L);
  // The chunk receives the share folder and fills only preload entries not already present, each
  // loading its file when first required.
  if (luaL_loadbuffer(L, kSocketPreloads, std::strlen(kSocketPreloads), "=preloads") != 0) return lua_error(L);
  lua_pushstring(L, VEXLOR_LUA_SHARE_DIR);
  lua_call(L, 1, 0);

  openIpcLibrary(L);
  openEventLibrary(L);
  openLogicLibrary(L);
  openComLibrary(L);
  openExtLibrary(L);
  openSoundLibrary(L);
  openMouseLibrary(L);
  openGfdLibrary(L);
  for (const Constant& c : kConstants) {
    lua_pushinteger(L, c.value);
    lua_setglobal(L, c.name);
  }

  // coroutine.resume, coroutine.wrap and xpcall guarded; os.exit ends only the plug-in.
  lua_getglobal(L, "coroutine");
  lua_getfield(L, -1, "resume");
  lua_pushcclosure(L, guardedResume, 1);
  // One copy of the guarded resume replaces coroutine.resume; the other is handed to the wrappers
  // chunk.
  lua_pushvalue(L, -1);
  lua_setfield(L, -3, "resume");
  if (luaL_loadbuffer(L, kWrappers, std::strlen(kWrappers), "=wrappers") != 0) return lua_error(L);
  lua_insert(L, -2);                  // chunk, resume
  lua_getfield(L, -3, "create");      // chunk, resume, create
  lua_pushcfunction(L, stopping);
  lua_getglobal(L, "xpcall");
  lua_getglobal(L, "error");
  // Stack: coroutine table, chunk, resume, create, stopping, xpcall, error; the five values match
  // the chunk's locals in order, and the coroutine table is popped next.
  lua_call(L, 5, 0);
  lua_pop(L, 1);
  lua_getglobal(L, "os");
  lua_pushcfunction(L, pluginExit);
  lua_setfield(L, -2, "exit");
  lua_pop(L, 1);
  return 0;
}

}  // namespace

// The context is the allocator's userdata, so every state, coroutines included, reaches the same
// context without a registry lookup.
PluginContext& contextOf(lua_State* L) {
  void* ud = nullptr;
  lua_getallocf(L, &ud);
  return *static_cast<PluginContext*>(ud);
}

lua_State* createPluginState(PluginContext& ctx, const std::string& simulatorFolder, std::string& error) {
  lua_State* L = lua_newstate(pluginAlloc, &ctx);
  if (L == nullptr) {
    error = "not enough memory";
    return nullptr;
  }
  if (lua_cpcall(L, openAll, const_cast<char*>(simulatorFolder.c_str())) != 0) {
    const char* text = lua_tostring(L, -1);
    error = text ? text : "error opening libraries";
    lua_close(L);
    return nullptr;
  }
  // requestStop sets the flag before taking hookLock, so a stop either finds mainState set or is
  // seen by this check, and no stop is missed.
  std::lock_guard guard(ctx.hookLock);
  ctx.mainState = L;
  if (ctx.stopRequested.load()) hook(L);
  return L;
}

void requestStop(PluginContext& ctx) {
  ctx.stopRequested.store(true);
  {
    std::lock_guard guard(ctx.hookLock);
    if (ctx.mainState != nullptr) hook(ctx.mainState);
    for (lua_State* co : ctx.running) hook(co);
    // Shutting down the blocked socket makes the waiting socket call return, so the plug-in gets
    // back to Lua and meets the hook.
    if (ctx.blockedSocket >= 0) ::shutdown(ctx.blockedSocket, SHUT_RDWR);
  }
  ctx.signal();
}

void closePluginState(PluginContext& ctx, lua_State* L) {
  {
    // Cleared before lua_close so a concurrent requestStop never hooks a state that is being
    // freed.
    std::lock_guard guard(ctx.hookLock);
    ctx.mainState = nullptr;
    ctx.running.clear();
    ctx.blockedSocket = -1;
  }
  if (L != nullptr) lua_close(L);
}

}  // namespace vexlor::lua
