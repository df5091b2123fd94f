// The `event` library: registrations of event functions, timers and cancel.
//
// A registration is built in a trivially destructible EventTrap on the stack while Lua may still
// raise errors, and linked by a helper that takes the event lock and makes no Lua call.
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lua/com_devices.h"
#include "lua/event_hub.h"
#include "lua/libraries.h"
#include "lua/library_table.h"
#include "lua/number.h"
#include "lua/plugin_host.h"
#include "lua/plugin_state.h"

namespace vexlor::lua {
namespace {

// Messages raised with luaL_error, which leaves the C function at once; nothing after such a call
// runs.
constexpr const char* kNotEnough = "Not enough parameters";
constexpr const char* kNameNotString = "Event proc name must be a \"string\"";
constexpr const char* kNotFound = "Event proc not found";
constexpr const char* kIllegalMask = "Illegal type for masking";
constexpr const char* kBadOffset = "Bad offset, type or size";
constexpr const char* kBadVri = "Bad VRI com handle";
// These three lines are logged only when kLogHandles is set in the port log options.
constexpr const char* kVriCalled = "### DEBUG_COM: event.VRIread Called, Assigned handle %d, Real handle=%llX";
constexpr const char* kVriUsedHeader = "###    Used handle table entries now are:";
constexpr const char* kVriUsedLine = "###    %d, %llX";
constexpr const char* kBadCom = "Bad COM handle";
constexpr const char* kNoMemory = "Can't allocate memory block for event trap!";
// Ten two-letter codes: the code at pair i selects ValueType i in typeArg.
constexpr const char* kTypePairs = "FLDBSTDDUBSBUWSWUDSD";
// Used in place of any timer interval of 0 or less.
constexpr std::uint64_t kZeroTimerMs = 10;

// luaL_error jumps past C++ destructors, so a trap on the stack must need none.
static_assert(std::is_trivially_destructible_v<EventTrap>, "traps are built where Lua may raise errors");

double num(lua_State* L, int index) { return lua_isnumber(L, index) ? lua_tonumber(L, index) : 0.0; }
// Non-numbers, including missing arguments, read as 0.
std::int64_t integer(lua_State* L, int index) { return toInt64(num(L, index)); }

void needArgs(lua_State* L, int count) {
  if (lua_gettop(L) < count) luaL_error(L, kNotEnough);
}

// Checks the function-name argument and copies it into the trap.
void functionArg(lua_State* L, int index, EventTrap& trap) {
  if (lua_type(L, index) != LUA_TSTRING) luaL_error(L, kNameNotString);
  std::size_t n = 0;
  const char* name = lua_tolstring(L, index, &n);
  if (n >= sizeof trap.function) luaL_error(L, kNotFound);
  // A global, or a dotted path through tables from the globals.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  const char* p = name;
  char part[64];
  while (true) {
    const char* dot = std::strchr(p, '.');
    const std::size_t len = dot ? static_cast<std::size_t>(dot - p) : std::strlen(p);
    if (!lua_istable(L, -1)) luaL_error(L, kNotFound);
    std::memcpy(part, p, len);
    part[len] = 0;
    lua_getfield(L, -1, part);
    lua_remove(L, -2);
    if (!dot) break;
    p = dot + 1;
  }
  if (!lua_isfunction(L, -1)) luaL_error(L, kNotFound);
  // The stack is back to where it was before the walk, holding neither tables nor the function.
  lua_pop(L, 1);
  // Copies the name with its terminator; the length was checked against the buffer above.
  std::memcpy(trap.function, name, n);
  trap.function[n] = 0;
}

// Links a copy of the trap into the plug-in's list and its kind's list; false without memory.
bool link(PluginContext& ctx, const EventTrap& filled) {
  ctx.host->checkTable();
  std::unique_ptr<EventTrap> trap(new (std::nothrow) EventTrap(filled));
  if (!trap) return false;
  trap->owner = &ctx;
  EventHub& hub = ctx.host->events();
  std::lock_guard guard(hub.lock());
  hub.link(std::move(trap));
  return true;
}

int finish(lua_State* L, const EventTrap& trap) {
  PluginContext& ctx = contextOf(L);
  if (!link(ctx, trap)) return luaL_error(L, kNoMemory);
  // A trap that is already pending wakes the plug-in so its first call does not wait for an event.
  if (trap.pending) ctx.signal();
  return 0;
}

// A string is read as hex up to its first non-hex character, so "66C0" gives 0x66C0 and even "123"
// gives 0x123; accumulation stops once past the area size. Numbers are taken as they are. The
// result must lie in 0..kAreaSize-1.
std::uint32_t offsetArg(lua_State* L, int index) {
  std::int64_t offset;
  if (lua_type(L, index) == LUA_TSTRING) {
    offset = 0;
    for (const char* s = lua_tostring(L, index); *s; ++s) {
      int d;
      if (*s >= '0' && *s <= '9') d = *s - '0';
      else if (*s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
      else if (*s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
      else break;
      offset = offset * 16 + d;
      if (offset > ipc::kAreaSize) break;
    }
  } else {
    offset = integer(L, index);
  }
  if (offset < 0 || offset >= ipc::kAreaSize) luaL_error(L, "Bad IPC offset, parameter %d", index);
  return static_cast<std::uint32_t>(offset);
}

ValueType typeArg(lua_State* L, int index) {
  const char* type = lua_tostring(L, index);
  // Codes are matched case-sensitively on their first two characters; extra characters are
  // ignored, so "UBx" is UB.
  if (type == nullptr || std::strlen(type) < 2) luaL_error(L, kBadOffset);
  for (int i = 0; i < 10; ++i)
    if (kTypePairs[2 * i] == type[0] && kTypePairs[2 * i + 1] == type[1]) return static_cast<ValueType>(i);
  luaL_error(L, kBadOffset);
  // Never reached, since luaL_error does not return.
  return ValueType::UB;
}

// Arguments are offset, type, an optional string length and the function name, which is always the
// last argument.
int offsetLike(lua_State* L, bool intercept) {
  needArgs(L, 3);
  const int top = lua_gettop(L);
  EventTrap trap;
  trap.kind = intercept ? TrapKind::WriteIntercept : TrapKind::OffsetChange;
  trap.offset = offsetArg(L, 1);
  trap.type = typeArg(L, 2);
  trap.size = valueWidth(trap.type);
  // A string type with four or more arguments takes its length from argument 3, limited to 0..256,
  // in place of the type's width.
  if (trap.type == ValueType::ST && top >= 4) {
    const std::int64_t length = integer(L, 3);
    if (length < 0 || length > 256) luaL_error(L, kBadOffset);
    trap.size = static_cast<std::uint32_t>(length);
  }
  if (trap.offset + trap.size > ipc::kAreaSize) luaL_error(L, kBadOffset);
  functionArg(L, top, trap);
  if (!intercept) {
    // An offset trap keeps the current bytes as its starting value and is called once at once; an
    // intercept trap keeps no value and waits for a write.
    if (trap.size != 0) {
      contextOf(L).host->ports().area().loadRead(trap.offset, trap.buffer, trap.size);
      trap.hasValue = true;
    }
    trap.pending = 1;  // called once straight away with the current value
  }
  return finish(L, trap);
}

int offset(lua_State* L) { return offsetLike(L, false); }
int intercept(lua_State* L) { return offsetLike(L, true); }

// Arguments are offset, mask, type and function; only types ordered from UB onwards in ValueType
// can be masked.
int offsetmask(lua_State* L) {
  needArgs(L, 4);
  EventTrap trap;
  trap.kind = TrapKind::OffsetChange;
  trap.offset = offsetArg(L, 1);
  trap.type = typeArg(L, 3);
  if (trap.type < ValueType::UB) luaL_error(L, kIllegalMask);
  trap.size = valueWidth(trap.type);
  if (trap.offset + trap.size > ipc::kAreaSize) luaL_error(L, kBadOffset);
  // The mask keeps the low 32 bits of argument 2.
  trap.mask = low32(num(L, 2));
  trap.masked = true;
  functionArg(L, lua_gettop(L), trap);
  contextOf(L).host->ports().area().loadRead(trap.offset, trap.buffer, trap.size);
  trap.hasValue = true;
  trap.pending = 1;
  return finish(L, trap);
}

int control(lua_State* L) {
  needArgs(L, 2);
  EventTrap trap;
  trap.kind = TrapKind::Control;
  trap.control = low32(num(L, 1));
  // With three or more arguments, argument 2 is the minimum change: a negative n becomes -n-1 (so
  // -5 gives 4) and the result is capped at 32767.
  if (lua_gettop(L) >= 3) {
    std::int64_t change = integer(L, 2);
    if (change < 0) change = -change - 1;
    trap.minChange = static_cast<std::int32_t>(std::min<std::int64_t>(change, 32767));
  }
  functionArg(L, lua_gettop(L), trap);
  return finish(L, trap);
}

int button(lua_State* L) {
  needArgs(L, 3);
  EventTrap trap;
  trap.kind = TrapKind::Button;
  trap.joystick = toInt32(num(L, 1));
  trap.button = toInt32(num(L, 2));
  // The mode is read only when four arguments are given; anything outside 1..3 becomes 1.
  trap.mode = lua_gettop(L) >= 4 ? toInt32(num(L, 3)) : 1;
  if (trap.mode < 1 || trap.mode > 3) trap.mode = 1;
  functionArg(L, lua_gettop(L), trap);
  return finish(L, trap);
}

int key(lua_State* L) {
  needArgs(L, 3);
  EventTrap trap;
  trap.kind = TrapKind::Key;
  trap.key = toInt32(num(L, 1));
  trap.shifts = toInt32(num(L, 2));
  trap.mode = lua_gettop(L) >= 4 ? toInt32(num(L, 3)) : 1;
  // When neither bit 0 nor bit 1 is set, bit 0 is added, so mode 4 becomes 5.
  if (!(trap.mode & 3)) trap.mode |= 1;
  functionArg(L, lua_gettop(L), trap);
  return finish(L, trap);
}

// The optional number is argument 1 and is read only when a function name follows it; the function
// is always the last argument.
int simple(lua_State* L, TrapKind kind) {
  needArgs(L, 1);
  EventTrap trap;
  trap.kind = kind;
  const int top = lua_gettop(L);
  // Defaults when the number is absent: flag -1, sim kind 0, gfd x 0 and y -1 (y needs three
  // arguments).
  if (kind == TrapKind::LuaFlag) trap.flag = top >= 2 ? toInt32(num(L, 1)) : -1;
  if (kind == TrapKind::SimEvent) trap.simKind = top >= 2 ? toInt32(num(L, 1)) : 0;
  if (kind == TrapKind::Gfd) {
    trap.x = top >= 2 ? toInt32(num(L, 1)) : 0;
    trap.y = top >= 3 ? toInt32(num(L, 2)) : -1;
  }
  if (kind == TrapKind::TextMenu) {
    // Zero or negative masks, and a missing one, become 3.
    trap.mask = top >= 2 ? static_cast<std::uint32_t>(std::max(toInt32(num(L, 1)), 0)) : 3;
    if (trap.mask < 1) trap.mask = 3;
  }
  // This range test depends on the mouse kinds lying together in TrapKind from MouseMove to
  // MouseMiddle; the mode is clamped to 0..2.
  if (kind >= TrapKind::MouseMove && kind <= TrapKind::MouseMiddle)
    trap.coordMode = top >= 2 ? std::min(std::max(toInt32(num(L, 1)), 0), 2) : 0;
  functionArg(L, top, trap);
  return finish(L, trap);
}

int flag(lua_State* L) { return simple(L, TrapKind::LuaFlag); }
int param(lua_State* L) { return simple(L, TrapKind::Param); }
int terminate(lua_State* L) { return simple(L, TrapKind::Terminate); }
int sim(lua_State* L) { return simple(L, TrapKind::SimEvent); }
int gfd(lua_State* L) { return simple(L, TrapKind::Gfd); }
int textmenu(lua_State* L) { return simple(L, TrapKind::TextMenu); }
int mousemove(lua_State* L) { return simple(L, TrapKind::MouseMove); }
int mousewheel(lua_State* L) { return simple(L, TrapKind::MouseWheel); }
int mousehoriz(lua_State* L) { return simple(L, TrapKind::MouseHoriz); }
int mouseleft(lua_State* L) { return simple(L, TrapKind::MouseLeft); }
int mouseright(lua_State* L) { return simple(L, TrapKind::MouseRight); }
int mousemiddle(lua_State* L) { return simple(L, TrapKind::MouseMiddle); }

bool deviceOpen(PluginContext& ctx, int handle) { return ctx.host->devices().device(handle) != nullptr; }

// Any open serial port can be a VRInsight panel: its input is read as 8-byte commands.
int vriread(lua_State* L) {
  needArgs(L, 2);
  EventTrap trap;
  trap.kind = TrapKind::VriRead;
  trap.comHandle = toInt32(num(L, 1));
  PluginContext& ctx = contextOf(L);
  // The handle must lie in 1..kHandles and name an open device that is not HID.
  const auto device = trap.comHandle >= 1 && trap.comHandle <= HandleTable::kHandles ? ctx.host->devices().device(trap.comHandle)
                                                                                       : nullptr;
  if (!device || device->isHid()) return luaL_error(L, kBadVri);
  functionArg(L, 2, trap);
  // With handle logging on, the real object address and every used handle table entry are written
  // to the port log.
  if (ctx.host->ports().logOptions() & kLogHandles) {
    char line[160];
    std::snprintf(line, sizeof line, kVriCalled, trap.comHandle,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(device.get())));
    ctx.host->ports().log(line);
    ctx.host->ports().log(kVriUsedHeader);
    for (const auto& [number, object] : ctx.host->handles().usedEntries()) {
      std::snprintf(line, sizeof line, kVriUsedLine, number,
                    static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(object)));
      ctx.host->ports().log(line);
    }
  }
  // Commands that came before the registration are delivered too.
  if (ctx.host->devices().waiting(*device) >= kVriCommandSize) trap.pending = 1;
  return finish(L, trap);
}

// Arguments are handle, maximum, optional minimum and terminator, then the function name last.
int com(lua_State* L) {
  needArgs(L, 2);
  EventTrap trap;
  trap.kind = TrapKind::ComInput;
  const int top = lua_gettop(L);
  trap.comHandle = toInt32(num(L, 1));
  if (!deviceOpen(contextOf(L), trap.comHandle)) return luaL_error(L, kBadCom);
  // The maximum is clamped to 0..1024 and the minimum, read only with four or more arguments, is
  // capped at the maximum.
  trap.comMaximum = std::clamp(toInt32(num(L, 2)), 0, 1024);
  trap.comMinimum = top >= 4 ? std::min(toInt32(num(L, 3)), trap.comMaximum) : 0;
  if (top >= 5) {
    // The terminator needs five arguments; a string uses its first byte, a number its low 8 bits.
    trap.comTerminator = lua_type(L, 4) == LUA_TSTRING && !lua_isnumber(L, 4) ? static_cast<unsigned char>(lua_tostring(L, 4)[0])
                                                                                : static_cast<int>(low32(num(L, 4)) & 0xFF);
  }
  functionArg(L, top, trap);
  return finish(L, trap);
}

int comconnect(lua_State* L) {
  needArgs(L, 2);
  EventTrap trap;
  trap.kind = TrapKind::HidConnection;
  trap.comHandle = toInt32(num(L, 1));
  // The handle must name an open device of any kind; the function is argument 2.
  if (!deviceOpen(contextOf(L), trap.comHandle)) return luaL_error(L, kBadCom);
  functionArg(L, 2, trap);
  return finish(L, trap);
}

int lvar(lua_State* L) {
  needArgs(L, 3);
  EventTrap trap;
  trap.kind = TrapKind::LvarChange;
  const char* name = luaL_checkstring(L, 1);
  // A leading "L:" is dropped; a name that is then empty returns without registering anything and
  // without an error.
  if (name[0] == 'L' && name[1] == ':') name += 2;
  if (name[0] == 0) return 0;  // an empty name does nothing
  // Longer names are cut to fit lvarName.
  std::snprintf(trap.lvarName, sizeof trap.lvarName, "%s", name);
  // The poll interval is at least 100 ms, so 50 becomes 100.
  trap.pollIntervalMs = static_cast<std::uint64_t>(std::max<std::int64_t>(integer(L, 2), 100));
  if (lua_gettop(L) >= 4) trap.lvarParam = num(L, 4);
  functionArg(L, 3, trap);
  return finish(L, trap);
}

// A plug-in has one timer: this replaces any earlier one, with its due time set interval ms after
// now on the steady clock, all written under the event lock, and the plug-in is signalled after
// the lock is released.
void startTimer(PluginContext& ctx, const char* function, std::uint64_t intervalMs) {
  {
    std::lock_guard guard(ctx.host->events().lock());
    ctx.timerFunction = function;
    ctx.timerIntervalMs = intervalMs;
    ctx.timerDueMs = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now().time_since_epoch())
                                                    .count()) + intervalMs;
    ctx.timerFired = false;
  }
  ctx.signal();
}

