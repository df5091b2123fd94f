// The `com` library: serial and HID devices for plug-ins, over the device list.
//
// Lua leaves a C function by longjmp on an error, so the functions registered here keep only
// trivially destructible locals; the work with held devices and strings is done in helpers that
// return first, leaving any bytes for Lua in the plug-in's scratch string.
#include <array>
#include <cstring>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lua/com_devices.h"
#include "lua/libraries.h"
#include "lua/library_table.h"
#include "lua/number.h"
#include "lua/plugin_host.h"
#include "lua/plugin_state.h"
#include "platform/text.h"

namespace vexlor::lua {
namespace {

// Each format gets the error code as unsigned hex, but logHidError writes nothing unless
// kLogHidErrors is set in the device list's log options.
constexpr const char* kGetInputReportFailed = "**** ERROR: \"GetInputReport\" failure [%08X]";
constexpr const char* kGetFeatureFailed = "**** ERROR: \"GetFeature\" failure [%08X]";
constexpr const char* kSetFeatureFailed = "**** ERROR: \"SetFeature\" failure [%08X]";

struct UsageName {
  const char* name;
  int usage;
};
// Names a plug-in may give instead of a usage number, compared ignoring case; some pairs share one
// usage (U and RX are both 0x33). Rudder (0xBA) and Throttle (0xBB) have bit 0x80 set, so
// doHidValue and doHidCount look them up on page 2, all others on page 1.
constexpr UsageName kUsages[] = {
    {"X", 0x30}, {"Y", 0x31}, {"Z", 0x32}, {"Rudder", 0xBA}, {"U", 0x33}, {"RX", 0x33}, {"V", 0x34}, {"RY", 0x34},
    {"R", 0x35}, {"RZ", 0x35}, {"Slider", 0x36}, {"Dial", 0x37}, {"Wheel", 0x38}, {"Throttle", 0xBB}, {"POV", 0x39},
    {"Hat", 0x39},
};

// Anything that is not a number, including a missing argument, reads as 0.
double num(lua_State* L, int index) { return lua_isnumber(L, index) ? lua_tonumber(L, index) : 0.0; }
int intArg(lua_State* L, int index) { return toInt32(num(L, index)); }

// A string argument (numbers become their text); empty when absent.
std::string_view textArg(lua_State* L, int index) {
  // A number argument is turned into its text by lua_tolstring, which converts that stack slot in
  // place; the view points into Lua's string and stays valid only while the argument stays on the
  // stack.
  if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER) return {};
  std::size_t n = 0;
  const char* p = lua_tolstring(L, index, &n);
  return {p, n};
}

// A non-numeric string is looked up in kUsages and an unknown name gives 0; a number keeps only
// its low 8 bits, so 0x130 selects 0x30.
int usageArg(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TSTRING && !lua_isnumber(L, index)) {
    const std::string_view name = textArg(L, index);
    for (const UsageName& u : kUsages)
      if (platform::equalsIgnoreCase(name, u.name)) return u.usage;
    return 0;
  }
  return static_cast<int>(low32(num(L, index)) & 0xFF);
}

// Only 1 (output) and 2 (feature) are recognised; any other value, or a missing argument, selects
// input reports.
HidReportType typeArg(lua_State* L, int index) {
  const int t = lua_gettop(L) >= index ? intArg(L, index) : 0;
  return t == 1 ? HidReportType::Output : t == 2 ? HidReportType::Feature : HidReportType::Input;
}

void logHidError(ComDevices& com, const char* format, int error) {
  if (!(com.logOptions() & kLogHidErrors)) return;
  // Lines longer than the buffer are cut by snprintf.
  char line[96];
  std::snprintf(line, sizeof line, format, static_cast<unsigned>(error));
  com.log(line);
}

// --- helpers that hold devices (never left by a Lua error) ---

int doOpen(PluginContext& ctx, std::string_view name, std::uint32_t baud, int handshake) {
  return ctx.host->devices().openSerial(name, baud, handshake, &ctx);
}

// Field order matches the order comOpenHid returns the lengths to Lua: input, feature, output.
struct HidOpenResult {
  int handle = 0;
  std::uint16_t input = 0, feature = 0, output = 0;
};

