// Key assignments and hot keys: the [Keys] section, key-down and key-up handling in the simulator's
// window, the client hot-key slots, the built-in hot keys, and the key-sending queue.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/action_encoding.h"
#include "input/offset_condition.h"
#include "ipc/offset_area.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/log_sink.h"

namespace vexlor::input {

inline constexpr std::size_t kMaxKeyEntries = 1024;
inline constexpr int kMaxKeysKey = 1098;
inline constexpr std::uint32_t kHotkeySlots = 0x3210;
inline constexpr int kHotkeySlotCount = 56;
inline constexpr std::uint32_t kHotkeyCounter = 0x32FE;

// Virtual keys the handling looks at.
namespace vk {
inline constexpr int kTab = 0x09, kEnter = 0x0D, kShift = 0x10, kCtrl = 0x11, kAlt = 0x12, kSpace = 0x20, kLeftWin = 0x5B,
                     kRightWin = 0x5C, kApps = 0x5D, kExtendedEnter = 135;
}

/// The shift forms: the matching form of [Keys] entries, and the slot form of client hot keys and
/// log lines ([Keys] lines and the built-in hot-key settings write the slot form plus 8).
namespace keyshift {
inline constexpr std::uint8_t kAlt = 0x01, kCtrl = 0x02, kShift = 0x04, kTab = 0x08, kWindows = 0x10, kMenu = 0x20;
inline constexpr std::uint8_t kSlotShift = 1, kSlotCtrl = 2, kSlotAlt = 4, kSlotTab = 16, kSlotWindows = 32,
                              kSlotMenu = 64;
std::uint8_t matchingFromSlot(std::uint32_t slotForm);
std::uint8_t slotFromMatching(std::uint8_t matching);
}  // namespace keyshift

/// The key's name from the fixed table ("F12", "Num5", ";:key"...); empty for codes without one.
std::string keyName(int virtualKey);
/// The modifier prefixes ("alt+", "ctl+", "shft+", "tab+", "win+", "mnu+") and the key's name.
std::string keyDescription(int virtualKey, std::uint8_t matchingShifts);
/// The description of a key with the modifier bits of SendKeyToFS (16 Alt ... 21 Menu).
std::string keyDescriptionOf(std::uint32_t keyWithShifts);

namespace keyflag {
inline constexpr std::uint8_t kNoRepeat = 0x01;  ///< "N": auto-repeated key-downs do nothing
inline constexpr std::uint8_t kDisabled = 0x80;
}  // namespace keyflag

struct KeyAction {
  std::uint32_t code = 0;  ///< offset actions: the code without its offset (see `offset`)
  std::uint32_t parameter = 0;
  std::uint16_t offset = 0;
  std::uint32_t full() const { return actionKind(code) == ActionKind::Offset ? code | offset : code; }
};

struct KeyEntry {
  std::uint8_t key = 0;
  std::uint8_t shifts = 0;  ///< matching form
  std::uint8_t flags = 0;
  KeyAction press;
  KeyAction release;  ///< code 0: none
  OffsetCondition condition;
  int line1 = 0;  ///< line number in the section + 1
  std::string name;
  bool profile = false;
};

/// Parses one [Keys] value; 0, or the error number (21 key code, 22 shift, 23 action, 24 press
/// action 0, 20 other, 1-8 offset condition), or -1 for a comment line.
int parseKeyLine(std::string_view value, KeyEntry& entry);
/// The entry as written back (without the key).
std::string writeKeyLine(const KeyEntry& entry, bool annotate, const ActionNames& names);

struct KeysLoadResult {
  std::vector<KeyEntry> entries;
  std::vector<std::string> lines;  ///< the section as written back
};
/// Reads a [Keys] section (the general one, or a profile's with `profile` set). At most `room`
/// entries are taken; the rest are kept verbatim. Invalid lines are kept, marked
/// " << ERROR %d! Line ignored >>"; the valid ones are renumbered in order.
KeysLoadResult parseKeysSection(const std::vector<std::string>& section, bool annotate, const ActionNames& names,
                                bool profile, std::size_t room = kMaxKeyEntries);

/// One of the ten built-in hot keys of [General].
struct BuiltInHotkey {
  int key = 0;        ///< 0: off
  int shifts = 8;     ///< slot form plus 8
  std::uint64_t lastUseMs = 0;
  bool used = false;
};
inline constexpr std::array<std::string_view, 10> kBuiltInHotkeyNames = {
    "InvokeVEXLOROptionsKey", "ForceWeatherKey",    "NewLogKey",     "StopLogKey",       "SetStdBaroKey",
    "SetSimSpeedX1",          "ThrottleSyncToggle", "AllEngHotKey",  "AdvDisplayHotKey", "TestHotKey"};
enum BuiltIn { kOptions, kForceWeather, kNewLog, kStopLog, kStdBaro, kSimSpeedX1, kThrottleSync, kAllEngines,
               kAdvDisplay, kTestHotkey };

/// Key-down and key-up handling. Runs on the user-interface thread.
class KeyHandler {
 public:
  struct Deps {
    ipc::OffsetArea* area = nullptr;  ///< hot-key slots and their counter live in the read image
    std::function<bool(int)> keyDown;  ///< keyboard state now
    const platform::Clock* clock = &platform::systemClock();
    platform::LogSink* log = &platform::noLog();  ///< never null; its LogOptions gate the optional lines
    /// An action through the control path (offset actions with their offset).
    std::function<void(std::uint32_t code, std::uint32_t parameter, std::uint16_t offset, bool repeat)> act;
    /// A write through the module's write path (the simulation rate, the engine selection).
    std::function<void(std::uint32_t offset, const void* data, std::uint32_t size)> writeOffset;
    /// The built-in hot keys carried out elsewhere (options, weather, logs, sync, display, test).
    std::function<void(int which)> builtIn;
    /// Plug-in key events (a key-down the keyboard auto-repeats has `repeat`); true when a plug-in took the key.
    std::function<bool(int key, int slotShifts, bool down, bool repeat)> pluginKey;
    /// True while the options window captures a key for an assignment.
    std::function<bool()> capturing;
    /// True while the module itself holds Shift down for a key it sends.
    std::function<bool()> sendingShift;
  };
  explicit KeyHandler(Deps deps);

