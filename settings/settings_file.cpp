// The settings file: profile calls over the INI engine and the section buffer kept true.
#include "settings/settings_file.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "settings/repair.h"

namespace vexlor::settings {
namespace {

constexpr const char* kNotReadFormat = "### Settings not read from \"%s\": %s";
constexpr const char* kNotWrittenFormat = "### Settings could not be written to \"%s\": %s";

// Folds only ASCII A to Z, so keys that differ only in other letters' case stay distinct in
// changedAt_.
std::string lowerKey(std::string_view key) {
  std::string out(key);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

SettingsFile::SettingsFile(platform::FileSystem& fileSystem, std::string path)
    : fs_(fileSystem), path_(std::move(path)) {}

void SettingsFile::setReporter(platform::LogSink& reporter) {
  std::lock_guard lock(mutex_);
  reporter_ = &reporter;
}

// Builds the report and sends it only when it differs from the last one kept in `last`, so a
// failure repeated on every call is logged once until a success clears `last`.
void SettingsFile::reportOnce(std::string& last, const char* format, const std::string& path,
                              const platform::FileStatus& status) {
  // The buffer is four characters longer than needed because the two "%s" are replaced, so
  // snprintf never truncates, and the resize trims it to the n characters written.
  std::string text(std::strlen(format) + path.size() + status.message.size(), '\0');
  const int n = std::snprintf(text.data(), text.size() + 1, format, path.c_str(), status.message.c_str());
  text.resize(n > 0 ? std::min(text.size(), static_cast<std::size_t>(n)) : 0);
  if (text == last) return;
  last = text;
  reporter_->line(text);
}

// Reads the file fresh, so the names follow the file on disk and not the section buffer.
std::vector<std::string> SettingsFile::sectionNames() { return loadFile().ini.sectionNames(); }

// A missing file (ENOENT) stays readable with empty text, so the first write creates it; any other
// read failure marks it unreadable, which makes every write return that status without touching
// the file.
SettingsFile::Loaded SettingsFile::loadFile() {
  auto read = fs_.readFileUpTo(path_, kMaxSettingsBytes);
  Loaded loaded;
  if (read.status.ok()) {
    loaded.ini = IniText(std::move(read.data));
    // A good read clears the kept read report, so a later refusal with the same text is reported
    // again.
    lastReadReport_.clear();
  } else if (read.status.error != ENOENT) {
    loaded.readable = false;
    loaded.status = std::move(read.status);
    reportOnce(lastReadReport_, kNotReadFormat, path_, loaded.status);
  }
  return loaded;
}

platform::FileStatus SettingsFile::replace(const std::string& path, std::string_view text) {
  auto status = fs_.replaceFile(path, text);
  if (!status.ok()) {
    reportOnce(lastWriteReport_, kNotWrittenFormat, path, status);
  } else if (path == path_) {
    lastWriteReport_.clear();
  }
  return status;
}

platform::FileStatus SettingsFile::store(const IniText& ini) { return replace(path_, ini.text()); }

std::optional<std::string> SettingsFile::readString(std::string_view section, std::string_view key) {
  std::lock_guard lock(mutex_);
  return loadFile().ini.value(section, key);
}

std::optional<SectionLines> SettingsFile::readSection(std::string_view section) {
  std::lock_guard lock(mutex_);
  return loadFile().ini.section(section);
}

platform::FileStatus SettingsFile::writeString(std::string_view section, std::string_view key,
                                               std::string_view value) {
  std::lock_guard lock(mutex_);
  auto loaded = loadFile();
  // Checked before the buffer is touched, so a refused write leaves the cached section unchanged
  // as well.
  if (!loaded.readable) return loaded.status;
  // The buffer is updated even when the file text turns out unchanged, keeping it equal to what
  // the file would hold.
  if (isCached(section)) cacheSet(key, value);
  // setValue returns false when the text would not change, so no write happens and success is
  // returned.
  if (!loaded.ini.setValue(section, key, value)) return platform::FileStatus::success();
  return store(loaded.ini);
}

platform::FileStatus SettingsFile::removeString(std::string_view section, std::string_view key) {
  std::lock_guard lock(mutex_);
  auto loaded = loadFile();
  if (!loaded.readable) return loaded.status;
  if (isCached(section)) cacheRemove(key);
  if (!loaded.ini.removeKey(section, key)) return platform::FileStatus::success();
  return store(loaded.ini);
}

platform::FileStatus SettingsFile::writeSection(std::string_view section, const SectionLines& lines) {
  std::lock_guard lock(mutex_);
  auto loaded = loadFile();
  if (!loaded.readable) return loaded.status;
  // The whole buffer is replaced and the generation advanced, but no per-key stamp is recorded
  // here.
  if (isCached(section)) {
    cachedLines_ = lines;
    ++generation_;
  }
  if (!loaded.ini.replaceSection(section, lines)) return platform::FileStatus::success();
  return store(loaded.ini);
}

platform::FileStatus SettingsFile::deleteSection(std::string_view section) {
  std::lock_guard lock(mutex_);
  auto loaded = loadFile();
  if (!loaded.readable) return loaded.status;
  if (isCached(section)) {
    cachedLines_.clear();
    ++generation_;
  }
  if (!loaded.ini.deleteSection(section)) return platform::FileStatus::success();
  return store(loaded.ini);
}

// Order matters: the replaceable check, then the backup, then the repaired file, so any failure
// leaves the settings file as it was; generation_ is not reset, so stamps keep rising.
platform::FileStatus SettingsFile::repair() {
  std::lock_guard lock(mutex_);
  cachedSection_.reset();
  cachedLines_.clear();
  changedAt_.clear();
  auto loaded = loadFile();
  if (!loaded.readable) return loaded.status;
  const std::string& original = loaded.ini.text();
  std::string repaired = repairSettingsText(original);
  if (repaired == original) return platform::FileStatus::success();
  // Not even a backup is written for a file that may not be replaced.
  if (auto allowed = fs_.checkReplaceable(path_); !allowed.ok()) {
    reportOnce(lastWriteReport_, kNotWrittenFormat, path_, allowed);
    return allowed;
  }
  if (auto kept = replace(backupPath(), original); !kept.ok()) return kept;
  return replace(path_, repaired);
}

bool SettingsFile::isCached(std::string_view section) const {
  return cachedSection_ && equalsIgnoreCase(*cachedSection_, section);
}

// A missing section is cached as empty lines under its name, so later buffer edits build it and
// writeBack adds it to the file.
void SettingsFile::ensureCached(std::string_view section) {
  if (isCached(section)) return;
  auto lines = loadFile().ini.section(section);
  cachedLines_ = lines ? std::move(*lines) : SectionLines{};
  cachedSection_ = std::string(section);
}

// Stamps are kept per section and key for the module's life, so evicting the cached section
// does not forget which values are newer than a pending write-back.
void SettingsFile::noteChange(std::string_view key) {
  // Requires a cached section; callers reach it only after ensureCached or isCached. Section
  // "General" and key "LogFile" give "general\nlogfile" with the next generation.
  changedAt_[lowerKey(*cachedSection_).append("\n").append(lowerKey(key))] = ++generation_;
}

// True only for a stamp strictly above `generation`: a caller holding generation() 7 loses to a
// later change stamped 8, but not to one stamped 7.
bool SettingsFile::newerThan(std::string_view key, std::uint64_t generation) const {
  const auto it = changedAt_.find(lowerKey(*cachedSection_).append("\n").append(lowerKey(key)));
  return it != changedAt_.end() && it->second > generation;
}

void SettingsFile::cacheSet(std::string_view key, std::string_view value) {
  noteChange(key);
  const std::size_t at = findKey(cachedLines_, key);
  if (at == std::string::npos) {
    cachedLines_.push_back(std::string(key).append("=").append(value));
    return;
  }
  std::string& line = cachedLines_[at];
  const auto kv = splitKeyLine(line);
  // Replaces from the value's start to the line's end, so the key keeps its spelling and its place
  // in the section.
  line.replace(kv->valueOffset, std::string::npos, value);
}

void SettingsFile::cacheRemove(std::string_view key) {
  noteChange(key);
  const std::size_t at = findKey(cachedLines_, key);
  if (at != std::string::npos) cachedLines_.erase(cachedLines_.begin() + static_cast<std::ptrdiff_t>(at));
}

std::size_t SettingsFile::loadSection(std::string_view section) {
  std::lock_guard lock(mutex_);
  ensureCached(section);
  std::size_t bytes = 0;
  // Each line counts one extra byte for its terminator: "a=1" and "bb=2" give 4 + 5 = 9.
  for (const auto& line : cachedLines_) bytes += line.size() + 1;
  return bytes;
}

std::optional<std::string> SettingsFile::value(std::string_view section, std::string_view key) {
  std::lock_guard lock(mutex_);
  ensureCached(section);
  const std::size_t at = findKey(cachedLines_, key);
  if (at == std::string::npos) return std::nullopt;
  return std::string(splitKeyLine(cachedLines_[at])->value.substr(0, kMaxValueLength));
}

// value() takes the lock itself, so this method runs without it.
std::size_t SettingsFile::copyValue(std::string_view section, std::string_view key, std::span<char> dest) {
  if (dest.empty()) return 0;
  const auto found = value(section, key);
  const std::string_view text = found ? std::string_view(*found) : std::string_view{};
  // Leaves room for the terminator: a 5-byte dest and value "abcdefg" get "abcd", a zero at
  // dest[4], and a return of 4.
  const std::size_t n = std::min(text.size(), dest.size() - 1);
  if (n > 0) std::memcpy(dest.data(), text.data(), n);
  dest[n] = '\0';
  return n;
}

void SettingsFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  ensureCached(section);
  cacheSet(key, value);
}

bool SettingsFile::setValueUnlessNewer(std::string_view section, std::string_view key, std::string_view value,
                                       std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  ensureCached(section);
  if (newerThan(key, generation)) return false;
  const std::size_t at = findKey(cachedLines_, key);
  // An equal value is neither rewritten nor stamped, so it does not raise the generation.
  if (at != std::string::npos && splitKeyLine(cachedLines_[at])->value == value) return true;
  cacheSet(key, value);
  return true;
}

void SettingsFile::removeValue(std::string_view section, std::string_view key) {
  std::lock_guard lock(mutex_);
  ensureCached(section);
  cacheRemove(key);
}

bool SettingsFile::removeValueUnlessNewer(std::string_view section, std::string_view key,
                                          std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  ensureCached(section);
  if (newerThan(key, generation)) return false;
  // Only an existing key is removed and stamped; an absent one still returns true.
  if (findKey(cachedLines_, key) != std::string::npos) cacheRemove(key);
  return true;
}

platform::FileStatus SettingsFile::writeBack(std::string_view section) {
  std::lock_guard lock(mutex_);
  // Only the cached section can be written back; any other name is a no-op that reports success.
  if (!isCached(section)) return platform::FileStatus::success();
  auto loaded = loadFile();
  if (!loaded.readable) return loaded.status;
  // The buffer replaces the section as it stands in the freshly read file; if the text would not
  // change, nothing is written.
  if (!loaded.ini.replaceSection(section, cachedLines_)) return platform::FileStatus::success();
  return store(loaded.ini);
}

std::uint64_t SettingsFile::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

SectionLines SettingsFile::bufferedLines(std::string_view section) {
  std::lock_guard lock(mutex_);
  ensureCached(section);
  return cachedLines_;
}

}  // namespace vexlor::settings
