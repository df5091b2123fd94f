// The [Axes] section: reading the lines into tables, and the canonical rewrite.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "input/axes.h"
#include "platform/text.h"

namespace vexlor::input {
namespace {

// Appended to the cleaned value of a rejected line, with its AxisError number. cleanValue cuts it
// off at the next load, so marks never pile up.
constexpr const char* kErrorMark = " << ERROR %d! Line ignored >>";
// Numeric keys above this are not assignment lines; they pass through with the settings lines.
constexpr int kMaxAxisKey = 1024;
// cleanValue cuts a value to this many characters before it is parsed.
constexpr std::size_t kMaxValue = 199;

// Error numbers of [Axes] lines.
enum AxisError {
  kBadAxis = 1,         // joystick above 18 or no axis letter
  kModeClash = 2,       // raw and cooked main lines on one joystick
  kBadDirect = 3,       // a direct action outside 1-48, or an offset action in a direct line
  kOffsetPlacement = 4, // offset action not first or third, or followed by a non-offset action
  kBadRange = 5,        // range without its limits or entry action
  kResolutionOption = 6,  // "R" n on a joystick other than 16-18
  kTooManyRanges = 7,   // an eleventh range on one axis
  kMissingComma = 8,    // nothing after the axis letter
};

// Indexed by calibration input minus one; its 48 names cover inputs 1 to kCalibrationInputs.
constexpr std::string_view kInputNames[] = {
    "Aileron",      "Elevator",     "Rudder",       "Throttle",     "PropPitch",   "Mixture",     "LeftBrake",
    "RightBrake",   "Throttle1",    "Throttle2",    "Throttle3",    "Throttle4",   "Mixture1",    "Mixture2",
    "Mixture3",     "Mixture4",     "PropPitch1",   "PropPitch2",   "PropPitch3",  "PropPitch4",  "ElevatorTrim",
    "Spoilers",     "Flaps",        "Spare1",       "Reverser",     "(Unused)",    "Aileron Trim", "Rudder Trim",
    "CowlFlaps1",   "CowlFlaps2",   "CowlFlaps3",   "CowlFlaps4",   "PanHeading",  "PanPitch",    "PanTilt",
    "SteeringTiller", "SlewAlt",    "SlewSide",     "SlewAhead",    "SlewHeading", "Reverser1",   "Reverser2",
    "Reverser3",    "Reverser4",    "Aileron/SlewSide", "Elevator/SlewAhead", "Rudder/SlewHeading",
    "Throttle/SlewAlt"};

// Formats into 512 bytes; longer output is cut.
std::string fmt(const char* format, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

void skipBlanks(std::string_view t, std::size_t& p) {
  while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
}

// Digits stop adding once the value reaches 1e11, so a long run of digits cannot overflow; callers
// saturate the result with clamp32. A sign with no digits is still consumed, returns 0 and sets
// `any` false.
std::int64_t readInt(std::string_view t, std::size_t& p, bool* any = nullptr) {
  skipBlanks(t, p);
  bool negative = false;
  if (p < t.size() && (t[p] == '-' || t[p] == '+')) negative = t[p++] == '-';
  std::int64_t v = 0;
  bool digits = false;
  while (p < t.size() && std::isdigit(static_cast<unsigned char>(t[p]))) {
    if (v < 100000000000) v = v * 10 + (t[p] - '0');
    ++p;
    digits = true;
  }
  if (any) *any = digits;
  return negative ? -v : v;
}

// Saturates rather than wraps: 5000000000 becomes INT32_MAX.
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Positions 8-11 (P, Q, M, N) get delta 0 in main lines and no default delta from ranges.
bool isPov(int axis) { return axis >= 8; }

// Outcome of one line. Joystick and axis stay -1 until the reference resolves, error 0 means the
// line was accepted, and `range` separates range lines from others for the error handling in
// parseAxesSection.
struct Parsed {
  int joystick = -1;
  int axis = -1;
  bool range = false;
  int error = 0;
};

// Strips an earlier error mark and a comment so the line parses as written by the user.
std::string cleanValue(std::string value) {
  // The error mark is cut first. Cutting at "-{" then removes the annotation written by mainLine
  // or rangeLine, so a rewritten line parses to the same entry.
  if (auto at = value.find(" << ERROR"); at != std::string::npos) value.erase(at);
  if (auto at = value.find("-{"); at != std::string::npos) value.erase(at);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  if (value.size() > kMaxValue) value.resize(kMaxValue);
  return value;
}

// Returns 0 past the end, so callers can compare without a bounds check.
char upperAt(std::string_view t, std::size_t p) {
  return p < t.size() ? platform::upperAscii(t[p]) : 0;
}

// After blanks, a "," is taken; false when there is none.
bool takeComma(std::string_view t, std::size_t& p) {
  skipBlanks(t, p);
  if (p >= t.size() || t[p] != ',') return false;
  ++p;
  return true;
}

// The joystick reference and axis letter that start a line, and the comma after them. `resolvable`
// is false for a joystick reference that names no known device (the line is then kept as it is).
int readAxisRef(std::string_view t, std::size_t& p, Joysticks& joysticks, Parsed& r, bool& resolvable) {
  // ResolveJoystickRef reads from position 0 and reports through `used` how many characters it
  // took.
  std::size_t used = 0;
  const int joystick = joysticks.ResolveJoystickRef(t, false, nullptr, &used);
  // If nothing is recognized as a reference, the line is a bad axis. A recognized reference with
  // no device (joystick below 0) instead marks the line unresolvable, and the caller keeps it
  // verbatim.
  if (used == 0) return kBadAxis;
  if (joystick < 0) {
    resolvable = false;
    return 0;
  }
  // Only joysticks below kAxisJoysticks have axis tables.
  if (joystick >= kAxisJoysticks) return kBadAxis;
  p = used;
  const auto axisAt = p < t.size() ? kAxisLetters.find(upperAt(t, p)) : std::string_view::npos;
  if (axisAt == std::string_view::npos) return kBadAxis;
  r.joystick = joystick;
  r.axis = static_cast<int>(axisAt);
  ++p;
  // A line that ends, or lacks the comma, right after the axis letter is error 8.
  if (!takeComma(t, p)) return kMissingComma;
  skipBlanks(t, p);
  return 0;
}

// A range line after its direction letter: ",min,max" then up to four action fields (entry action
// and parameter, exit action and parameter). Fills the axis's first free range slot.
int readRange(std::string_view t, std::size_t& p, char direction, AxisEntry& e, int joystick, int axis) {
  AxisRange range;
  // "U" gives 1, "D" 2, and any other letter (only "B" reaches here) 3. An "R" straight after adds
  // 4, the repeat bit.
  range.direction = direction == 'U' ? 1 : direction == 'D' ? 2 : 3;
  ++p;
  if (upperAt(t, p) == 'R') {
    range.direction |= 4;
    ++p;
  }
  std::int64_t values[2];
  for (auto& v : values) {
    if (!takeComma(t, p)) return kBadRange;
    bool any = false;
    v = readInt(t, p, &any);
    if (!any) return kBadRange;
  }
  // The limits are ordered whichever way they were written: "U,500,-200" stores min -200 and max
  // 500.
  range.min = clamp32(std::min(values[0], values[1]));
  range.max = clamp32(std::max(values[0], values[1]));
  std::uint32_t fields[4] = {};
  int count = 0;
  while (count < 4 && takeComma(t, p)) fields[count++] = readActionField(t, p).value_or(0);
  if (count == 0 || fields[0] == 0) return kBadRange;
  range.entryAction = fields[0];
  range.entryParam = fields[1];
  range.exitAction = fields[2];
  range.exitParam = fields[3];
  // A direction of 0 marks a free slot, so ranges fill the ten slots in line order.
  auto slot = std::find_if(e.ranges.begin(), e.ranges.end(), [](const AxisRange& x) { return x.direction == 0; });
  if (slot == e.ranges.end()) return kTooManyRanges;
  *slot = range;
  e.flags |= axisflag::kRanges;
  // A range on an axis with no delta sets a default: 512 on console joysticks, 0 on positions
  // 8-11, 256 otherwise. A later main line replaces the whole entry, delta included.
  if (e.delta == 0) e.delta = joystick >= kConsoleFirst ? 512 : isPov(axis) ? 0 : 256;
  return 0;
}

// "/" and a delay in milliseconds after the delta: whole poll intervals, two per delay slot.
void readDelay(std::string_view t, std::size_t& p, AxisEntry& fresh, int poll) {
  skipBlanks(t, p);
  if (p >= t.size() || t[p] != '/') return;
  ++p;
  fresh.delayMs = clamp32(readInt(t, p));
  // A delay below two poll intervals is kept in delayMs for the rewrite but gets no slots.
  if (fresh.delayMs < 2 * poll) return;
  // The delay is rounded to whole poll intervals and capped at 200 intervals, which is kDelaySlots
  // slots. With poll 10, "/55" gives 6 intervals and 3 slots; "/5000" gives 200 intervals, delayMs
  // 2000 and 100 slots.
  int k = (fresh.delayMs + poll / 2) / poll;
  if (k > 200) {
    k = 200;
    fresh.delayMs = 200 * poll;
  }
  fresh.delaySlots = k / 2;
  fresh.delay.fill(kEmptyValue);
}

// The actions read: direct inputs 1-48 only, offset actions first or third and not followed by
// other kinds. Sets the send, offset and direct flags.
int checkActions(AxisEntry& fresh, bool direct) {
  bool offsetSeen = false;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t a = fresh.actions[static_cast<std::size_t>(i)];
    if (a == 0) continue;
    const bool isOffset = actionKind(a) == ActionKind::Offset;
    // Direct lines name calibration inputs, so only values 1-48 are allowed there and offset
    // actions are not.
    if (direct && (isOffset || a > 48)) return kBadDirect;
    // Offset actions may stand only in the first or third field, and once one is seen every later
    // nonzero field must be one too; "x...,5" is error 4.
    if (isOffset && i != 0 && i != 2) return kOffsetPlacement;
    if (offsetSeen && !isOffset) return kOffsetPlacement;
    offsetSeen = offsetSeen || isOffset;
    // Any nonzero action makes the axis send.
    fresh.flags |= axisflag::kSend;
  }
  if (offsetSeen) fresh.flags |= axisflag::kOffsetActions;
  if (direct && (fresh.flags & axisflag::kSend)) fresh.flags |= axisflag::kDirect;
  return 0;
}

// ",F" or ",D" and up to four actions; a modifier straight after the delta leaves `p` at its comma.
int readActions(std::string_view t, std::size_t& p, AxisEntry& fresh, int joystick) {
  skipBlanks(t, p);
  // Without a comma the line has no actions, and `p` stays put for readModifiers.
  if (p >= t.size() || t[p] != ',') return 0;
  const std::size_t save = p;
  ++p;
  skipBlanks(t, p);
  const char mode = upperAt(t, p);
  // When the first item after the comma is a modifier ("*", "+", "-", or "R" on a console
  // joystick), there is no mode letter; `p` goes back to the comma so readModifiers sees it.
  if (mode == '*' || mode == '+' || mode == '-' || (mode == 'R' && joystick >= kConsoleFirst)) {
    p = save;
    return 0;
  }
  // Whatever character stands here is taken as the mode letter.
  ++p;
  int count = 0;
  while (count < 4) {
    skipBlanks(t, p);
    if (p >= t.size() || t[p] != ',') break;
    std::size_t q = p + 1;
    skipBlanks(t, q);
    const char c = q < t.size() ? t[q] : 0;
    // The action list ends before a comma followed by a modifier character, so ",F,5,*2" reads one
    // action and leaves ",*2" for readModifiers.
    if (c == '*' || c == '+' || c == '-' || c == 'R' || c == 'r') break;
    p = q;
    fresh.actions[static_cast<std::size_t>(count++)] = readActionField(t, p).value_or(0);
  }
  // Fields after a mode other than "F" or "D" are read and then dropped.
  if (mode != 'F' && mode != 'D') fresh.actions.fill(0);
  return checkActions(fresh, mode == 'D');
}

// Modifiers in any order: "*" scale, "+" or "-" offset, "R" resolution (console joysticks only).
int readModifiers(std::string_view t, std::size_t& p, AxisEntry& fresh, int joystick, std::int32_t& resolutionOption) {
  // Each pass takes an optional comma and one modifier. A later modifier of the same kind
  // overwrites an earlier one, and any other character ends the line without error.
  for (;;) {
    (void)takeComma(t, p);
    skipBlanks(t, p);
    if (p >= t.size()) return 0;
    const char c = t[p];
    if (c == '*') {
      ++p;
      char* end = nullptr;
      // strtod sees at most 32 characters, and `p` moves only by what it consumed. A non-finite or
      // huge factor becomes 0, which mainLine treats as no scale.
      const std::string rest(t.substr(p, 32));
      const double f = std::strtod(rest.c_str(), &end);
      p += static_cast<std::size_t>(end - rest.c_str());
      fresh.scale = std::isfinite(f) && std::fabs(f) < 1e30 ? static_cast<float>(f) : 0.0f;
    } else if (c == '+' || c == '-') {
      // readInt takes the sign itself, so "-100" gives an offset of -100.
      fresh.offset = clamp32(readInt(t, p));
    } else if (c == 'R' || c == 'r') {
      ++p;
      const std::int64_t n = readInt(t, p);
      // The number is read before the check. "R" is error 6 on joysticks below kConsoleFirst; on
      // console joysticks it is held to 0-24.
      if (joystick < kConsoleFirst) return kResolutionOption;
      resolutionOption = static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, 24));
    } else {
      return 0;
    }
  }
}

