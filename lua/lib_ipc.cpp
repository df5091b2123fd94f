// The `ipc` library: offsets, controls, flags, shared variables, logging and the plug-in's own thread.
//
// Functions that Lua can leave by an error keep only trivially destructible locals; work that
// needs C++ objects is done in helpers that return before any further Lua call.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "ipc/offset_area.h"
#include "lua/key_focus.h"
#include "lua/libraries.h"
#include "lua/library_table.h"
#include "lua/number.h"
#include "lua/plugin_host.h"
#include "lua/plugin_log.h"
#include "lua/plugin_state.h"

namespace vexlor::lua {
namespace {

constexpr std::uint32_t kArea = ipc::kAreaSize;
constexpr std::uint32_t kHoldOffset = 0x0024;
constexpr std::uint32_t kVirtualButtons = 0x3340;
constexpr std::uint32_t kCommandParameter = 0x0D6C;
constexpr std::uint32_t kKeyPressRelease = 1070, kKeyPressHold = 1071, kKeyRelease = 1072;
constexpr std::size_t kMaxLogText = 1023;

PluginContext& ctxOf(lua_State* L) { return contextOf(L); }
PluginHost& hostOf(lua_State* L) { return *contextOf(L).host; }

// Numbers and numeric strings; anything else counts as 0.
double num(lua_State* L, int index) { return lua_isnumber(L, index) ? lua_tonumber(L, index) : 0.0; }
std::int64_t integer(lua_State* L, int index) { return toInt64(num(L, index)); }

// An offset: a number, or hexadecimal digits of a string up to the first other character.
std::int64_t offsetValue(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TSTRING) {
    const char* s = lua_tostring(L, index);
    std::int64_t v = 0;
    for (; *s; ++s) {
      int d;
      if (*s >= '0' && *s <= '9') d = *s - '0';
      else if (*s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
      else if (*s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
      else break;
      v = v * 16 + d;
      if (v > kArea) break;
    }
    return v;
  }
  return integer(L, index);
}

std::uint32_t checkOffset(lua_State* L, int index, std::int64_t size) {
  const std::int64_t offset = offsetValue(L, index);
  if (offset < 0 || offset + size > kArea) luaL_error(L, "Bad IPC offset, parameter %d", index);
  return static_cast<std::uint32_t>(offset);
}

// --- helpers that hold C++ objects (no Lua calls inside) ---

bool writeBytes(PluginContext& ctx, std::uint32_t offset, const void* data, std::uint32_t size) {
  if (size == 0) return true;
  std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  ipc::OffsetArea* area = &ctx.host->ports().area();
  // The bytes travel with the request, so no other writer can replace them before it runs.
  return ctx.host->onUi(ctx, [area, offset, bytes = std::move(bytes)] {
    (void)area->WriteOffsets(offset, static_cast<std::uint32_t>(bytes.size()), bytes.data(), ipc::kTagLua, false, false);
  });
}

void sendControl(PluginContext& ctx, std::uint32_t control, std::int32_t parameter) {
  PluginPorts* ports = &ctx.host->ports();
  (void)ctx.host->onUi(ctx, [ports, control, parameter] { ports->executeControl(control, parameter); });
}

// Waits by the plug-in's wake-up; true when the time passed, false when a stop came first.
bool pause(PluginContext& ctx, std::uint64_t ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min<std::uint64_t>(ms, 1ull << 40));
  std::unique_lock lock(ctx.waitLock);
  return !ctx.wake.wait_until(lock, until, [&] { return ctx.stopRequested.load(); });
}

void read(lua_State* L, std::uint32_t offset, void* to, std::uint32_t size) { hostOf(L).ports().area().loadRead(offset, to, size); }

void logText(PluginContext& ctx, const char* text, std::size_t n) {
  ctx.host->pluginLine(ctx, std::string_view(text, std::min(n, kMaxLogText)));
}

bool copyShared(PluginContext& ctx, const char* name, int& kind, double& number) {
  SharedValue v = ctx.host->globals().get(name);
  kind = static_cast<int>(v.kind);
  number = v.number;
  ctx.scratch = std::move(v.text);
  return true;
}

void storeShared(PluginContext& ctx, const char* name, int type, double number, const char* text, std::size_t n) {
  SharedValue v;
  switch (type) {
    case LUA_TBOOLEAN: v.kind = SharedValue::Kind::Boolean; v.number = number; break;
    case LUA_TNUMBER: v.kind = SharedValue::Kind::Number; v.number = number; break;
    case LUA_TSTRING: v.kind = SharedValue::Kind::String; v.text.assign(text, n); break;
    default: break;
  }
  ctx.host->globals().set(name, std::move(v));
}

void runOther(PluginContext& ctx, const char* name, std::int32_t parameter) {
  RunRequest request;
  request.name = name;
  request.param = parameter;
  (void)ctx.host->RunPlugin(request);
}

void flagChanged(PluginContext& ctx, int flag) { ctx.host->events().onFlag(ctx, flag); }

// Panel variables belong to the user-interface thread; the plug-in waits for each answer there.
// The answer lives in a shared holder, so a stop that ends the wait leaves nothing dangling.
struct LvarAnswer {
  std::optional<double> value;
  int id = -1;
  std::optional<std::string> name;
};

bool lvarRead(PluginContext& ctx, const char* name, double& value) {
  auto answer = std::make_shared<LvarAnswer>();
  PanelVariables* panels = &ctx.host->panels();
  if (!ctx.host->onUi(ctx, [panels, answer, copy = std::string(name)] { answer->value = panels->read(copy); })) return false;
  if (!answer->value) return false;
  value = *answer->value;
  return true;
}

int lvarId(PluginContext& ctx, const char* name) {
  auto answer = std::make_shared<LvarAnswer>();
  PanelVariables* panels = &ctx.host->panels();
  if (!ctx.host->onUi(ctx, [panels, answer, copy = std::string(name)] { answer->id = panels->id(copy); })) return -1;
  return answer->id;
}

void lvarWrite(PluginContext& ctx, const char* name, double value, bool create) {
  PanelVariables* panels = &ctx.host->panels();
  std::string copy(name);
  (void)ctx.host->onUi(ctx, [panels, copy, value, create] { panels->write(copy, value, create); });
}

bool lvarName(PluginContext& ctx, int id) {
  auto answer = std::make_shared<LvarAnswer>();
  PanelVariables* panels = &ctx.host->panels();
  if (!ctx.host->onUi(ctx, [panels, answer, id] { answer->name = panels->name(id); })) return false;
  if (!answer->name) return false;
  ctx.scratch = *answer->name;
  return true;
}

bool windowPlace(PluginContext& ctx, MessageWindowPlace& place) {
  auto answer = std::make_shared<MessageWindowPlace>();
  PluginHost* host = ctx.host;
  if (!host->onUi(ctx, [host, answer] { *answer = host->textDisplay().messageWindow(); })) return false;
  place = *answer;
  return true;
}

bool placeWindow(PluginContext& ctx, bool percent, int left, int top, int width, int height) {
  auto done = std::make_shared<bool>(false);
  PluginHost* host = ctx.host;
  if (!host->onUi(ctx, [=] { *done = host->textDisplay().placeMessageWindow(percent, left, top, width, height); }))
    return false;
  return *done;
}

void showLines(PluginContext& ctx, const char* text, std::size_t n, std::int64_t line) {
  ctx.host->lineDisplay(ctx, std::string_view(text, n), line);
}

bool askQuestion(PluginContext& ctx, const char* question, std::size_t n, bool highlight) {
  auto answer = ctx.host->ask(ctx, std::string_view(question, n), highlight);
  if (!answer) return false;
  ctx.scratch = std::move(*answer);
  return true;
}

void showText(PluginContext& ctx, const char* text, std::size_t n, std::int32_t time) {
  ctx.host->display(ctx, std::string_view(text, n), time);
}

const char* stripL(const char* name) { return (name[0] == 'L' && name[1] == ':') ? name + 2 : name; }

// --- offsets ---

template <typename T>
T readAs(lua_State* L, std::uint32_t offset) {
  T v;
  read(L, offset, &v, sizeof v);
  return v;
}

int readUB(lua_State* L) { lua_pushnumber(L, readAs<std::uint8_t>(L, checkOffset(L, 1, 1))); return 1; }
int readSB(lua_State* L) { lua_pushnumber(L, readAs<std::int8_t>(L, checkOffset(L, 1, 1))); return 1; }
int readUW(lua_State* L) { lua_pushnumber(L, readAs<std::uint16_t>(L, checkOffset(L, 1, 2))); return 1; }
int readSW(lua_State* L) { lua_pushnumber(L, readAs<std::int16_t>(L, checkOffset(L, 1, 2))); return 1; }
int readUD(lua_State* L) { lua_pushnumber(L, readAs<std::uint32_t>(L, checkOffset(L, 1, 4))); return 1; }
int readSD(lua_State* L) { lua_pushnumber(L, readAs<std::int32_t>(L, checkOffset(L, 1, 4))); return 1; }
int readDD(lua_State* L) { lua_pushnumber(L, static_cast<double>(readAs<std::int64_t>(L, checkOffset(L, 1, 8)))); return 1; }
int readFLT(lua_State* L) { lua_pushnumber(L, readAs<float>(L, checkOffset(L, 1, 4))); return 1; }
int readDBL(lua_State* L) { lua_pushnumber(L, readAs<double>(L, checkOffset(L, 1, 8))); return 1; }

int readSTR(lua_State* L) {
  const std::int64_t length = integer(L, 2);
  if (length <= 0) {  // nothing to read: an empty string rather than an error or garbage
    lua_pushliteral(L, "");
    return 1;
  }
  const std::uint32_t offset = checkOffset(L, 1, length);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  std::uint32_t done = 0;
  while (done < length) {
    const std::uint32_t n = std::min<std::uint32_t>(LUAL_BUFFERSIZE, static_cast<std::uint32_t>(length) - done);
    char* to = luaL_prepbuffer(&b);
    read(L, offset + done, to, n);
    luaL_addsize(&b, n);
    done += n;
  }
  luaL_pushresult(&b);
  return 1;
}

template <typename T>
int writeValue(lua_State* L, T value, std::uint32_t offset) {
  (void)writeBytes(ctxOf(L), offset, &value, sizeof value);
  return 0;
}

int writeUB(lua_State* L) { return writeValue(L, static_cast<std::uint8_t>(low32(num(L, 2))), checkOffset(L, 1, 1)); }
int writeUW(lua_State* L) { return writeValue(L, static_cast<std::uint16_t>(low32(num(L, 2))), checkOffset(L, 1, 2)); }
int writeUD(lua_State* L) { return writeValue(L, low32(num(L, 2)), checkOffset(L, 1, 4)); }
int writeDD(lua_State* L) { return writeValue(L, toInt64(num(L, 2)), checkOffset(L, 1, 8)); }
int writeFLT(lua_State* L) { return writeValue(L, static_cast<float>(num(L, 2)), checkOffset(L, 1, 4)); }
int writeDBL(lua_State* L) { return writeValue(L, num(L, 2), checkOffset(L, 1, 8)); }

int writeSTR(lua_State* L) {
  std::size_t n = 0;
  const char* text = lua_tolstring(L, 2, &n);
  if (text == nullptr) text = "", n = 0;
  const std::int64_t length = lua_gettop(L) >= 3 ? integer(L, 3) : static_cast<std::int64_t>(n) + 1;
  if (length <= 0) return 0;
  // A string that ends exactly at the end of the area is written like any other.
  const std::uint32_t offset = checkOffset(L, 1, length);
  char* buffer = static_cast<char*>(lua_newuserdata(L, static_cast<std::size_t>(length)));
  std::memset(buffer, 0, static_cast<std::size_t>(length));
  std::memcpy(buffer, text, std::min<std::size_t>(n, static_cast<std::size_t>(length)));
  (void)writeBytes(ctxOf(L), offset, buffer, static_cast<std::uint32_t>(length));
  return 0;
}

template <int Width>
int bits(lua_State* L, int op) {
  const std::uint32_t offset = checkOffset(L, 1, Width);
  std::uint32_t value = 0;
  read(L, offset, &value, Width);
  const std::uint32_t mask = low32(num(L, 2));
  value = op == 0 ? (value | mask) : op == 1 ? (value & ~mask) : (value ^ mask);
  if (Width < 4) value &= (1u << (8 * Width)) - 1;
  (void)writeBytes(ctxOf(L), offset, &value, Width);
  lua_pushnumber(L, value);
  return 1;
}
int setbitsUB(lua_State* L) { return bits<1>(L, 0); }
int setbitsUW(lua_State* L) { return bits<2>(L, 0); }
int setbitsUD(lua_State* L) { return bits<4>(L, 0); }
int clearbitsUB(lua_State* L) { return bits<1>(L, 1); }
int clearbitsUW(lua_State* L) { return bits<2>(L, 1); }
int clearbitsUD(lua_State* L) { return bits<4>(L, 1); }
int togglebitsUB(lua_State* L) { return bits<1>(L, 2); }
int togglebitsUW(lua_State* L) { return bits<2>(L, 2); }
int togglebitsUD(lua_State* L) { return bits<4>(L, 2); }

// An item string: optional count, then a type code. Returns the type (as ValueType) or -1.
int parseItem(const char* item, std::int64_t& count) {
  count = 0;
  while (*item >= '0' && *item <= '9') {
    count = count * 10 + (*item - '0');
    if (count > kArea) count = kArea;
    ++item;
  }
  if (count == 0) count = 1;
  auto is = [&](const char* code, std::size_t n) { return strncasecmp(item, code, n) == 0; };
  if (is("FLT", 3)) return static_cast<int>(ValueType::FL);
  if (is("DBL", 3)) return static_cast<int>(ValueType::DB);
  if (is("STR", 3)) return static_cast<int>(ValueType::ST);
  if (is("DD", 2)) return static_cast<int>(ValueType::DD);
  if (is("UB", 2)) return static_cast<int>(ValueType::UB);
  if (is("SB", 2)) return static_cast<int>(ValueType::SB);
  if (is("UW", 2)) return static_cast<int>(ValueType::UW);
  if (is("SW", 2)) return static_cast<int>(ValueType::SW);
  if (is("UD", 2)) return static_cast<int>(ValueType::UD);
  if (is("SD", 2)) return static_cast<int>(ValueType::SD);
  return -1;
}

void pushValue(lua_State* L, ValueType type, const std::uint8_t* p) {
  switch (type) {
    case ValueType::FL: { float f; std::memcpy(&f, p, 4); lua_pushnumber(L, f); break; }
    case ValueType::DB: { double d; std::memcpy(&d, p, 8); lua_pushnumber(L, d); break; }
    case ValueType::DD: { std::int64_t v; std::memcpy(&v, p, 8); lua_pushnumber(L, static_cast<double>(v)); break; }
    case ValueType::UB: lua_pushnumber(L, p[0]); break;
    case ValueType::SB: lua_pushnumber(L, static_cast<std::int8_t>(p[0])); break;
    case ValueType::UW: { std::uint16_t v; std::memcpy(&v, p, 2); lua_pushnumber(L, v); break; }
    case ValueType::SW: { std::int16_t v; std::memcpy(&v, p, 2); lua_pushnumber(L, v); break; }
    case ValueType::UD: { std::uint32_t v; std::memcpy(&v, p, 4); lua_pushnumber(L, v); break; }
    case ValueType::SD: { std::int32_t v; std::memcpy(&v, p, 4); lua_pushnumber(L, v); break; }
    case ValueType::ST: break;
  }
}

// The 256-byte window of held-value reading: the area's bytes with the held ones replaced by
// what lies underneath them.
struct HeldWindow {
  std::uint8_t bytes[256];
  std::uint32_t start = 0, length = 0;
};

void fillWindow(lua_State* L, HeldWindow& w, std::uint32_t start) {
  w.start = start;
  w.length = std::min<std::uint32_t>(sizeof w.bytes, kArea - start);
  read(L, start, w.bytes, w.length);
  hostOf(L).ports().underHeld(start, std::span<std::uint8_t>(w.bytes, w.length));
}

int readStruct(lua_State* L) {
  const int top = lua_gettop(L);
  std::uint32_t position = checkOffset(L, 1, 1);
  const bool held = ctxOf(L).heldReading;
  HeldWindow window;
  if (held) fillWindow(L, window, position);
  // Copies bytes at the position; false when held reading reaches the end of its window.
  auto take = [&](void* to, std::uint32_t n) {
    if (!held) {
      read(L, position, to, n);
      return true;
    }
    if (position + n > window.start + window.length) return false;
    std::memcpy(to, window.bytes + (position - window.start), n);
    return true;
  };
  int results = 0;
  std::uint8_t value[8];
  for (int i = 2; i <= top; ++i) {
    if (lua_type(L, i) == LUA_TNUMBER) {
      position = checkOffset(L, i, 1);
      if (held) fillWindow(L, window, position);
      continue;
    }
    const char* item = lua_tostring(L, i);
    std::int64_t count = 0;
    const int type = item ? parseItem(item, count) : -1;
    if (type < 0) return luaL_error(L, "Bad readStruct parameter %d", i);
    const auto t = static_cast<ValueType>(type);
    lua_checkstack(L, 8);
    if (t == ValueType::ST) {
      if (position + count > kArea) return results;  // the whole call stops at the end of the area
      if (held) {
        if (position + count > window.start + window.length) return results;
        lua_pushlstring(L, reinterpret_cast<const char*>(window.bytes + (position - window.start)), static_cast<std::size_t>(count));
      } else {
        luaL_Buffer b;
        luaL_buffinit(L, &b);
        std::uint32_t done = 0;
        while (done < count) {
          const std::uint32_t n = std::min<std::uint32_t>(LUAL_BUFFERSIZE, static_cast<std::uint32_t>(count) - done);
          read(L, position + done, luaL_prepbuffer(&b), n);
          luaL_addsize(&b, n);
          done += n;
        }
        luaL_pushresult(&b);
      }
      ++results;
      position += static_cast<std::uint32_t>(count);
      continue;
    }
    const std::uint32_t width = valueWidth(t);
    for (std::int64_t k = 0; k < count && position + width <= kArea; ++k) {
      if (!lua_checkstack(L, 2)) return luaL_error(L, "Bad readStruct parameter %d", i);
      if (!take(value, width)) return results;  // held reading stops at the end of its window
      pushValue(L, t, value);
      ++results;
      position += width;
    }
  }
  return results;
}

int writeStruct(lua_State* L) {
  PluginContext& ctx = ctxOf(L);
  const int top = lua_gettop(L);
  std::uint32_t start = checkOffset(L, 1, 1);
  if (start == kHoldOffset) ctx.heldReading = true;
  // The run being built, handed on at each new position and at the end.
  std::uint8_t* run = static_cast<std::uint8_t*>(lua_newuserdata(L, kArea));
  std::uint32_t length = 0;
  int i = 2;
  while (i <= top) {
    if (lua_type(L, i) == LUA_TNUMBER) {
      (void)writeBytes(ctx, start, run, length);
      start = checkOffset(L, i, 1);
      length = 0;
      ++i;
      continue;
    }
    const char* item = lua_tostring(L, i);
    std::int64_t count = 0;
    const int type = item ? parseItem(item, count) : -1;
    if (type < 0) return luaL_error(L, "Bad writeStruct parameter %d", i);
    const auto t = static_cast<ValueType>(type);
    ++i;
    if (t == ValueType::ST) {
      std::size_t n = 0;
      const char* text = lua_tolstring(L, i++, &n);
      if (start + length + count > kArea) break;  // a string past the end ends the call
      std::memset(run + length, 0, static_cast<std::size_t>(count));
      if (text) std::memcpy(run + length, text, std::min<std::size_t>(n, static_cast<std::size_t>(count)));
      length += static_cast<std::uint32_t>(count);
      continue;
    }
    const std::uint32_t width = valueWidth(t);
    for (std::int64_t k = 0; k < count; ++k, ++i) {
      if (start + length + width > kArea) break;
      const double v = num(L, i);
      std::uint8_t* to = run + length;
      switch (t) {
        case ValueType::FL: { const float f = static_cast<float>(v); std::memcpy(to, &f, 4); break; }
        case ValueType::DB: std::memcpy(to, &v, 8); break;
        case ValueType::DD: { const std::int64_t d = toInt64(v); std::memcpy(to, &d, 8); break; }
        default: { const std::uint32_t u = low32(v); std::memcpy(to, &u, width); break; }
      }
      length += width;
    }
  }
  (void)writeBytes(ctx, start, run, length);
  return 0;
}

// --- controls, keys, macros, virtual buttons ---

int control(lua_State* L) {
  sendControl(ctxOf(L), low32(num(L, 1)), static_cast<std::int32_t>(low32(num(L, 2))));
  return 0;
}

int keypress(lua_State* L) {
  const std::int64_t shifts = lua_gettop(L) >= 2 ? integer(L, 2) : 8;
  sendControl(ctxOf(L), kKeyPressRelease, static_cast<std::int32_t>(shifts * 256 + integer(L, 1)));
  return 0;
}

int keypressplus(lua_State* L) {
  const std::int64_t shifts = lua_gettop(L) >= 2 ? integer(L, 2) : 8;
  const std::int64_t flags = integer(L, 3);
  const std::uint32_t which = flags == 1 ? kKeyPressHold : flags == 2 ? kKeyRelease : kKeyPressRelease;
  PluginContext& ctx = ctxOf(L);
  platform::Desktop& desktop = ctx.host->programs().desktop();
  PluginPorts& ports = ctx.host->ports();
  KeyFocusSteps steps;
  steps.foreground = [&desktop] { return desktop.foreground(); };
  steps.focus = [&desktop](std::optional<platform::WindowId> window) { (void)desktop.focus(window); };
  steps.control = [&ctx](std::uint32_t control, std::int32_t parameter) { sendControl(ctx, control, parameter); };
  steps.keyQueuesEmpty = [&ports] { return ports.keyQueuesEmpty(); };
  steps.wait = [&ctx](std::uint64_t ms) { return pause(ctx, ms); };
  steps.nowMs = [&ports] { return ports.elapsedMs(); };
  keyPressPlus(steps, which, static_cast<std::int32_t>(shifts * 256 + integer(L, 1)), flags, ctx.host->keyFocusPrimed());
  return 0;
}

int macro(lua_State* L) {
  std::size_t n = 0;
  const char* name = luaL_checklstring(L, 1, &n);
  n = std::min<std::size_t>(n, 127);
  std::uint8_t block[4 + 128] = {};
  const std::int32_t parameter = static_cast<std::int32_t>(low32(num(L, 2)));
  std::memcpy(block, &parameter, 4);
  std::memcpy(block + 4, name, n);
  (void)writeBytes(ctxOf(L), kCommandParameter, block, static_cast<std::uint32_t>(n + 5));
  return 0;
}

int mousemacro(lua_State* L) {
  const std::uint32_t rectangle = low32(num(L, 1));
  const auto parameter = static_cast<std::int32_t>(low32(num(L, 2)));
  PluginPorts* ports = &hostOf(L).ports();
  (void)ctxOf(L).host->onUi(ctxOf(L), [ports, rectangle, parameter] { ports->mouseMacro(rectangle, parameter); });
  return 0;
}

int button(lua_State* L, int op) {
  const std::int64_t b = integer(L, 1);
  if (b < 0 || b > 287) return 0;
  const std::uint32_t offset = kVirtualButtons + static_cast<std::uint32_t>(b / 8);
  std::uint8_t byte = 0;
  read(L, offset, &byte, 1);
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (b % 8));
  byte = op == 0 ? (byte | bit) : op == 1 ? (byte & ~bit) : (byte ^ bit);
  (void)writeBytes(ctxOf(L), offset, &byte, 1);
  return 0;
}
int btnPress(lua_State* L) { return button(L, 0); }
int btnRelease(lua_State* L) { return button(L, 1); }
int btnToggle(lua_State* L) { return button(L, 2); }

// --- joysticks ---

int joystickArg(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TSTRING) {
    const char* s = lua_tostring(L, index);
    if (s[0] >= 'A' && s[0] <= 'Z') return 1000000 + (s[0] - 'A');  // letters are resolved by the input subsystem
    if (s[0] >= 'a' && s[0] <= 'z') return 1000000 + (s[0] - 'a');
  }
  return static_cast<int>(std::clamp<std::int64_t>(integer(L, index), -1, 999999));
}

