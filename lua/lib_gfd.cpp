// The `gfd` library: GoFlight units through the backend, with the model and unit checks and the values record.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lua/goflight.h"
#include "lua/libraries.h"
#include "lua/library_table.h"
#include "lua/number.h"
#include "lua/plugin_host.h"
#include "lua/plugin_state.h"

namespace vexlor::lua {

std::unique_ptr<GoFlight> loadGoFlight(bool noGfdev) {
  (void)noGfdev;  // the vendor's library exists only for Windows
  return nullptr;
}

namespace {

constexpr const char* kNames[kGoFlightModels] = {"GFunknown", "GF45",   "GFP8",   "GFT8",     "GFLGT",  "GF166",  "GFMCP",
                                                 "GFRP48",    "GF46",   "GFTQ6",  "GFATC",    "GFLGT2", "GFMCPPRO", "GFEFIS",
                                                 "GFSECM",    "GFFMC",  "GFTPM",  "GFMESM",   "GFWP6",  "GFDIO"};
constexpr int kGfWp6 = 18;
constexpr int kGfMcpPro = 12;

// Indicator bits each model has; 0: all the model reports.
std::uint32_t indicatorMask(int model) {
  switch (model) {
    case 4: case 11: return 0xFC;
    case 5: return 0x07;
    case 6: return 0xF7;
    case 12: return 0xBFC69F;
    case 15: return 0x1F;
    default: return 0xFFFFFFFF;
  }
}

double num(lua_State* L, int index) { return lua_isnumber(L, index) ? lua_tonumber(L, index) : 0.0; }
int intArg(lua_State* L, int index) { return toInt32(num(L, index)); }
GoFlight* backend(lua_State* L) { return contextOf(L).host->goFlight(); }

int units(GoFlight* g, int model) { return g && model >= 0 && model < kGoFlightModels ? g->units(model) : 0; }

// 0 done, 1 model above 19, 2 unit not below the model's count.
int check(GoFlight* g, int model, int unit) {
  if (model < 0 || model >= kGoFlightModels) return 1;
  if (unit < 0 || unit >= units(g, model)) return 2;
  return 0;
}

int push(lua_State* L, int code) {
  lua_pushinteger(L, code);
  return 1;
}

int gfdGetNumDevices(lua_State* L) { return push(L, units(backend(L), intArg(L, 1))); }
int gfdGetName(lua_State* L) {
  const int model = intArg(L, 1);
  lua_pushstring(L, kNames[model >= 0 && model < kGoFlightModels ? model : 0]);
  return 1;
}

int gfdSetBright(lua_State* L) {
  GoFlight* g = backend(L);
  const int model = intArg(L, 1), unit = intArg(L, 2);
  const int code = check(g, model, unit);
  if (code == 0) (void)g->setBrightness(model, unit, std::clamp(intArg(L, 3), 0, 15));
  return push(L, code);
}

std::atomic<std::uint32_t> lastMcpPro[64] = {};  // the last bits written: the unit may report 0

int changeLights(GoFlight* g, int model, int unit, std::uint32_t on, std::uint32_t off) {
  const int code = check(g, model, unit);
  if (code != 0) return code;
  std::uint32_t bits = g->indicators(model, unit).value_or(0);
  if (model == kGfMcpPro && bits == 0 && unit < 64) bits = lastMcpPro[unit];
  bits = ((bits | on) & ~off) & indicatorMask(model);
  if (model == kGfMcpPro && unit < 64) lastMcpPro[unit] = bits;
  (void)g->setIndicators(model, unit, bits);
  return 0;
}

int gfdSetLights(lua_State* L) {
  return push(L, changeLights(backend(L), intArg(L, 1), intArg(L, 2), low32(num(L, 3)), low32(num(L, 4))));
}

int gfdReadLights(lua_State* L) {
  GoFlight* g = backend(L);
  const int model = intArg(L, 1), unit = intArg(L, 2);
  const int code = check(g, model, unit);
  if (code != 0) return push(L, -code);
  const auto bits = g->indicators(model, unit);
  if (!bits) return push(L, -3);
  lua_pushnumber(L, *bits);
  return 1;
}

int light(lua_State* L, bool set) {
  const int l = std::clamp(intArg(L, 3), 0, 31);
  std::uint32_t bits = 1u << l;
  if (lua_gettop(L) >= 4) {
    const int colour = intArg(L, 4) <= 0 ? 1 : intArg(L, 4);
    const int shift = std::min(2 * l, 30);
    bits = (set ? static_cast<std::uint32_t>(colour & 3) : 3u) << shift;
  }
  return push(L, set ? changeLights(backend(L), intArg(L, 1), intArg(L, 2), bits, 0)
                     : changeLights(backend(L), intArg(L, 1), intArg(L, 2), 0, bits));
}
int gfdSetLight(lua_State* L) { return light(L, true); }
int gfdClearLight(lua_State* L) { return light(L, false); }

int gfdSetColour(lua_State* L) {
  GoFlight* g = backend(L);
  const int model = intArg(L, 1), unit = intArg(L, 2), l = intArg(L, 3);
  int code = check(g, model, unit);
  if (code == 0 && (model != kGfWp6 || l < 0 || l > 5)) code = 2;
  if (code != 0) return push(L, code);
  static constexpr int kColours[8][3] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100},
                                         {100, 100, 0}, {100, 0, 100}, {0, 100, 100}, {100, 100, 100}};
  if (lua_gettop(L) >= 6) {
    (void)g->setColour(model, unit, l, std::clamp(intArg(L, 4), 0, 100), std::clamp(intArg(L, 5), 0, 100),
                       std::clamp(intArg(L, 6), 0, 100));
  } else {
    const auto* c = kColours[std::clamp(intArg(L, 4), 0, 7)];
    (void)g->setColour(model, unit, l, c[0], c[1], c[2]);
  }
  return push(L, 0);
}