// Fills ctx.scratch with the current report; returns the handle and the lengths.
HidOpenResult doOpenHid(PluginContext& ctx, bool byText, std::string_view manufacturer, std::string_view product,
                        std::uint16_t vendorId, std::uint16_t productId, int index, int reportId) {
  ComDevices::HidQuery q;
  q.byText = byText;
  q.manufacturer = manufacturer;
  q.productText = product;
  q.vendor = vendorId;
  q.product = productId;
  q.index = index;
  q.reportId = reportId;
  // The query carries either the manufacturer and product texts or the vendor and product ids,
  // chosen by byText.
  const ComDevices::HidOpened r = ctx.host->devices().openHid(q, &ctx);
  // The current report is left in scratch so comOpenHid can push it after this helper has returned
  // and released what it held.
  ctx.scratch = r.currentReport;
  return {r.handle, r.inputLength, r.featureLength, r.outputLength};
}

// An unknown handle yields 0 and leaves scratch as it was; otherwise scratch holds exactly the n
// bytes read.
std::size_t doRead(PluginContext& ctx, int handle, ReadLimits limits) {
  auto d = ctx.host->devices().device(handle);
  if (!d) return 0;
  std::uint8_t out[ByteQueue::kSize];
  const std::size_t n = ctx.host->devices().read(*d, limits, out);
  ctx.scratch.assign(reinterpret_cast<const char*>(out), n);
  return n;
}

// Same pattern as doRead; a default LastRecord (length 0) stands for an unknown handle.
ComDevices::LastRecord doReadLast(PluginContext& ctx, int handle, int size) {
  auto d = ctx.host->devices().device(handle);
  if (!d) return {};
  std::uint8_t out[ByteQueue::kSize];
  const auto r = ctx.host->devices().readLast(*d, size, out);
  ctx.scratch.assign(reinterpret_cast<const char*>(out), r.length);
  return r;
}

std::size_t doTest(PluginContext& ctx, int handle) {
  auto d = ctx.host->devices().device(handle);
  return d ? ctx.host->devices().waiting(*d) : 0;
}

std::size_t doWrite(PluginContext& ctx, int handle, std::string_view data, std::size_t length) {
  auto d = ctx.host->devices().device(handle);
  return d ? ctx.host->devices().queueWrite(*d, data, length, RecordSource::Plugin) : 0;
}

// An input or feature report by request; fills ctx.scratch.
std::size_t doGetReport(PluginContext& ctx, int handle, int reportId, bool feature, bool defaultId) {
  ComDevices& com = ctx.host->devices();
  auto d = com.device(handle);
  // Reports can only be requested from a device with an open HID writer and a nonzero report
  // length for the asked type.
  if (!d || !d->hidWrite) return 0;
  const std::size_t length = feature ? d->featureReportLength : d->inputReportLength;
  if (length == 0) return 0;
  // Zero-filled so every byte after the report id is 0 when the request goes out.
  std::uint8_t report[ByteQueue::kSize] = {};
  // The first byte is the report id: with no id argument, feature reports use 1 and input reports
  // the id the device was opened with.
  report[0] = static_cast<std::uint8_t>(defaultId ? (feature ? 1 : d->reportId) : reportId);
  int n;
  {
    std::lock_guard io(d->ioLock);
    // Checked again under ioLock, since the writer may have been dropped between the first check
    // and taking the lock.
    if (!d->hidWrite) return 0;
    n = feature ? d->hidWrite->getFeatureReport({report, length}) : d->hidWrite->getInputReport({report, length});
    if (n < 0) logHidError(com, feature ? kGetFeatureFailed : kGetInputReportFailed, d->hidWrite->lastError());
  }
  if (n < 0) return 0;
  // Success returns the full report length, whatever positive count the call gave.
  ctx.scratch.assign(reinterpret_cast<const char*>(report), length);
  return length;
}

// Copies at most length bytes of data into a zeroed buffer and always sends featureReportLength
// bytes. Example: feature length 9, data of 4 bytes, length 4 sends 4 data bytes plus 5 zeros and
// returns 4.
std::size_t doWriteFeature(PluginContext& ctx, int handle, std::string_view data, std::size_t length) {
  ComDevices& com = ctx.host->devices();
  auto d = com.device(handle);
  if (!d || !d->hidWrite || d->featureReportLength == 0) return 0;
  length = std::min<std::size_t>(length, ByteQueue::kSize);
  std::uint8_t report[ByteQueue::kSize] = {};
  std::memcpy(report, data.data(), std::min(data.size(), length));
  std::lock_guard io(d->ioLock);
  if (!d->hidWrite) return 0;
  if (d->hidWrite->sendFeatureReport({report, d->featureReportLength}) < 0) {
    logHidError(com, kSetFeatureFailed, d->hidWrite->lastError());
    return 0;
  }
  return std::min<std::size_t>(d->featureReportLength, length);
}

