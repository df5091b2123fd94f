// Game controllers as the assignments see them: the device scan and its tables, joystick numbers
// and letters ([JoyNames]), JoyScan.csv, and reading a joystick's state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/joysticks.h"
#include "platform/log_sink.h"
#include "platform/registry.h"

namespace vexlor::ipc {
class OffsetArea;
}
namespace vexlor::settings {
class SettingsFile;
}

namespace vexlor::input {

using platform::Guid;
using platform::JoyState;

/// LogOptions bits this subsystem tests.
namespace logbit {
inline constexpr std::uint64_t kDeviceChange = 0x00002000;
inline constexpr std::uint64_t kJoystickReads = 0x00010000;
inline constexpr std::uint64_t kDeviceScan = 0x02000000;
inline constexpr std::uint64_t kButtons = 0x00000020;   // button actions
inline constexpr std::uint64_t kAxes = 0x00000080;      // axis actions
inline constexpr std::uint64_t kAxisSends = 0x00000100; // controls sent from the axis scanner
inline constexpr std::uint64_t kButtonsKeys = 1ull << 62;
}  // namespace logbit

inline constexpr int kJoysticks = 16;        ///< device joystick numbers 0-15
inline constexpr int kConsoleFirst = 16;     ///< console axes 16-18 from 0x3BA8
inline constexpr int kAxisJoysticks = 19;
inline constexpr std::size_t kMaxProducts = 64;
inline constexpr std::size_t kMaxSlots = 128;

/// "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}" in Windows field order.
std::string guidText(const Guid& guid);
/// The reader of [JoyNames]: any hex case, 8-4-4-2+2-6×2 digits; nullopt when it is not one.
std::optional<Guid> parseGuid(std::string_view text);

struct ProductEntry {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::string name;
  int interfaces = 0;
  int good = 0;
  int first = 0;
  int last = -1;  ///< last < first: no slot
};

struct GuidSlot {
  Guid settingsGuid{};
  Guid registryGuid{};
  Guid configGuid{};
  int registryEntry = -1;
  int registryId1 = 0;  ///< registry joystick id + 1; 0 none
  int settingsId1 = 0;  ///< [JoyNames] id + 1; 0 none
  std::uint8_t valsOk = 0, readsOk = 0, found = 0, score = 0, flags = 0;
};

/// Letters A-Z bound to joystick numbers.
struct LetterTable {
  std::array<int, 26> joy1{};        ///< joystick number + 1; 0 none
  std::array<bool, 26> present{};    ///< [JoyNames] has an entry for the letter
  std::array<char, kJoysticks> letter{};  ///< 0 none
};

struct JoysticksDeps {
  platform::JoystickSystem* system = nullptr;  ///< null: no devices
  platform::Registry* registry = nullptr;      ///< required
  settings::SettingsFile* settings = nullptr;  ///< [JoyNames]; required
  platform::FileSystem* files = &platform::localFileSystem();
  std::string joyScanPath;  ///< JoyScan.csv; empty: never written
  ipc::OffsetArea* area = nullptr;  ///< console axes 16-18; null reads them centred
  platform::LogSink* log = &platform::noLog();  ///< never null; its LogOptions gate the optional lines
  bool joyScanFile = true;      ///< [General] JoyScanFile
  bool installDevices = false;  ///< make the system's registry entries for present devices first
  std::uint16_t monitorJoys = 0;  ///< [General] MonitorJoys as a mask of joystick numbers
  std::function<void()> suspendPlugins;
  std::function<void()> resumePlugins;
  /// Runs at the end of a scan while axis cycles are held off (limit the settle counters).
  std::function<void()> afterScan;
};

/// The joystick numbering and the device reads. Scans, letters and [JoyNames] run on the
/// user-interface thread; ReadJoystick may be called from the axis scanner as well.
class Joysticks {
 public:
  explicit Joysticks(JoysticksDeps deps);
  ~Joysticks();

  /// The full scan. Not forced: only when no scan was made since start. Forced: releases the
  /// devices first — after any running axis cycle has ended.
  void ScanDevices(bool forced, std::string_view reason);
  /// Releases every joystick's device (waits for a running axis cycle).
  void ReleaseJoysticks();

  /// A joystick number from a letter or a number at the start of `text` (characters below "!"
  /// skipped); -1 when it does not resolve (an unlinked letter is annotated as missing once).
  /// Numbers below 0, or 255 and above without `allowLarge`, give -1. `consumed` gets the
  /// number of characters read, `hasLetter` whether a number below 16 has a letter.
  int ResolveJoystickRef(std::string_view text, bool allowLarge, bool* hasLetter = nullptr,
                         std::size_t* consumed = nullptr);

