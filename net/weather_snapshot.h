// The QNH of a station as a weather snapshot file gives it, for clients that ask the weather
// interface about a station while an outside weather program keeps such a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace vexlor::net {

/// The QNH, in 1/16 hPa, in the first line of `snapshot` that names `station` as a word: the
/// number after " Q" (hPa) or after " A" (hundredths of an inch of mercury, converted with
/// 1013.25 / 29.92) that follows the station in that line. Nothing when no such line or number.
std::optional<int> snapshotQnh(std::string_view snapshot, std::string_view station);

/// Looks stations up in the snapshot file, at most once per station within 20 s.
class SnapshotQnhLookup {
 public:
  static constexpr std::uint64_t kRepeatMs = 20000;
  /// The largest snapshot file read; a bigger one is not looked at.
  static constexpr std::uint64_t kMaxFileBytes = 16u << 20;

  SnapshotQnhLookup(platform::FileSystem& files, const platform::Clock& clock) : files_(files), clock_(clock) {}

  /// Whether `station` is due for a look-up (not the station looked up within the last 20 s);
  /// a due station counts as looked up from now.
  bool due(std::string_view station);
  /// The station's QNH from the file at `path`; nothing when the file or the station is missing.
  std::optional<int> lookup(const std::string& path, std::string_view station);

 private:
  platform::FileSystem& files_;
  const platform::Clock& clock_;
  std::string lastStation_;
  std::uint64_t lastMs_ = 0;
};

}  // namespace vexlor::net