int buttons(lua_State* L) {
  auto word = hostOf(L).input().buttons(joystickArg(L, 1));
  lua_pushnumber(L, word.value_or(0));
  return 1;
}

int testbutton(lua_State* L) {
  const int joystick = joystickArg(L, 1);
  const std::int64_t b = integer(L, 2);
  bool down = false;
  if (b >= 0 && b < 32) {
    down = (hostOf(L).input().buttons(joystick).value_or(0) >> b) & 1;
  } else if (b >= 32 && b < 256) {
    auto pov = hostOf(L).input().pov(joystick);
    down = pov && *pov == b;
  }
  lua_pushboolean(L, down);
  return 1;
}

int testbuttonflag(lua_State* L) {
  lua_pushboolean(L, hostOf(L).input().buttonFlag(joystickArg(L, 1), static_cast<int>(std::clamp<std::int64_t>(integer(L, 2), -1, 255))));
  return 1;
}

int readPOV(lua_State* L) {
  lua_pushnumber(L, hostOf(L).input().pov(joystickArg(L, 1)).value_or(0));
  return 1;
}

int axis(lua_State* L) {
  const std::int64_t joystick = integer(L, 1);
  int which = -1;
  if (lua_type(L, 2) == LUA_TSTRING && !lua_isnumber(L, 2)) {
    const char* s = lua_tostring(L, 2);
    const char* at = std::strchr("XYZRUVST", s[0] & ~0x20);
    if (s[0] && at) which = static_cast<int>(at - "XYZRUVST");
  } else {
    which = static_cast<int>(std::clamp<std::int64_t>(integer(L, 2), -1, 12));
  }
  if (joystick < 0 || joystick > 18 || which < 0 || which > 11) {
    lua_pushnumber(L, 0);
    return 1;
  }
  lua_pushnumber(L, hostOf(L).input().axis(static_cast<int>(joystick), which));
  return 1;
}

