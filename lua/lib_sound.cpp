// The `sound` library: wave files played through the module's sound engine, with volume and direction.
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lua/libraries.h"
#include "lua/library_table.h"
#include "lua/number.h"
#include "lua/plugin_host.h"
#include "lua/plugin_state.h"
#include "lua/sound_engine.h"

namespace vexlor::lua {
namespace {

// setFolder keeps at most this many characters of the given text; the trailing slash it may add
// comes on top, so a stored folder can be one character longer.
constexpr std::size_t kMaxFolder = 260;

// Anything lua_isnumber rejects reads as 0. That includes nil, booleans, tables and strings that
// do not convert to a number.
double num(lua_State* L, int index) { return lua_isnumber(L, index) ? lua_tonumber(L, index) : 0.0; }
// The default is used only when the stack is shorter than index. An explicit nil in that place
// reads as 0, so sound.play("a", 0, nil) plays at volume 0, not 100.
int intArg(lua_State* L, int index, int absent) { return lua_gettop(L) >= index ? toInt32(num(L, index)) : absent; }
// This can be null when the host has no sound engine. Every library function checks for that
// before using it.
SoundEngine* engine(lua_State* L) { return contextOf(L).host->sound(); }

// Strings and numbers give their text, and lua_tolstring turns a number argument into a string in
// place. Any other type gives an empty view. The view points into Lua's own string, so it lasts
// only while that value stays on the stack.
std::string_view textArg(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER) return {};
  std::size_t n = 0;
  const char* p = lua_tolstring(L, index, &n);
  return {p, n};
}

// The plug-in's folder, starting as the engine's; kept in the context (the plug-in's own thread only).
const std::string& folderOf(PluginContext& ctx, SoundEngine& e) {
  // The engine's folder is copied in on first use. After setFolder stores an empty text, the next
  // call copies it in again.
  if (ctx.soundFolder.empty()) ctx.soundFolder = e.folder();
  return ctx.soundFolder;
}

void setFolder(PluginContext& ctx, std::string_view folder) {
  // Example: "C:\Sounds" becomes "C:/Sounds/". Backslashes turn into slashes and a missing
  // trailing slash is added, but an empty text stays empty.
  ctx.soundFolder.assign(folder.substr(0, kMaxFolder));
  for (char& c : ctx.soundFolder)
    if (c == '\\') c = '/';
  if (!ctx.soundFolder.empty() && ctx.soundFolder.back() != '/') ctx.soundFolder += '/';
}

int doPlay(PluginContext& ctx, SoundEngine& e, std::string_view name, int device, int volume, int direction, bool loop) {
  return e.play(folderOf(ctx, e), name, device, volume, direction, loop);
}

int play(lua_State* L, bool loop) {
  SoundEngine* e = engine(L);
  // Pushes the engine's result, or 0 when there is no engine. The defaults are device 0, volume
  // 100 and direction 0.
  const int ref = e ? doPlay(contextOf(L), *e, textArg(L, 1), intArg(L, 2, 0), intArg(L, 3, 100), intArg(L, 4, 0), loop) : 0;
  lua_pushinteger(L, ref);
  return 1;
}
int soundPlay(lua_State* L) { return play(L, false); }
int soundPlayLoop(lua_State* L) { return play(L, true); }

int soundStop(lua_State* L) {
  if (SoundEngine* e = engine(L)) e->stop(intArg(L, 1, 0));
  return 0;
}

int soundQuery(lua_State* L) {
  SoundEngine* e = engine(L);
  // Without an engine this always answers false.
  lua_pushboolean(L, e != nullptr && e->query(intArg(L, 1, 0)));
  return 1;
}

int soundAdjust(lua_State* L) {
  if (SoundEngine* e = engine(L)) e->adjust(intArg(L, 1, 0), intArg(L, 2, 100), intArg(L, 3, 0));
  return 0;
}

int soundPath(lua_State* L) {
  setFolder(contextOf(L), textArg(L, 1));
  return 0;
}

// The name goes through ctx.scratch, so only one device name is held at a time. Without an engine
// the name is empty.
std::size_t deviceNameInto(PluginContext& ctx, SoundEngine* e, int n) {
  ctx.scratch = e ? e->deviceName(n) : std::string();
  return ctx.scratch.size();
}

int soundDevice(lua_State* L) {
  PluginContext& ctx = contextOf(L);
  const std::size_t n = deviceNameInto(ctx, engine(L), intArg(L, 1, 0));
  // An empty name is pushed as a Lua empty string.
  lua_pushlstring(L, n ? ctx.scratch.data() : "", n);
  return 1;
}

using Entry = LibraryFunction;
// Each function is registered under a lowercase and a capitalized name. Both names are the same
// Lua function.
constexpr Entry kFunctions[] = {
    {{"device", "Device"}, soundDevice}, {{"path", "Path"}, soundPath},   {{"play", "Play"}, soundPlay},
    {{"playloop", "PlayLoop"}, soundPlayLoop}, {{"stop", "Stop"}, soundStop}, {{"query", "Query"}, soundQuery},
    {{"adjust", "Adjust"}, soundAdjust},
};

}  // namespace

void openSoundLibrary(lua_State* L) {
  openLibraryTable(L, "sound", kFunctions);
}

}  // namespace vexlor::lua
