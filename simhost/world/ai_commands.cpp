// The world's AI traffic commands: "ai add", "ai remove ID", "ai list", "ai density", "ai freeze".
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "simhost/world/world.h"

namespace vexlor::world {
namespace {

// As many as a busy airport region holds; more only slows every frame.
constexpr std::size_t kMostAi = 256;
// Returned for every malformed command.
constexpr std::string_view kAiUsage =
    "ai add [air|ground|heli|vehicle] [LAT LON [ALT_FT]] [state TEXT] | ai remove ID | ai list | ai density [PERCENT] | "
    "ai freeze|unfreeze ID|all";

// Returns the next blank-separated word and moves s past it. Leading blanks are skipped, and an
// empty result means nothing is left.
std::string_view word(std::string_view& s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  const auto end = s.find(' ');
  auto w = s.substr(0, end);
  s = end == std::string_view::npos ? std::string_view{} : s.substr(end + 1);
  return w;
}

// Only a fully consumed, finite number counts, so "12ft", "inf" and "nan" fail.
bool number(std::string_view text, double& out) {
  if (text.empty()) return false;
  std::string s(text);
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(out);
}

}  // namespace

CommandResult World::aiCommand(std::string_view rest) {
  const std::string what(word(rest));
  if (what == "list") {
    // Each line shows the object id and ATC id, then latitude and longitude in degrees converted
    // from radians. It adds altitude in feet converted from metres, the kind, a frozen flag and
    // the traffic state text.
    std::string out = std::to_string(traffic_.aircraft().size()) + " AI aircraft";
    for (const auto& a : traffic_.aircraft()) {
      const auto& v = *a.vars;
      char line[256];
      std::snprintf(line, sizeof line, "\n  %u %s %.4f %.4f %.0fft %s%s \"%s\"", a.objectId, v.text(v.at("ATC ID")).c_str(),
                    v.get(v.at("PLANE LATITUDE")) * 180 / std::numbers::pi, v.get(v.at("PLANE LONGITUDE")) * 180 / std::numbers::pi,
                    v.get(v.at("PLANE ALTITUDE")) / 0.3048, a.kind == AiKind::GroundVehicle ? "vehicle" : a.kind == AiKind::Helicopter ? (a.onGround ? "heli-ground" : "heli")
                    : a.onGround ? "ground" : "air", a.frozen ? " frozen" : "",
                    v.text(v.at("AI TRAFFIC STATE")).c_str());
      out += line;
    }
    return {true, out};
  }
  if (what == "remove") {
    double id;
    // The id is parsed as a double, so "7.9" becomes 7 after the cast; negatives and values above
    // UINT32_MAX are refused.
    if (!number(word(rest), id) || id < 0 || id > UINT32_MAX) return {false, std::string(kAiUsage)};
    if (!removeAiObject(static_cast<uint32_t>(id))) return {false, "no AI aircraft " + std::to_string(static_cast<uint32_t>(id))};
    return {true, "removed " + std::to_string(static_cast<uint32_t>(id))};
  }
  if (what == "density") {
    const std::string_view value = word(rest);
    double percent;
    if (!value.empty()) {
      if (!number(value, percent) || percent < 0 || percent > 100) return {false, std::string(kAiUsage)};
      // Truncates, so 37.5 sets 37; without a value the density is only reported.
      setTrafficDensity(static_cast<int>(percent));
    }
    return {true, "traffic density " + std::to_string(trafficDensity()) + "%, " +
                      std::to_string(traffic_.aircraft().size()) + " AI aircraft"};
  }
  if (what == "freeze" || what == "unfreeze") {
    // As the simulator's own freeze events would, without the module knowing of it.
    const uint32_t on = what == "freeze" ? 1 : 0;
    const std::string_view target = word(rest);
    double id;
    // "all" sends the event to every AI aircraft, ignores each result and reports the count.
    if (target == "all") {
      for (const auto& a : traffic_.aircraft()) (void)aiObjectEvent(a.objectId, "FREEZE_LATITUDE_LONGITUDE_SET", on);
      return {true, std::string(on ? "frozen " : "unfrozen ") + std::to_string(traffic_.aircraft().size()) + " AI aircraft"};
    }
    if (!number(target, id) || id < 0 || id > UINT32_MAX) return {false, std::string(kAiUsage)};
    // A false result means there is no AI object with that id.
    if (!aiObjectEvent(static_cast<uint32_t>(id), "FREEZE_LATITUDE_LONGITUDE_SET", on))
      return {false, "no AI aircraft " + std::to_string(static_cast<uint32_t>(id))};
    return {true, std::string(on ? "frozen " : "unfrozen ") + std::to_string(static_cast<uint32_t>(id))};
  }
  if (what != "add") return {false, std::string(kAiUsage)};
  // The cap is checked before parsing, so a full list refuses even a malformed add, with the cap
  // message.
  if (traffic_.aircraft().size() >= kMostAi) return {false, "no more than " + std::to_string(kMostAi) + " AI aircraft"};

  // Default placement is 0.03 degrees north of the user and 1000 ft above the user's altitude,
  // which is stored in metres, hence the division by 0.3048.
  AiPlacement placement;
  placement.latDeg = latitudeDeg() + 0.03;
  placement.lonDeg = longitudeDeg();
  placement.altitudeFt = vars_.get(vars_.at("PLANE ALTITUDE")) / 0.3048 + 1000;
  std::string_view next = word(rest);
  if (next == "heli" || next == "vehicle") {
    placement.kind = next == "heli" ? AiKind::Helicopter : AiKind::GroundVehicle;
    // Ground vehicles, like ground aircraft, start only 0.002 degrees north instead.
    if (placement.kind == AiKind::GroundVehicle) placement.onGround = true, placement.latDeg = latitudeDeg() + 0.002;
    next = word(rest);
  } else if (next == "ground" || next == "air") {
    placement.onGround = next == "ground";
    if (placement.onGround) placement.latDeg = latitudeDeg() + 0.002;
    next = word(rest);
  }
  double lat, lon, alt;
  // A number after the kind starts LAT LON; both are required and range-checked.
  if (number(next, lat)) {
    if (!number(word(rest), lon) || std::fabs(lat) > 90 || std::fabs(lon) > 180) return {false, std::string(kAiUsage)};
    placement.latDeg = lat, placement.lonDeg = lon;
    // The altitude is optional. If the next word is not a number, rest is restored so that word is
    // read again as the keyword.
    std::string_view save = rest;
    if (number(word(rest), alt)) placement.altitudeFt = alt;
    else rest = save;
    next = word(rest);
  }
  // "state" takes everything left, blanks included, as its text; any other trailing word is
  // refused.
  if (next == "state") placement.state = std::string(rest);
  else if (!next.empty()) return {false, std::string(kAiUsage)};
  const uint32_t id = traffic_.add(placement);
  // Observers hear of the new object only after traffic_ has added it.
  for (auto* o : observers_) o->onObjectEvent("ObjectAdded", id);
  return {true, "added " + std::to_string(id)};
}

}  // namespace vexlor::world
