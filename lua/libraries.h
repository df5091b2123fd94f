// The module's libraries inside a plug-in state; each opens under a protected call.
#pragma once

struct lua_State;

namespace vexlor::lua {

void openIpcLibrary(lua_State* L);
void openEventLibrary(lua_State* L);
void openLogicLibrary(lua_State* L);
void openComLibrary(lua_State* L);
void openExtLibrary(lua_State* L);
void openSoundLibrary(lua_State* L);
void openMouseLibrary(lua_State* L);
void openGfdLibrary(lua_State* L);
/// Puts the C parts of LuaSocket and MIME into package.preload, their blocking calls wrapped so
/// that a stop releases them, and opens LuaFileSystem as `lfs`.
void openSocketAndFiles(lua_State* L);

}  // namespace vexlor::lua
