// Profiles: which settings sections apply for the loaded aircraft, the profile files, and the
// profile name published at 0x9540.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_file.h"
#include "ipc/offset_area.h"
#include "platform/file_system.h"
#include "platform/local_time.h"
#include "platform/log_sink.h"

namespace vexlor::input {

inline constexpr std::array<std::string_view, 5> kProfileBases = {"Auto", "Axes", "Buttons", "JoystickCalibration",
                                                                 "Keys"};
inline constexpr std::uint32_t kProfileNameOffset = 0x9540;

enum class ProfileMode { Main, Files, Off };
enum class MatchMode { Exact, Prefix, Substring };

/// `UseProfiles` ("Yes" default, "Files", "No") and `ShortAircraftNameOk` ("No" exact, "Yes"
/// prefix, anything beginning "SUB" substring, the default).
ProfileMode profileModeOf(std::string_view useProfiles);
MatchMode matchModeOf(std::string_view shortAircraftNameOk);

/// Where a loader reads a base section for the current aircraft.
struct SectionChoice {
  std::string file;     ///< the settings file or a profile file
  std::string section;  ///< the section's name in that file
  bool specific = false;  ///< false: no aircraft- or profile-specific section exists
};

/// Whether a profile name can name a file: no "/", "\\" or NUL, and not "." or "..".
bool safeProfileFileName(std::string_view name);
/// "[" and "]" become "(" and ")".
std::string bracketsToRound(std::string_view name);
/// The section names of an INI text in file order.
std::vector<std::string> sectionNames(std::string_view text);

class Profiles {
 public:
  struct Deps {
    platform::FileSystem* files = nullptr;
    settings::SettingsFile* main = nullptr;  ///< the settings file
    std::string profilesFolder;              ///< "Profiles" beside the settings file, no trailing "/"
    ipc::OffsetArea* area = nullptr;         ///< 0x9540 in the read image
    platform::LogSink* log = &platform::noLog();  ///< never null
    std::function<bool(const std::string&)> makeFolder;
    std::function<bool(const std::string&)> folderExists;
    std::function<platform::LocalTime()> now = [] { return platform::localTimeNow(); };
  };
  Profiles(Deps deps, ProfileMode mode, MatchMode match);

  ProfileMode mode() const { return mode_; }
  MatchMode match() const { return match_; }

  /// Looks the profile up for `aircraftTitle` (profile modes) and publishes its name at 0x9540
  /// (cleared when none applies). Returns the profile name, empty for none.
  std::string setAircraft(std::string_view aircraftTitle);
  const std::string& profile() const { return profile_; }
  const std::string& aircraft() const { return aircraft_; }

  /// The section to read for `base` with the current aircraft.
  SectionChoice SelectSection(std::string_view base) const;
  /// Where a loader's writer puts the current profile's lines for `base`.
  SectionChoice WriteTarget(std::string_view base) const;

  /// At start in file mode: profile sections of the main file into one file each.
  void ConvertProfilesToFiles();

  /// At start with `UseProfiles` "No": true when the aircraft-specific arrangement stays (some
  /// section is named by a base and a full stop); otherwise profiles are switched on (substring
  /// matching) and the caller writes the two settings back.
  bool StartupCheck();

  /// The profile file of `name`; empty when the name cannot name a file.
  std::string profilePath(std::string_view name) const;

 private:
  struct Section {
    std::string name;
    settings::SectionLines lines;
  };
  std::vector<Section> mainSections() const;
  std::string findProfile(std::string_view title) const;
  void publish();
  void log(const std::string& line) const { deps_.log->line(line); }

  Deps deps_;
  ProfileMode mode_;
  MatchMode match_;
  std::string aircraft_;
  std::string profile_;
};

}  // namespace vexlor::input
