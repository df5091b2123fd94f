// Station QNH look-ups in a weather snapshot file.
#include "net/weather_snapshot.h"

#include <cmath>
#include <cstddef>

namespace vexlor::net {
namespace {

constexpr double kStandardHpa = 1013.25;
constexpr double kStandardInHg = 29.92;
constexpr std::size_t kMaxDigits = 4;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digits right after `at` (at most four), or nothing when there are none.
std::optional<int> digitsAt(std::string_view line, std::size_t at) {
  int value = 0;
  std::size_t n = 0;
  while (at + n < line.size() && n < kMaxDigits && isDigit(line[at + n])) value = value * 10 + (line[at + n++] - '0');
  if (n == 0) return std::nullopt;
  return value;
}

std::optional<int> pressureIn(std::string_view rest) {
  // The first space followed by Q or A and digits decides. The i + 2 < size test leaves room for a
  // character after the letter.
  for (std::size_t i = 0; i + 2 < rest.size(); ++i) {
    if (rest[i] != ' ') continue;
    if (rest[i + 1] == 'Q') {
      // hPa times 16: Q1013 gives 16208.
      if (auto hpa = digitsAt(rest, i + 2)) return *hpa * 16;
    } else if (rest[i + 1] == 'A') {
      if (auto inHg = digitsAt(rest, i + 2))
        return static_cast<int>(std::lround(*inHg / 100.0 * kStandardHpa / kStandardInHg * 16.0));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> snapshotQnh(std::string_view snapshot, std::string_view station) {
  if (station.empty()) return std::nullopt;
  std::size_t from = 0;
  while (from < snapshot.size()) {
    const auto end = snapshot.find('\n', from);
    const auto line = snapshot.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    // Only a whole-word match counts, bounded by the line's ends, a space, a tab or a carriage
    // return. So "ABCDX" does not match ABCD.
    for (auto at = line.find(station); at != std::string_view::npos; at = line.find(station, at + 1)) {
      const auto after = at + station.size();
      const bool word = (at == 0 || isSpace(line[at - 1])) && (after == line.size() || isSpace(line[after]));
      // The first line naming the station decides even when it holds no pressure; later lines are
      // not searched.
      if (word) return pressureIn(line.substr(after));
    }
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  return std::nullopt;
}

bool SnapshotQnhLookup::due(std::string_view station) {
  const auto now = clock_.nowMs();
  // A different station is always due and restarts the 20 s window for itself.
  if (station == lastStation_ && now - lastMs_ < kRepeatMs) return false;
  lastStation_ = station;
  lastMs_ = now;
  return true;
}

std::optional<int> SnapshotQnhLookup::lookup(const std::string& path, std::string_view station) {
  const auto file = files_.readFileUpTo(path, kMaxFileBytes);
  // Any read failure yields nothing.
  if (!file.status.ok()) return std::nullopt;
  return snapshotQnh(file.data, station);
}

}  // namespace vexlor::net
