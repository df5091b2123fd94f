// Reading the traffic settings from the settings file's sections.
#include "sim/traffic/traffic_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/text.h"

namespace vexlor::sim::traffic {
namespace {

// Parses numbers separated by blanks or commas and stops at the first non-number, so "5, 3x, 2"
// gives 5 and 3.
std::vector<double> numbers(std::string_view text) {
  std::vector<double> out;
  std::string s(text);
  const char* p = s.c_str();
  while (*p) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) break;
    out.push_back(v);
    p = end;
    while (*p == ' ' || *p == ',') ++p;
  }
  return out;
}

// Only the first character counts: Y, y or 1 mean yes; anything else, including an empty value,
// means no.
bool yes(std::string_view v) {
  return !v.empty() && (platform::upperAscii(v[0]) == 'Y' || v[0] == '1');
}

}  // namespace

TrafficSettings readTrafficSettings(const SettingLookup& lookup) {
  TrafficSettings s;
  auto general = [&](std::string_view key) { return lookup("General", key); };
  auto limiter = [&](std::string_view key) { return lookup("Traffic Limiter", key); };
  // Values are clamped to 0..255 and fractions are truncated.
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); };
  auto percent = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 100.0)); };

  if (auto v = general("TrafficDataInTwoParts")) s.extendedData = yes(*v);
  if (auto v = general("ProvideAIairports")) s.airportData = yes(*v);
  if (auto v = general("UseEpsilon")) s.useEpsilon = yes(*v);
  if (auto v = general("AutodeleteAI")) s.autoDelete = yes(*v);
  // Unlike the yes() settings, any non-empty value not starting with N turns the sound on.
  if (auto v = general("ZapSound")) s.zapSound = !v->empty() && !(platform::upperAscii((*v)[0]) == 'N');
  if (auto v = general("TCASid"); v) {
    auto n = numbers(*v);
    // Values outside 1..5 keep the default.
    if (!n.empty() && n[0] >= 1 && n[0] <= 5) s.idOption = static_cast<std::uint8_t>(n[0]);
  }
  if (auto v = general("TCASrange")) {
    auto n = numbers(*v);
    // One value sets all three ranges, and a second value overrides both ground ranges; for
    // example, "40,10" gives 40 in the air and 10 on the ground.
    if (n.size() > 0) s.airRange = s.groundRange = s.groundRangeOnGround = byte(n[0]);
    if (n.size() > 1) s.groundRange = s.groundRangeOnGround = byte(n[1]);
    if (n.size() > 2) s.groundRangeOnGround = byte(n[2]);
  }
  auto zap = [&](std::string_view key, ZapRange& z) {
    if (auto v = general(key)) {
      auto n = numbers(*v);
      // Each negative value is skipped on its own, so later values can still apply.
      if (n.size() > 0 && n[0] >= 0) z.rangeNm = n[0];
      if (n.size() > 1 && n[1] >= 0) z.halfWidthDeg = std::min(n[1], 180.0);
      if (n.size() > 2 && n[2] >= 0) z.elevationDeg = std::min(n[2], 90.0);
    }
  };
  zap("ZapAirRange", s.zapAir);
  zap("ZapGroundRange", s.zapGround);
  if (auto v = general("ZapCylinderAltDiff")) {
    auto n = numbers(*v);
    if (!n.empty() && n[0] >= 0) s.zapCylinderAltDiff = n[0];
  }
  if (auto v = limiter("TrafficLimit")) {
    auto n = numbers(*v);
    if (!n.empty()) s.limit = static_cast<std::uint16_t>(std::clamp(n[0], 0.0, 65535.0));
  }
  auto pref = [&](std::string_view key, std::uint8_t& out, bool isPercent) {
    if (auto v = limiter(key)) {
      auto n = numbers(*v);
      if (!n.empty()) out = isPercent ? percent(n[0]) : byte(n[0]);
    }
  };
  // The frame-rate target is clamped to 0..255, while the preferences are held to 0..100.
  pref("TargetFrameRate", s.targetFrameRate, false);
  pref("GroundPreference", s.groundPreference, true);
  pref("PlannedAirportsPreference", s.plannedAirportsPreference, true);
  pref("AirportPreference", s.airportPreference, true);
  pref("NearerPreference", s.nearerPreference, true);
  return s;
}

}  // namespace vexlor::sim::traffic
