// Flight auto-save: the rotation, the deletions and the AlsoSave series.
#include "devices/auto_save.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstring>

#include "settings/settings_file.h"
#include "settings/value_syntax.h"
#include "ipc/offset_area.h"
#include "platform/text.h"

namespace vexlor::devices {

using platform::formatText;
namespace {

constexpr std::string_view kSection = "AutoSave";
constexpr std::string_view kPrefix = "AutoSave ";
constexpr const char* kTitleFormat = "%s (saved by VEXLOR5)";
constexpr std::string_view kRotatingDescription =
    "This was saved automatically by AutoSave on the day and at the time indicated by the name";
constexpr std::string_view kAlsoDescription =
    "This was saved automatically by AutoSave through the AlsoSave ini file option";
constexpr const char* kStartedLine = "Autosave started: next file entry %d";
constexpr const char* kDeletingLine = "Autosave: deleting \"%s\"";
constexpr const char* kCannotDeleteBoth = "*** ERROR: Autosave couldn't delete \"%s\" (error %d/%d)";
constexpr const char* kCannotDelete = "*** ERROR: Autosave couldn't delete \"%s\" (error %d)";
constexpr std::string_view kFinishedLine = "... Autosave finished";
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Deleted silently with each entry; ".ipcbin" is how the module itself spells its snapshot.
constexpr std::array<std::string_view, 10> kSilentExtensions = {".FSSAVE", ".WX",  ".PNL", ".PSS",    ".FMC",
                                                                ".ABL",    ".RCD", ".SPB", ".IPCBIN", ".ipcbin"};
// Bit 6 of the log options turns on the routine lines; the error lines are written whatever the
// options.
constexpr std::uint64_t kLogBit = 1ull << 6;
constexpr std::uint32_t kMinIntervalS = 10;
constexpr std::uint32_t kMaxFiles = 100;
constexpr std::size_t kMaxStamp = 31;
constexpr std::size_t kMaxManaged = 239;
constexpr std::size_t kMaxName = 259;
constexpr int kAlsoManageCount = 32;
// Restarting a timer this far in the past makes the next check come slightly early: with a 60 s
// interval, the next attempt comes 59.5 s later.
constexpr std::uint64_t kBackMs = 500;
constexpr std::uint64_t kAlsoFirstDelayMs = 5000;

// A missing or empty key gives the fallback. Any other text is parsed and clamped to
// 0..0x7FFFFFFF, so a negative value becomes 0.
std::uint32_t number(settings::SettingsFile& file, std::string_view key, std::uint32_t fallback) {
  auto text = file.readString(kSection, key);
  if (!text || text->empty()) return fallback;
  const std::int64_t value = settings::parseNumber(*text);
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, 0x7FFFFFFF));
}

bool yesNo(settings::SettingsFile& file, std::string_view key, bool fallback) {
  auto text = file.readString(kSection, key);
  return text ? settings::parseYesNo(*text, fallback) : fallback;
}

// Strips quotes only when they are at both ends; a lone quote is kept.
std::string unquoted(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

// Returns 0 for Sunday, matching kDays. January and February count as part of the previous year,
// and the outer "+ 7) % 7" keeps the result from being negative.
int weekday(int year, int month, int day) {
  static constexpr int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  const int m = std::clamp(month, 1, 12);
  return ((year + year / 4 - year / 100 + year / 400 + offsets[m - 1] + day) % 7 + 7) % 7;
}

// Taking each field modulo 100 keeps it at two digits, so the stamp is always 10 characters, for
// example "Mon 142305" for Monday at 14:23:05.
std::string entryStamp(const platform::LocalTime& now) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3s %02d%02d%02d", kDays[weekday(now.year, now.month, now.day)], now.hour % 100,
                now.minute % 100, now.second % 100);
  return text;
}

