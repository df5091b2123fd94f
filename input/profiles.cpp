// Profiles: the aircraft's profile, the sections the loaders read and write, the profile files.
#include "input/profiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "settings/ini_text.h"
#include "platform/text.h"

namespace vexlor::input {
namespace {

// Sections whose names start with this prefix, compared without regard to case, hold a profile's
// numbered aircraft entries; the rest of the section name is the profile name.
constexpr std::string_view kProfilePrefix = "Profile.";
constexpr std::string_view kProfileSection = "Profile";
constexpr std::string_view kCreatedKey = "Created";
// ConvertProfilesToFiles fills this with day, month, two-digit year, hour, minute and second.
constexpr const char* kCreatedFormat = "%02d/%02d/%02d %02d:%02d:%02d";
constexpr std::string_view kConverting = "Converting profile sections into separate files in Profiles folder ...";
constexpr const char* kIncludedLine = "Profile \"%s\": %d section%s included";
constexpr const char* kOrphanLine = "Profile \"%s\": removed as orphan";
constexpr const char* kRefusedLine = "Profile \"%s\": name cannot be a file name, kept in the settings file";
constexpr const char* kFinishedLine = "Finished: %d Profile file%s created";
constexpr std::string_view kBeforeSuffix = " before Profiles files.ini";
// findProfile cuts its result to this many characters.
constexpr std::size_t kMaxProfileName = 240;
// One byte less than the 64-byte buffer that publish writes, so the published name always ends
// with at least one zero byte.
constexpr std::size_t kPublishedName = 63;

// snprintf cuts any output longer than 399 characters and still ends the buffer with a zero, so
// the returned string never runs past the buffer.
std::string fmt(const char* format, auto... args) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

std::string lower(std::string_view s) { return platform::toLowerAscii(s); }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && platform::equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// An empty part counts as no match rather than as matching every text.
bool containsNoCase(std::string_view text, std::string_view part) {
  return !part.empty() && lower(text).find(lower(part)) != std::string::npos;
}

// Returns the value on the line findKey reports for key, with trailing spaces and tabs removed. It
// returns nullopt when the key is absent or when its line does not split into a key and a value.
std::optional<std::string> keyValue(const settings::SectionLines& lines, std::string_view key) {
  const auto at = settings::findKey(lines, key);
  if (at == std::string::npos) return std::nullopt;
  auto kv = settings::splitKeyLine(lines[at]);
  if (!kv) return std::nullopt;
  std::string value(kv->value);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  return value;
}

}  // namespace

// Case-insensitive prefix tests in this order: "Files..." gives Files, "No..." gives Off, and
// anything else, empty included, gives Main.
ProfileMode profileModeOf(std::string_view v) {
  if (startsWithNoCase(v, "Files")) return ProfileMode::Files;
  if (startsWithNoCase(v, "No")) return ProfileMode::Off;
  return ProfileMode::Main;
}

// Empty text or "Sub..." gives Substring, "Yes..." gives Prefix and "No..." gives Exact; any other
// text also falls back to Substring.
MatchMode matchModeOf(std::string_view v) {
  if (startsWithNoCase(v, "Sub") || v.empty()) return MatchMode::Substring;
  if (startsWithNoCase(v, "Yes")) return MatchMode::Prefix;
  if (startsWithNoCase(v, "No")) return MatchMode::Exact;
  return MatchMode::Substring;
}

bool safeProfileFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The view is built with an explicit length of 3 so the NUL byte is part of the searched set; a
  // bare literal would stop at it.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// A section header ends at its first "]" (see sectionNames), so titles and profile names are
// compared in this rounded form: "Cub [Float]" becomes "Cub (Float)".
std::string bracketsToRound(std::string_view name) {
  std::string out(name);
  for (auto& c : out) c = c == '[' ? '(' : c == ']' ? ')' : c;
  return out;
}

// Works one line at a time and skips leading spaces and tabs. Lines that do not start with "[" or
// that lack a "]" are ignored. Each name is the untrimmed text up to the first "]", and duplicates
// are kept, so "  [Axes.Cub] x" yields "Axes.Cub".
std::vector<std::string> sectionNames(std::string_view text) {
  std::vector<std::string> names;
  std::size_t p = 0;
  while (p < text.size()) {
    auto end = text.find('\n', p);
    std::string_view line = text.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p);
    p = end == std::string_view::npos ? text.size() : end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() != '[') continue;
    const auto close = line.find(']');
    if (close == std::string_view::npos) continue;
    names.emplace_back(line.substr(1, close - 1));
  }
  return names;
}

Profiles::Profiles(Deps deps, ProfileMode mode, MatchMode match)
    : deps_(std::move(deps)), mode_(mode), match_(match) {}

