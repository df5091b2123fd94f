// The 32-bit control number space: which kind of control a number names and how its fields decode.
#pragma once

#include <cstdint>

namespace vexlor::controls {

/// Added controls are carried out by the module itself.
inline constexpr uint32_t kAddedFirst = 1;
inline constexpr uint32_t kAddedLast = 32767;
/// Custom gauge events: transmitted like simulator controls.
inline constexpr uint32_t kCustomFirst = 32768;
inline constexpr uint32_t kCustomLast = 65535;
/// Simulator controls with an entry in the controls table.
inline constexpr uint32_t kTableFirst = 0x10000;
inline constexpr uint32_t kTableCount = 4096;
inline constexpr uint32_t kTableLast = kTableFirst + kTableCount - 1;  // 69631
/// Seen controls above this are ignored unless everything is logged.
inline constexpr uint32_t kSeenLimit = 0x1FFFF;

/// The module's internal controls, carried out by its subclass of the simulator's main window
/// (64101-64144 feed a calibration input directly).
inline constexpr uint32_t kInternalFirst = 64000;
inline constexpr uint32_t kInternalLast = 64998;

inline constexpr uint32_t kMacroBit = 0x00800000;
inline constexpr uint32_t kOffsetBits = 0x7F000000;
inline constexpr uint32_t kLuaBit = 0x80000000;

/// Client events mapped besides the table: the simulator's macro markers.
inline constexpr uint32_t kMacroBegin = 100001;
inline constexpr uint32_t kMacroEnd = 100002;

enum class ControlKind { None, Added, Custom, Simulator, Macro, Offset, Lua };

/// Kind of a control number. Lua wins over offset bits, offset bits over the macro bit.
constexpr ControlKind kindOf(uint32_t control) {
  if (control & kLuaBit) return ControlKind::Lua;
  if (control & kOffsetBits) return ControlKind::Offset;
  if (control & kMacroBit) return ControlKind::Macro;
  if (control == 0) return ControlKind::None;
  if (control <= kAddedLast) return ControlKind::Added;
  if (control <= kCustomLast) return ControlKind::Custom;
  return ControlKind::Simulator;
}

constexpr bool inTable(uint32_t control) { return control >= kTableFirst && control <= kTableLast; }

/// Macro control fields: file number from 1 (bits 16-22) and macro number (bits 0-15).
struct MacroRef {
  uint32_t file = 0;
  uint32_t macro = 0;
};
constexpr MacroRef macroRef(uint32_t control) { return {(control >> 16) & 0x7F, control & 0xFFFF}; }

/// Lua control fields: plug-in number (bits 16-22) and action kind (bits 0-15).
struct LuaRef {
  uint32_t plugin = 0;
  uint32_t action = 0;
};
constexpr LuaRef luaRef(uint32_t control) { return {(control >> 16) & 0x7F, control & 0xFFFF}; }

// Simulator controls this library treats specially (the simulator's own numbering).
namespace simctl {
inline constexpr uint32_t GEAR_TOGGLE = 65570;
inline constexpr uint32_t SPOILERS_TOGGLE = 65589;
inline constexpr uint32_t ELEVATOR_SET = 65694;
inline constexpr uint32_t AILERON_SET = 65695;
inline constexpr uint32_t RUDDER_SET = 65696;
inline constexpr uint32_t THROTTLE_SET = 65697;
inline constexpr uint32_t FLAPS_SET = 65698;
inline constexpr uint32_t ELEVATOR_TRIM_SET = 65706;
inline constexpr uint32_t LEFT_BRAKE_SET = 65720;
inline constexpr uint32_t RIGHT_BRAKE_SET = 65721;
inline constexpr uint32_t EXIT = 65732;
inline constexpr uint32_t FLAPS_1 = 65755;
inline constexpr uint32_t FLAPS_2 = 65756;
inline constexpr uint32_t FLAPS_UP = 65757;
inline constexpr uint32_t FLAPS_DOWN = 65758;
inline constexpr uint32_t FLAPS_INCR = 65759;
inline constexpr uint32_t FLAPS_DECR = 65760;
inline constexpr uint32_t FLAPS_3 = 65761;
inline constexpr uint32_t AXIS_ELEVATOR_SET = 65762;
inline constexpr uint32_t AXIS_AILERONS_SET = 65763;
inline constexpr uint32_t AXIS_RUDDER_SET = 65764;
inline constexpr uint32_t AXIS_THROTTLE_SET = 65765;
inline constexpr uint32_t AXIS_ELEV_TRIM_SET = 65766;
inline constexpr uint32_t SPOILERS_SET = 65786;
inline constexpr uint32_t THROTTLE1_SET = 65820;  // ... THROTTLE4_SET = 65823
inline constexpr uint32_t SPOILERS_ARM_TOGGLE = 65853;
inline constexpr uint32_t SPOILERS_ON = 66064;
inline constexpr uint32_t SPOILERS_OFF = 66065;
inline constexpr uint32_t SPOILERS_ARM_ON = 66066;
inline constexpr uint32_t SPOILERS_ARM_OFF = 66067;
inline constexpr uint32_t SPOILERS_ARM_SET = 66068;
inline constexpr uint32_t GEAR_UP = 66079;
inline constexpr uint32_t GEAR_DOWN = 66080;
inline constexpr uint32_t AXIS_SPOILER_SET = 66382;
inline constexpr uint32_t AXIS_LEFT_BRAKE_SET = 66387;
inline constexpr uint32_t AXIS_RIGHT_BRAKE_SET = 66388;
inline constexpr uint32_t AXIS_THROTTLE1_SET = 66420;  // engine n: 66420 + 3 (n - 1), then propeller and mixture
inline constexpr uint32_t GEAR_SET = 66432;
inline constexpr uint32_t SIM_RATE_COUNTER = 66512;
inline constexpr uint32_t SET_AUTOBRAKE_CONTROL = 66723;
inline constexpr uint32_t ATC_MENU_COUNTER = 66724;
inline constexpr uint32_t MOUSE_LOOK_TOGGLE = 66734;
inline constexpr uint32_t AXIS_FLAPS_SET = 66534;
inline constexpr uint32_t FREEZE_POSITION_RELEASE = 66832;
}  // namespace simctl

}  // namespace vexlor::controls