// Accepts only what entryStamp produces: a known day name, a space and six digits.
bool isEntryStamp(std::string_view stamp) {
  if (stamp.size() != 10 || stamp[3] != ' ') return false;
  if (std::find(kDays.begin(), kDays.end(), stamp.substr(0, 3)) == kDays.end()) return false;
  return std::all_of(stamp.begin() + 4, stamp.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// With the pattern "%A-%T", the title "Jet 2" and a time of 09:05, the result is "Jet2-0905".
// Unknown codes and a trailing lone "%" add nothing. Slashes are dropped from the pattern, and
// only letters and digits are kept from the title.
std::string alsoSaveName(std::string_view pattern, std::string_view aircraftTitle, const platform::LocalTime& now) {
  std::string name;
  char text[16];
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%') {
      if (c != '/' && c != '\\') name += c;
      continue;
    }
    if (i + 1 >= pattern.size()) break;
    switch (platform::upperAscii(pattern[++i])) {
      case 'A':
        for (char t : aircraftTitle)
          if (std::isalnum(static_cast<unsigned char>(t))) name += t;
        break;
      case 'D':
        std::snprintf(text, sizeof text, "%04d%02d%02d", now.year % 10000, now.month % 100, now.day % 100);
        name += text;
        break;
      case 'T':
        std::snprintf(text, sizeof text, "%02d%02d", now.hour % 100, now.minute % 100);
        name += text;
        break;
      case 'W':
        name += kDays[weekday(now.year, now.month, now.day)];
        break;
      default:
        break;
    }
  }
  if (name.size() > kMaxName) name.resize(kMaxName);
  return name;
}

// Normalizes the values, then writes them back to the file. An Interval of 5 becomes 10, and Files
// above 100 becomes 100. With Files at 0, Next is left unclamped and no stamps are read, so
// rotation does nothing. An AlsoInterval of 0 is kept, meaning a single save; any other value is
// at least 10. AlsoManage1 to AlsoManage32 may have gaps.
AutoSaveSettings readAutoSaveSettings(settings::SettingsFile& file) {
  AutoSaveSettings s;
  s.enabled = yesNo(file, "AutoSaveEnabled", false);
  s.intervalS = std::max(number(file, "Interval", 60), kMinIntervalS);
  s.files = std::min(number(file, "Files", 10), kMaxFiles);
  s.saveOnGround = yesNo(file, "SaveOnGround", false);
  s.next = number(file, "Next", 1);
  if (s.files != 0) s.next = std::clamp<std::uint32_t>(s.next, 1, s.files);
  s.stamps.resize(s.files);
  for (std::uint32_t i = 0; i < s.files; ++i) {
    std::string stamp = file.readString(kSection, std::to_string(i + 1)).value_or("");
    if (stamp.size() > kMaxStamp) stamp.resize(kMaxStamp);
    s.stamps[i] = stamp;
  }
  s.alsoSave = file.readString(kSection, "AlsoSave").value_or("");
  s.alsoIntervalS = number(file, "AlsoInterval", 60);
  if (s.alsoIntervalS != 0) s.alsoIntervalS = std::max(s.alsoIntervalS, kMinIntervalS);
  for (int i = 1; i <= kAlsoManageCount; ++i) {
    auto value = file.readString(kSection, "AlsoManage" + std::to_string(i));
    if (!value || value->empty()) continue;
    std::string pattern = unquoted(*value);
    if (pattern.size() > kMaxManaged) pattern.resize(kMaxManaged);
    s.alsoManage.push_back(std::move(pattern));
  }

  (void)file.writeString(kSection, "Interval", std::to_string(s.intervalS));
  (void)file.writeString(kSection, "Files", std::to_string(s.files));
  (void)file.writeString(kSection, "SaveOnGround", s.saveOnGround ? "Yes" : "No");
  // Without AlsoSave, both its keys are removed from the file.
  if (!s.alsoSave.empty()) {
    (void)file.writeString(kSection, "AlsoSave", s.alsoSave);
    (void)file.writeString(kSection, "AlsoInterval", std::to_string(s.alsoIntervalS));
  } else {
    (void)file.removeString(kSection, "AlsoSave");
    (void)file.removeString(kSection, "AlsoInterval");
  }
  return s;
}

