// Flight and plan file names: stored names, plan path repair, plan ends, and the ".ipcbin" snapshot.
#include "sim/session/flight_files.h"

#include <algorithm>

#include "platform/text.h"

namespace vexlor::sim {
namespace {

// Plan tags past this many bytes are never found.
constexpr std::size_t kPlanScanBytes = 1023;

// Either separator counts. "a\\b/c.flt" gives 4, and a path with no separator gives 0.
std::size_t nameStart(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Four characters after the first tag found, skipping '=', '>' and blanks; '?' where the text ends.
std::array<char, 4> valueAfter(std::string_view text, std::string_view tag1, std::string_view tag2) {
  std::array<char, 4> out{'?', '?', '?', '?'};
  auto at = text.find(tag1);
  std::size_t len = tag1.size();
  // The second tag is searched only when the first appears nowhere in the text.
  if (at == std::string_view::npos) {
    at = text.find(tag2);
    len = tag2.size();
  }
  if (at == std::string_view::npos) return out;
  std::size_t p = at + len;
  while (p < text.size() && (text[p] == '=' || text[p] == '>' || text[p] == ' ' || text[p] == '\t')) ++p;
  for (std::size_t i = 0; i < out.size() && p + i < text.size(); ++i) out[i] = text[p + i];
  return out;
}

}  // namespace

// "C:\\Flights\\My.Trip.FLT" gives "My.Trip", since only the last dot counts. A name with no dot
// is kept whole.
std::string flightBaseName(std::string_view path) {
  std::string_view name = path.substr(nameStart(path));
  auto dot = name.find_last_of('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

std::string withExtension(std::string_view path, std::string_view extension) {
  std::size_t start = nameStart(path);
  auto dot = path.find_last_of('.');
  // A dot that lies before the file name belongs to a folder and is ignored. "dir.v2/flight" plus
  // ".xml" gives "dir.v2/flight.xml", not "dir.xml".
  std::string_view stem = (dot != std::string_view::npos && dot >= start) ? path.substr(0, dot) : path;
  std::string out(stem);
  out += extension;
  return out;
}

bool isAutoSavedFlight(std::string_view baseName) {
  // The first prefix needs its trailing space, so "Autosaved1" does not match.
  return platform::startsWithIgnoreCase(baseName, "Autosave ") || platform::startsWithIgnoreCase(baseName, "AlsoSaved");
}

PlanPath repairPlanPath(std::string_view path) {
  PlanPath out{std::string(path), PlanPath::Note::None};
  // Examples: "x.pln" is returned unchanged with Note::None, "x.pl" becomes "x.plN", "x." becomes
  // "x.PLN", and "x" becomes "x.PLN".
  if (platform::endsWithIgnoreCase(path, ".PLN")) return out;
  if (platform::endsWithIgnoreCase(path, ".PL")) {
    out.path += 'N';
    out.note = PlanPath::Note::AddedN;
  } else {
    out.path += path.ends_with('.') ? "PLN" : ".PLN";
    out.note = PlanPath::Note::AddedPln;
  }
  return out;
}

PlanEnds findPlanEnds(std::string_view text) {
  // The cut comes before the search, so a value that straddles byte 1023 is shortened and padded
  // with '?'.
  text = text.substr(0, std::min(text.size(), kPlanScanBytes));
  PlanEnds ends;
  ends.departure = valueAfter(text, "<DepartureID>", "departure_id");
  ends.destination = valueAfter(text, "<DestinationID>", "destination_id");
  return ends;
}

platform::FileStatus saveSnapshot(platform::FileSystem& fs, const std::string& path,
                                  std::span<const std::uint8_t, kSnapshotBytes> bytes) {
  // The span's fixed extent makes the byte count exactly 65,536 by type.
  return fs.replaceFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

SnapshotRead loadSnapshot(platform::FileSystem& fs, const std::string& path) {
  SnapshotRead out;
  auto read = fs.readFile(path);
  // An unreadable file leaves the status Unreadable, the size 0 and no bytes.
  if (!read.status.ok()) return out;
  out.size = read.data.size();
  // A file of the wrong size records its size but gets no bytes copied.
  if (read.data.size() != kSnapshotBytes) {
    out.status = SnapshotRead::Status::WrongSize;
    return out;
  }
  out.status = SnapshotRead::Status::Ok;
  out.bytes.assign(read.data.begin(), read.data.end());
  return out;
}

}  // namespace vexlor::sim
