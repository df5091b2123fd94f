// Flight auto-save: the [AutoSave] rotation of saved flights, the deletion of each entry's old
// files, and the AlsoSave series with its name tokens.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/local_time.h"
#include "platform/log_sink.h"

namespace vexlor::ipc {
class OffsetArea;
}
namespace vexlor::settings {
class SettingsFile;
}

namespace vexlor::devices {

/// The [AutoSave] values in use.
struct AutoSaveSettings {
  bool enabled = false;          ///< `AutoSaveEnabled`
  std::uint32_t intervalS = 60;  ///< `Interval`, at least 10
  std::uint32_t files = 10;      ///< `Files`, at most 100; 0 stops rotating saves
  bool saveOnGround = false;     ///< `SaveOnGround`
  std::uint32_t next = 1;        ///< `Next`, 1 .. files
  std::vector<std::string> stamps;  ///< "1" .. files: each entry's stamp, empty when never used
  std::string alsoSave;          ///< `AlsoSave` pattern; empty: no second series
  /// `AlsoInterval`: 1 .. 9 count as 10; 0 saves the second series once.
  std::uint32_t alsoIntervalS = 60;
  std::vector<std::string> alsoManage;  ///< "AlsoManage1" .. "AlsoManage32", quotes removed
};

/// Reads [AutoSave] and writes back `Interval`, `Files`, `SaveOnGround`, and `AlsoSave` with
/// `AlsoInterval` when a pattern is set (both removed otherwise).
AutoSaveSettings readAutoSaveSettings(settings::SettingsFile& file);

/// The day of the week of a date, 0 for Sunday.
int weekday(int year, int month, int day);

/// An entry's stamp: "%.3s %02d%02d%02d" with the day of the week and the time.
std::string entryStamp(const platform::LocalTime& now);
/// True for a stamp of that form ("Sun" .. "Sat", a blank, six digits) and nothing else.
bool isEntryStamp(std::string_view stamp);

/// The AlsoSave name: "%A" the aircraft title's letters and digits, "%D" the date "%04d%02d%02d",
/// "%T" the time "%02d%02d", "%W" the day of the week (the letter in any case); any other "%"
/// and the character after it are dropped, and so are path separators, so the name always
/// stays a plain name in the flights folder. At most 259 characters.
std::string alsoSaveName(std::string_view pattern, std::string_view aircraftTitle, const platform::LocalTime& now);

/// The simulator's flight saving, as the module reaches it.
class FlightSaver {
 public:
  virtual ~FlightSaver() = default;
  /// Saves the flight as `name` in the simulator's flights folder.
  virtual bool save(std::string_view name, std::string_view title, std::string_view description) = 0;
  /// True while a flight is being loaded or saved, or the simulator cannot save now.
  virtual bool busy() = 0;
};

struct AutoSaveDeps {
  const ipc::OffsetArea* area = nullptr;     ///< required
  settings::SettingsFile* settings = nullptr;  ///< required: stamps and `Next` are written back
  platform::FileSystem* files = nullptr;     ///< required: the deletions
  FlightSaver* saver = nullptr;              ///< required
  std::string flightsFolder;                 ///< with a final "/"
  std::function<platform::LocalTime()> localTime;  ///< default: the machine's
  platform::LogSink* log = &platform::noLog();  ///< never null; LogOptions bit 6: the optional lines
};

/// The check the 55 ms tick runs. Runs on the user-interface thread only.
class AutoSave {
 public:
  AutoSave(AutoSaveDeps deps, AutoSaveSettings settings);

  /// One check: the rotating series, then the second series.
  void check(std::uint64_t nowMs);
  /// The rotating save of entry `Next` (deleting that entry's old files first).
  void rotatingSave();

  const AutoSaveSettings& settings() const { return settings_; }

 private:
  bool logOn() const;
  void deleteEntryFiles(const std::string& stamp);
  /// The AlsoManage file for `stamp`, confined to the flights folder; nullopt when outside.
  std::optional<std::string> managedFile(const std::string& pattern, const std::string& stamp) const;
  bool canSave() const;

  AutoSaveDeps deps_;
  AutoSaveSettings settings_;
  bool rotatingNoted_ = false;
  std::uint64_t rotatingMs_ = 0;
  bool alsoNoted_ = false;
  std::uint64_t alsoMs_ = 0;
  std::optional<std::array<std::uint8_t, 16>> groundPosition_;
};

}  // namespace vexlor::devices
