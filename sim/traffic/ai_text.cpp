// Parsers of the AI traffic state, runway and parking texts.
#include "sim/traffic/ai_text.h"

#include <array>
#include <cctype>

#include "platform/text.h"
#include "platform/text_scan.h"

namespace vexlor::sim::traffic {
namespace {

// Names come padded with spaces and underscores.
std::string_view trim(std::string_view s) { return platform::trimAny(s, " _"); }

// A state's code is its index here, from 0 for init to 18 for shutdown. stateName reads the same
// array, so reordering it changes every stored code.
constexpr std::array<std::string_view, 19> kStates = {
    "init",    "sleep",     "flt plan",   "clearance", "push back 1", "push back 2", "startup",
    "pre taxi out", "taxi out", "takeoff 1", "takeoff 2", "T&G depart", "enroute", "pattern",
    "landing", "rollout", "go around", "taxi in", "shutdown"};
struct Alias {
  std::string_view text;
  std::uint8_t code;
};
// These texts map onto existing codes: preflight support to init, postflight support to shutdown,
// waypoint to enroute (12), takeoff to takeoff 2 (10) and taxi to taxi in (17).
constexpr std::array<Alias, 5> kAliases = {{
    {"preflight support", 0}, {"postflight support", 18}, {"waypoint", 12}, {"takeoff", 10}, {"taxi", 17}}};
constexpr std::array<std::string_view, 8> kCompass = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};

// Returns 1..8 for N..NW only when the whole text matches a name, ignoring case. Any other text
// gives 0, so "NNE" or "" give 0.
std::uint8_t compass(std::string_view s) {
  for (std::size_t i = 0; i < kCompass.size(); ++i)
    if (platform::equalsIgnoreCase(s, kCompass[i])) return static_cast<std::uint8_t>(i + 1);
  return 0;
}

}  // namespace

// Full names are tried before aliases. The text must match exactly apart from case and is not
// trimmed, so padded text gives nullopt.
std::optional<std::uint8_t> parseState(std::string_view text) {
  for (std::size_t i = 0; i < kStates.size(); ++i)
    if (platform::equalsIgnoreCase(text, kStates[i])) return static_cast<std::uint8_t>(i);
  for (const auto& a : kAliases)
    if (platform::equalsIgnoreCase(text, a.text)) return a.code;
  return std::nullopt;
}

std::string_view stateName(std::uint8_t code) { return code < kStates.size() ? kStates[code] : std::string_view{}; }

Runway parseRunway(std::string_view text) {
  Runway r;
  text = trim(text);
  // An empty or all-padding text gives 0/0.
  if (text.empty()) return r;
  // Leading digits give the number. Only the character right after them picks the side, so "27L"
  // gives 27/1 while "27 L" gives 27/0.
  if (std::isdigit(static_cast<unsigned char>(text.front()))) {
    unsigned n = 0;
    std::size_t i = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && n <= 255) n = n * 10 + (text[i++] - '0');
    // The loop stops as soon as n passes 255, so it cannot overflow: "2560" reads 2, 25, 256 and
    // stops, giving 0/0.
    if (n > 255) return r;
    r.number = static_cast<std::uint8_t>(n);
    if (i < text.size()) {
      switch (platform::upperAscii(text[i])) {
        case 'L': r.side = 1; break;
        case 'R': r.side = 2; break;
        case 'C': r.side = 3; break;
        case 'W': r.side = 4; break;
        default: break;
      }
    }
    return r;
  }
  // Without a leading digit, only the leading letters count: "NE" gives 36 + 2 = 38, "N12" gives
  // 37 and "NORTH" gives 0.
  std::size_t end = 0;
  while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
  if (const auto c = compass(text.substr(0, end)); c != 0) r.number = static_cast<std::uint8_t>(36 + c);
  return r;
}

// The text splits at its first comma into the place before it and the type after it. With no comma
// the type is empty and no size is set.
Parking parseParking(std::string_view text) {
  Parking p;
  const auto comma = text.find(',');
  std::string_view place = trim(text.substr(0, comma));
  const std::string_view type = comma == std::string_view::npos ? std::string_view{} : trim(text.substr(comma + 1));

  // "[prefix ]KIND number": words split at blanks or underscores.
  std::string_view words[4];
  int count = 0;
  // At most four words are kept. Trimming the remainder strips runs of blanks or underscores, so
  // "GATE__12" gives GATE and 12.
  while (!place.empty() && count < 4) {
    std::size_t end = place.find_first_of(" _");
    words[count++] = place.substr(0, end);
    place = end == std::string_view::npos ? std::string_view{} : trim(place.substr(end));
  }
  int at = 0;
  // A prefix needs a first word of one or two letters naming a compass point: "N GATE 12" gives
  // prefix 1, kind 10 and number 12.
  if (count > 0 && words[0].size() <= 2 && compass(words[0]) != 0) p.prefix = compass(words[at++]);
  if (at < count) {
    // Kind words must match whole, ignoring case; any other word is left in place and read as the
    // number.
    if (platform::equalsIgnoreCase(words[at], "RAMP")) p.kind = 1;
    else if (platform::equalsIgnoreCase(words[at], "GATE")) p.kind = 10;
    else if (platform::equalsIgnoreCase(words[at], "DOCK")) p.kind = 11;
    if (p.kind != 0) ++at;
  }
  if (at < count) {
    unsigned n = 0;
    bool digits = !words[at].empty();
    for (char c : words[at]) {
      // Passing 65535 ends the loop before another digit is added, so n stays small. "70000" ends
      // with n at 70000, fails the range test and leaves number 0.
      if (!std::isdigit(static_cast<unsigned char>(c)) || n > 65535) {
        digits = false;
        break;
      }
      n = n * 10 + (c - '0');
    }
    if (digits && n <= 65535) p.number = static_cast<std::uint16_t>(n);
  }

  // The class: the base kind, then a size, then cargo or military override.
  const bool ramp = platform::containsIgnoreCase(type, "RAMP"), gate = platform::containsIgnoreCase(type, "GATE"), dock = platform::containsIgnoreCase(type, "DOCK");
  // Later tests override earlier ones, and each is a substring match anywhere in the type.
  // "GATE_MEDIUM" gives 8, then 9. "RAMP_CARGO" gives 1, then 5, because CAR lies inside CARGO.
  // "RAMP_MIL_CARGO" ends at 6, and a military type without CARGO ends at 7. MED and LRG leave a
  // dock's 11 unchanged.
  if (ramp) p.size = 1;
  if (gate) p.size = 8;
  if (dock) p.size = 11;
  if (platform::containsIgnoreCase(type, "SML") && ramp) p.size = 2;
  if (platform::containsIgnoreCase(type, "MED")) p.size = gate ? 9 : ramp ? 3 : p.size;
  if (platform::containsIgnoreCase(type, "LRG") || platform::containsIgnoreCase(type, "HVY")) p.size = gate ? 10 : ramp ? 4 : p.size;
  if (platform::containsIgnoreCase(type, "CAR")) p.size = 5;
  if (platform::containsIgnoreCase(type, "MIL")) p.size = platform::containsIgnoreCase(type, "CARGO") ? 6 : 7;
  return p;
}

}  // namespace vexlor::sim::traffic