int timer(lua_State* L) {
  needArgs(L, 1);
  EventTrap trap;
  // The interval comes from argument 1 when two arguments are given, else 1000 ms; the trap only
  // checks and holds the function name and is never linked.
  std::int64_t interval = lua_gettop(L) >= 2 ? integer(L, 1) : 1000;
  functionArg(L, 2, trap);
  if (interval <= 0) interval = kZeroTimerMs;  // an interval of 0 would fire without pause
  startTimer(contextOf(L), trap.function, static_cast<std::uint64_t>(interval));
  return 0;
}

// Both the timer, when its function has this name, and the plug-in's traps for the name are
// removed under the event lock.
void cancelTrap(PluginContext& ctx, const char* function) {
  EventHub& hub = ctx.host->events();
  std::unique_ptr<EventTrap> gone;
  std::lock_guard guard(hub.lock());
  if (ctx.timerFunction == function) ctx.timerFunction.clear();
  (void)hub.cancel(ctx, function);
}

int cancel(lua_State* L) {
  needArgs(L, 1);
  if (lua_type(L, 1) != LUA_TSTRING) return luaL_error(L, kNameNotString);
  char name[64];
  std::size_t n = 0;
  const char* text = lua_tolstring(L, 1, &n);
  // Names of 64 bytes or more are ignored without an error.
  if (n >= sizeof name) return 0;
  // n+1 also copies the string's terminator.
  std::memcpy(name, text, n + 1);
  cancelTrap(contextOf(L), name);
  return 0;
}

