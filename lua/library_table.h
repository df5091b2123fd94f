// The table of a library's functions, each under its names, set as the library's global.
#pragma once

#include <span>

#include <lua.h>

namespace vexlor::lua {

/// One library function and the names it goes by (unused names null).
struct LibraryFunction {
  const char* names[4];
  lua_CFunction function;
};

/// Sets the global `library` to a new table holding every function under each of its names;
/// the aliases of a function are the same function object.
inline void openLibraryTable(lua_State* L, const char* library, std::span<const LibraryFunction> functions) {
  lua_newtable(L);
  for (const LibraryFunction& f : functions) {
    lua_pushcfunction(L, f.function);
    for (const char* name : f.names) {
      if (name == nullptr) break;
      lua_pushvalue(L, -1);
      lua_setfield(L, -3, name);
    }
    lua_pop(L, 1);
  }
  lua_setglobal(L, library);
}

}  // namespace vexlor::lua