// Rereads the settings file on every call, so each caller sees the file as it is at that moment.
// Returns nothing when either dependency is missing or the read fails.
std::vector<Profiles::Section> Profiles::mainSections() const {
  std::vector<Section> out;
  if (deps_.files == nullptr || deps_.main == nullptr) return out;
  auto read = deps_.files->readFile(deps_.main->path());
  if (!read.status.ok()) return out;
  settings::IniText ini(read.data);
  for (auto& name : sectionNames(read.data)) {
    // A repeated section header reads as its first occurrence, as the profile calls do.
    if (std::any_of(out.begin(), out.end(), [&](const Section& s) { return platform::equalsIgnoreCase(s.name, name); }))
      continue;
    // A header for which the INI parser returns no lines still appears, with empty lines.
    out.push_back({name, ini.section(name).value_or(settings::SectionLines{})});
  }
  return out;
}

// Walks the "Profile.<name>" sections in file order and reads keys 1, 2, 3 and so on in each,
// until one is missing; with entries 1, 2 and 4 the scan stops after 2.
std::string Profiles::findProfile(std::string_view title) const {
  std::string found;
  std::size_t longest = 0;
  for (const auto& s : mainSections()) {
    // "Profile." on its own has no profile name and is skipped.
    if (!startsWithNoCase(s.name, kProfilePrefix) || s.name.size() == kProfilePrefix.size()) continue;
    const std::string name = bracketsToRound(std::string_view(s.name).substr(kProfilePrefix.size()));
    for (int n = 1;; ++n) {
      auto entry = keyValue(s.lines, std::to_string(n));
      if (!entry) break;
      if (entry->empty()) continue;  // an empty entry would match every aircraft
      // stop ends only this section's entries; the outer loop goes on, so in Substring and Exact
      // modes a match in a later section replaces an earlier one.
      bool stop = false;
      switch (match_) {
        case MatchMode::Substring:
          if (containsNoCase(title, *entry)) found = name, stop = true;
          break;
        case MatchMode::Exact:
          if (platform::equalsIgnoreCase(title, *entry)) found = name, stop = true;
          break;
        case MatchMode::Prefix:
          // Prefix mode keeps the longest matching entry across all sections, and the earlier one
          // on ties. For the title "Cub Special", entry "Cub" in section A and "Cub Sp" in section
          // B give B.
          if (startsWithNoCase(title, *entry) && entry->size() > longest) {
            found = name;
            longest = entry->size();
          }
          break;
      }
      if (stop) break;
    }
  }
  return found.substr(0, kMaxProfileName);
}

// Always writes all 64 bytes, so an empty profile clears the field and a shorter name leaves
// nothing of a previous one behind. Without an area nothing is published.
void Profiles::publish() {
  if (deps_.area == nullptr) return;
  char bytes[64] = {};
  const std::size_t n = std::min(profile_.size(), kPublishedName);
  std::copy_n(profile_.data(), n, bytes);
  deps_.area->storeRead(kProfileNameOffset, bytes, sizeof bytes);
}

// The title is stored in every mode because SelectSection uses it when profiles are off. The name
// is published on each call, an empty one included.
std::string Profiles::setAircraft(std::string_view title) {
  aircraft_ = std::string(title);
  profile_ = mode_ == ProfileMode::Off ? std::string() : findProfile(title);
  publish();
  return profile_;
}

// Returns empty for a name that cannot name a file, and callers then fall back to the settings
// file; "Cub" gives "<profilesFolder>/Cub.ini".
std::string Profiles::profilePath(std::string_view name) const {
  if (!safeProfileFileName(name)) return {};
  return deps_.profilesFolder + "/" + std::string(name) + ".ini";
}

// Falls back to the plain base section of the settings file, with specific false. With profiles
// off, the settings file's "<base>.<title>" sections are searched. In the profile modes, the
// profile's file is used if it exists; otherwise a "<base>.<profile>" section of the settings file
// is used.
SectionChoice Profiles::SelectSection(std::string_view base) const {
  const std::string mainPath = deps_.main ? deps_.main->path() : std::string();
  SectionChoice choice{mainPath, std::string(base), false};
  if (mode_ == ProfileMode::Off) {
    if (aircraft_.empty()) return choice;
    const std::string title = bracketsToRound(aircraft_);
    auto sections = mainSections();
    auto exists = [&](std::string_view name) {
      for (const auto& s : sections)
        if (platform::equalsIgnoreCase(s.name, name)) return true;
      return false;
    };
    const std::string prefix = std::string(base) + ".";
    if (match_ == MatchMode::Substring) {
      // Substring mode takes the first section, in file order, whose text after "<base>." occurs
      // in the title; an empty suffix never matches.
      for (const auto& s : sections) {
        if (!startsWithNoCase(s.name, prefix)) continue;
        if (containsNoCase(title, std::string_view(s.name).substr(prefix.size())))
          return {mainPath, s.name, true};
      }
      return choice;
    }
    // Exact and Prefix modes first try the whole title.
    if (exists(prefix + title)) return {mainPath, prefix + title, true};
    // Prefix mode then tries ever shorter title prefixes, longest first, down to one character;
    // "Cub Special" tries "Axes.Cub Specia" down to "Axes.C".
    if (match_ == MatchMode::Prefix)
      for (std::size_t n = title.size(); n-- > 1;)
        if (exists(prefix + title.substr(0, n))) return {mainPath, prefix + title.substr(0, n), true};
    return choice;
  }
  if (profile_.empty()) return choice;
  const std::string file = profilePath(profile_);
  // Once the profile file exists it is the only place searched. If it lacks the base section, the
  // plain section is used rather than a "<base>.<profile>" section of the settings file.
  if (!file.empty() && deps_.files && deps_.files->exists(file)) {
    settings::SettingsFile profileFile(*deps_.files, file);
    if (profileFile.readSection(base)) return {file, std::string(base), true};
    return choice;
  }
  const std::string section = std::string(base) + "." + profile_;
  if (deps_.main && deps_.main->readSection(section)) return {mainPath, section, true};
  return choice;
}