int doConnected(PluginContext& ctx, int handle) {
  auto d = ctx.host->devices().device(handle);
  return d ? ctx.host->devices().connected(*d) : 0;
}

struct ValueResult {
  bool device = false;
  std::array<double, 16> values{};
};

// The field is found by usage in the report's own id; when found, non-slot usages give one scaled
// value in values[0], slot usages give up to 16 raw elements.
ValueResult doHidValue(PluginContext& ctx, int handle, int usage, std::string_view report, HidReportType type) {
  ValueResult r;
  auto d = ctx.host->devices().device(handle);
  if (!d || !d->caps) return r;
  r.device = true;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(report.data());
  // A report is parsed as one report of the device's length for its type.
  const std::span<const std::uint8_t> whole(bytes, std::min<std::size_t>(report.size(), d->caps->length(type)));
  // Without report ids, -1 makes findValue take the first placement in any report; an empty report
  // with ids searches report 0.
  const int reportId = d->caps->usesReportIds ? (whole.empty() ? 0 : whole[0]) : -1;
  const std::uint16_t page = (usage & 0x80) ? 2 : 1;
  const HidValueInfo info = findValue(*d->caps, type, page, static_cast<std::uint16_t>(usage), reportId);
  if (info.field == nullptr) return r;
  // Axis-like usages 0x30..0x39 and 0xBA..0xBF are returned as raw elements less the logical
  // minimum, possibly several per usage.
  const bool slot = (usage >= 0x30 && usage <= 0x39) || (usage >= 0xBA && usage <= 0xBF);
  if (!slot) {
    std::array<double, 16> raw{};
    (void)usageValues(info, whole, raw);
    const HidField& f = *info.field;
    // usageValues subtracted the logical minimum, so adding it back gives the logical value; a
    // nonzero physical range then maps it linearly. Example: logical 0..255, physical -100..100,
    // raw 255 gives -100 + 255*200/255 = 100.
    double v = raw[0] + f.logicalMin;
    if ((f.physicalMin != 0 || f.physicalMax != 0) && f.logicalMax != f.logicalMin)
      v = f.physicalMin + (v - f.logicalMin) * (static_cast<double>(f.physicalMax) - f.physicalMin) / (static_cast<double>(f.logicalMax) - f.logicalMin);
    r.values[0] = v;
    return r;
  }
  // Multi-element fields are refused when an element is outside 1..31 bits or the elements span
  // more than 2048 bits; the result then keeps device true with all values 0.
  if (info.elements > 1 && (info.field->bitSize < 1 || info.field->bitSize > 31 ||
                            static_cast<std::uint64_t>(info.field->bitSize) * info.elements + 7 >= 2056))
    return r;
  (void)usageValues(info, whole, r.values);
  return r;
}

std::array<std::uint32_t, 8> doButtons(PluginContext& ctx, int handle, std::string_view report, HidReportType type, bool& ok) {
  auto d = ctx.host->devices().device(handle);
  // ok is false for an unknown handle or a device without parsed capabilities, and the words are
  // then all zero.
  ok = d && d->caps;
  if (!ok) return {};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(report.data());
  return buttonsOn(*d->caps, type, {bytes, std::min<std::size_t>(report.size(), d->caps->length(type))});
}

std::uint32_t doButtonCount(PluginContext& ctx, int handle) {
  auto d = ctx.host->devices().device(handle);
  return d && d->caps ? d->caps->buttonCount : 0;
}

std::pair<double, double> doHidCount(PluginContext& ctx, int handle, int usage) {
  auto d = ctx.host->devices().device(handle);
  if (!d || !d->caps) return {0, 0};
  const std::uint16_t page = (usage & 0x80) ? 2 : 1;
  const HidValueInfo info = findValue(*d->caps, HidReportType::Input, page, static_cast<std::uint16_t>(usage), -1);
  if (info.field == nullptr) return {0, 0};
  // The range is computed in double so logicalMax minus logicalMin cannot overflow int32; only
  // input reports are searched, in any report id.
  return {static_cast<double>(info.elements), static_cast<double>(info.field->logicalMax) - info.field->logicalMin};
}

// --- the library ---