// A trailing slash on the folder lets paths be joined and prefix-compared in managedFile. The
// stamps are resized so that every slot index below files is valid.
AutoSave::AutoSave(AutoSaveDeps deps, AutoSaveSettings settings) : deps_(std::move(deps)), settings_(std::move(settings)) {
  if (!deps_.localTime) deps_.localTime = platform::localTimeNow;
  if (!deps_.flightsFolder.empty() && deps_.flightsFolder.back() != '/') deps_.flightsFolder += '/';
  settings_.stamps.resize(settings_.files);
}

bool AutoSave::logOn() const { return (deps_.log->options() & kLogBit) != 0; }

// ready starts at 0xFFFF, so unless the read stores zero there, no save is allowed. A busy saver
// also blocks the save.
bool AutoSave::canSave() const {
  std::uint16_t ready = 0xFFFF;
  deps_.area->loadRead(0x3364, &ready, sizeof ready);
  return ready == 0 && !deps_.saver->busy();
}

// The first call only records the time. The rotating timer is restarted on every due check, even
// when the save is skipped for a pause or because the area is not ready, so the next try waits a
// full interval.
void AutoSave::check(std::uint64_t nowMs) {
  if (settings_.enabled) {
    if (!rotatingNoted_) {
      rotatingNoted_ = true;
      rotatingMs_ = nowMs;
    } else if (settings_.files != 0 && nowMs - rotatingMs_ >= settings_.intervalS * 1000ull) {
      std::uint16_t paused = 0;
      deps_.area->loadRead(0x0264, &paused, sizeof paused);
      rotatingMs_ = nowMs - kBackMs;
      if (paused == 0 && canSave()) {
        std::uint16_t onGround = 0;
        deps_.area->loadRead(0x0366, &onGround, sizeof onGround);
        if (onGround == 0) {
          rotatingSave();
        } else if (settings_.saveOnGround) {
          // On the ground, a save happens only when these 16 bytes differ from those at the last
          // ground save, so an aircraft standing still is saved once.
          std::array<std::uint8_t, 16> position{};
          deps_.area->loadRead(0x0560, position.data(), 16);
          if (!groundPosition_ || *groundPosition_ != position) {
            groundPosition_ = position;
            rotatingSave();
          }
        }
      }
    }
  }

  if (!settings_.alsoSave.empty()) {
    if (!alsoNoted_) {
      alsoNoted_ = true;
      // The first AlsoSave comes no sooner than 5 s plus the interval after the first check. With
      // an interval of 0, it comes after 5 s, and then AlsoSave is cleared.
      alsoMs_ = nowMs + kAlsoFirstDelayMs;
    } else if (nowMs >= alsoMs_ && nowMs - alsoMs_ >= settings_.alsoIntervalS * 1000ull) {
      alsoMs_ = nowMs - kBackMs;
      if (canSave()) {
        // Zero-filled with one byte more than is read, so the title is always NUL-terminated.
        char title[257] = {};
        deps_.area->loadRead(0x3D00, title, 256);
        const std::string name = alsoSaveName(settings_.alsoSave, title, deps_.localTime());
        if (!name.empty()) {
          char heading[300];
          std::snprintf(heading, sizeof heading, kTitleFormat, name.c_str());
          (void)deps_.saver->save(name, heading, kAlsoDescription);
        }
        // The pattern is cleared only after a save attempt; when canSave() refuses, an interval of
        // 0 lets the next check try again.
        if (settings_.alsoIntervalS == 0) settings_.alsoSave.clear();
      }
    }
  }
}

