// A plug-in's Lua state: capped memory, the stop request, the wrapped functions that make a stop complete.
#pragma once

#include <string>

#include "lua/plugin_context.h"

struct lua_State;

namespace vexlor::lua {

/// The error text a stop raises (never logged: a stop was requested).
inline constexpr const char* kStoppedText = "plug-in stopped";

/// Creates the state of `ctx` with the standard libraries, lfs, the socket and mime preloads, the
/// module's libraries and the constants. Null when it cannot (error describes why). Call on the
/// plug-in's own thread.
lua_State* createPluginState(PluginContext& ctx, const std::string& simulatorFolder, std::string& error);

/// Asks the plug-in to stop, from any thread: sets the flag, installs the count hook on its state
/// and on every coroutine it is resuming, shuts the socket it blocks on and wakes its waits.
void requestStop(PluginContext& ctx);

/// The plug-in a state (or any of its coroutines) belongs to.
PluginContext& contextOf(lua_State* L);

/// Closes the state on its own thread; the killer can no longer reach it afterwards.
void closePluginState(PluginContext& ctx, lua_State* L);

}  // namespace vexlor::lua
