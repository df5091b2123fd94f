// Flight files: which variables a flight keeps, and the text form.
#include "simhost/world/flight_file.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "platform/text_scan.h"

namespace vexlor::world {
namespace {

// Variables a flight keeps; indexed ones are saved for every index the store has.
constexpr std::string_view kSaved[] = {
    "PLANE LATITUDE", "PLANE LONGITUDE", "PLANE ALTITUDE", "PLANE HEADING DEGREES TRUE",
    "PLANE HEADING DEGREES GYRO", "PLANE PITCH DEGREES", "PLANE BANK DEGREES", "AIRSPEED TRUE",
    "AIRSPEED INDICATED", "GROUND VELOCITY", "VERTICAL SPEED", "SIM ON GROUND",
    "GENERAL ENG THROTTLE LEVER POSITION", "GENERAL ENG MIXTURE LEVER POSITION",
    "GENERAL ENG PROPELLER LEVER POSITION", "GENERAL ENG COMBUSTION", "TURB ENG N1", "FLAPS HANDLE INDEX",
    "TRAILING EDGE FLAPS LEFT PERCENT", "TRAILING EDGE FLAPS RIGHT PERCENT", "GEAR HANDLE POSITION",
    "GEAR LEFT POSITION", "GEAR RIGHT POSITION", "GEAR CENTER POSITION", "SPOILERS HANDLE POSITION",
    "BRAKE PARKING POSITION", "ELEVATOR TRIM PCT", "AILERON TRIM PCT", "RUDDER TRIM PCT",
    "COM ACTIVE FREQUENCY", "COM STANDBY FREQUENCY", "NAV ACTIVE FREQUENCY", "NAV STANDBY FREQUENCY",
    "ADF ACTIVE FREQUENCY", "TRANSPONDER CODE", "KOHLSMAN SETTING MB", "FUEL TANK LEFT MAIN LEVEL",
    "FUEL TANK RIGHT MAIN LEVEL", "LIGHT NAV", "LIGHT BEACON", "LIGHT LANDING", "LIGHT TAXI", "LIGHT STROBE",
    "AUTOPILOT MASTER", "AUTOPILOT HEADING LOCK", "AUTOPILOT HEADING LOCK DIR", "AUTOPILOT ALTITUDE LOCK",
    "AUTOPILOT ALTITUDE LOCK VAR", "AUTOPILOT VERTICAL HOLD VAR", "AUTOPILOT AIRSPEED HOLD",
    "AUTOPILOT AIRSPEED HOLD VAR",
};

// A section header matches only when the whole trimmed line equals one of these, so "[main]" or
// "[Main] x" is not taken as [Main].
constexpr std::string_view kMain = "[Main]", kSimVars = "[SimVars]";

using platform::trim;

// This succeeds only when the whole text is a number: an empty value or one with trailing text
// such as "1.5x" returns false.
bool toDouble(std::string_view s, double& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Texts are kept on one line.
std::string oneLine(std::string_view s) {
  // Line breaks become spaces so a title or description cannot end its line early and have its
  // rest read back as a new key.
  std::string out(s);
  for (auto& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

// For each saved name, indices are tried from 0 up until the store finds none. A variable with
// maxIndex above 0 skips index 0 and is saved as "NAME:1", "NAME:2" and so on; any other is saved
// under its plain name.
void FlightFile::capture(const VarStore& store) {
  vars.clear();
  for (auto name : kSaved) {
    for (uint32_t i = 0;; ++i) {
      auto slot = store.find(name, i);
      if (!slot) break;
      if (i == 0 && store.info(*slot).maxIndex > 0) continue;  // index 0 of an indexed variable is unused
      std::string key(name);
      if (i > 0) key += ":" + std::to_string(i);
      vars.emplace_back(std::move(key), store.get(*slot));
    }
  }
}

// Entries are set in list order, so if a name appears twice the later value wins.
void FlightFile::apply(VarStore& store) const {
  for (const auto& [name, value] : vars)
    if (auto slot = store.find(name)) store.set(*slot, value);
}

std::string FlightFile::write() const {
  std::string out;
  out += std::string(kMain) + "\n";
  out += "Title=" + oneLine(title) + "\n";
  out += "Description=" + oneLine(description) + "\n";
  out += "Aircraft=" + oneLine(aircraft) + "\n";
  char buf[64];
  // %.17g prints enough digits for a double to parse back to the identical value, so a written and
  // reparsed flight restores the same numbers.
  std::snprintf(buf, sizeof buf, "%.17g", zuluSeconds);
  out += std::string("ZuluSeconds=") + buf + "\n\n" + std::string(kSimVars) + "\n";
  for (const auto& [name, value] : vars) {
    std::snprintf(buf, sizeof buf, "%.17g", value);
    out += name + "=" + buf + "\n";
  }
  return out;
}

// Lines whose first character after trimming is ';' are skipped as comments. A line without '=' is
// ignored. Keys in sections other than [Main] and [SimVars] are dropped, because every header line
// changes the current section.
std::optional<FlightFile> FlightFile::parse(std::string_view text) {
  FlightFile f;
  std::string_view section;
  bool sawMain = false;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = trim(text.substr(0, nl));
    // A last line with no newline is still read: find gives npos, substr takes the rest, and text
    // becomes empty to end the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      section = line;
      sawMain |= line == kMain;
      continue;
    }
    // The split is at the first '=', so a value may itself contain '='.
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    auto key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (section == kMain) {
      if (key == "Title") f.title = value;
      else if (key == "Description") f.description = value;
      else if (key == "Aircraft") f.aircraft = value;
      else if (key == "ZuluSeconds") (void)toDouble(value, f.zuluSeconds);
    } else if (section == kSimVars) {
      double v;
      // SimVars lines are kept in file order, duplicates included, and apply later sets them in
      // that order.
      if (toDouble(value, v)) f.vars.emplace_back(std::string(key), v);
    }
  }
  // A file with no [Main] header is rejected even if its [SimVars] lines parsed.
  if (!sawMain) return std::nullopt;
  return f;
}

}  // namespace vexlor::world
