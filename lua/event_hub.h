// Event registrations (`EventTrap`) of all plug-ins, the event lock, and the detectors that mark them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <span>
#include <vector>

#include "ipc/offset_area.h"
#include "lua/plugin_context.h"

namespace vexlor::lua {

enum class TrapKind : std::uint8_t {
  Key = 0, Button, OffsetChange, Control, WriteIntercept, Gfd, VriRead, LuaFlag, ComInput, SimEvent, Param,
  Terminate, LvarChange, TextMenu, MouseMove, MouseWheel, MouseHoriz, MouseLeft, MouseRight, MouseMiddle,
  HidConnection, Count
};
inline constexpr std::size_t kTrapKinds = static_cast<std::size_t>(TrapKind::Count);

/// The kind's name as debug lines show it.
const char* trapKindName(TrapKind kind);

/// Value types of offset traps, numbered as their pairs in "FLDBSTDDUBSBUWSWUDSD".
enum class ValueType : std::uint8_t { FL = 0, DB, ST, DD, UB, SB, UW, SW, UD, SD };

/// One registered event function of a plug-in.
struct EventTrap {
  PluginContext* owner = nullptr;
  char function[64] = {};
  TrapKind kind = TrapKind::Key;
  std::uint8_t pending = 0;  ///< occurrences not yet delivered; stops at 255

  // Offset change and write intercept.
  std::uint32_t offset = 0;
  ValueType type = ValueType::UB;
  std::uint32_t size = 0;
  std::uint32_t mask = 0xFFFFFFFF;
  bool masked = false;
  bool hasValue = false;  ///< the buffer holds a real value (not yet filled otherwise)
  std::uint8_t buffer[256] = {};
  std::uint32_t interceptedSize = 0;
  // Control.
  std::uint32_t control = 0;
  std::int32_t minChange = 0;
  bool hasLast = false;
  std::int32_t lastParam = 0;
  // Button and key.
  int joystick = 0, button = 0, mode = 1;
  std::uint32_t previous = 0;
  bool hasPrevious = false;
  std::uint32_t reportButton = 0, reportState = 0;
  int key = 0, shifts = 0, keyState = 0;
  // Flag, param, sim.
  int flag = -1;
  std::int32_t value = 0;
  int simKind = 0;
  // L:var.
  char lvarName[64] = {};
  std::uint64_t pollIntervalMs = 100;
  std::uint64_t lastPollMs = 0;
  double lvarValue = 2.2250738585072014e-308;  ///< the smallest normal double: no value yet
  double lvarParam = 0;
  // Serial input and HID connection: the device handle and the read limits.
  int comHandle = 0;
  int comMaximum = 0, comMinimum = 0, comTerminator = -1;
  // GoFlight: the model and unit of the last input (the filters are x and y).
  int gfdModel = 0, gfdUnit = 0;
  // Mouse.
  int coordMode = 0;
  std::int32_t x = 0, y = 0, data = 0, keys = 0;
};

/// What one delivery hands to the Lua function: copied under the event lock, pushed after.
struct Delivery {
  char function[64] = {};
  TrapKind kind = TrapKind::Key;
  int argc = 0;
  enum class Arg : std::uint8_t { Number, String, Boolean, Strings } argKind[7] = {};
  double numbers[7] = {};
  std::uint8_t text[1024] = {};  ///< serial input takes up to 1024 bytes
  std::uint32_t textSize = 0;
  std::vector<std::string> strings;  ///< the table of a text-and-menu delivery
};

/// A captured text or menu record as `event.textmenu` functions receive it.
struct TextRecord {
  std::uint32_t kindBit = 0;  ///< 1 printed text, 2 menu, 4 message window, 8 type 4095, 16 the display text file
  std::int32_t colour = 0;
  bool flag = false;          ///< bit 0 of the record's second byte
  std::int32_t time = 0;      ///< display time
  std::int32_t id = 0;        ///< the record's identifier
  std::vector<std::string> strings;  ///< each with its terminating zero byte
};

/// A VRInsight panel's command: always this many bytes ("ADF1+   ", "CMDCON00").
inline constexpr std::size_t kVriCommandSize = 8;

/// Mouse event kinds for onMouse.
enum class MouseKind { Move, Wheel, Horiz, Left, Right, Middle };
/// The simulator window's client area in screen pixels; a width of 0: unknown.
struct MouseArea {
  int left = 0, top = 0, width = 0, height = 0;
};
/// The key-state word's mark for a pointer outside the simulator window's client area.
inline constexpr std::int32_t kMouseOutside = 0x8000;
/// Key transitions for onKey.
enum class KeyTransition { Down, Repeat, Up };

/// All trap lists, guarded by the one event lock. Detectors only mark traps and signal their
/// plug-in; they never call into Lua.
class EventHub final : public ipc::WriteInterceptor {
 public:
  /// Takes up to 1024 bytes for a serial-input delivery from the device under `handle` by the
  /// reading rules; returns how many. Called with the event lock held.
  using ComReader = std::function<std::size_t(int handle, int maximum, int minimum, int terminator, std::uint8_t* out)>;