// Chooses the file in the same way as the profile branch of SelectSection, but does not check that
// the section exists, so specific is true whenever a profile is set.
SectionChoice Profiles::WriteTarget(std::string_view base) const {
  const std::string mainPath = deps_.main ? deps_.main->path() : std::string();
  if (profile_.empty()) return {mainPath, std::string(base), false};
  const std::string file = profilePath(profile_);
  if (!file.empty() && deps_.files && deps_.files->exists(file)) return {file, std::string(base), true};
  return {mainPath, std::string(base) + "." + profile_, true};
}

// The backup and the conversion message happen only when the Profiles folder is first created. The
// "Profile.<name>" sections themselves stay in the settings file, where findProfile reads them.
void Profiles::ConvertProfilesToFiles() {
  if (deps_.main == nullptr || deps_.files == nullptr) return;
  const bool folderThere = deps_.folderExists && deps_.folderExists(deps_.profilesFolder);
  if (!folderThere) {
    if (!deps_.makeFolder || !deps_.makeFolder(deps_.profilesFolder)) return;
    std::string copy = deps_.main->path();
    const auto slash = copy.find_last_of('/');
    const auto dot = copy.find_last_of('.');
    // Drops the extension only when the last dot follows the last slash: "cfg/main.ini" becomes
    // "cfg/main", while "a.b/main" stays whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) copy.erase(dot);
    auto text = deps_.files->readFile(deps_.main->path());
    // A failed read or a failed write of the backup does not stop the conversion.
    if (text.status.ok()) (void)deps_.files->replaceFile(copy + std::string(kBeforeSuffix), text.data);
    log(std::string(kConverting));
  }
  int created = 0;
  for (const auto& s : mainSections()) {
    if (!startsWithNoCase(s.name, kProfilePrefix) || s.name.size() == kProfilePrefix.size()) continue;
    // The raw name after "Profile." is used here, without bracketsToRound.
    const std::string name = std::string(s.name).substr(kProfilePrefix.size());
    const std::string path = profilePath(name);
    if (path.empty()) {
      log(fmt(kRefusedLine, name.c_str()));
      continue;
    }
    // An existing profile file is left alone, and its sections stay in the settings file.
    if (deps_.files->exists(path)) continue;
    std::vector<std::string_view> present;
    for (auto base : kProfileBases)
      if (deps_.main->readSection(std::string(base) + "." + name)) present.push_back(base);
    // A profile with no base sections is removed only when the folder already existed; on the
    // first conversion it still gets a file.
    if (folderThere && present.empty()) {
      (void)deps_.main->deleteSection(s.name);
      log(fmt(kOrphanLine, name.c_str()));
      continue;
    }
    settings::SettingsFile profile(*deps_.files, path);
    const auto t = deps_.now();
    // The Created stamp is written first; if that write fails, the profile is skipped and not
    // counted.
    if (!profile.writeString(kProfileSection, kCreatedKey,
                             fmt(kCreatedFormat, t.day, t.month, t.year % 100, t.hour, t.minute, t.second))
             .ok())
      continue;
    int included = 0;
    for (auto base : present) {
      const std::string from = std::string(base) + "." + name;
      auto lines = deps_.main->readSection(from);
      // A base section is deleted from the settings file only after it has been written to the
      // profile file.
      if (!lines || !profile.writeSection(base, *lines).ok()) continue;
      (void)deps_.main->deleteSection(from);
      ++included;
    }
    // A file counts as created even when no section moved into it.
    ++created;
    log(fmt(kIncludedLine, name.c_str(), included, included == 1 ? "" : "s"));
  }
  log(fmt(kFinishedLine, created, created == 1 ? "" : "s"));
}

// Looks, without regard to case, for any section named by a base, a full stop and at least one
// more character, such as "axes.Cub"; "Axes." alone does not count. When none is found, this
// object switches to Main mode and Substring matching.
bool Profiles::StartupCheck() {
  for (const auto& s : mainSections()) {
    for (auto base : kProfileBases) {
      if (s.name.size() > base.size() + 1 && startsWithNoCase(s.name, std::string(base) + ".")) return true;
    }
  }
  mode_ = ProfileMode::Main;
  match_ = MatchMode::Substring;
  return false;
}

}  // namespace vexlor::input
