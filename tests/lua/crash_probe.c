/* A Lua C module for the crash tests: require("crash_probe") gives a function that faults as asked. */
#include <lua.h>
#include <lauxlib.h>

static volatile int zero = 0;
static volatile int hundred = 100;

/* fault("null") reads through a null pointer, fault("divide") divides by zero, fault("illegal")
   runs an illegal instruction. */
static int fault(lua_State* L) {
  const char* how = luaL_checkstring(L, 1);
  if (how[0] == 'n') {
    volatile int* volatile nowhere = 0;
    lua_pushinteger(L, *nowhere);
  } else if (how[0] == 'd') {
    lua_pushinteger(L, hundred / zero);
  } else {
    __builtin_trap();
  }
  return 1;
}

int luaopen_crash_probe(lua_State* L) {
  lua_pushcfunction(L, fault);
  return 1;
}
