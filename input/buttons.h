// Button assignments: the [Buttons] section, the button words of every PC, and the scans.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/action_encoding.h"
#include "input/joysticks.h"
#include "input/offset_condition.h"
#include "platform/clock.h"
#include "platform/log_sink.h"

namespace vexlor::input {

inline constexpr std::size_t kMaxButtonEntries = 2048;
inline constexpr int kButtonJoysticks = 300;
inline constexpr int kMaxButtonKey = 2099;
inline constexpr std::uint32_t kButtonWatchSlots = 0x2910;
inline constexpr int kButtonWatchCount = 56;
inline constexpr std::uint32_t kButtonWatchCounter = 0x32FF;
inline constexpr std::uint32_t kVirtualButtons = 0x3340;

namespace buttonflag {
inline constexpr std::uint8_t kControl = 0x01;
inline constexpr std::uint8_t kOnRelease = 0x02;
inline constexpr std::uint8_t kRepeat = 0x04;
inline constexpr std::uint8_t kHeld = 0x08;
inline constexpr std::uint8_t kConditional = 0x10;
inline constexpr std::uint8_t kDisabled = 0x80;
}  // namespace buttonflag

struct ButtonCondition {
  std::uint8_t pc = 0;
  std::uint16_t joystick = 0;
  std::uint8_t button = 0;
  std::uint8_t flags = 0;  ///< 0x40 toggle word, 0x20 must be off
};

struct ButtonEntry {
  std::uint8_t pc = 0;
  std::uint16_t joystick = 0;
  std::uint8_t button = 0;
  std::uint8_t flags = 0;
  std::uint8_t conditionCount = 0;
  std::array<ButtonCondition, 16> conditions{};
  OffsetCondition condition;  ///< the offset the line depends on (size 0: none)
  std::uint32_t action = 0;  ///< key action (flags 0x01 clear) or control code (offset in `offset`)
  std::uint16_t offset = 0;
  std::uint32_t parameter = 0;
  int line1 = 0;  ///< line number in the section + 1
  std::string name;
  int repeatCounter = 0;
  bool profile = false;
};

struct ButtonSettings {
  int pollInterval = 25;
  int repeatIntervalMs = 20;  ///< 400 / rate
  int repeatDelay = 11;       ///< delay + 1 scans
  bool keyboardFocus = false;
  bool eliminateTransients = false;
  int initialJoystick = -1;
  int initialButton = 0;
};

struct ButtonsLoadResult {
  std::vector<ButtonEntry> entries;
  ButtonSettings settings;
  std::vector<std::string> lines;  ///< the section as written back
};

/// Reads [Buttons] lines (key=value). Entries past 2048 and keys past 2099 are kept in the file
/// verbatim; invalid lines are kept and marked " << ERROR %d! Line ignored >>".
ButtonsLoadResult parseButtonsSection(const std::vector<std::string>& section, Joysticks& joysticks, bool annotate,
                                      const ActionNames& names);

/// Parses one numbered value into `entry`; 0 or an error number 1-20.
int parseButtonLine(std::string_view value, Joysticks& joysticks, ButtonEntry& entry);
/// One entry as written back (without the key).
std::string writeButtonLine(const ButtonEntry& entry, const Joysticks& joysticks, bool annotate,
                            const ActionNames& names);

/// Where button actions go.
class ButtonOutput {
 public:
  virtual ~ButtonOutput() = default;
  /// A control entry's action through the control path; `repeat` when a held button repeats.
  virtual void control(std::uint32_t code, std::uint32_t parameter, std::uint16_t offset, bool repeat) = 0;
  enum class KeyMode { PressRelease, Down, Up };
  /// SendKeyToFS of the key assignments.
  virtual void key(std::uint32_t keyAction, KeyMode mode) = 0;
  virtual bool optionsOpen() { return false; }
};

/// Words and scans. Everything but setRemoteWords runs on the user-interface thread.
class ButtonScanner {
 public:
  struct Deps {
    Joysticks* joysticks = nullptr;
    ipc::OffsetArea* area = nullptr;
    ButtonOutput* output = nullptr;
    const platform::Clock* clock = &platform::systemClock();
    platform::LogSink* log = &platform::noLog();  ///< never null; its LogOptions gate the optional lines
    /// Joysticks read in raw mode (they have raw axis assignments).
    std::function<bool(int)> rawJoystick;
    /// Joysticks read even without assignments (plug-ins watch their buttons).
    std::function<bool(int)> alwaysRead;
    /// After every scan of this PC: each joystick's current word and POV direction (direction + 1, 0 centred).
    std::function<void(std::span<const std::uint32_t> words, std::span<const std::uint8_t> povs)> scanned;
  };
  explicit ButtonScanner(Deps deps);

  /// New entries and settings (a load); words and toggles are kept.
  void load(std::vector<ButtonEntry> entries, const ButtonSettings& settings);
  const ButtonSettings& settings() const { return settings_; }
  const std::vector<ButtonEntry>& entries() const { return entries_; }

  /// One scan of one PC. A fast scan handles joysticks 16 and above only.
  void ScanButtons(int pc, bool fastOnly);
  /// Message 1229: a fast scan of PC 0, or a full scan of every PC.
  void scanRequest(bool fast);
  /// Message 1228: a device button word for joystick 73-299.
  void recordDeviceButton(std::uint32_t word, int joystick);
  /// Words a remote PC reported (the network server).
  void setRemoteWords(int pc, int joystick, std::uint32_t word);
  /// ExButtonCheck: 0 when off; reads joysticks 0-15 whose flag is non-zero into `words`.
  int ExButtonCheck(std::uint32_t* words, const std::uint8_t* flags);
  /// InitialButton: pressed or released as if the device reported it.
  void forceInitialButton(bool down);

  std::uint32_t word(int pc, int joystick) const;
  std::uint32_t toggles(int pc, int joystick) const;

 private:
  struct Record {
    std::array<std::uint32_t, kButtonJoysticks> current{}, previous{}, toggle{}, lastRead{};
    std::array<std::uint8_t, kJoysticks> pov{}, povPrevious{}, povLastRead{};  ///< direction + 1; 0 centred
  };
  enum class Event { None, Press, Release, Repeat, Held };
  void readWords(Record& r, int pc, bool fastOnly);
  void watchSlots(const Record& r);
  bool offsetCondition(const ButtonEntry& e);
  bool buttonConditions(const ButtonEntry& e);
  Event eventFor(ButtonEntry& e, const Record& r, std::uint64_t now);
  void act(ButtonEntry& e, Event event, std::uint64_t now);
  bool logging(std::uint64_t bit) const { return (deps_.log->options() & bit) != 0; }
  void log(const std::string& line) const { deps_.log->line(line); }

  Deps deps_;
  ButtonSettings settings_;
  std::vector<ButtonEntry> entries_;
  std::array<bool, kJoysticks> needed_{};
  std::map<int, std::unique_ptr<Record>> records_;  ///< PC 0 always present
  std::array<std::uint32_t, kButtonJoysticks> deviceWords_{};
  std::uint32_t initialMask_ = 0;
  std::uint64_t lastActionMs_ = 0;
};

}  // namespace vexlor::input