int comOpen(lua_State* L) {
  char name[128] = {};
  const std::string_view text = textArg(L, 1);
  // Empty names and names of 128 bytes or more return handle 0 without trying to open anything.
  if (text.empty() || text.size() >= sizeof name) {
    lua_pushinteger(L, 0);
    return 1;
  }
  std::memcpy(name, text.data(), text.size());
  // A negative baud rate becomes 0.
  const auto baud = static_cast<std::uint32_t>(std::max(intArg(L, 2), 0));
  const int handshake = intArg(L, 3);
  lua_pushinteger(L, doOpen(contextOf(L), {name, text.size()}, baud, handshake));
  return 1;
}

int comOpenHid(lua_State* L) {
  PluginContext& ctx = contextOf(L);
  // A non-numeric string as first argument means a search by manufacturer and product text;
  // otherwise arguments 1 and 2 are vendor and product ids cut to 16 bits.
  const bool byText = lua_type(L, 1) == LUA_TSTRING && !lua_isnumber(L, 1);
  const int index = lua_gettop(L) >= 3 ? intArg(L, 3) : 0;
  // Device index defaults to 0 and report id to 1 when not given.
  const int reportId = lua_gettop(L) >= 4 ? intArg(L, 4) : 1;
  const HidOpenResult r =
      byText ? doOpenHid(ctx, true, textArg(L, 1), textArg(L, 2), 0, 0, index, reportId)
             : doOpenHid(ctx, false, {}, {}, static_cast<std::uint16_t>(low32(num(L, 1))),
                         static_cast<std::uint16_t>(low32(num(L, 2))), index, reportId);
  lua_pushinteger(L, r.handle);
  // A failed open returns the 0 handle alone; a success returns the three lengths and, when one
  // was read, the current report as a fifth value.
  if (r.handle == 0) return 1;
  lua_pushinteger(L, r.input);
  lua_pushinteger(L, r.feature);
  lua_pushinteger(L, r.output);
  if (ctx.scratch.empty()) return 4;
  lua_pushlstring(L, ctx.scratch.data(), ctx.scratch.size());
  return 5;
}

int comClose(lua_State* L) {
  contextOf(L).host->devices().close(intArg(L, 1));
  return 0;
}

int comRead(lua_State* L) {
  ReadLimits limits;
  // The maximum is clamped to 0..1024; the minimum and terminator are set only when given, else
  // ReadLimits keeps its defaults.
  limits.maximum = std::clamp(intArg(L, 2), 0, 1024);
  limits.minimum = lua_gettop(L) >= 3 ? intArg(L, 3) : 0;
  if (lua_gettop(L) >= 4) {
    // A string terminator uses its first byte, a number its low 8 bits.
    limits.terminator = lua_type(L, 4) == LUA_TSTRING && !lua_isnumber(L, 4)
                            ? static_cast<unsigned char>(lua_tostring(L, 4)[0])
                            : static_cast<int>(low32(num(L, 4)) & 0xFF);
  }
  PluginContext& ctx = contextOf(L);
  const std::size_t n = doRead(ctx, intArg(L, 1), limits);
  // An unknown handle leaves older bytes in scratch, so a length of 0 always pushes an empty
  // string.
  lua_pushlstring(L, n ? ctx.scratch.data() : "", n);
  lua_pushinteger(L, static_cast<lua_Integer>(n));
  return 2;
}

int comReadLast(lua_State* L) {
  PluginContext& ctx = contextOf(L);
  // Returns the bytes, their length and the dropped count that readLast reports.
  const ComDevices::LastRecord r = doReadLast(ctx, intArg(L, 1), intArg(L, 2));
  lua_pushlstring(L, r.length ? ctx.scratch.data() : "", r.length);
  lua_pushinteger(L, static_cast<lua_Integer>(r.length));
  lua_pushinteger(L, static_cast<lua_Integer>(r.dropped));
  return 3;
}

int comTest(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(doTest(contextOf(L), intArg(L, 1))));
  return 1;
}

int comWrite(lua_State* L) {
  const std::string_view data = textArg(L, 2);
  // An explicit length is clamped to 0..1024; without one the whole string is queued.
  const std::size_t length = lua_gettop(L) >= 3 ? static_cast<std::size_t>(std::clamp(intArg(L, 3), 0, 1024)) : data.size();
  lua_pushinteger(L, static_cast<lua_Integer>(doWrite(contextOf(L), intArg(L, 1), data, length)));
  return 1;
}