// A main assignment after the comma: ["R"]delta["/"delay][,F|D,actions][,modifiers]. A valid line
// replaces the axis entry (its ranges are written after it).
int readMain(std::string_view t, std::size_t& p, AxisTables& tables, int joystick, int axis) {
  AxisEntry fresh;
  fresh.hasMain = true;
  // A leading "R" makes the assignment raw.
  const bool raw = upperAt(t, p) == 'R';
  if (raw) ++p;
  const std::int64_t delta = readInt(t, p);
  fresh.delta = isPov(axis) ? 0 : clamp32(std::max<std::int64_t>(0, delta));
  if (raw) fresh.flags |= axisflag::kRaw;
  // All axes of one joystick must be raw, or all cooked. A main line is error 2 when the joystick
  // already has an axis in the other mode. Nothing is stored on any error here, because `fresh` is
  // assigned only at the end.
  const std::uint16_t otherMask = raw ? tables.cookedMask[static_cast<std::size_t>(joystick)]
                                      : tables.rawMask[static_cast<std::size_t>(joystick)];
  if (otherMask != 0) return kModeClash;
  readDelay(t, p, fresh, tables.pollInterval);
  if (const int error = readActions(t, p, fresh, joystick)) return error;
  std::int32_t resolutionOption = -1;
  if (const int error = readModifiers(t, p, fresh, joystick, resolutionOption)) return error;
  // Assigning `fresh` replaces the whole entry, including ranges read from lower-numbered lines.
  // The rewrite always places ranges after their main line, so on the next load they are read
  // afterwards.
  fresh.ranges = {};
  tables.entries[static_cast<std::size_t>(joystick)][static_cast<std::size_t>(axis)] = fresh;
  (raw ? tables.rawMask : tables.cookedMask)[static_cast<std::size_t>(joystick)] |= static_cast<std::uint16_t>(1u << axis);
  // Console joysticks keep a resolution for positions X-V: 2^(7+n) - 1 for option n, or 127
  // without one, so "R3" gives 1023.
  if (joystick >= kConsoleFirst && axis < 6)
    tables.resolution[static_cast<std::size_t>(joystick - kConsoleFirst)][static_cast<std::size_t>(axis)] =
        resolutionOption >= 0 ? (1 << (7 + resolutionOption)) - 1 : 127;
  return 0;
}

