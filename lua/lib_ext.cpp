// The `ext` library: starting, finding and closing programs, and their windows on the desktop.
//
// As in the other libraries, functions registered with Lua keep only trivially destructible
// locals; helpers do the work with held entries and strings.
#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lua/ext_programs.h"
#include "lua/libraries.h"
#include "lua/library_table.h"
#include "lua/number.h"
#include "lua/plugin_host.h"
#include "lua/plugin_state.h"
#include "platform/text.h"

namespace vexlor::lua {
namespace {

double num(lua_State* L, int index) { return lua_isnumber(L, index) ? lua_tonumber(L, index) : 0.0; }
int intArg(lua_State* L, int index) { return toInt32(num(L, index)); }
ExtPrograms& programs(lua_State* L) { return contextOf(L).host->programs(); }

std::string_view textArg(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER) return {};
  std::size_t n = 0;
  const char* p = lua_tolstring(L, index, &n);
  return {p, n};
}

bool isName(lua_State* L, int index) { return lua_type(L, index) == LUA_TSTRING && !lua_isnumber(L, index); }

// Parameters and flags after the program: a string that is not a number from 1 to 64 is the
// parameter text; up to four flag arguments are ORed.
int flagsFrom(lua_State* L, int first) {
  int flags = 0;
  for (int i = first; i < first + 4 && i <= lua_gettop(L); ++i) flags |= intArg(L, i);
  return flags;
}

bool hasParameters(lua_State* L) {
  if (lua_type(L, 2) != LUA_TSTRING) return false;
  if (!lua_isnumber(L, 2)) return true;
  const double v = lua_tonumber(L, 2);
  return !(v >= 1 && v <= 64);
}

int pushStarted(lua_State* L, ExtPrograms::Started s) {
  lua_pushinteger(L, s.handle);
  lua_pushinteger(L, s.status);
  return 2;
}

int startProgram(lua_State* L, bool onlyIfNotRunning) {
  const bool params = hasParameters(L);
  const int flags = flagsFrom(L, params ? 3 : 2);
  const std::optional<std::string_view> text = params ? std::optional(textArg(L, 2)) : std::nullopt;
  return pushStarted(L, programs(L).run(textArg(L, 1), text, flags, onlyIfNotRunning));
}

int extRun(lua_State* L) { return startProgram(L, false); }
int extRunIf(lua_State* L) { return startProgram(L, true); }
int extShell(lua_State* L) {
  const bool params = hasParameters(L);
  return pushStarted(L, programs(L).shell(textArg(L, 1), flagsFrom(L, params ? 3 : 2)));
}

int extIsRunning(lua_State* L) {
  lua_pushboolean(L, isName(L, 1) ? programs(L).isRunning(textArg(L, 1)) : programs(L).isRunning(intArg(L, 1)));
  return 1;
}

int extGetHandle(lua_State* L) {
  lua_pushinteger(L, programs(L).getHandle(textArg(L, 1)));
  return 1;
}

int extClose(lua_State* L) {
  programs(L).close(intArg(L, 1), lua_gettop(L) >= 2 ? toInt64(num(L, 2)) : 0);
  return 0;
}

int extKill(lua_State* L) {
  programs(L).kill(intArg(L, 1));
  return 0;
}

std::optional<platform::WindowId> windowArg(lua_State* L, int index) {
  return isName(L, index) ? programs(L).window(textArg(L, index)) : programs(L).window(intArg(L, index));
}

// Placement in percent of the chosen monitor.
int place(lua_State* L, bool move, bool size) {
  const auto w = windowArg(L, 1);
  auto& desktop = programs(L).desktop();
  const int monitorArg = move && size ? 6 : 4;
  const int monitor = lua_gettop(L) >= monitorArg ? intArg(L, monitorArg) : 0;
  const auto monitors = desktop.monitors();
  if (!w || monitor < 0 || static_cast<std::size_t>(monitor) >= monitors.size()) {
    lua_pushboolean(L, false);
    return 1;
  }
  const platform::ScreenRect m = monitors[static_cast<std::size_t>(monitor)];
  platform::ScreenRect r;
  const double a = num(L, 2), b = num(L, 3);
  const double width = move && size ? num(L, 4) : a, height = move && size ? num(L, 5) : b;
  if (move) {
    r.left = m.left + static_cast<int>(a * m.width / 100);
    r.top = m.top + static_cast<int>(b * m.height / 100);
  }
  if (size) {
    r.width = static_cast<int>(width * m.width / 100);
    r.height = static_cast<int>(height * m.height / 100);
  }
  lua_pushboolean(L, desktop.place(*w, r, move, size));
  return 1;
}
int extMove(lua_State* L) { return place(L, true, false); }
int extSize(lua_State* L) { return place(L, false, true); }
int extPosition(lua_State* L) { return place(L, true, true); }

int extState(lua_State* L) {
  const auto w = windowArg(L, 1);
  const int mode = intArg(L, 2);
  bool ok = false;
  if (w && mode < 16) {
    ok = programs(L).desktop().showState(*w, mode);
    ok = programs(L).desktop().showState(*w, mode) && ok;  // applied twice, as a first show may be ignored
  }
  lua_pushboolean(L, ok);
  return 1;
}

int extFocus(lua_State* L) {
  if (lua_gettop(L) == 0) {
    (void)programs(L).desktop().focus(std::nullopt);
  } else if (const auto w = windowArg(L, 1)) {
    (void)programs(L).desktop().focus(*w);
  }
  return 0;
}

int extHasFocus(lua_State* L) {
  auto& desktop = programs(L).desktop();
  const auto fg = desktop.foreground();
  bool has = false;
  if (fg) {
    if (lua_gettop(L) == 0) has = *fg == 0;
    else if (const auto w = windowArg(L, 1)) has = desktop.processOf(*w) == desktop.processOf(*fg) && desktop.processOf(*w) != 0;
  }
  lua_pushboolean(L, has);
  return 1;
}

// A US keyboard layout: the virtual key and whether Shift is needed.
std::pair<int, bool> keyOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return {c, true};
  if (c >= 'a' && c <= 'z') return {platform::upperAscii(static_cast<char>(c)), false};
  if (std::isdigit(c) || c == ' ') return {c, false};
  constexpr const char* kShifted = ")!@#$%^&*(";
  if (const char* p = std::strchr(kShifted, c); p != nullptr && c != 0) return {'0' + static_cast<int>(p - kShifted), true};
  switch (c) {
    case '\r': case '\n': return {0x0D, false};
    case '\t': return {0x09, false};
    case '-': return {0xBD, false}; case '_': return {0xBD, true};
    case '=': return {0xBB, false}; case '+': return {0xBB, true};
    case ',': return {0xBC, false}; case '<': return {0xBC, true};
    case '.': return {0xBE, false}; case '>': return {0xBE, true};
    case '/': return {0xBF, false}; case '?': return {0xBF, true};
    case ';': return {0xBA, false}; case ':': return {0xBA, true};
    case '\'': return {0xDE, false}; case '"': return {0xDE, true};
    default: return {0, false};
  }
}