// --- the plug-in's own flags ---

int flagNumber(lua_State* L) {
  const std::int64_t n = integer(L, 1);
  return n < 0 || n > 255 ? -1 : static_cast<int>(n);
}

int testflag(lua_State* L) {
  const int n = flagNumber(L);
  lua_pushboolean(L, n >= 0 && ((ctxOf(L).flagBits[n / 32].load() >> (n % 32)) & 1));
  return 1;
}

int changeFlag(lua_State* L, int op) {
  const int n = flagNumber(L);
  if (n < 0) return 0;
  PluginContext& ctx = ctxOf(L);
  const std::uint32_t bit = 1u << (n % 32);
  if (op == 0) ctx.flagBits[n / 32].fetch_or(bit);
  else if (op == 1) ctx.flagBits[n / 32].fetch_and(~bit);
  else ctx.flagBits[n / 32].fetch_xor(bit);
  flagChanged(ctx, n);
  return 0;
}
int setflag(lua_State* L) { return changeFlag(L, 0); }
int clearflag(lua_State* L) { return changeFlag(L, 1); }
int toggleflag(lua_State* L) { return changeFlag(L, 2); }

// --- L:vars ---

int readLvar(lua_State* L) {
  double value = 0;
  if (!lvarRead(ctxOf(L), stripL(luaL_checkstring(L, 1)), value)) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushnumber(L, value);
  return 1;
}
int writeLvar(lua_State* L) {
  lvarWrite(ctxOf(L), stripL(luaL_checkstring(L, 1)), num(L, 2), false);
  return 0;
}
int createLvar(lua_State* L) {
  lvarWrite(ctxOf(L), stripL(luaL_checkstring(L, 1)), num(L, 2), true);
  return 0;
}
int getLvarId(lua_State* L) {
  lua_pushnumber(L, lvarId(ctxOf(L), stripL(luaL_checkstring(L, 1))));
  return 1;
}
int getLvarName(lua_State* L) {
  PluginContext& ctx = ctxOf(L);
  if (!lvarName(ctx, static_cast<int>(std::clamp<std::int64_t>(integer(L, 1), -1, 1 << 30)))) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushlstring(L, ctx.scratch.data(), ctx.scratch.size());
  return 1;
}

