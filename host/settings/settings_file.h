// One settings file: profile reads and writes on the file, plus the cached section buffer.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/settings/ini_text.h"
#include "platform/file_system.h"

namespace vexlor::settings {

/// A settings file reached through the file-system interface. Thread-safe.
///
/// Profile calls read the file each time; writes replace it atomically and only when its text
/// changes, so a start that changes nothing leaves the file alone. A missing file reads as empty
/// and is created by the first write. A file that cannot be read (other than missing) reads as
/// empty and every write to it fails without touching it.
///
/// The section buffer caches one section for the big [General] read and rewrite. Every write made
/// through this object keeps it true: profile writes to the cached section update it, and a buffer
/// edit of another section loads that section first. Each buffer change is stamped with a
/// generation so a late write-back of older values can leave newer ones alone.
class SettingsFile {
 public:
  SettingsFile(platform::FileSystem& fileSystem, std::string path);

  const std::string& path() const { return path_; }

  // --- profile calls on the file ---
  std::optional<std::string> readString(std::string_view section, std::string_view key);
  std::optional<SectionLines> readSection(std::string_view section);
  platform::FileStatus writeString(std::string_view section, std::string_view key, std::string_view value);
  platform::FileStatus removeString(std::string_view section, std::string_view key);
  platform::FileStatus writeSection(std::string_view section, const SectionLines& lines);
  platform::FileStatus deleteSection(std::string_view section);
  /// Runs the repair pass over the whole file and forgets the section buffer. A file that needs
  /// no repair is not written. On failure the file is left as it was.
  platform::FileStatus repair();

  // --- the section buffer ---
  /// Loads `section` into the buffer unless it is the cached one; returns its size in bytes as
  /// the profile call would count it (each line plus a terminator).
  std::size_t loadSection(std::string_view section);
  /// The value of `key` in the buffered `section` (loaded first if needed), cut to kMaxValueLength.
  std::optional<std::string> value(std::string_view section, std::string_view key);
  /// Copies the value into `dest`: at most dest.size() - 1 characters and a terminating zero, or
  /// an empty string when the key is missing. A zero-size destination gets nothing. Returns the
  /// number of characters copied.
  std::size_t copyValue(std::string_view section, std::string_view key, std::span<char> dest);
  /// Buffer edit: an existing entry keeps its place, a new key is appended.
  void setValue(std::string_view section, std::string_view key, std::string_view value);
  /// As setValue, but skipped when the key was changed after `generation`; returns true if set.
  bool setValueUnlessNewer(std::string_view section, std::string_view key, std::string_view value,
                           std::uint64_t generation);
  /// Buffer edit: removes the entry.
  void removeValue(std::string_view section, std::string_view key);
  /// Same rule as setValueUnlessNewer for a removal.
  bool removeValueUnlessNewer(std::string_view section, std::string_view key, std::uint64_t generation);
  /// Writes the buffered section back whole (no write when the file already holds it).
  platform::FileStatus writeBack(std::string_view section);
  /// The current change stamp; a later change of any key gives it a higher one.
  std::uint64_t generation() const;
  /// A copy of the buffered lines of `section` (loaded first if needed).
  SectionLines bufferedLines(std::string_view section);

 private:
  struct Loaded {
    IniText ini;
    bool readable = true;
    platform::FileStatus status;
  };
  Loaded loadFile();
  platform::FileStatus store(const IniText& ini);
  void ensureCached(std::string_view section);
  bool isCached(std::string_view section) const;
  void noteChange(std::string_view key);
  bool newerThan(std::string_view key, std::uint64_t generation) const;
  void cacheSet(std::string_view key, std::string_view value);
  void cacheRemove(std::string_view key);

  platform::FileSystem& fs_;
  const std::string path_;
  mutable std::mutex mutex_;
  std::optional<std::string> cachedSection_;
  SectionLines cachedLines_;
  std::uint64_t generation_ = 0;
  std::map<std::string, std::uint64_t, std::less<>> changedAt_;  ///< "section\nkey", lower case -> generation
};

}  // namespace vexlor::settings