Parsed parseLine(std::string_view t, Joysticks& joysticks, AxisTables& tables, bool& resolvable) {
  Parsed r;
  std::size_t p = 0;
  resolvable = true;
  r.error = readAxisRef(t, p, joysticks, r, resolvable);
  if (r.error || !resolvable) return r;
  const char first = upperAt(t, p);
  // After the comma, "U", "D" or "B" starts a range line; anything else is a main line.
  r.range = first == 'U' || first == 'D' || first == 'B';
  AxisEntry& e = tables.entries[static_cast<std::size_t>(r.joystick)][static_cast<std::size_t>(r.axis)];
  r.error = r.range ? readRange(t, p, first, e, r.joystick, r.axis) : readMain(t, p, tables, r.joystick, r.axis);
  return r;
}

// Offset actions write their parameter in hex through writeOffsetParameter; other actions write it
// as signed decimal.
std::string writeAction(std::uint32_t code, std::uint32_t param, bool withParam) {
  std::string s = "," + writeActionField(code);
  if (!withParam) return s;
  if (actionKind(code) == ActionKind::Offset) return s + "," + writeOffsetParameter(code, param);
  return s + fmt(",%d", static_cast<std::int32_t>(param));
}

std::string mainLine(const std::string& ref, int axis, const AxisEntry& e, int joystick, std::int32_t resolution,
                     const AxesLoadOptions& options) {
  // For example, a raw axis with delta 256 and a 50 ms delay writes ref + letter + ",R256/50".
  std::string s = ref + kAxisLetters[static_cast<std::size_t>(axis)] + "," + ((e.flags & axisflag::kRaw) ? "R" : "") +
                  std::to_string(e.delta);
  if (e.delayMs) s += "/" + std::to_string(e.delayMs);
  if (e.flags & axisflag::kSend) {
    s += (e.flags & axisflag::kDirect) ? ",D" : ",F";
    // All four action fields are written, empty ones as "0", so the field positions that
    // checkActions tests survive the rewrite.
    for (auto a : e.actions) s += "," + writeActionField(a);
  }
  if (e.scale != 0) s += fmt(",*%.7g", static_cast<double>(e.scale));
  if (e.offset != 0) s += fmt(",%+d", e.offset);
  // Writes the smallest n with 2^(7+n) - 1 at or above the resolution, the inverse of readMain:
  // 1023 gives ",R3", and 127 writes nothing.
  if (joystick >= kConsoleFirst && resolution > 127) {
    int n = 0;
    while (((1 << (7 + n)) - 1) < resolution && n < 24) ++n;
    s += fmt(",R%d", n);
  }
  // Direct actions are named as calibration inputs, and others through describeAction with
  // parameter 0. cleanValue strips this annotation on load.
  if (options.annotate && (e.flags & axisflag::kSend)) {
    std::string comment;
    if (e.delayMs) comment += fmt("After %d msecs: ", e.delayMs);
    std::string items;
    for (auto a : e.actions) {
      if (a == 0) continue;
      if (!items.empty()) items += ", ";
      items += (e.flags & axisflag::kDirect) ? std::string(calibrationInputName(static_cast<int>(a)))
                                             : describeAction(a, 0, options.names);
    }
    comment += (e.flags & axisflag::kDirect) ? "DIRECT: "
               : (e.flags & axisflag::kOffsetActions) ? "VEXLOR: "
                                                       : "TO SIM: ";
    comment += items;
    s += "\t-{ " + comment + " }-";
  }
  return s;
}