// --- screen text ---

int display(lua_State* L) {
  std::size_t n = 0;
  const char* text = lua_tolstring(L, 1, &n);
  if (text == nullptr) text = "", n = 0;
  n = std::min<std::size_t>(n, 1022);
  std::int32_t time = 0;
  if (lua_gettop(L) >= 3) {
    time = static_cast<std::int32_t>(std::clamp<std::int64_t>(integer(L, 3), -0x3FFF, 0x3FFF));
    if (integer(L, 2) != 0) time = time < 0 ? -((-time) | 0x4000) : (time | 0x4000);
  } else {
    time = static_cast<std::int32_t>(std::clamp<std::int64_t>(integer(L, 2), -0x3FFF, 0x3FFF));
  }
  showText(ctxOf(L), text, n, time);
  return 0;
}

int lineDisplay(lua_State* L) {
  std::size_t n = 0;
  const char* text = lua_tolstring(L, 1, &n);
  if (text == nullptr) text = "", n = 0;
  showLines(ctxOf(L), text, n, std::clamp<std::int64_t>(integer(L, 2), -1000, 1000));
  return 0;
}

int getdisplay(lua_State* L) {
  MessageWindowPlace place;
  (void)windowPlace(ctxOf(L), place);
  lua_pushnumber(L, place.mode);
  lua_pushnumber(L, place.left);
  lua_pushnumber(L, place.top);
  lua_pushnumber(L, place.width);
  lua_pushnumber(L, place.height);
  return 5;
}

