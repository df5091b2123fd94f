// What the world shows its user of the clients' texts, and the weather at the aircraft.
#include <cmath>
#include <cstdio>

#include "simhost/world/world.h"

namespace vexlor::world {
namespace {

// showText keeps at most this many recent texts; once a 17th arrives, the oldest is dropped from
// the front.
constexpr size_t kRecentTexts = 16;

// Labels a text type for the report: three types have names, 0 to 7 are scrolling lines, and any
// other type is shown by number, e.g. 5 gives "scrolling line" and 512 gives "type 512".
std::string kindOf(uint32_t type) {
  switch (type) {
    case 0x101: return "white print line";
    case 0x102: return "red print line";
    case 0x300: return "message window";
    default:
      if (type <= 7) return "scrolling line";
      return "type " + std::to_string(type);
  }
}

// Line breaks shown as " | ", so a text stays on one report line.
std::string oneLine(std::string_view text) {
  // Carriage returns are dropped, so "a\r\nb" becomes "a | b".
  std::string out;
  for (char c : text) {
    if (c == '\n') out += " | ";
    else if (c != '\r') out += c;
  }
  return out;
}

}  // namespace

// Every call is recorded, including empty texts. A later call with the same eventId replaces the
// text that textEnded will report. The sink, when set, gets one line.
void World::showText(std::string_view text, uint32_t type, float seconds, uint32_t eventId) {
  texts_.emplace_back(text);
  if (texts_.size() > kRecentTexts) texts_.pop_front();
  shownTexts_[eventId] = std::string(text);
  if (textTypeObserver_) textTypeObserver_(type);
  if (!textSink_) return;
  char head[96];
  std::snprintf(head, sizeof head, "text (%s, type 0x%X, ", kindOf(type).c_str(), type);
  std::string line = head;
  // Seconds are truncated for the report, so 2.9 shows as "2 s"; zero or negative durations show
  // as lasting until replaced.
  if (seconds > 0) line += std::to_string(static_cast<long>(seconds)) + " s): ";
  else line += "until replaced): ";
  textSink_(text.empty() ? "text cleared (" + kindOf(type) + ")" : line + "\"" + oneLine(text) + "\"");
}

// An unknown eventId is ignored. An empty text is forgotten without being reported.
void World::textEnded(uint32_t eventId) {
  auto it = shownTexts_.find(eventId);
  if (it == shownTexts_.end()) return;
  if (textSink_ && !it->second.empty()) textSink_("text ended: \"" + oneLine(it->second) + "\"");
  shownTexts_.erase(it);
}

// Wind direction is zero-padded to three digits, so 90 degrees prints as "090".
std::string World::weatherReport() const {
  const double lat = latitudeDeg(), lon = longitudeDeg();
  const auto a = weather_.ambientAt(lat, lon);
  char values[160];
  std::snprintf(values, sizeof values, "wind %03.0f at %.0f kt, %.0f C, QNH %.0f mb, visibility %.0f m",
                a.windDirectionDeg, a.windSpeedKt, a.temperatureC, a.qnhMb, a.visibilityM);
  return "weather at the aircraft (" + std::string(weather_.mode() == sim::WeatherMode::GLOBAL ? "global" : "custom") +
         " mode): " + weather_.interpolated(lat, lon) + "; " + values;
}

}  // namespace vexlor::world