int getReport(lua_State* L, bool feature) {
  PluginContext& ctx = contextOf(L);
  // With no report-id argument doGetReport picks the default id for the report type.
  const bool defaultId = lua_gettop(L) < 2;
  const std::size_t n = doGetReport(ctx, intArg(L, 1), defaultId ? 0 : intArg(L, 2), feature, defaultId);
  lua_pushlstring(L, n ? ctx.scratch.data() : "", n);
  lua_pushinteger(L, static_cast<lua_Integer>(n));
  return 2;
}
int comReadReport(lua_State* L) { return getReport(L, false); }
int comReadFeature(lua_State* L) { return getReport(L, true); }

int comWriteFeature(lua_State* L) {
  const std::string_view data = textArg(L, 2);
  // Same length rule as comWrite; the returned count is at most the device's feature report
  // length.
  const std::size_t length = lua_gettop(L) >= 3 ? static_cast<std::size_t>(std::clamp(intArg(L, 3), 0, 1024)) : data.size();
  lua_pushinteger(L, static_cast<lua_Integer>(doWriteFeature(contextOf(L), intArg(L, 1), data, length)));
  return 1;
}

int comConnected(lua_State* L) {
  lua_pushinteger(L, doConnected(contextOf(L), intArg(L, 1)));
  return 1;
}

int comGetHidValue(lua_State* L) {
  const ValueResult r = doHidValue(contextOf(L), intArg(L, 1), usageArg(L, 2), textArg(L, 3), typeArg(L, 4));
  // Only an unknown handle or a device without capabilities gives a single 0; otherwise all 16
  // values are returned, zeros where nothing was found.
  if (!r.device) {
    lua_pushinteger(L, 0);
    return 1;
  }
  for (double v : r.values) lua_pushnumber(L, v);
  return 16;
}

int comGetHidButtons(lua_State* L) {
  bool ok = false;
  const auto words = doButtons(contextOf(L), intArg(L, 1), textArg(L, 2), typeArg(L, 3), ok);
  // Always eight 32-bit words, all zero for an unknown device.
  for (std::uint32_t w : words) lua_pushnumber(L, w);
  return 8;
}

int comTestHidButton(lua_State* L) {
  bool ok = false;
  // Only the low 8 bits of the button number are used; button b tests bit b%32 of word b/32, which
  // buttonsOn sets for usage b+1, so button 0 is usage 1.
  const int button = static_cast<int>(low32(num(L, 2)) & 0xFF);
  const auto words = doButtons(contextOf(L), intArg(L, 1), textArg(L, 3), typeArg(L, 4), ok);
  lua_pushboolean(L, ok && ((words[static_cast<std::size_t>(button / 32)] >> (button % 32)) & 1));
  return 1;
}

int comGetHidButtonCount(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(doButtonCount(contextOf(L), intArg(L, 1))));
  return 1;
}

int comGetHidCount(lua_State* L) {
  const auto r = doHidCount(contextOf(L), intArg(L, 1), usageArg(L, 2));
  lua_pushnumber(L, r.first);
  lua_pushnumber(L, r.second);
  return 2;
}

using Entry = LibraryFunction;

// Each entry lists every name the function is reachable under in the com table, in both
// capitalisations.
constexpr Entry kFunctions[] = {
    {{"Open", "open"}, comOpen},
    {{"OpenHid", "openhid"}, comOpenHid},
    {{"GetHidValue", "gethidvalue"}, comGetHidValue},
    {{"GetHidButtons", "gethidbuttons"}, comGetHidButtons},
    {{"GetHidCount", "gethidcount"}, comGetHidCount},
    {{"GetHidButtonCount", "gethidbuttoncount"}, comGetHidButtonCount},
    {{"TestHidButton", "testhidbutton"}, comTestHidButton},
    {{"Close", "close"}, comClose},
    {{"Read", "read"}, comRead},
    {{"ReadLast", "readlast"}, comReadLast},
    {{"ReadFeature", "readfeature"}, comReadFeature},
    {{"ReadReport", "readreport"}, comReadReport},
    {{"Write", "write"}, comWrite},
    {{"WriteFeature", "writefeature"}, comWriteFeature},
    {{"Test", "test"}, comTest},
    {{"Connected", "connected"}, comConnected},
};

}  // namespace

void openComLibrary(lua_State* L) {
  openLibraryTable(L, "com", kFunctions);
}

}  // namespace vexlor::lua