int setdisplay(lua_State* L) {
  const int top = lua_gettop(L);
  const bool percent = top >= 5 && lua_isnumber(L, 1);
  const int first = top >= 5 ? 2 : 1;
  std::int64_t v[4];
  for (int i = 0; i < 4; ++i) v[i] = std::clamp<std::int64_t>(integer(L, first + i), -100000, 100000);
  if (percent) {
    for (auto& x : v) x = std::clamp<std::int64_t>(x, 0, 100);
    v[2] = std::min(v[2], 100 - v[0]);  // left + width and top + height stay within the window
    v[3] = std::min(v[3], 100 - v[1]);
  }
  lua_pushboolean(L, placeWindow(ctxOf(L), percent, static_cast<int>(v[0]), static_cast<int>(v[1]),
                                 static_cast<int>(v[2]), static_cast<int>(v[3])));
  return 1;
}

int ask(lua_State* L) {
  std::size_t n = 0;
  const char* question = lua_tolstring(L, 1, &n);
  if (question == nullptr) question = "", n = 0;
  PluginContext& ctx = ctxOf(L);
  const bool answered = askQuestion(ctx, question, n, lua_isnumber(L, 2) ? lua_tonumber(L, 2) != 0 : lua_toboolean(L, 2) != 0);
  if (ctx.stopRequested.load()) return luaL_error(L, kStoppedText);
  if (!answered) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushlstring(L, ctx.scratch.data(), ctx.scratch.size());
  return 1;
}