bool display(GoFlight* g, int model, int unit, int number, std::string_view text) {
  // At most 16 characters, a "." not counted; leading spaces removed.
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::string shown;
  int counted = 0;
  for (char c : text) {
    if (c != '.' && counted == 16) break;
    if (c != '.') ++counted;
    shown.push_back(c);
  }
  return g->setDisplay(model, unit, number, shown);
}

int gfdSetDisplay(lua_State* L) {
  GoFlight* g = backend(L);
  const int model = intArg(L, 1), unit = intArg(L, 2);
  const int code = check(g, model, unit);
  std::size_t n = 0;
  const char* text = lua_type(L, 4) == LUA_TSTRING || lua_type(L, 4) == LUA_TNUMBER ? lua_tolstring(L, 4, &n) : "";
  if (code == 0) (void)display(g, model, unit, intArg(L, 3), {text, n});
  return push(L, code);
}

int gfdBlankAll(lua_State* L) {
  if (GoFlight* g = backend(L)) {
    for (int model = 1; model < kGoFlightModels; ++model) {
      for (int unit = 0; unit < g->units(model); ++unit) {
        (void)g->setIndicators(model, unit, 0);
        for (int d = 0; d < 6; ++d) (void)g->setDisplay(model, unit, d, "      ");
        (void)g->setBrightness(model, unit, 8);
      }
    }
  }
  return push(L, 0);
}

int gfdGetValues(lua_State* L) {
  GoFlight* g = backend(L);
  PluginContext& ctx = contextOf(L);
  const int model = intArg(L, 1), unit = intArg(L, 2);
  const int code = check(g, model, unit);
  if (code == 0) {
    ctx.gfdValues = GoFlightValues{};
    (void)g->values(model, unit, ctx.gfdValues);
  }
  return push(L, code);
}

int index8(lua_State* L) { return std::clamp(intArg(L, 1), 0, 7); }
int gfdDial(lua_State* L) { return push(L, contextOf(L).gfdValues.dials[index8(L)]); }
int gfdLever(lua_State* L) { return push(L, contextOf(L).gfdValues.levers[index8(L)]); }
int gfdSelector(lua_State* L) { return push(L, contextOf(L).gfdValues.selectors[index8(L)]); }
int gfdButtons(lua_State* L) {
  lua_pushnumber(L, contextOf(L).gfdValues.buttons[0]);
  lua_pushnumber(L, contextOf(L).gfdValues.buttons[1]);
  return 2;
}
int gfdTestButton(lua_State* L) {
  const int n = intArg(L, 1);
  lua_pushboolean(L, n >= 0 && n < 64 && ((contextOf(L).gfdValues.buttons[n / 32] >> (n % 32)) & 1));
  return 1;
}

using Entry = LibraryFunction;
constexpr Entry kFunctions[] = {
    {{"GetNumDevices", "getNumDevices"}, gfdGetNumDevices}, {{"GetName", "getName"}, gfdGetName},
    {{"SetBright", "setBright"}, gfdSetBright}, {{"SetLights", "setLights"}, gfdSetLights},
    {{"ReadLights", "readLights"}, gfdReadLights},
    {{"SetColour", "SetColor", "setColour", "setColor"}, gfdSetColour}, {{"SetLight", "setLight"}, gfdSetLight},
    {{"ClearLight", "clearLight"}, gfdClearLight}, {{"SetDisplay", "setDisplay"}, gfdSetDisplay},
    {{"BlankAll", "blankAll"}, gfdBlankAll}, {{"GetValues", "getValues"}, gfdGetValues}, {{"Dial", "dial"}, gfdDial},
    {{"Lever", "lever"}, gfdLever}, {{"Selector", "selector"}, gfdSelector}, {{"Buttons", "buttons"}, gfdButtons},
    {{"TestButton", "testButton"}, gfdTestButton},
};

}  // namespace

void openGfdLibrary(lua_State* L) {
  openLibraryTable(L, "gfd", kFunctions);
}

}  // namespace vexlor::lua
