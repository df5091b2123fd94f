// The action encoding shared by axis ranges, buttons, keys and macros: one 32-bit code and a
// 32-bit parameter, how a field of an assignment line reads and writes, and how it is described.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vexlor::input {

/// What an action code names (bits 31, 24-30 and 23, then the number ranges).
enum class ActionKind { None, Added, Simulator, Lua, Macro, Offset };

inline constexpr std::uint32_t kLuaActionBit = 0x80000000;
inline constexpr std::uint32_t kMacroActionBit = 0x00800000;
inline constexpr std::uint32_t kOffsetActionBits = 0x7F000000;

constexpr ActionKind actionKind(std::uint32_t code) {
  if (code == 0) return ActionKind::None;
  if (code & kLuaActionBit) return ActionKind::Lua;
  if (code & kOffsetActionBits) return ActionKind::Offset;
  if (code & kMacroActionBit) return ActionKind::Macro;
  if (code <= 0xFFFF) return ActionKind::Added;
  return ActionKind::Simulator;
}

/// An action code as the control executor takes it: an offset action carries its offset in the
/// low 16 bits of the code; every other code goes whole, at offset 0.
struct ControlCall {
  std::uint32_t control = 0;
  std::uint32_t offset = 0;
};
constexpr ControlCall splitOffsetAction(std::uint32_t code) {
  if (actionKind(code) != ActionKind::Offset) return {code, 0};
  return {code & 0xFFFF0000u, code & 0xFFFFu};
}

/// Lua action kinds in the low 16 bits: run, kill, set/clear/toggle flag, debug, pass value.
inline constexpr std::string_view kLuaKindLetters = "RKSCTDV";

constexpr std::uint32_t luaAction(std::uint32_t file, std::uint32_t kind) {
  return kLuaActionBit | ((file & 0x7F) << 16) | (kind & 0xFFFF);
}
constexpr std::uint32_t macroAction(std::uint32_t file, std::uint32_t macro) {
  return kMacroActionBit | ((file & 0x7F) << 16) | (macro >= 1000 ? 0 : macro);
}

/// One field of an assignment line, read at `text[pos]` (leading blanks skipped): a number
/// ("x" hexadecimal, "J"n"B"m, decimal with sign, then optionally "/" or "+" and a second
/// number), "L"n":"k for a Lua action or "M"n":"m for a macro action. `pos` moves to the end of
/// the field: the next ",", ";", "-{" or the end. nullopt when the field holds no number.
std::optional<std::uint32_t> readActionField(std::string_view text, std::size_t& pos);

/// The field as written back: "%d", "x%08X" (offset actions), "L%d:%c" or "M%d:%d".
std::string writeActionField(std::uint32_t code);

/// The parameter of an offset action as written: "x%0*X" with 2, 4 or 8 digits for byte, word
/// and double-word set and bit operations, 8 for the others.
std::string writeOffsetParameter(std::uint32_t code, std::uint32_t parameter);

// Key shift bits: as written in [Buttons] lines, and the internal form of a key action.
namespace shift {
inline constexpr std::uint32_t kLineShift = 1, kLineCtrl = 2, kLineTab = 4, kLineNormal = 8, kLineAlt = 16,
                               kLineWindows = 32, kLineMenu = 64;
inline constexpr std::uint32_t kAlt = 1u << 16, kCtrl = 1u << 17, kShift = 1u << 18, kTab = 1u << 19,
                               kWindows = 1u << 20, kMenu = 1u << 21;
}  // namespace shift

/// A key action from its line form (key code and shift bits of a [Buttons] line).
std::uint32_t keyActionFromLine(std::uint32_t code, std::uint32_t lineShifts);
/// The shift bits as written in a line, normal (8) included.
std::uint32_t lineShiftsOf(std::uint32_t keyAction);

/// Names the describer needs from elsewhere; each may be empty.
struct ActionNames {
  std::function<std::string(std::uint32_t)> control;  ///< simulator or added control name; empty if none
  std::function<std::string(std::uint32_t)> luaFile;  ///< key n of [LuaFiles]; empty if none
  std::function<std::string(std::uint32_t)> macroFile;
  std::function<std::string(std::uint32_t, std::uint32_t)> macroName;
  std::function<std::string(std::uint32_t)> keyName;  ///< name of a key code
};

/// The description of an action for comments and logs.
std::string describeAction(std::uint32_t code, std::uint32_t parameter, const ActionNames& names);
/// "Key press: " with the shift prefixes and the key's name.
std::string describeKey(std::uint32_t keyAction, const ActionNames& names);

}  // namespace vexlor::input