// --- shared variables and the plug-in itself ---

int set(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  std::size_t n = 0;
  const char* text = nullptr;
  double number = 0;
  const int type = lua_type(L, 2);
  if (type == LUA_TSTRING) text = lua_tolstring(L, 2, &n);
  else if (type == LUA_TNUMBER) number = lua_tonumber(L, 2);
  else if (type == LUA_TBOOLEAN) number = lua_toboolean(L, 2);
  storeShared(ctxOf(L), name, type, number, text, n);
  return 0;
}

int get(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  PluginContext& ctx = ctxOf(L);
  int kind = 0;
  double number = 0;
  (void)copyShared(ctx, name, kind, number);
  switch (static_cast<SharedValue::Kind>(kind)) {
    case SharedValue::Kind::Boolean:
    case SharedValue::Kind::Number: lua_pushnumber(L, number); break;
    case SharedValue::Kind::String: lua_pushlstring(L, ctx.scratch.data(), ctx.scratch.size()); break;
    default: lua_pushnil(L); break;
  }
  return 1;
}

int sleep(lua_State* L) {
  PluginContext& ctx = ctxOf(L);
  const std::int64_t ms = integer(L, 1);
  if (ms > 0 && !pause(ctx, static_cast<std::uint64_t>(ms))) return luaL_error(L, kStoppedText);
  lua_pushinteger(L, ctx.param.load());
  lua_setglobal(L, "ipcPARAM");
  return 0;
}