using Entry = LibraryFunction;

// Every function is reachable under its lower-case and mixed-case names; the mouse functions also
// under their names ending in trap.
constexpr Entry kFunctions[] = {
    {{"offset", "Offset"}, offset}, {{"offsetmask", "OffsetMask"}, offsetmask},
    {{"intercept", "Intercept"}, intercept}, {{"control", "Control"}, control}, {{"button", "Button"}, button},
    {{"key", "Key"}, key}, {{"cancel", "Cancel"}, cancel}, {{"flag", "Flag"}, flag}, {{"gfd", "Gfd"}, gfd},
    {{"vriread", "VRIread"}, vriread}, {{"com", "Com"}, com}, {{"comconnect", "ComConnect"}, comconnect},
    {{"sim", "Sim"}, sim}, {{"param", "Param"}, param}, {{"terminate", "Terminate"}, terminate},
    {{"textmenu", "TextMenu"}, textmenu}, {{"timer", "Timer"}, timer}, {{"lvar", "Lvar"}, lvar},
    {{"mousemove", "MouseMove", "mousemovetrap", "MouseMoveTrap"}, mousemove},
    {{"mousewheel", "MouseWheel", "mousewheeltrap", "MouseWheelTrap"}, mousewheel},
    {{"mousehoriz", "MouseHoriz", "mousehoriztrap", "MouseHorizTrap"}, mousehoriz},
    {{"mouseleft", "MouseLeft", "mouselefttrap", "MouseLeftTrap"}, mouseleft},
    {{"mouseright", "MouseRight", "mouserighttrap", "MouseRightTrap"}, mouseright},
    {{"mousemiddle", "MouseMiddle", "mousemiddletrap", "MouseMiddleTrap"}, mousemiddle},
};

}  // namespace

void openEventLibrary(lua_State* L) {
  openLibraryTable(L, "event", kFunctions);
}

}  // namespace vexlor::lua