// The first "*" is replaced by "AutoSave " and the stamp. For example, "Logs\*.txt" with "Mon
// 142305" gives the flights folder followed by "Logs/AutoSave Mon 142305.txt". A pattern without
// "*" names nothing, and an absolute path must already lie inside the folder.
std::optional<std::string> AutoSave::managedFile(const std::string& pattern, const std::string& stamp) const {
  const auto star = pattern.find('*');
  if (star == std::string::npos) return std::nullopt;
  std::string path = pattern.substr(0, star) + std::string(kPrefix) + stamp + pattern.substr(star + 1);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.front() != '/') path = deps_.flightsFolder + path;
  if (deps_.flightsFolder.empty() || path.compare(0, deps_.flightsFolder.size(), deps_.flightsFolder) != 0)
    return std::nullopt;
  // No step back out of the folder.
  std::string_view rest(path);
  rest.remove_prefix(deps_.flightsFolder.size());
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    if (rest.substr(0, slash) == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return path;
}

// An error is logged only when both the FXML and the FLT removals fail. The other extensions are
// removed without any log line, and a missing managed file is passed over in silence.
void AutoSave::deleteEntryFiles(const std::string& stamp) {
  const std::string base = deps_.flightsFolder + std::string(kPrefix) + stamp;
  const platform::FileStatus fxml = deps_.files->remove(base + ".FXML");
  const platform::FileStatus flt = deps_.files->remove(base + ".FLT");
  if (!fxml.ok() && !flt.ok()) {
    char line[700];
    std::snprintf(line, sizeof line, kCannotDeleteBoth, base.c_str(), fxml.error, flt.error);
    deps_.log->line(line);
  } else if (logOn()) {
    deps_.log->line(formatText(kDeletingLine, base.c_str()));
  }
  for (std::string_view extension : kSilentExtensions) (void)deps_.files->remove(base + std::string(extension));
  for (const std::string& pattern : settings_.alsoManage) {
    const auto file = managedFile(pattern, stamp);
    if (!file) continue;
    const platform::FileStatus status = deps_.files->remove(*file);
    if (status.error == ENOENT) continue;
    if (!status.ok()) {
      char line[700];
      std::snprintf(line, sizeof line, kCannotDelete, file->c_str(), status.error);
      deps_.log->line(line);
    } else if (logOn()) {
      deps_.log->line(formatText(kDeletingLine, file->c_str()));
    }
  }
}

// p is the zero-based slot. With files = 3 and next = 3, slot 3's old files are deleted, a new
// stamp is saved into it, and Next becomes (2 + 1) % 3 + 1 = 1.
void AutoSave::rotatingSave() {
  if (settings_.files == 0) return;
  const std::uint32_t p = std::clamp<std::uint32_t>(settings_.next, 1, settings_.files) - 1;
  if (logOn()) {
    char line[64];
    std::snprintf(line, sizeof line, kStartedLine, static_cast<int>(p));
    deps_.log->line(line);
  }
  std::string& stamp = settings_.stamps[p];
  // Only a stamp of our own form names files of ours: a hand-edited value deletes nothing.
  if (isEntryStamp(stamp)) deleteEntryFiles(stamp);
  // The new stamp is stored in the file before the save, so the slot names it even if the save
  // fails.
  stamp = entryStamp(deps_.localTime());
  (void)deps_.settings->writeString(kSection, std::to_string(p + 1), stamp);
  const std::string name = std::string(kPrefix) + stamp;
  char title[64];
  std::snprintf(title, sizeof title, kTitleFormat, name.c_str());
  (void)deps_.saver->save(name, title, kRotatingDescription);
  const std::uint32_t next = (p + 1) % settings_.files;
  settings_.next = next + 1;
  (void)deps_.settings->writeString(kSection, "Next", std::to_string(settings_.next));
  if (logOn()) deps_.log->line(kFinishedLine);
}

}  // namespace vexlor::devices