  explicit EventHub(ipc::OffsetArea& area) : area_(area) {}
  /// Set once, before any plug-in runs.
  void setComReader(ComReader reader) { comReader_ = std::move(reader); }

  std::mutex& lock() { return lock_; }

  /// Appends a trap to its plug-in's list and its kind's list (call with the lock held).
  void link(std::unique_ptr<EventTrap> trap);
  /// Removes the first trap of `owner` calling `function` (with the lock held); true when found.
  bool cancel(PluginContext& owner, const char* function);
  /// Unlinks and frees every trap of `owner` (takes the lock).
  void freeAll(PluginContext& owner);
  bool registered(TrapKind kind) const { return registered_[static_cast<std::size_t>(kind)].load(std::memory_order_acquire); }

  /// Takes the next due delivery of `owner` from its list at `*position` (with the lock held);
  /// false when none is left. Offset values are read at this moment, not at detection.
  bool next(PluginContext& owner, std::size_t& position, Delivery& out);

  // --- detectors ---
  /// After data reached the area: compares every offset trap. Only tries the lock.
  void checkOffsets();
  bool hasOffsetTraps() const { return registered(TrapKind::OffsetChange); }
  /// ipc::WriteInterceptor: outside writers only (not plug-ins, not the module itself).
  bool intercept(std::uint32_t offset, const std::uint8_t* data, std::uint32_t size, std::uint32_t sourceTag) override;
  void onControl(std::uint32_t control, std::int32_t parameter);
  /// A joystick's button word, and its POV value: 32 + direction (0 north ... 7 north-west), 0 centred.
  void onButtons(int joystick, std::uint32_t word);
  void onPov(int joystick, std::uint32_t value);
  /// A button scan: every joystick's word (indexed by joystick) and the POV directions of the
  /// first joysticks (direction + 1, 0 centred), under one taking of the lock.
  void onScan(std::span<const std::uint32_t> words, std::span<const std::uint8_t> povDirections);
  /// True once a button trap was registered on joystick 0..15: its buttons are then read even
  /// when no assignment names it.
  bool watchesJoystick(int joystick) const {
    return joystick >= 0 && joystick < 16 && ((buttonJoysticks_.load(std::memory_order_acquire) >> joystick) & 1) != 0;
  }
  /// Returns true when a trap counted it (with `LuaTrapKeyEvent` the key is then kept from the simulator).
  bool onKey(int key, int shifts, KeyTransition transition);
  /// A mouse message at window position x, y: each trap of the kind gets the position in its
  /// coordinate mode (0 screen, 1 window, 2 percent of the window) and the key-state word, with
  /// kMouseOutside when the pointer is outside the window's client area. True when a trap wants
  /// window or percent coordinates: then the message is kept from the simulator.
  bool onMouse(MouseKind kind, std::int32_t x, std::int32_t y, std::int32_t data, std::int32_t keys,
               const MouseArea& area = {});
  /// Flag traps of `owner` for `flag`.
  void onFlag(PluginContext& owner, int flag);
  /// The first param trap of `owner`.
  void onParam(PluginContext& owner, std::int32_t value);
  /// Terminate traps of `owner`, or of every plug-in when null; returns how many were marked.
  int onTerminate(PluginContext* owner);
  /// Sim traps with kind 0 or `kind`; true when any was marked.
  bool onSim(int kind);
  /// Serial-input traps on `handle` whose minimum is at most `waiting`, and VRInsight traps on
  /// it when a whole command (8 bytes) waits.
  void onComInput(int handle, std::size_t waiting);
  /// An input of GoFlight unit `unit` of model `model`: traps whose model filter is 0, or equal
  /// with a unit filter that is negative or equal.
  void onGfd(int model, int unit);
  /// Connection traps on `handle`: 3 arrived, 2 removed.
  void onComConnect(int handle, int state);
  /// A captured text record: every text-and-menu trap whose kinds mask has the record's kind bit
  /// is marked, and the record kept as the latest one.
  void onTextRecord(TextRecord record);
  /// Timer ticks are kept in the plug-in itself; counts plug-ins with terminate traps.
  bool anyTerminateTraps();
  int terminateTraps(PluginContext& owner);

 private:
  void mark(EventTrap& trap, bool counted);
  void buttonWord(EventTrap& trap, std::uint32_t word);
  void povValue(EventTrap& trap, std::uint32_t value);
  std::vector<EventTrap*>& list(TrapKind kind) { return byKind_[static_cast<std::size_t>(kind)]; }

  ipc::OffsetArea& area_;
  ComReader comReader_;
  std::mutex lock_;
  std::array<std::vector<EventTrap*>, kTrapKinds> byKind_;
  std::array<std::atomic<bool>, kTrapKinds> registered_{};
  TextRecord latestText_;  ///< under lock_
  std::atomic<std::uint32_t> buttonJoysticks_{0};  ///< bit j: joystick j has (or had) a button trap
};

/// Value width of a type (ST: 0, the trap's length decides).
std::uint32_t valueWidth(ValueType type);

}  // namespace vexlor::lua