int keys(lua_State* L, bool post) {
  const auto w = isName(L, 1) ? std::nullopt : programs(L).window(intArg(L, 1));
  if (!w) {
    lua_pushboolean(L, false);
    return 1;
  }
  auto& desktop = programs(L).desktop();
  bool first = true, firstDelivered = false;
  for (int i = 2; i <= lua_gettop(L); i += 2) {
    const int shifts = intArg(L, i + 1);
    auto send = [&](int vk, int sh) {
      if (!first && !post) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const bool ok = desktop.key(*w, vk, sh, post);
      if (first) firstDelivered = ok;
      first = false;
    };
    if (isName(L, i)) {
      std::size_t n = 0;
      const char* text = lua_tolstring(L, i, &n);
      for (std::size_t k = 0; k < n; ++k) {
        const auto [vk, shift] = keyOf(static_cast<unsigned char>(text[k]));
        if (vk != 0) send(vk, shift ? (shifts | 1) : (shifts & ~1));
      }
    } else {
      send(intArg(L, i), shifts);
    }
  }
  if (!post) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)desktop.focus(std::nullopt);
  }
  lua_pushboolean(L, firstDelivered);
  return 1;
}
int extSendKeys(lua_State* L) { return keys(L, false); }
int extPostKeys(lua_State* L) { return keys(L, true); }

int extPostMessage(lua_State* L) {
  const auto w = programs(L).window(intArg(L, 1));
  const bool ok = w && programs(L).desktop().postMessage(*w, low32(num(L, 2)), static_cast<std::uint64_t>(toInt64(num(L, 3))),
                                                          toInt64(num(L, 4)));
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  lua_pushboolean(L, ok);
  return 1;
}

int extUndock(lua_State* L) {
  auto& desktop = programs(L).desktop();
  const auto w = desktop.windowTitled(textArg(L, 1));
  const bool ok = w && desktop.postMessage(*w, 513, 0, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  lua_pushinteger(L, ok ? 1 : 0);
  return 1;
}

using Entry = LibraryFunction;

constexpr Entry kFunctions[] = {
    {{"run", nullptr}, extRun}, {{"runif", nullptr}, extRunIf}, {{"shell", nullptr}, extShell},
    {{"isrunning", nullptr}, extIsRunning}, {{"gethandle", "GetHandle"}, extGetHandle},
    {{"close", nullptr}, extClose}, {{"terminate", nullptr}, extClose}, {{"kill", nullptr}, extKill},
    {{"move", nullptr}, extMove}, {{"size", nullptr}, extSize}, {{"position", nullptr}, extPosition},
    {{"state", nullptr}, extState}, {{"focus", nullptr}, extFocus}, {{"hasfocus", nullptr}, extHasFocus},
    {{"sendkeys", "SendKeys"}, extSendKeys}, {{"postkeys", "PostKeys"}, extPostKeys},
    {{"postmessage", "PostMessage"}, extPostMessage}, {{"undock", nullptr}, extUndock},
};

}  // namespace

void openExtLibrary(lua_State* L) {
  openLibraryTable(L, "ext", kFunctions);
}

}  // namespace vexlor::lua
