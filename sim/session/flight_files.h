// Flight and plan file names: stored names, plan path repair, plan ends, and the ".ipcbin" snapshot.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vexlor::sim {

inline constexpr std::uint32_t kSnapshotBytes = 0x10000;

/// The file name without folder ('/' or '\\') and without its extension.
std::string flightBaseName(std::string_view path);
/// The path with its extension (after the last '.' of the file name) replaced by `extension`.
std::string withExtension(std::string_view path, std::string_view extension);
/// Flights whose offset data is reloaded when they load: names beginning "Autosave " or
/// "AlsoSaved", in any case.
bool isAutoSavedFlight(std::string_view baseName);

/// A plan path as the simulator reported it, repaired to end in ".PLN".
struct PlanPath {
  enum class Note { None, AddedN, AddedPln };
  std::string path;
  Note note = Note::None;
};
/// ".PL" gets "N", a path that does not end in ".PLN" gets ".PLN" ("PLN" after a final dot); any case.
PlanPath repairPlanPath(std::string_view path);

/// The four-character departure and destination of a plan's text, "????" when a tag is absent.
struct PlanEnds {
  std::array<char, 4> departure{'?', '?', '?', '?'};
  std::array<char, 4> destination{'?', '?', '?', '?'};
};
/// Looks at most at the first 1023 bytes of `text`, for "<DepartureID>" or "departure_id" and
/// "<DestinationID>" or "destination_id", skipping '=', '>' and blanks after the tag.
PlanEnds findPlanEnds(std::string_view text);

/// Writes the 64 KB snapshot atomically.
[[nodiscard]] platform::FileStatus saveSnapshot(platform::FileSystem& fs, const std::string& path,
                                                std::span<const std::uint8_t, kSnapshotBytes> bytes);

/// Reads a snapshot; anything but exactly 65,536 bytes is refused.
struct [[nodiscard]] SnapshotRead {
  enum class Status { Ok, Unreadable, WrongSize };
  Status status = Status::Unreadable;
  std::size_t size = 0;  ///< the file's size when it could be read
  std::vector<std::uint8_t> bytes;
};
SnapshotRead loadSnapshot(platform::FileSystem& fs, const std::string& path);

}  // namespace vexlor::sim