std::string rangeLine(const std::string& ref, int axis, const AxisRange& r, const AxesLoadOptions& options) {
  std::string s = ref + kAxisLetters[static_cast<std::size_t>(axis)] + ",";
  // The two low direction bits give the letter and the 4 bit gives the "R".
  const std::uint8_t d = r.direction & 3;
  s += fmt("%c%s,%d,%d", d == 1 ? 'U' : d == 2 ? 'D' : 'B', (r.direction & 4) ? "R" : "", r.min, r.max);
  // The entry action is always written with its parameter; the exit pair is written only when the
  // exit action is nonzero.
  s += writeAction(r.entryAction, r.entryParam, true);
  if (r.exitAction) s += writeAction(r.exitAction, r.exitParam, true);
  if (options.annotate) {
    std::string comment = "Entering=" + describeAction(r.entryAction, r.entryParam, options.names);
    if (r.exitAction) comment += ", Leaving=" + describeAction(r.exitAction, r.exitParam, options.names);
    s += "\t-{ " + comment + " }-";
  }
  return s;
}

}  // namespace

std::string_view calibrationInputName(int input) {
  if (input < 1 || input > kCalibrationInputs) return "??? Unknown!";
  return kInputNames[input - 1];
}

AxesLoadResult parseAxesSection(const std::vector<std::string>& section, Joysticks& joysticks,
                                const AxesLoadOptions& options) {
  AxesLoadResult result;
  result.tables = std::make_unique<AxisTables>();
  AxisTables& tables = *result.tables;
  // Without an "R" option, every console axis resolution is 127.
  for (auto& r : tables.resolution) r.fill(127);

  // Settings first: the delay slots depend on PollInterval wherever it stands.
  std::vector<std::string> others;            // non-numbered lines, in order
  std::map<int, std::string> numbered;        // key -> value
  bool rateSeen = false;
  for (const auto& line : section) {
    // Keys lose trailing blanks and values lose leading blanks; a line with no "=" becomes a key
    // with an empty value.
    const auto equals = line.find('=');
    std::string key = equals == std::string::npos ? line : line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    value.erase(0, value.find_first_not_of(' '));
    // Keys of up to four digits and at most kMaxAxisKey are assignment lines. A repeated key keeps
    // its last value.
    const bool isNumber = !key.empty() && key.size() <= 4 && key.find_first_not_of("0123456789") == std::string::npos;
    if (isNumber && std::stoi(key) <= kMaxAxisKey) {
      numbered[std::stoi(key)] = value;
      continue;
    }
    auto lowerKey = key;
    for (auto& c : lowerKey) c = platform::lowerAscii(c);
    if (lowerKey == "pollinterval") {
      std::size_t p = 0;
      // Held to 5-100000 and written back in canonical form in place of the original line.
      tables.pollInterval = static_cast<int>(std::clamp<std::int64_t>(readInt(value, p), 5, 100000));
      others.push_back("PollInterval=" + std::to_string(tables.pollInterval));
      continue;
    }
    if (lowerKey == "rangerepeatrate") {
      rateSeen = true;
      std::size_t p = 0;
      const std::int64_t rate = readInt(value, p);
      // The rate is per second and is stored as a period: 4 gives 250 ms, and values outside 1-100
      // give 100 ms. The line itself is kept as written.
      tables.rangeRepeatMs = rate >= 1 && rate <= 100 ? static_cast<int>(1000 / rate) : 100;
    }
    // Items are a joystick reference, ".", and an axis letter, separated by commas. The first item
    // that fails to resolve or names no axis ends the list. The line is kept as written.
    if (lowerKey == "ignorethese") {
      std::string_view rest = value;
      while (!rest.empty()) {
        std::size_t used = 0;
        const int j = joysticks.ResolveJoystickRef(rest, false, nullptr, &used);
        if (j < 0 || j >= kAxisJoysticks || used + 1 >= rest.size() || rest[used] != '.') break;
        const auto a = kAxisLetters.find(platform::upperAscii(rest[used + 1]));
        if (a == std::string_view::npos) break;
        tables.ignoreMask[static_cast<std::size_t>(j)] |= static_cast<std::uint16_t>(1u << a);
        const auto comma = rest.find(',');
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      }
    }
    others.push_back(line);
  }
  // The line added here, rate 10, matches the 100 ms the tables already hold.
  if (!rateSeen) others.push_back("RangeRepeatRate=10");

  std::map<int, std::string> kept;  // unresolvable, invalid or comment lines: stay under their numbers
  // std::map iterates in key order, so lines are parsed lowest key first, and that order decides
  // which of two lines for one axis wins.
  for (auto& [key, raw] : numbered) {
    // Comment lines (";") are kept under their key without being parsed.
    if (!raw.empty() && raw[0] == ';') {
      kept[key] = raw;
      continue;
    }
    const std::string value = cleanValue(raw);
    bool resolvable = true;
    const Parsed parsed = parseLine(value, joysticks, tables, resolvable);
    if (!resolvable) {
      // An unresolvable line keeps its raw text, annotation included.
      kept[key] = raw;
    } else if (parsed.error) {
      kept[key] = value + fmt(kErrorMark, parsed.error);
      // A rejected line that named its axis and is not a range line clears that axis. An earlier
      // line for the same axis then stops applying and is not rewritten. Range errors and mode
      // clashes leave the tables as they were.
      if (parsed.joystick >= 0 && !parsed.range && parsed.error != kModeClash) {
        auto& e = tables.entries[static_cast<std::size_t>(parsed.joystick)][static_cast<std::size_t>(parsed.axis)];
        const std::uint16_t bit = static_cast<std::uint16_t>(~(1u << parsed.axis));
        e = AxisEntry{};
        tables.cookedMask[static_cast<std::size_t>(parsed.joystick)] &= bit;
        tables.rawMask[static_cast<std::size_t>(parsed.joystick)] &= bit;
      }
    }
  }
  // Each console position 0-5 is passed its resolution and whether its bit is set in cookedMask.
  for (int j = kConsoleFirst; j < kAxisJoysticks; ++j)
    for (int a = 0; a < 6; ++a)
      joysticks.setConsoleAxis(j, a, tables.resolution[static_cast<std::size_t>(j - kConsoleFirst)][static_cast<std::size_t>(a)],
                               (tables.cookedMask[static_cast<std::size_t>(j)] >> a) & 1);

  // Canonical rewrite: each scanned axis, its main line then its ranges, under free numbers.
  std::map<int, std::string> written = kept;
  // place gives each rewritten line the lowest key no kept line holds: with kept keys 0 and 2, new
  // lines go to 1, 3, 4 and so on.
  int next = 0;
  auto place = [&](std::string line) {
    while (written.contains(next)) ++next;
    written[next] = std::move(line);
  };
  for (int j = 0; j < kAxisJoysticks; ++j) {
    // Only axes with a main line carry a mask bit, so only they and their ranges are written here.
    const std::uint16_t mask = tables.cookedMask[static_cast<std::size_t>(j)] | tables.rawMask[static_cast<std::size_t>(j)];
    for (int a = 0; a < kAxisPositions; ++a) {
      if (!(mask & (1u << a))) continue;
      const AxisEntry& e = tables.entries[static_cast<std::size_t>(j)][static_cast<std::size_t>(a)];
      const std::string ref = joysticks.refText(j);
      const std::int32_t resolution =
          j >= kConsoleFirst && a < 6 ? tables.resolution[static_cast<std::size_t>(j - kConsoleFirst)][static_cast<std::size_t>(a)] : 127;
      place(mainLine(ref, a, e, j, resolution, options));
      for (const auto& r : e.ranges)
        if (r.direction) place(rangeLine(ref, a, r, options));
    }
  }
  // Settings lines come first in their original order, then all numbered lines in key order.
  result.lines = std::move(others);
  for (auto& [key, value] : written) result.lines.push_back(std::to_string(key) + "=" + value);
  // Direct list: inputs fed by direct assignments of scanned axes.
  for (int j = 0; j < kAxisJoysticks; ++j) {
    const std::uint16_t mask = tables.cookedMask[static_cast<std::size_t>(j)] | tables.rawMask[static_cast<std::size_t>(j)];
    for (int a = 0; a < kAxisPositions; ++a) {
      const AxisEntry& e = tables.entries[static_cast<std::size_t>(j)][static_cast<std::size_t>(a)];
      if (!(mask & (1u << a)) || !(e.flags & axisflag::kDirect)) continue;
      // The actions of a direct axis are calibration input numbers, already limited to 1-48 by
      // checkActions; zero fields are skipped.
      for (auto input : e.actions)
        if (input >= 1 && input <= kCalibrationInputs) tables.directList[input - 1] = 1;
    }
  }
  return result;
}

}  // namespace vexlor::input
