// The action encoding shared by axis ranges, buttons, keys and macros.
#include "input/action_encoding.h"

#include <cctype>
#include <cstdio>

#include "platform/text.h"
#include "platform/text_scan.h"
#include "sim/controls/control_names.h"

namespace vexlor::input {
namespace {

// A field ends at the end of the text, at "," or ";", or where an annotation "-{" starts; a lone
// "-" is not an end, so it can still begin a signed number.
bool atFieldEnd(std::string_view t, std::size_t p) {
  return p >= t.size() || t[p] == ',' || t[p] == ';' || (t[p] == '-' && p + 1 < t.size() && t[p + 1] == '{');
}

using platform::hexDigit;

// One number of the module-wide syntax, without the second part; digits wrap at 32 bits.
std::optional<std::uint32_t> readOne(std::string_view t, std::size_t& p) {
  std::uint32_t v = 0;
  bool any = false;
  // An "x" starts hexadecimal: "x1F" gives 31, and "x" with no digits gives nullopt with `p` left
  // past the "x".
  if (p < t.size() && (t[p] == 'x' || t[p] == 'X')) {
    ++p;
    for (; p < t.size() && hexDigit(t[p]) >= 0; ++p, any = true) v = v * 16 + static_cast<std::uint32_t>(hexDigit(t[p]));
    return any ? std::optional(v) : std::nullopt;
  }
  // "J"n["B"m] packs n above the low byte and m into it: "J2B5" gives 2*256+5 = 517, and a "B"
  // with no number adds 0. Both n and m are read recursively, so each may itself be hex or signed.
  if (p < t.size() && (t[p] == 'J' || t[p] == 'j')) {
    ++p;
    auto n = readOne(t, p);
    if (!n) return std::nullopt;
    std::uint32_t m = 0;
    if (p < t.size() && (t[p] == 'B' || t[p] == 'b')) {
      ++p;
      auto b = readOne(t, p);
      m = b.value_or(0);
    }
    return *n * 256 + m;
  }
  bool negative = false;
  // A sign is taken only when it does not start "-{". A negative comes back in two's complement,
  // so "-5" gives 0xFFFFFFFB.
  if (p < t.size() && (t[p] == '-' || t[p] == '+') && !(t[p] == '-' && p + 1 < t.size() && t[p + 1] == '{')) {
    negative = t[p] == '-';
    ++p;
  }
  for (; p < t.size() && std::isdigit(static_cast<unsigned char>(t[p])); ++p, any = true)
    v = v * 10 + static_cast<std::uint32_t>(t[p] - '0');
  if (!any) return std::nullopt;
  return negative ? 0u - v : v;
}

// Plain decimal digits with no sign; with no digits it returns 0 and leaves `p` where it was.
std::uint32_t readSmall(std::string_view t, std::size_t& p) {
  std::uint32_t v = 0;
  for (; p < t.size() && std::isdigit(static_cast<unsigned char>(t[p])); ++p) v = v * 10 + static_cast<std::uint32_t>(t[p] - '0');
  return v;
}

// Formats into a 128-byte buffer; snprintf cuts longer output.
std::string printf1(const char* format, auto... args) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

}  // namespace

std::optional<std::uint32_t> readActionField(std::string_view t, std::size_t& p) {
  while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
  std::optional<std::uint32_t> result;
  // The first letter, case-folded, picks a Lua ("L") or macro ("M") action; anything else is read
  // as a number by readOne.
  const char c = p < t.size() ? platform::upperAscii(t[p]) : 0;
  if (c == 'L' || c == 'M') {
    ++p;
    const std::uint32_t file = readSmall(t, p);
    std::uint32_t second = 0;
    if (p < t.size() && t[p] == ':') {
      ++p;
      // After "L"n":" a non-digit is looked up in kLuaKindLetters, and its index becomes the kind:
      // "L3:K" gives kind 1, so luaAction(3, 1) = 0x80030001. A letter not in the list gives kind
      // 0. Digits, or any text after "M"n":", go through readSmall.
      if (c == 'L' && p < t.size() && !std::isdigit(static_cast<unsigned char>(t[p]))) {
        const auto k = kLuaKindLetters.find(platform::upperAscii(t[p]));
        second = k == std::string_view::npos ? 0 : static_cast<std::uint32_t>(k);
        ++p;
      } else {
        second = readSmall(t, p);
      }
    }
    result = c == 'L' ? luaAction(file, second) : macroAction(file, second);
  } else {
    result = readOne(t, p);
    // A second number after "/" replaces bits 16-31, and after "+" replaces bits 8-31: "3/7" gives
    // 0x00070003 and "5+2" gives 0x205. A missing second number counts as 0.
    if (result && p < t.size() && (t[p] == '/' || t[p] == '+')) {
      const bool slash = t[p] == '/';
      ++p;
      const std::uint32_t b = readOne(t, p).value_or(0);
      result = slash ? ((*result & 0xFFFF) | (b << 16)) : ((*result & 0xFF) | (b << 8));
    }
  }
  while (!atFieldEnd(t, p)) ++p;
  return result;
}

// Codes that are not Lua, macro or offset actions are written as signed decimal, so 0xFFFFFFFB
// becomes "-5", which readOne turns back into the same code.
std::string writeActionField(std::uint32_t code) {
  switch (actionKind(code)) {
    case ActionKind::Offset: return printf1("x%08X", code);
    case ActionKind::Lua: {
      const std::uint32_t kind = code & 0xFFFF;
      // Kinds 0-6 are written with their letter ("L3:K"); larger kinds are written as a number.
      return kind < kLuaKindLetters.size() ? printf1("L%u:%c", (code >> 16) & 0x7F, kLuaKindLetters[kind])
                                           : printf1("L%u:%u", (code >> 16) & 0x7F, kind);
    }
    case ActionKind::Macro: return printf1("M%u:%u", (code >> 16) & 0x7F, code & 0xFFFF);
    default: return printf1("%d", static_cast<std::int32_t>(code));
  }
}

// Bits 26-30 give the operation and bits 24-25 the size. Operations up to 0x0C000000 take 2, 4 or
// 8 digits for size 1, 2 or any other, so size 1 with parameter 5 gives "x05". A parameter wider
// than the digit count is still written in full by %X.
std::string writeOffsetParameter(std::uint32_t code, std::uint32_t parameter) {
  const std::uint32_t op = code & 0x7C000000;
  const std::uint32_t size = (code >> 24) & 3;
  const bool setOrBits = op <= 0x0C000000;
  const int digits = setOrBits ? (size == 1 ? 2 : size == 2 ? 4 : 8) : 8;
  return printf1("x%0*X", digits, parameter);
}

// Keeps the key code in the low byte and maps each line shift bit to its internal bit in 16-21.
// The normal bit (8) has no internal form and is dropped, so code 65 with shifts 9 gives 65 |
// kShift.
std::uint32_t keyActionFromLine(std::uint32_t code, std::uint32_t s) {
  std::uint32_t k = code & 0xFF;
  if (s & shift::kLineShift) k |= shift::kShift;
  if (s & shift::kLineCtrl) k |= shift::kCtrl;
  if (s & shift::kLineTab) k |= shift::kTab;
  if (s & shift::kLineAlt) k |= shift::kAlt;
  if (s & shift::kLineWindows) k |= shift::kWindows;
  if (s & shift::kLineMenu) k |= shift::kMenu;
  return k;
}

// Inverse of keyActionFromLine with kLineNormal always added, so 65 | kShift gives back 9.
std::uint32_t lineShiftsOf(std::uint32_t k) {
  std::uint32_t s = shift::kLineNormal;
  if (k & shift::kShift) s |= shift::kLineShift;
  if (k & shift::kCtrl) s |= shift::kLineCtrl;
  if (k & shift::kTab) s |= shift::kLineTab;
  if (k & shift::kAlt) s |= shift::kLineAlt;
  if (k & shift::kWindows) s |= shift::kLineWindows;
  if (k & shift::kMenu) s |= shift::kLineMenu;
  return s;
}

// The prefixes come in a fixed order whatever the bits are. With no keyName function, or an empty
// name, the key code is written as a number.
std::string describeKey(std::uint32_t k, const ActionNames& names) {
  std::string text = "Key press: ";
  if (k & shift::kAlt) text += "alt+";
  if (k & shift::kCtrl) text += "ctl+";
  if (k & shift::kShift) text += "shft+";
  if (k & shift::kTab) text += "tab+";
  if (k & shift::kWindows) text += "win+";
  if (k & shift::kMenu) text += "mnu+";
  std::string name = names.keyName ? names.keyName(k & 0xFF) : std::string();
  text += name.empty() ? printf1("%u", k & 0xFF) : name;
  return text;
}

std::string describeAction(std::uint32_t code, std::uint32_t parameter, const ActionNames& names) {
  switch (actionKind(code)) {
    case ActionKind::None: return "";
    case ActionKind::Offset: {
      std::string text(controls::offsetControlName(code));
      text += printf1(", offset %04X", code & 0xFFFF);
      // Here bits 28-30 choose the display. Operations 1-6 increment or decrement, with the step
      // in the low 16 bits of the parameter and the limit in the high 16, read as signed for 3 and
      // 4. For example, op 0x30000000 with parameter 0xFFF60005 shows "(Incr=5, Limit=-10)".
      const std::uint32_t op = code & 0x70000000;
      if (op >= 0x10000000 && op <= 0x60000000) {
        const bool incr = op == 0x10000000 || op == 0x30000000 || op == 0x50000000;
        const bool isSigned = op == 0x30000000 || op == 0x40000000;
        const int limit = isSigned ? static_cast<std::int16_t>(parameter >> 16) : static_cast<int>(parameter >> 16);
        text += printf1(" (%s=%d, Limit=%d)", incr ? "Incr" : "Decr", static_cast<int>(parameter & 0xFFFF), limit);
      } else if (op == 0x70000000) {
        text += printf1(" (%.06f)", static_cast<std::int32_t>(parameter) / 1000.0);
      }
      return text;
    }
    case ActionKind::Lua: {
      static constexpr const char* kKinds[] = {"", "Kill", "Set", "Clear", "Toggle", "Debug", "Value"};
      const std::uint32_t kind = code & 0xFFFF;
      // Kind 0 has an empty name, giving "Lua " followed by the file. Only kinds 2-4 (Set, Clear,
      // Toggle) add the parameter as a flag number.
      std::string text = printf1("Lua%s ", kind < 7 ? kKinds[kind] : "");
      const std::string file = names.luaFile ? names.luaFile((code >> 16) & 0x7F) : std::string();
      text += file.empty() ? "ERROR: unknown Lua!" : file;
      if (kind >= 2 && kind <= 4) text += printf1(" (Flag %d)", static_cast<int>(parameter));
      return text;
    }
    case ActionKind::Macro: {
      const std::uint32_t file = (code >> 16) & 0x7F;
      const std::string fileName = names.macroFile ? names.macroFile(file) : std::string();
      std::string text = "Macro " + (fileName.empty() ? std::string("ERROR: unknown Macro!") : fileName);
      const std::string name = names.macroName ? names.macroName(file, code & 0xFFFF) : std::string();
      return text + ": " + (name.empty() ? std::string("<unknown macro> !!!") : name);
    }
    case ActionKind::Added:
    case ActionKind::Simulator: {
      // Code 1006 is described from its parameter alone, with no control name.
      if (code == 1006) return printf1("KEYSEND %d for Lanvex", static_cast<int>(parameter));
      std::string name = names.control ? names.control(code) : std::string();
      // The control callback is asked first; codes up to 0xFFFF then fall back to the
      // added-control table.
      if (name.empty() && code <= 0xFFFF) name = std::string(controls::addedControlName(code));
      // For codes 1003-1005 the parameter is split into a joystick number (bits 8-31) and a button
      // (low byte).
      if (code >= 1003 && code <= 1005)
        return name + printf1(": Joy %u Button %u", (parameter >> 8) & 0xFFFFFF, parameter & 0xFF);
      // Codes 1070-1072 carry a key in line form: the key code in the low byte and the line shift
      // bits in the next byte. They are described through keyActionFromLine and describeKey.
      if (code >= 1070 && code <= 1072)
        return name + ": " + describeKey(keyActionFromLine(parameter & 0xFF, (parameter >> 8) & 0xFF), names);
      // With no name at all, codes that fit in 16 bits read as custom controls and larger ones as
      // the bare number.
      if (name.empty()) return code <= 0xFFFF ? printf1("Custom control: <%u>", code) : printf1("<%u>", code);
      return name;
    }
  }
  return "";
}

}  // namespace vexlor::input