  void load(std::vector<KeyEntry> entries);
  const std::vector<KeyEntry>& entries() const { return entries_; }
  void setBuiltIns(const std::array<BuiltInHotkey, 10>& hotkeys) { builtIns_ = hotkeys; }

  /// A key-down message: true when it is consumed, false when it goes on to the simulator.
  bool keyDown(int key, bool extended, bool altContext, bool repeat);
  /// A key-up message: true when consumed.
  bool keyUp(int key, bool extended, bool altContext);

  /// The current shift state in the slot form (Alt from the message).
  std::uint8_t slotShifts(bool altContext) const;
  int waiting() const { return static_cast<int>(waiting_.size()); }

 private:
  std::uint8_t slot(std::uint32_t offset, int byte) const;
  void setSlot(std::uint32_t offset, int byte, std::uint8_t value);
  void raiseCounter();
  void performBuiltIn(int which);
  bool logging() const;
  void log(const std::string& line) const { deps_.log->line(line); }

  Deps deps_;
  std::vector<KeyEntry> entries_;
  std::array<std::vector<std::uint16_t>, 256> byKey_;  ///< entry indices per key code
  std::array<BuiltInHotkey, 10> builtIns_{};
  std::vector<std::uint32_t> waiting_;  ///< slot offsets of two-key hot keys whose first key was pressed
  int rememberedShifts_ = -1;           ///< matching form of a press with release actions; -1 none
  int rememberedKey_ = 0;
};

/// SendKeyToFS and the queue it fills. Any thread may call; one lock guards the queue.
class KeySender {
 public:
  static constexpr std::size_t kQueueSize = 90;
  static constexpr std::uint64_t kReleaseDelayMs = 100;
  static constexpr std::uint64_t kServeIntervalMs = 10;
  enum Mode { kPressRelease = -1, kPress = 0, kRelease = 1 };

  struct Deps {
    std::function<int(std::span<const platform::KeyRecord>)> send;  ///< synthetic input; returns how many went
    std::function<void()> focus;                                    ///< KeyboardFocus: focus the simulator
    const platform::Clock* clock = &platform::systemClock();
    platform::LogSink* log = &platform::noLog();  ///< never null; its LogOptions gate the optional lines
  };
  explicit KeySender(Deps deps);

  void setKeyboardFocus(bool on) { keyboardFocus_ = on; }
  /// `key`: virtual key in bits 0-15, modifiers in bits 16 Alt, 17 Ctrl, 18 Shift, 19 Tab,
  /// 20 Windows, 21 Menu. A call queues all of its records or, when they do not fit, none.
  /// Returns false when it queued nothing.
  bool SendKeyToFS(std::uint32_t key, int mode);
  /// Queues a due deferred release, then sends the queue (at most once per 10 ms).
  void ServeKeyQueue();
  bool holdsShift() const;
  std::size_t queued() const;
  /// Nothing queued and no deferred release waiting: every key sent has been sent whole.
  bool idle() const;

 private:
  using Records = std::vector<platform::KeyRecord>;
  void addRelease(std::uint32_t key, Records& out) const;
  bool fits(std::size_t n) const { return queue_.size() + n <= kQueueSize; }
  void releaseDue(std::uint64_t now);
  bool logging() const;

  Deps deps_;
  std::atomic<bool> keyboardFocus_{false};
  mutable std::mutex mutex_;
  std::vector<platform::KeyRecord> queue_;
  std::uint32_t held_ = 0;         ///< modifier bits (16-21) the module holds down
  std::uint32_t pending_ = 0;      ///< press-and-release key waiting for its release; 0 none
  std::uint64_t pendingSince_ = 0;
  std::uint64_t lastServeMs_ = 0;
  bool served_ = false;
};

}  // namespace vexlor::input
