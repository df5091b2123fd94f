// The world's command lines: set and show variables, send events, pause, save and load flights.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "simhost/world/units.h"
#include "simhost/world/var_catalog.h"
#include "platform/text.h"
#include "platform/text_scan.h"
#include "simhost/world/world.h"

namespace vexlor::world {
namespace {

// Each entry pairs a verb with the forms text that help shows; commandUsage joins the forms in
// this order.
constexpr CommandForm kCommandForms[] = {
    {"set", "set VAR[:i] value [unit]"},
    {"get", "get VAR[:i] [unit]"},
    {"event", "event NAME [param]"},
    {"pause", "pause"},
    {"unpause", "unpause"},
    {"crash", "crash"},
    {"reset", "reset"},
    {"sim", "sim start|stop"},
    {"ready", "ready yes|no (no: the flight is not ready to fly)"},
    {"rate", "rate X"},
    {"view", "view N"},
    {"menu", "menu N"},
    {"save", "save NAME"},
    {"load", "load NAME"},
    {"plan", "plan FILE | plan off"},
    {"aircraft", "aircraft TITLE"},
    {"engines", "engines N"},
    {"weather", "weather [METAR|clear]"},
    {"ai", "ai add [air|ground|heli|vehicle] [LAT LON [ALT_FT]] [state TEXT] | ai remove ID | ai list | ai density [PERCENT] | ai freeze|unfreeze ID|all"},
    {"status", "status"},
    {"vars", "vars"},
    {"events", "events"},
    {"hang", "hang N (no frames for N seconds)"},
    {"joy", "joy attach NAME:VID:PID:AXES:BUTTONS:HATS | joy attach ID | joy detach ID | joy list | "
            "joy axis ID X|Y|Z|U|V|R|S|T|0-7 -32768..32767 | joy button ID N down|up|press | joy hat ID N c|n|ne|e|se|s|sw|w|nw"},
    {"key", "key [shift+|ctrl+|alt+|tab+|win+|menu+]NAME [down|up|press|hold MS]"},
    {"type", "type TEXT"},
    {"mouse", "mouse move X Y | mouse wheel D | mouse down|up|double left|middle|right"},
    {"window", "window size W H"},
    {"gauges", "gauges"},
    {"lvar", "lvar NAME"},
    {"lua", "lua NAME [param] | lua kill NAME"},
    {"addon", "addon 737|747|777 | addon set AREA OFFSET HEXBYTES | addon list"},
    {"help", "help"},
    {"quit", "quit (also exit)"},
};

using platform::trim;
// Trims `s`, returns the text up to the first blank or tab, and leaves `s` holding the trimmed
// remainder, or empty when there is no blank; for example "  rate 2 " returns "rate" and leaves
// "2".
std::string_view nextWord(std::string_view& s) {
  s = trim(s);
  auto end = s.find_first_of(" \t");
  auto w = s.substr(0, end);
  s = end == std::string_view::npos ? std::string_view{} : trim(s.substr(end));
  return w;
}
// Accepts only when the whole text is one number: from_chars takes no leading blanks or '+', and
// "1.5x" fails because `end` stops at the 'x'.
bool parseDouble(std::string_view s, double& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}
// Decimal (possibly negative) or 0x hexadecimal.
bool parseParam(std::string_view s, uint32_t& out) {
  // The size check needs at least one digit after "0x"; a sign after the prefix makes from_chars
  // fail.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    auto [end, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), out, 16);
    return ec == std::errc() && end == s.data() + s.size();
  }
  // Parsing into int64_t lets one range check admit both negatives down to INT32_MIN and unsigned
  // values up to UINT32_MAX; a negative wraps, so "-1" becomes 0xFFFFFFFF, and a number too big
  // for int64_t fails through `ec`.
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < INT32_MIN || v > UINT32_MAX) return false;
  out = static_cast<uint32_t>(v);
  return true;
}
// A variable name may contain blanks: the name runs up to the value, which is the first word that
// parses as a number (for "set") or to the unit, which is the longest known unit at the end (for "get").
CommandResult notFound(std::string_view name) { return {false, "unknown variable \"" + std::string(name) + "\""}; }

}  // namespace

std::span<const CommandForm> commandForms() { return kCommandForms; }