  /// Reads joystick 0-18; 0 when a state was delivered.
  int ReadJoystick(int number, JoyState& state, bool raw);

  /// The letter of a joystick number, 0 when none.
  char letterOf(int number) const { return number >= 0 && number < kJoysticks ? letters_.letter[number] : 0; }
  /// The joystick reference as written in lines: its letter, else its number.
  std::string refText(int number) const;
  std::uint16_t inUseMask() const { return inUse_; }
  bool scanInProgress() const { return scanInProgress_.load() != 0; }

  /// The axis scanner holds this for a whole cycle; a scan takes it before releasing devices.
  std::mutex& cycleLock() { return cycleMutex_; }

  /// Console axes 16-18: the resolution of an axis (2^(7+n) - 1, or 127) and whether it has a
  /// cooked assignment (without one, the resolution grows to fit the values seen).
  void setConsoleAxis(int joystick, int axis, std::int32_t resolution, bool cookedAssigned);

  /// Last first-POV value and button word read for joystick 0-15 (any thread).
  std::uint32_t lastButtons(int number) const { return lastButtons_[number & 15].load(std::memory_order_relaxed); }
  std::uint32_t lastPov(int number) const { return lastPov_[number & 15].load(std::memory_order_relaxed); }

  /// A device arrived or left (device-change handler). `autoScan` is [General] AutoScanDevices Yes.
  void deviceChange(const platform::DeviceChange& change, bool autoScan, std::uint64_t nowMs);

  // Tables of the last scan, for the log and the options pages.
  const std::vector<ProductEntry>& products() const { return products_; }
  const std::vector<GuidSlot>& slots() const { return slots_; }
  const LetterTable& letters() const { return letters_; }
  int scansMade() const { return scans_; }

 private:
  struct Csv;
  void releaseLocked();
  void logLine(std::string_view text) const;
  void logIf(std::uint64_t bit, std::string_view text) const;
  bool logging(std::uint64_t bit) const;
  void hidPass(Csv& csv);
  void matchConfigurations(std::size_t product);
  void registryPass();
  void settingsImport();
  void decide();
  void rewriteJoyNames();
  bool insertSlot(std::size_t product, const GuidSlot& slot);
  /// Opens and acquires by GUID; 0 failed, 1 acquired, 2 acquired with real values.
  int acquire(const Guid& guid, std::unique_ptr<platform::JoystickDevice>* keep);
  std::string calibrationKey(const ProductEntry& p) const;
  platform::Hive hive() const { return currentUser_ ? platform::Hive::CurrentUser : platform::Hive::LocalMachine; }
  void writeBlock(Csv& csv, std::string_view stage);
  int productOfSlot(int slot) const;

  JoysticksDeps deps_;
  std::vector<ProductEntry> products_;
  std::vector<GuidSlot> slots_;
  struct Config {
    Guid guid{};
    std::uint16_t vendor = 0, product = 0;
    int buttons = 0;
    bool given = false;
  };
  std::vector<Config> configs_;
  std::vector<platform::JoystickInfo> present_;
  struct Joystick {
    int product = -1;
    int slot = -1;
    std::unique_ptr<platform::JoystickDevice> device;
  };
  std::array<Joystick, kJoysticks> table_;
  std::uint16_t inUse_ = 0, registryIds_ = 0, duplicated_ = 0;
  std::array<int, kJoysticks> clashWith_{};
  LetterTable letters_;
  std::atomic<int> scanInProgress_{0};
  std::mutex cycleMutex_;
  bool firstScanPending_ = true;
  bool currentUser_ = false;
  bool compatibilityTried_ = false;
  int scans_ = 0;
  std::uint64_t lastChangeScanMs_ = 0;
  bool changeScanMade_ = false;
  // Reads: per number, remembered across threads.
  std::array<std::atomic<std::uint32_t>, kJoysticks> lastButtons_{};
  std::array<std::atomic<std::uint32_t>, kJoysticks> lastPov_{};
  std::array<std::atomic<bool>, kJoysticks> zeroHandleLogged_{};
  std::mutex monitorMutex_;
  std::array<JoyState, kJoysticks> lastLogged_{};
  std::array<std::array<std::atomic<std::int32_t>, 6>, 3> consoleResolution_{};
  std::array<std::array<std::atomic<bool>, 6>, 3> consoleCooked_{};
};

}  // namespace vexlor::input