int elapsedtime(lua_State* L) {
  lua_pushnumber(L, static_cast<double>(hostOf(L).ports().elapsedMs()));
  return 1;
}

// True when the plug-in thread now runs at that priority; else false and the system's reason.
int setpriority(lua_State* L) {
  const std::int64_t n = integer(L, 1);
  const auto priority = n < 0 ? platform::ThreadPriority::BelowNormal
                        : n > 0 ? platform::ThreadPriority::AboveNormal
                                : platform::ThreadPriority::Normal;
  const int error = platform::setThisThreadPriority(priority);
  lua_pushboolean(L, error == 0);
  if (error == 0) return 1;
  lua_pushstring(L, std::strerror(error));
  return 2;
}

int log(lua_State* L) {
  std::size_t n = 0;
  const char* text = lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER ? lua_tolstring(L, 1, &n) : nullptr;
  if (text == nullptr) text = "<bad string>", n = 12;
  logText(ctxOf(L), text, n);
  return 0;
}

int debugOut(lua_State* L) {
  std::size_t n = 0;
  const char* text = lua_tolstring(L, 1, &n);
  if (text) std::fprintf(stderr, "LUA: %.*s\n", static_cast<int>(std::min<std::size_t>(n, 500)), text);
  return 0;
}

int runlua(lua_State* L) {
  const char* name = luaL_optstring(L, 1, "");
  if (name[0] == 0) return 0;
  PluginContext& ctx = ctxOf(L);
  if (!pause(ctx, 50)) return luaL_error(L, kStoppedText);
  runOther(ctx, name, static_cast<std::int32_t>(low32(num(L, 2))));
  return 0;
}