std::string commandUsage() {
  std::string text = "commands:";
  // A size of 9 is "commands:" alone, so the first form gets a single space and each later one " |
  // ", as in "commands: set VAR[:i] value [unit] | get VAR[:i] [unit] | ...".
  for (const auto& c : kCommandForms) text += (text.size() == 9 ? " " : " | ") + std::string(c.forms);
  return text;
}

CommandResult World::command(std::string_view line) {
  std::string_view rest = line;
  // The verb is lower-cased so commands take any case; `rest` keeps the trimmed arguments with
  // their case.
  std::string verb = platform::toLowerAscii(nextWord(rest));
  // An empty line fails with the usage text as its message.
  if (verb.empty()) return {false, commandUsage()};

  if (verb == "set" || verb == "get") {
    // Split "NAME WITH BLANKS[:i] [value] [unit]": try each split point for a known variable.
    std::string_view words = rest;
    std::optional<SlotId> slot;
    std::string_view name, tail;
    // Tries the whole argument text first, then cuts it back at each earlier blank, so the longest
    // leading part that the store knows wins; supposing it knows "PLANE ALTITUDE", "PLANE ALTITUDE
    // 3000 feet" tries the whole text, then "PLANE ALTITUDE 3000", then matches with tail "3000
    // feet".
    for (size_t pos = words.size();; ) {
      auto candidate = trim(words.substr(0, pos));
      if (auto s = vars_.find(candidate)) {
        slot = s, name = candidate, tail = trim(words.substr(pos));
        break;
      }
      // Ends the search after the empty candidate, or when no blank is left before `pos`.
      if (pos == 0) break;
      pos = words.find_last_of(' ', pos - 1);
      if (pos == std::string_view::npos) break;
    }
    // The message names the whole argument text, since no part of it matched.
    if (!slot) return notFound(words);
    const auto& info = vars_.info(*slot);
    if (verb == "get") {
      // A string variable ignores any unit in the tail.
      if (info.kind == VarKind::String) return {true, std::string(name) + " = \"" + vars_.text(*slot) + "\""};
      Unit unit{info.dim};
      // The whole tail is taken as one unit name and must fit the variable's dimension; without
      // one the value is shown in the dimension's base unit.
      if (!tail.empty()) {
        auto u = findUnit(tail);
        if (!u || !unitFits(info.dim, *u)) return {false, "unknown or unfitting unit \"" + std::string(tail) + "\""};
        unit = *u;
      }
      char buf[64];
      // Ten significant digits in the shortest of fixed or exponent form.
      std::snprintf(buf, sizeof buf, "%.10g", toUnit(unit, vars_.get(*slot)));
      return {true, std::string(name) + " = " + buf + (tail.empty() ? "" : " " + std::string(tail))};
    }
    if (info.kind == VarKind::String) {
      // For a string variable the whole tail, blanks included, is the new text; an empty tail sets
      // it empty.
      vars_.setText(*slot, tail);
      return {true, std::string(name) + " = \"" + std::string(tail) + "\""};
    }
    // The value is the tail's first word; what is left after it is the unit.
    auto valueText = nextWord(tail);
    double value;
    if (!parseDouble(valueText, value)) return {false, "not a number: \"" + std::string(valueText) + "\""};
    Unit unit{info.dim};
    if (!tail.empty()) {
      auto u = findUnit(tail);
      if (!u || !unitFits(info.dim, *u)) return {false, "unknown or unfitting unit \"" + std::string(tail) + "\""};
      unit = *u;
    }
    // The value is converted from the given unit before it is stored.
    vars_.set(*slot, fromUnit(unit, value));
    return {true, "ok"};
  }
  if (verb == "event") {
    auto name = nextWord(rest);
    uint32_t param = 0;
    if (name.empty()) return {false, "event needs a name"};
    // The parameter is optional, and the whole remainder must parse, so "event NAME 1 2" is
    // refused.
    if (!rest.empty() && !parseParam(rest, param)) return {false, "bad parameter \"" + std::string(rest) + "\""};
    // Sent at priority 0, so it passes through notification groups as the user's own input.
    transmitEvent(name, param);
    return {true, "sent " + std::string(name) + " " + std::to_string(param)};
  }
  if (verb == "pause" || verb == "unpause") {
    setPaused(verb == "pause");
    return {true, verb == "pause" ? "paused" : "running"};
  }
  // The comma operator carries out the call and then returns the result.
  if (verb == "crash") return crash(), CommandResult{true, "crashed"};
  if (verb == "reset") return resetCrash(), CommandResult{true, "crash reset"};
  if (verb == "sim") {
    auto what = platform::toLowerAscii(nextWord(rest));
    if (what != "start" && what != "stop") return {false, "sim start|stop"};
    setRunning(what == "start");
    return {true, "sim " + what};
  }
  if (verb == "rate") {
    double r;
    // Zero and negative rates are refused; the answer shows the rate the world now holds.
    if (!parseDouble(rest, r) || r <= 0) return {false, "rate needs a positive number"};
    setSimRate(r);
    return {true, "rate " + std::to_string(simRate_)};
  }
  if (verb == "engines") {
    double n;
    // The count must be a whole number from 1 to FlightModel::engines(); 2.5 fails the floor test.
    if (!parseDouble(rest, n) || n < 1 || n > FlightModel::engines() || n != std::floor(n))
      return {false, "engines needs 1 to 4"};
    vars_.set(vars_.at("NUMBER OF ENGINES"), n);
    return {true, "engines " + std::to_string(static_cast<int>(n))};
  }
  if (verb == "menu") {
    uint32_t n;
    // Entries are numbered from 0 as indexes into menus_.
    if (!parseParam(rest, n) || n >= menus_.size()) return {false, "menu needs an entry number below " + std::to_string(menus_.size())};
    // The entry is copied, so its text is still at hand for the answer after the owner's handler
    // runs, even if that handler changes menus_.
    auto m = menus_[n];
    m.owner->onMenuSelected(m.connection, m.menuEventId, m.data);
    return {true, "selected \"" + m.text + "\""};
  }
  // "plan off" in any case is tested before the general plan branch below, which would take "off"
  // as a file name.
  if (verb == "plan" && platform::toLowerAscii(rest) == "off") return clearFlightPlan(), CommandResult{true, "plan off"};
  if (verb == "aircraft") {
    if (rest.empty()) return {false, "aircraft needs a title"};
    // The aircraft file path is built from the title under SimObjects/Airplanes.
    loadAircraft(rest, "SimObjects/Airplanes/" + std::string(rest) + "/aircraft.cfg");
    return {true, options_.aircraftPath};
  }
  if (verb == "view") {
    uint32_t v;
    if (!parseParam(rest, v)) return {false, "view needs a number"};
    setView(v);
    return {true, "view " + std::to_string(v)};
  }
  if (verb == "save" || verb == "load" || verb == "plan") {
    if (rest.empty()) return {false, verb + " needs a name"};
    // A save uses the name as the flight's title too and leaves the description empty.
    FlightResult r = verb == "save" ? saveFlight(rest, rest, "") : verb == "load" ? loadFlight(rest) : loadFlightPlan(rest);
    // Any exception from the flight call is reported only as failed, without its kind.
    if (r) return {false, verb + " failed"};
    // On success the answer is the full path the world recorded.
    return {true, verb == "plan" ? planPath_ : flightPath_};
  }
  if (verb == "weather") {
    // With no arguments the command only reports the weather at the aircraft.
    if (rest.empty()) return {true, weatherReport()};
    // "clear" in any case hands an empty observation to setObservation.
    if (platform::toLowerAscii(rest) == "clear") rest = {};
    if (!weather_.setObservation(rest, latitudeDeg(), longitudeDeg())) return {false, "not an observation"};
    // The ambient values are refreshed only after the observation was accepted.
    updateAmbient();
    return {true, "weather set"};
  }
  if (verb == "status") return {true, statusLine()};
  if (verb == "help") return {true, commandUsage()};
  if (verb == "events") {
    std::string list;
    for (std::string_view e : knownEvents()) list += (list.empty() ? "" : "\n") + std::string(e);
    return {true, list};
  }
  if (verb == "vars") {
    std::string list;
    for (const VarSpec& v : varCatalog()) {
      list += (list.empty() ? "" : "\n") + std::string(v.name);
      // An indexed variable shows its index range, as ":1-4" for a maxIndex of 4.
      if (v.maxIndex > 0) list += ":1-" + std::to_string(v.maxIndex);
    }
    return {true, list};
  }
  if (verb == "ai") return aiCommand(rest);
  // An unknown verb answers with the verb as lower-cased and the full usage text.
  return {false, "unknown command \"" + std::string(verb) + "\"; " + commandUsage()};
}

}  // namespace vexlor::world
