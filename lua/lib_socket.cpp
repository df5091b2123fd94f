// LuaFileSystem as `lfs`, and the C parts of LuaSocket and MIME in package.preload, their waits made stoppable.
#include <dlfcn.h>

#include <mutex>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lua/libraries.h"
#include "lua/plugin_state.h"

namespace vexlor::lua {
namespace {

using OpenFunction = int (*)(lua_State*);

struct SystemLibraries {
  OpenFunction lfs = nullptr;
  OpenFunction socketCore = nullptr;
  OpenFunction mimeCore = nullptr;
};

OpenFunction openFrom(const char* file, const char* symbol) {
  void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  return handle ? reinterpret_cast<OpenFunction>(::dlsym(handle, symbol)) : nullptr;
}

// The system's modules expect the interpreter's symbols to be global; the module that loads us
// may have been opened locally, so the interpreter library is promoted first. Loaded once.
const SystemLibraries& systemLibraries() {
  static SystemLibraries libraries;
  static std::once_flag once;
  std::call_once(once, [] {
    (void)::dlopen("liblua5.1.so.0", RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);
    libraries.lfs = openFrom(VEXLOR_LUA_CLIB_DIR "/lfs.so", "luaopen_lfs");
    libraries.socketCore = openFrom(VEXLOR_LUA_CLIB_DIR "/socket/core.so", "luaopen_socket_core");
    libraries.mimeCore = openFrom(VEXLOR_LUA_CLIB_DIR "/mime/core.so", "luaopen_mime_core");
  });
  return libraries;
}

bool recordBlocked(PluginContext& ctx, int fd) {
  std::lock_guard guard(ctx.hookLock);
  ctx.blockedSocket = fd;
  return !ctx.stopRequested.load();
}

// accept, receive and receivefrom: the socket is recorded while the call waits, so a stop can
// shut it down and release the wait.
int guardedWait(lua_State* L) {
  PluginContext& ctx = contextOf(L);
  if (ctx.stopRequested.load()) return luaL_error(L, kStoppedText);
  int fd = -1;
  lua_getfield(L, 1, "getfd");
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    fd = static_cast<int>(lua_tointeger(L, -1));
  }
  lua_pop(L, 1);
  if (!recordBlocked(ctx, fd)) {
    (void)recordBlocked(ctx, -1);
    return luaL_error(L, kStoppedText);
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
  (void)recordBlocked(ctx, -1);
  if (status != 0) return lua_error(L);
  if (ctx.stopRequested.load()) return luaL_error(L, kStoppedText);
  return lua_gettop(L);
}

void wrapMethod(lua_State* L, const char* className, const char* method) {
  luaL_getmetatable(L, className);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_getfield(L, -1, "__index");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, method);
    if (lua_isfunction(L, -1)) {
      lua_pushcclosure(L, guardedWait, 1);
      lua_setfield(L, -2, method);
    } else {
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 2);
}

int openSocketCore(lua_State* L) {
  OpenFunction open = systemLibraries().socketCore;
  if (open == nullptr) return luaL_error(L, "socket.core is not installed");
  const int results = open(L);
  wrapMethod(L, "tcp{server}", "accept");
  wrapMethod(L, "tcp{client}", "receive");
  wrapMethod(L, "udp{connected}", "receive");
  wrapMethod(L, "udp{unconnected}", "receive");
  wrapMethod(L, "udp{unconnected}", "receivefrom");
  return results;
}

int openMimeCore(lua_State* L) {
  OpenFunction open = systemLibraries().mimeCore;
  if (open == nullptr) return luaL_error(L, "mime.core is not installed");
  return open(L);
}

}  // namespace

void openSocketAndFiles(lua_State* L) {
  if (OpenFunction open = systemLibraries().lfs) {
    lua_pushcfunction(L, open);
    lua_call(L, 0, 1);
    lua_setglobal(L, "lfs");
  }
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, openSocketCore);
  lua_setfield(L, -2, "socket.core");
  lua_pushcfunction(L, openMimeCore);
  lua_setfield(L, -2, "mime.core");
  lua_pop(L, 2);
}

}  // namespace vexlor::lua
