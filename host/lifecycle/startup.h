// The settings and the log together, as the module opens them at DLLStart and closes them at DLLStop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings/general_settings.h"
#include "host/lifecycle/module_files.h"
#include "settings/settings_file.h"
#include "log/log.h"

namespace vexlor::host {

/// What the module hands in; fileSystem and clock are required.
struct StartupEnvironment {
  platform::FileSystem* fileSystem = nullptr;
  const platform::Clock* clock = nullptr;
  std::uint64_t startTickMs = 0;             ///< the start tick the log counts from
  std::string modulePath;                    ///< the module's own file name
  std::string computerName;                  ///< for the LogPath form of the log name
  log::ConsoleSink* console = nullptr;       ///< where Console=Yes mirrors the log
  std::string windowsSuffix;                 ///< banner text after "Running inside Prepar3D v4"
  std::optional<std::uint64_t> moduleBase;   ///< null: "Module has been renamed!"
  std::function<void(std::uint64_t)> sleepMs;        ///< default sleeps
  std::function<platform::LocalTime()> localTime;    ///< default: the machine's local time
};

/// The early [General] values read right after the log opens.
struct EarlySettings {
  std::uint64_t previousVersion = 0;  ///< `UpdatedByVersion` before this start stamped it
  std::uint64_t threadAffinityMask = 0;
  std::uint64_t luaAffinityMask = 0;
  std::int64_t useSimConnection = -1;
  std::string debug;
  std::int64_t testOptions = 0;
  bool noWeatherAtAll = false;
  bool noPanelsAccess = false;
};

/// The version this module stamps into `UpdatedByVersion`.
inline constexpr std::uint64_t kSettingsVersion = 5157;

/// The module's settings file and log, in the order the module start needs them:
///   openLog()             names, `LogPath`/`Console`/`ConsoleWindowTopMost`, open the log
///   repairAndReadEarly()  "Reading options from ...", version stamp, repair, migration, early keys
///   readGeneral()         every [General] key, LogOptions, [General] written back whole
///   close(summary)        `Console` written back, closing summary, log closed
class ModuleSettings {
 public:
  explicit ModuleSettings(StartupEnvironment environment);

  /// Returns true when a log is open (false also leaves LogOptions 0).
  bool openLog();
  EarlySettings repairAndReadEarly();
  /// A failed write-back is logged; the values read stay in force.
  platform::FileStatus readGeneral();
  /// After a confirmed options page: LogOptions into the keys, [General] written back whole.
  platform::FileStatus writeBackGeneral();
  void close(const log::CloseSummary& summary);

  const ModuleFiles& files() const { return files_; }
  settings::SettingsFile& file() { return file_; }
  settings::GeneralSettings& general() { return general_; }
  /// The log; the same object from construction on, open after openLog().
  log::Log& log() { return *log_; }

 private:
  StartupEnvironment env_;
  ModuleFiles files_;
  settings::SettingsFile file_;
  settings::GeneralSettings general_;
  std::unique_ptr<log::Log> log_;
  std::unique_ptr<platform::LogSink> reports_;  ///< the settings file's reports: the log, or its banner before it opens
};

}  // namespace vexlor::host
