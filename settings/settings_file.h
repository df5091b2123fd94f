// One settings file: profile reads and writes on the file, plus the cached section buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ini_text.h"
#include "platform/file_system.h"
#include "platform/log_sink.h"

namespace vexlor::settings {

/// The largest settings file read; a bigger one is refused (read as empty, never written).
inline constexpr std::uint64_t kMaxSettingsBytes = std::uint64_t{16} << 20;

/// A settings file reached through the file-system interface. Thread-safe.
///
/// Profile calls read the file each time; writes replace it atomically and only when its text
/// changes, so a start that changes nothing leaves the file alone. A missing file reads as empty
/// and is created by the first write. A file that cannot be read (other than missing: a FIFO, a
/// device, a folder, a file above kMaxSettingsBytes, ...) reads as empty and every write to it
/// fails without touching it. A linked file is read and written through its link; a read-only
/// file is read but never written. Each distinct read refusal and each distinct write failure is
/// reported once (see setReporter), so a damaged installation says what is wrong without
/// flooding the log.
///
/// The section buffer caches one section for the big [General] read and rewrite. Every write made
/// through this object keeps it true: profile writes to the cached section update it, and a buffer
/// edit of another section loads that section first. Each buffer change is stamped with a
/// generation so a late write-back of older values can leave newer ones alone.
class SettingsFile {
 public:
  SettingsFile(platform::FileSystem& fileSystem, std::string path);

  const std::string& path() const { return path_; }
  /// Where the one-line reports of refused reads and failed writes go:
  ///   "### Settings not read from \"%s\": %s" and "### Settings could not be written to \"%s\": %s".
  /// Called with the file's lock held: it must not call back into this object.
  void setReporter(platform::LogSink& reporter);
  /// The name the repair keeps the previous text under: the file's name + ".bak".
  std::string backupPath() const { return path_ + ".bak"; }

  // --- profile calls on the file ---
  std::optional<std::string> readString(std::string_view section, std::string_view key);
  std::optional<SectionLines> readSection(std::string_view section);
  /// The names of the file's sections (read through the same guards as everything else).
  std::vector<std::string> sectionNames();
  platform::FileStatus writeString(std::string_view section, std::string_view key, std::string_view value);
  platform::FileStatus removeString(std::string_view section, std::string_view key);
  platform::FileStatus writeSection(std::string_view section, const SectionLines& lines);
  platform::FileStatus deleteSection(std::string_view section);
  /// Runs the repair pass over the whole file and forgets the section buffer. A file that needs
  /// no repair is not written. When the repair changes the file, its previous text is first kept
  /// in backupPath() (replacing an older backup), so what a repair dropped can be recovered; if
  /// that backup cannot be written, the file is not repaired. On failure the file is left as it
  /// was.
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
  platform::FileStatus replace(const std::string& path, std::string_view text);
  void reportOnce(std::string& last, const char* format, const std::string& path, const platform::FileStatus& status);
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
  platform::LogSink* reporter_ = &platform::noLog();  ///< never null
  std::string lastReadReport_;   ///< the last read refusal reported, to say it once
  std::string lastWriteReport_;  ///< the last write failure reported
};

}  // namespace vexlor::settings
