// The `mouse` library: the pointer and mouse actions on the simulator's window through the desktop.
#include <algorithm>
#include <chrono>
#include <thread>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lua/libraries.h"
#include "lua/library_table.h"
#include "lua/number.h"
#include "lua/plugin_host.h"
#include "lua/plugin_state.h"

namespace vexlor::lua {
namespace {

// Milliseconds the button stays down in a mode 0 click.
constexpr int kClickMs = 200;

double num(lua_State* L, int index) { return lua_isnumber(L, index) ? lua_tonumber(L, index) : 0.0; }
int intArg(lua_State* L, int index) { return toInt32(num(L, index)); }
platform::Desktop& desktop(lua_State* L) { return contextOf(L).host->programs().desktop(); }

// Percent of a client size: (p x size + 50) / 100, sizes below 2 taken as 1.
int fromPercent(int p, int size) { return (std::clamp(p, 0, 100) * (size < 2 ? 1 : size) + 50) / 100; }
// Rounds to the nearest percent and returns 0 for an empty size: 50 of 200 gives (5000 + 100) /
// 200 = 25.
int toPercent(int p, int size) { return size == 0 ? 0 : (p * 100 + size / 2) / size; }

int mouseMove(lua_State* L) {
  auto& d = desktop(L);
  int x = intArg(L, 1), y = intArg(L, 2);
  // Mode 0, or any value other than 1 and 2, moves to the given screen coordinates. Mode 1 offsets
  // by the simulator client's origin, and mode 2 first turns percentages into client pixels.
  // Without a client, modes 1 and 2 do nothing.
  const int mode = lua_gettop(L) >= 3 ? intArg(L, 3) : 0;
  if (mode == 1 || mode == 2) {
    const auto client = d.simulatorClient();
    if (!client) return 0;
    if (mode == 2) {
      // A width of 801 at 50 percent gives (50 x 801 + 50) / 100 = 401.
      x = fromPercent(x, client->width);
      y = fromPercent(y, client->height);
    }
    x += client->left;
    y += client->top;
  }
  (void)d.movePointer(x, y);
  return 0;
}

int mouseClick(lua_State* L) {
  auto& d = desktop(L);
  const int button = std::clamp(intArg(L, 1), 0, 2);
  const int mode = lua_gettop(L) >= 2 ? intArg(L, 2) : 0;
  // Mode 0 presses, waits kClickMs and releases. Mode 1 and negative modes only press, and mode 2
  // and above only release.
  if (mode <= 1) (void)d.mouseButton(button, true);
  if (mode == 0) std::this_thread::sleep_for(std::chrono::milliseconds(kClickMs));
  if (mode == 0 || mode >= 2) (void)d.mouseButton(button, false);
  return 0;
}

int wheel(lua_State* L, bool horizontal) {
  (void)desktop(L).mouseWheel(intArg(L, 1) * 120, horizontal);
  return 0;
}
int mouseWheel(lua_State* L) { return wheel(L, false); }
int mouseHWheel(lua_State* L) { return wheel(L, true); }

int mouseGetPos(lua_State* L) {
  auto& d = desktop(L);
  const auto p = d.pointer();
  const auto client = d.simulatorClient();
  // Six integers come back: the screen, client-relative and percent positions. The last four are 0
  // when the pointer or client is unknown, and the screen pair is 0 without a pointer.
  const int sx = p ? p->x : 0, sy = p ? p->y : 0;
  const int cx = client && p ? sx - client->left : 0, cy = client && p ? sy - client->top : 0;
  const int values[6] = {sx, sy, cx, cy, client && p ? toPercent(cx, client->width) : 0,
                         client && p ? toPercent(cy, client->height) : 0};
  for (int v : values) lua_pushinteger(L, v);
  return 6;
}

using Entry = LibraryFunction;
constexpr Entry kFunctions[] = {
    {{"move", "Move"}, mouseMove}, {{"click", "Click"}, mouseClick}, {{"wheel", "Wheel"}, mouseWheel},
    {{"hwheel", "HWheel"}, mouseHWheel}, {{"getpos", "GetPos"}, mouseGetPos},
};

}  // namespace

void openMouseLibrary(lua_State* L) {
  openLibraryTable(L, "mouse", kFunctions);
}

}  // namespace vexlor::lua