int exitPlugin(lua_State* L) {
  PluginContext& ctx = ctxOf(L);
  ctx.exitRequested.store(true);
  requestStop(ctx);
  return luaL_error(L, kStoppedText);
}

int setFriction(lua_State* L) {
  lua_pushboolean(L, 0);  // no friction table is reachable in this simulator
  return 1;
}

int restoreFriction(lua_State* L) {
  (void)L;
  return 0;
}

using Entry = LibraryFunction;

constexpr Entry kFunctions[] = {
    {{"readUB"}, readUB}, {{"readSB"}, readSB}, {{"readUW"}, readUW}, {{"readSW"}, readSW},
    {{"readUD"}, readUD}, {{"readSD"}, readSD}, {{"readDD"}, readDD}, {{"readFLT"}, readFLT},
    {{"readDBL"}, readDBL}, {{"readSTR"}, readSTR},
    {{"writeUB", "writeSB"}, writeUB}, {{"writeUW", "writeSW"}, writeUW}, {{"writeUD", "writeSD"}, writeUD},
    {{"writeDD"}, writeDD}, {{"writeFLT"}, writeFLT}, {{"writeDBL"}, writeDBL}, {{"writeSTR"}, writeSTR},
    {{"setbitsUB"}, setbitsUB}, {{"setbitsUW"}, setbitsUW}, {{"setbitsUD"}, setbitsUD},
    {{"clearbitsUB"}, clearbitsUB}, {{"clearbitsUW"}, clearbitsUW}, {{"clearbitsUD"}, clearbitsUD},
    {{"togglebitsUB"}, togglebitsUB}, {{"togglebitsUW"}, togglebitsUW}, {{"togglebitsUD"}, togglebitsUD},
    {{"readStruct", "ReadStruct"}, readStruct}, {{"writeStruct", "WriteStruct"}, writeStruct},
    {{"control", "Control"}, control}, {{"keypress", "Keypress"}, keypress},
    {{"keypressplus", "Keypressplus"}, keypressplus}, {{"macro", "Macro"}, macro},
    {{"mousemacro", "mouseMacro", "MouseMacro"}, mousemacro},
    {{"btnPress", "BtnPress"}, btnPress}, {{"btnRelease", "BtnRelease"}, btnRelease},
    {{"btnToggle", "BtnToggle"}, btnToggle},
    {{"buttons", "Buttons"}, buttons}, {{"testbutton", "Testbutton", "TestButton"}, testbutton},
    {{"testbuttonflag", "Testbuttonflag", "TestButtonflag"}, testbuttonflag}, {{"readPOV", "ReadPOV"}, readPOV},
    {{"axis", "Axis"}, axis},
    {{"testflag", "TestFlag", "testFlag"}, testflag}, {{"setflag", "SetFlag", "setFlag"}, setflag},
    {{"clearflag", "ClearFlag", "clearFlag"}, clearflag}, {{"toggleflag", "ToggleFlag", "toggleFlag"}, toggleflag},
    {{"readLvar", "ReadLvar"}, readLvar}, {{"writeLvar", "WriteLvar"}, writeLvar},
    {{"createLvar", "CreateLvar"}, createLvar}, {{"getLvarId", "GetLvarId"}, getLvarId},
    {{"getLvarName", "GetLvarName"}, getLvarName},
    {{"display", "Display"}, display}, {{"lineDisplay", "LineDisplay"}, lineDisplay},
    {{"getdisplay", "GetDisplay"}, getdisplay},
    {{"setdisplay", "setowndisplay", "SetDisplay", "SetOwnDisplay"}, setdisplay}, {{"ask", "Ask"}, ask},
    {{"set", "Set"}, set}, {{"get", "Get"}, get}, {{"sleep", "Sleep"}, sleep},
    {{"elapsedtime", "ElapsedTime"}, elapsedtime}, {{"setpriority", "SetPriority"}, setpriority},
    {{"log", "Log"}, log}, {{"debug", "Debug"}, debugOut},
    {{"runlua", "runLua", "Runlua", "RunLua"}, runlua}, {{"exit", "Exit"}, exitPlugin},
    {{"SetFriction", "setfriction"}, setFriction}, {{"RestoreFriction", "restorefriction"}, restoreFriction},
};

}  // namespace

void openIpcLibrary(lua_State* L) {
  openLibraryTable(L, "ipc", kFunctions);
}

}  // namespace vexlor::lua
