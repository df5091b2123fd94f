// Reading and writing [JoystickCalibration], the input table and the curve tables.
#include "input/calibration_config.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <functional>
#include <tuple>

#include "settings/ini_text.h"
#include "settings/value_syntax.h"
#include "platform/text.h"
#include "platform/text_scan.h"

namespace vexlor::input {

using platform::formatText;
namespace {

using platform::equalsIgnoreCase;
using platform::startsWithIgnoreCase;

// Appended to a refused line so the text stays in the file. cleanValue cuts everything from " <<
// ERROR" onward, so a marked line is read again with its original value on the next load, and the
// mark is never doubled.
constexpr std::string_view kErrorMark = " << ERROR 1! Line ignored >>";
// Values are cut to their first 254 characters before any parsing.
constexpr std::size_t kMaxValue = 254;
// parseDetents keeps at most this many items and ignores the rest of the list.
constexpr int kMaxFlapDetents = 16;

// The position in this table is the input index used throughout. Keys are matched by name, but
// kSyncInputs depends on this order: 9, 10 and 11 are Throttle2-4, 13-15 are Mixture2-4, and 17-19
// are PropPitch2-4. The kind column decides, through isZoneInput, whether a zone is written back.
constexpr std::array<InputDefinition, kCalibratedInputs> kInputs{{
    {"Aileron", 65763, -16384, 0, 16384, calkind::kCentred},
    {"Elevator", 65762, -16384, 0, 16384, calkind::kCentred},
    {"Rudder", 65764, -16384, 0, 16384, calkind::kCentred},
    {"Throttle", 65765, -16384, 0, 16384, calkind::kOneSided},
    {"PropPitch", 66291, -16384, 0, 16384, calkind::kOneSided},
    {"Mixture", 66292, -16384, 0, 16384, calkind::kOneSided},
    {"LeftBrake", 66387, -16384, 0, 16384, calkind::kOneSided},
    {"RightBrake", 66388, -16384, 0, 16384, calkind::kOneSided},
    {"Throttle1", 66420, -4096, 0, 16384, calkind::kIdleZone},
    {"Throttle2", 66423, -4096, 0, 16384, calkind::kIdleZone},
    {"Throttle3", 66426, -4096, 0, 16384, calkind::kIdleZone},
    {"Throttle4", 66429, -4096, 0, 16384, calkind::kIdleZone},
    {"Mixture1", 66422, 0, 8192, 16384, calkind::kMidZone},
    {"Mixture2", 66425, 0, 8192, 16384, calkind::kMidZone},
    {"Mixture3", 66428, 0, 8192, 16384, calkind::kMidZone},
    {"Mixture4", 66431, 0, 8192, 16384, calkind::kMidZone},
    {"PropPitch1", 66421, -4096, 0, 16384, calkind::kIdleZone},
    {"PropPitch2", 66424, -4096, 0, 16384, calkind::kIdleZone},
    {"PropPitch3", 66427, -4096, 0, 16384, calkind::kIdleZone},
    {"PropPitch4", 66430, -4096, 0, 16384, calkind::kIdleZone},
    {"ElevatorTrim", 65766, -16384, 0, 16384, calkind::kCentred},
    {"Spoilers", 66382, -16384, kSpoilerArmMarker, 16384, calkind::kArmZone},
    {"Flaps", 66534, 0, 0, 16384, calkind::kOneSided},
    {"Spare1", 0, -16384, 0, 16384, calkind::kCentred},
    {"Reverser", 64001, -4096, 0, 0, calkind::kOneSided},
    {"(Unused)", 0, 0, 0, 0, calkind::kOneSided},
    {"Aileron Trim", 64002, -16384, 0, 16384, calkind::kCentred},
    {"Rudder Trim", 64003, -16384, 0, 16384, calkind::kCentred},
    {"CowlFlaps1", 66162, 0, 0, 16384, calkind::kOneSided},
    {"CowlFlaps2", 66163, 0, 0, 16384, calkind::kOneSided},
    {"CowlFlaps3", 66164, 0, 0, 16384, calkind::kOneSided},
    {"CowlFlaps4", 66165, 0, 0, 16384, calkind::kOneSided},
    {"PanHeading", 66504, -16384, 0, 16384, calkind::kCentred},
    {"PanPitch", 66503, -16384, 0, 16384, calkind::kCentred},
    {"PanTilt", 66505, -16384, 0, 16384, calkind::kCentred},
    {"SteeringTiller", 64008, -16384, 0, 16384, calkind::kCentred},
    {"SlewAlt", 65870, -16384, 0, 16384, calkind::kCentred},
    {"SlewSide", 65868, -16384, 0, 16384, calkind::kCentred},
    {"SlewAhead", 65867, -16384, 0, 16384, calkind::kCentred},
    {"SlewHeading", 65869, -16384, 0, 16384, calkind::kCentred},
    {"Reverser1", 64004, -4096, -4096, 0, calkind::kOneSided},
    {"Reverser2", 64005, -4096, -4096, 0, calkind::kOneSided},
    {"Reverser3", 64006, -4096, -4096, 0, calkind::kOneSided},
    {"Reverser4", 64007, -4096, -4096, 0, calkind::kOneSided},
}};

// The sync curves belong to Throttle2-4, Mixture2-4 and PropPitch2-4, in that order.
constexpr std::array<int, kSyncCurves> kSyncInputs{9, 10, 11, 13, 14, 15, 17, 18, 19};

// Extra-source keys are a slot name plus a group letter, as in "ElevatorC" or "Rudder2". The empty
// slots 4 and 5 have no keys.
constexpr std::array<std::string_view, 8> kExtraSlots{"Aileron", "Elevator", "Rudder", "Throttle", "", "",
                                                      "LeftBrake", "RightBrake"};
// A group's position here is the first index into extraSources, and the slot is the second.
constexpr std::array<std::string_view, 4> kExtraGroups{"B", "C", "D", "2"};

// A pointer to member lets classify, canonical and parseCalibrationSection share one table for all
// the yes/no options.
struct BoolOption {
  std::string_view key;
  bool CalibrationSettings::*member;
};
// The position in this table is stored in Key::index. Reordering it changes nothing in the file,
// only the order in which missing keys are appended.
constexpr BoolOption kBoolOptions[] = {
    {"AllowSuppressForPFCquad", &CalibrationSettings::allowSuppressForPFCquad},
    {"UseAxisControlsForNRZ", &CalibrationSettings::useAxisControlsForNRZ},
    {"MapThrottle", &CalibrationSettings::mapThrottle},
    {"ExcludeThrottleSet", &CalibrationSettings::excludeThrottleSet},
    {"ExcludeMixtureSet", &CalibrationSettings::excludeMixtureSet},
    {"ExcludePropPitchSet", &CalibrationSettings::excludePropPitchSet},
    {"SepRevsJetsOnly", &CalibrationSettings::sepRevsJetsOnly},
    {"MapThr1to234", &CalibrationSettings::mapThr1to234},
    {"MapProp1to234", &CalibrationSettings::mapProp1to234},
    {"MapMix1to234", &CalibrationSettings::mapMix1to234},
    {"MapThr12to34", &CalibrationSettings::mapThr12to34},
    {"MapRev12to34", &CalibrationSettings::mapRev12to34},
    {"MapProp12to34", &CalibrationSettings::mapProp12to34},
    {"MapMix12to34", &CalibrationSettings::mapMix12to34},
    {"MapThr12to123", &CalibrationSettings::mapThr12to123},
    {"MapRev12to123", &CalibrationSettings::mapRev12to123},
    {"MapProp12to123", &CalibrationSettings::mapProp12to123},
    {"MapMix12to123", &CalibrationSettings::mapMix12to123},
    {"MapCowl1to1234", &CalibrationSettings::mapCowl1to1234},
    {"MapCowl12to123", &CalibrationSettings::mapCowl12to123},
    {"MapCowl12to34", &CalibrationSettings::mapCowl12to34},
    {"MapMixture", &CalibrationSettings::mapMixture},
    {"MapProp", &CalibrationSettings::mapProp},
    {"FlapDetents", &CalibrationSettings::flapDetents},
};

// These options are optional<bool>. An unset option is never written back, and only text starting
// with Yes or No sets one.
struct TriOption {
  std::string_view key;
  std::optional<bool> CalibrationSettings::*member;
};
constexpr TriOption kTriOptions[] = {
    {"ReversedElevatorTrim", &CalibrationSettings::reversedElevatorTrim},
    {"DisconnTrimForAP", &CalibrationSettings::disconnTrimForAP},
    {"ZeroElevForAPAlt", &CalibrationSettings::zeroElevForAPAlt},
};

// Keys whose value is a control number, read with the shared number syntax and always written
// back.
struct ControlOption {
  std::string_view key;
  std::uint32_t CalibrationSettings::*member;
};
constexpr ControlOption kControlOptions[] = {
    {"FlapsSetControl", &CalibrationSettings::flapsSetControl},
    {"ReverserControl", &CalibrationSettings::reverserControl},
    {"AileronTrimControl", &CalibrationSettings::aileronTrimControl},
    {"RudderTrimControl", &CalibrationSettings::rudderTrimControl},
    {"SteeringTillerControl", &CalibrationSettings::steeringTillerControl},
};

// Returns an owned copy, so the result outlives the view it was cut from.
std::string trim(std::string_view s) { return std::string(platform::trim(s)); }

// For example, "1,2 << ERROR 1! Line ignored >>" becomes "1,2". The cut happens after the
// 254-character limit, so a mark beyond that limit is already gone.
std::string cleanValue(std::string_view raw) {
  std::string v(raw.substr(0, std::min(raw.size(), kMaxValue)));
  if (auto at = v.find(" << ERROR"); at != std::string::npos) v.erase(at);
  return trim(v);
}

// Always returns at least one part. Empty text gives one empty string, and "a,,b" gives "a", ""
// and "b", each trimmed.
std::vector<std::string> split(std::string_view text, char by) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(by, start);
    out.push_back(trim(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

// Saturates the 64-bit parse to the int32 range. For example, 3000000000 becomes INT32_MAX.
std::int32_t number32(std::string_view text) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(settings::parseNumber(text), INT32_MIN, INT32_MAX));
}

// A value held to a range: a decimal too long for 64 bits, which the shared syntax reads as 0,
// takes the end of the range its sign points to.
std::int64_t clampedNumber(std::string_view text, std::int64_t low, std::int64_t high) {
  std::int64_t v = settings::parseNumber(text);
  if (v == 0) {
    const std::string t = trim(text);
    std::size_t i = 0;
    const bool negative = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) ++i;
    const auto end = t.find_first_not_of("0123456789", i);
    const std::string digits = t.substr(i, end == std::string::npos ? std::string::npos : end - i);
    // Only a run of digits with some non-zero digit counts as overflow. "0" and "-000" stay 0,
    // while a 25-digit number takes high, or low if it starts with "-".
    if (digits.find_first_not_of('0') != std::string::npos) v = negative ? low : high;
  }
  return std::clamp(v, low, high);
}

// True when `part` holds a number in the module-wide syntax (not junk that would read as 0).
bool readsAsNumber(std::string_view part) {
  // Only the opening characters are checked: "x" followed by a hex digit, "j" followed by a
  // decimal digit, or an optional sign followed by a digit. Text after that first digit is not
  // examined.
  const std::string t = trim(part);
  auto digit = [&](std::size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
  auto hex = [&](std::size_t i) { return i < t.size() && std::isxdigit(static_cast<unsigned char>(t[i])) != 0; };
  if (t.empty()) return false;
  if (t[0] == 'x' || t[0] == 'X') return hex(1);
  if (t[0] == 'j' || t[0] == 'J') return digit(1);
  return digit(t[0] == '-' || t[0] == '+' ? 1 : 0);
}

// An input line's values: one to four numbers, then optionally "/" and the flags number.
bool validInputText(std::string_view value) {
  // Without a slash, the whole value is the comma list. An empty part, as in "1,,2" or a trailing
  // comma, fails readsAsNumber and refuses the line. The number of parts is not checked here.
  const auto slash = value.find('/');
  if (slash != std::string_view::npos && !readsAsNumber(value.substr(slash + 1))) return false;
  for (const auto& part : split(value.substr(0, slash), ','))
    if (!readsAsNumber(part)) return false;
  return true;
}

// Every kind other than kOneSided keeps a centre zone, so inputText may write three or four values
// for it.
bool isZoneInput(int index) { return kInputs[static_cast<std::size_t>(index)].kind != calkind::kOneSided; }

// One or two parts give min and max (max is 0 when only one part is given) and leave the default
// zone. Three parts give a zero-width zone at the middle value. Four or more parts use only the
// first four values.
void parseInput(int index, std::string_view value, InputCalibration& c) {
  std::string text(value);
  int extra = 0;
  if (auto slash = text.find('/'); slash != std::string::npos) {
    extra = number32(text.substr(slash + 1));
    text.erase(slash);
  }
  const auto parts = split(text, ',');
  const bool spoilers = index == cal::kSpoilers;
  // Starts from a value-initialised entry before the defaults below are applied.
  c = {};
  c.centreLow = -512;
  c.centreHigh = spoilers ? -512 : 512;
  if (parts.size() >= 4) {
    c.min = number32(parts[0]), c.centreLow = number32(parts[1]), c.centreHigh = number32(parts[2]);
    c.max = number32(parts[3]);
  } else if (parts.size() == 3) {
    c.min = number32(parts[0]), c.centreLow = c.centreHigh = number32(parts[1]), c.max = number32(parts[2]);
  } else {
    c.min = number32(parts[0]);
    c.max = parts.size() > 1 ? number32(parts[1]) : 0;
  }
  // The low byte of the number after the slash is combined with kCalibrated, so any accepted line
  // marks the input as calibrated, even "0".
  c.flags = static_cast<std::uint8_t>((extra & 0xFF) | calflag::kCalibrated);
  // These clamps run in this order so that min <= centreLow <= centreHigh <= max always holds. For
  // example, "500,-100" gives min = max = -100, and both zone bounds are pulled to -100.
  if (c.max < c.min) c.min = c.max;
  if (c.centreLow < c.min) c.centreLow = c.min;
  if (c.max < c.centreHigh) c.centreHigh = c.max;
  if (c.centreHigh < c.centreLow) c.centreHigh = c.centreLow;
}

// True when "min,max" reads back as `c` (its zone is the default one, or squeezed to the same place).
bool twoValuesKeep(int index, const InputCalibration& c) {
  // Reparses the two-value text through parseInput and compares the four bounds. Flags are not
  // compared.
  InputCalibration back;
  parseInput(index, formatText("%d,%d", c.min, c.max), back);
  return std::tie(back.min, back.centreLow, back.centreHigh, back.max) == std::tie(c.min, c.centreLow, c.centreHigh, c.max);
}

// One-sided inputs always get "min,max". A zone input with a zero-width zone that two values would
// recreate gets two values. For example, Spoilers at -16384..16383 with the default -512/-512 zone
// reads back the same from two values.
std::string inputText(int index, const InputCalibration& c) {
  std::string text;
  if (!isZoneInput(index) || (c.centreLow == c.centreHigh && twoValuesKeep(index, c)))
    text = formatText("%d,%d", c.min, c.max);
  else if (c.centreLow == c.centreHigh)
    // Two values would read back as another zone; three keep this zero-width one.
    text = formatText("%d,%d,%d", c.min, c.centreLow, c.max);
  else
    text = formatText("%d,%d,%d,%d", c.min, c.centreLow, c.centreHigh, c.max);
  // Only flag bits 1 to 5 go to the file. kCalibrated and any other bits are rebuilt or dropped on
  // the next read.
  if (c.flags & 0x3E) text += formatText("/%d", c.flags & 0x3E);
  return text;
}

// Points "a/b," with 0 <= a, b <= 127; nullopt when any point lies outside.
std::optional<SyncCurve> parseSync(std::string_view value) {
  // A point whose input is not above the previous one replaces that point, and outputs are raised
  // to at least the previous output. For example, "10/20,5/10" ends as the single point 5/20.
  SyncCurve curve;
  for (const auto& item : split(value, ',')) {
    if (item.empty()) continue;
    const auto slash = item.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::int64_t a = settings::parseNumber(item.substr(0, slash));
    std::int64_t b = settings::parseNumber(item.substr(slash + 1));
    if (a < 0 || a > 127 || b < 0 || b > 127) return std::nullopt;
    if (curve.count > 0) {
      auto& prev = curve.points[static_cast<std::size_t>(curve.count - 1)];
      b = std::max<std::int64_t>(b, prev.second);
      if (a <= prev.first) {
        prev = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
        continue;
      }
    }
    // At most 63 points are kept, and later points are ignored rather than refusing the line.
    if (curve.count == 63) break;
    curve.points[static_cast<std::size_t>(curve.count++)] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
  }
  if (curve.count == 0) return std::nullopt;
  buildSyncTable(curve);
  return curve;
}

// Every point is followed by a comma. parseSync skips the empty last item, so the text reads back
// unchanged.
std::string syncText(const SyncCurve& c) {
  std::string text;
  for (int i = 0; i < c.count; ++i) text += formatText("%d/%d,", c.points[i].first, c.points[i].second);
  return text;
}

// A list of at most 16 ascending values; nullopt when out of order.
std::optional<std::vector<std::int32_t>> parseDetents(std::string_view value) {
  // Equal neighbours are allowed and only a drop refuses the list, so "0,10,10,5" gives nullopt.
  // Empty text gives an empty list, not nullopt.
  std::vector<std::int32_t> list;
  for (const auto& item : split(value, ',')) {
    if (item.empty()) continue;
    if (static_cast<int>(list.size()) == kMaxFlapDetents) break;
    const auto v = number32(item);
    if (!list.empty() && v < list.back()) return std::nullopt;
    list.push_back(v);
  }
  return list;
}

std::string listText(const std::vector<std::int32_t>& list) {
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) text += (i ? "," : "") + std::to_string(list[i]);
  return text;
}

void parseSteer(std::string_view value, CalibrationSettings& s) {
  // The raw text is kept so that it is written back exactly as the user gave it.
  s.maxSteerSpeedText = std::string(value);
  // Knots to whole m/s, truncated. 10, 20, 30 and 60 knots give 5, 10, 15 and 30.
  auto ms = [](std::int64_t knots) { return static_cast<int>(knots * 1852 / 3600); };
  if (!value.empty() && (value.front() == 'Q' || value.front() == 'q')) {
    s.steerLaw = SteerLaw::Quad;
    const auto parts = split(value.substr(1), ',');
    std::array<std::int64_t, 4> v{};
    bool ok = parts.size() >= 4;
    for (std::size_t i = 0; ok && i < 4; ++i) v[i] = std::min<std::int64_t>(settings::parseNumber(parts[i]), 500);
    ok = ok && v[0] > 0 && v[0] < v[1] && v[1] < v[2] && v[2] < v[3];
    // Fewer than four numbers, a first speed of 0 or less, or speeds not strictly rising all fall
    // back to 10,20,30,60 knots.
    if (!ok) v = {10, 20, 30, 60};
    // Whole m/s can collapse close speeds; the blend divides by their differences.
    if (!(ms(v[0]) > 0 && ms(v[0]) < ms(v[1]) && ms(v[1]) < ms(v[2]) && ms(v[2]) < ms(v[3]))) v = {10, 20, 30, 60};
    s.steerSpeeds = {ms(v[0]), ms(v[1]), ms(v[2])};
    s.maxSteerSpeed = ms(v[3]);
    return;
  }
  // Capped at 500 before the sign is tested. The second cap then bounds the magnitude, so -1000
  // gives the Negative law at 257 m/s (500 knots).
  std::int64_t knots = std::min<std::int64_t>(settings::parseNumber(value), 500);
  s.steerLaw = knots < 0 ? SteerLaw::Negative : SteerLaw::Plain;
  s.maxSteerSpeed = ms(std::min<std::int64_t>(knots < 0 ? -knots : knots, 500));
}

// The meaning of Key::index and Key::sub depends on the kind. For Input and Slope, index is the
// input. For Sync, index is the input and sub is the curve. For Extra, index is the group and sub
// is the slot. For Bool, Tri and Control, index is the table row. For ReverserN and CowlN, index
// is the engine 0-3.
enum class KeyKind { Input, Slope, Sync, Extra, Bool, Tri, Control, ReverserN, CowlN, Threshold, MaxThrottle,
                     HeloTrim, FlapStarts, FlapEnds, MaxSteer, BlendLowest, Unknown };
struct Key {
  KeyKind kind = KeyKind::Unknown;
  int index = 0;
  int sub = 0;
};

// Matching ignores case. Input names are tried first, so a key such as "Throttle2" is always the
// input and never an extra source.
Key classify(std::string_view key) {
  if (int i = inputIndexByName(key); i >= 0) return {KeyKind::Input, i};
  if (startsWithIgnoreCase(key, "SyncSlope")) {
    // A name after "SyncSlope" that is not one of the nine sync inputs, or not an input at all
    // (-1), makes the key Unknown.
    const int i = inputIndexByName(key.substr(9));
    for (int s = 0; s < kSyncCurves; ++s)
      if (kSyncInputs[s] == i) return {KeyKind::Sync, i, s};
    return {};
  }
  if (startsWithIgnoreCase(key, "Slope")) {
    // An unknown name after "Slope" falls through to the remaining checks instead of returning.
    if (int i = inputIndexByName(key.substr(5)); i >= 0) return {KeyKind::Slope, i};
  }
  for (int g = 0; g < 4; ++g)
    for (int slot = 0; slot < 8; ++slot) {
      // Throttle with group "2" would spell the input name "Throttle2", so that pair gets no key
      // here or in allKeys.
      if (kExtraSlots[slot].empty() || (g == 3 && slot == 3)) continue;
      // The key must be exactly one character longer than the slot name and end in the group
      // letter. For example, "ElevatorC" gives group 1, slot 1.
      if (key.size() == kExtraSlots[slot].size() + 1 && startsWithIgnoreCase(key, kExtraSlots[slot]) &&
          equalsIgnoreCase(key.substr(key.size() - 1), kExtraGroups[g]))
        return {KeyKind::Extra, g, slot};
    }
  for (std::size_t i = 0; i < std::size(kBoolOptions); ++i)
    if (equalsIgnoreCase(key, kBoolOptions[i].key)) return {KeyKind::Bool, static_cast<int>(i)};
  for (std::size_t i = 0; i < std::size(kTriOptions); ++i)
    if (equalsIgnoreCase(key, kTriOptions[i].key)) return {KeyKind::Tri, static_cast<int>(i)};
  for (std::size_t i = 0; i < std::size(kControlOptions); ++i)
    if (equalsIgnoreCase(key, kControlOptions[i].key)) return {KeyKind::Control, static_cast<int>(i)};
  for (int n = 1; n <= 4; ++n) {
    if (equalsIgnoreCase(key, formatText("Reverser%dControl", n))) return {KeyKind::ReverserN, n - 1};
    if (equalsIgnoreCase(key, formatText("CowlFlaps%dControl", n))) return {KeyKind::CowlN, n - 1};
  }
  if (equalsIgnoreCase(key, "BrakeReleaseThreshold")) return {KeyKind::Threshold};
  if (equalsIgnoreCase(key, "MaxThrottleForReverser")) return {KeyKind::MaxThrottle};
  if (equalsIgnoreCase(key, "ApplyHeloTrim")) return {KeyKind::HeloTrim};
  if (equalsIgnoreCase(key, "FlapStarts")) return {KeyKind::FlapStarts};
  if (equalsIgnoreCase(key, "FlapEnds")) return {KeyKind::FlapEnds};
  if (equalsIgnoreCase(key, "MaxSteerSpeed")) return {KeyKind::MaxSteer};
  if (equalsIgnoreCase(key, "RudderBlendLowest")) return {KeyKind::BlendLowest};
  return {};
}

// A key's text in canonical form, or nullopt when the key is not written.
std::optional<std::string> canonical(const Key& k, const CalibrationSettings& s) {
  // nullopt means the key is left out. When rewriting, an existing line for that key is removed,
  // and a missing key is not appended.
  switch (k.kind) {
    case KeyKind::Input: {
      const auto& c = s.inputs[static_cast<std::size_t>(k.index)];
      // An uncalibrated input has no line.
      if (!c.calibrated()) return std::nullopt;
      return inputText(k.index, c);
    }
    case KeyKind::Slope: {
      const int slope = s.inputs[static_cast<std::size_t>(k.index)].slope;
      // Slopes 16 and above mean a sync curve. Those are written under the SyncSlope key, so
      // neither 0 nor a sync value appears under Slope.
      if (slope == 0 || slope > 15) return std::nullopt;
      return std::to_string(slope);
    }
    case KeyKind::Sync:
      if (s.sync[static_cast<std::size_t>(k.sub)].count == 0) return std::nullopt;
      return syncText(s.sync[static_cast<std::size_t>(k.sub)]);
    case KeyKind::Extra: {
      const auto c = s.extraSources[static_cast<std::size_t>(k.index)][static_cast<std::size_t>(k.sub)];
      // 0 means the slot has no extra source.
      if (c == 0) return std::nullopt;
      return std::to_string(c);
    }
    // Yes/no options are always written, whatever their value.
    case KeyKind::Bool: return std::string(settings::yesNoText(s.*kBoolOptions[k.index].member));
    case KeyKind::Tri: {
      const auto& v = s.*kTriOptions[k.index].member;
      if (!v) return std::nullopt;
      return std::string(settings::yesNoText(*v));
    }
    case KeyKind::Control: return std::to_string(s.*kControlOptions[k.index].member);
    case KeyKind::ReverserN: return std::to_string(s.reverserControls[static_cast<std::size_t>(k.index)]);
    case KeyKind::CowlN: return std::to_string(s.cowlFlapsControls[static_cast<std::size_t>(k.index)]);
    case KeyKind::Threshold:
      // The threshold has a line only once one was read.
      if (!s.brakeReleaseThreshold) return std::nullopt;
      return std::to_string(*s.brakeReleaseThreshold);
    case KeyKind::MaxThrottle: return std::to_string(s.maxThrottleForReverser);
    case KeyKind::HeloTrim: return std::string(s.applyHeloTrim == 2 ? "Both" : s.applyHeloTrim == 1 ? "Yes" : "No");
    case KeyKind::FlapStarts:
      if (s.flapStarts.empty()) return std::nullopt;
      return listText(s.flapStarts);
    case KeyKind::FlapEnds:
      // FlapEnds is written only when FlapStarts is also present, which matches the clearing done
      // after a read.
      if (s.flapEnds.empty() || s.flapStarts.empty()) return std::nullopt;
      return listText(s.flapEnds);
    case KeyKind::MaxSteer:
      if (s.maxSteerSpeedText.empty()) return std::nullopt;
      return s.maxSteerSpeedText;
    case KeyKind::BlendLowest:
      // Rounded to whole knots from hundredths of m/s.
      return std::to_string((static_cast<std::int64_t>(s.rudderBlendLowest) * 3600 + 92600) / 185200);
    case KeyKind::Unknown: break;
  }
  return std::nullopt;
}

// Every key the writer knows, in the order new keys are appended.
std::vector<std::pair<std::string, Key>> allKeys() {
  // The order of this list is the order in which missing keys are appended. Tri options come
  // before yes/no options here, unlike in classify.
  std::vector<std::pair<std::string, Key>> keys;
  for (int i = 0; i < kCalibratedInputs; ++i) keys.push_back({std::string(kInputs[i].name), {KeyKind::Input, i}});
  for (int i = 0; i < kCalibratedInputs; ++i)
    keys.push_back({"Slope" + std::string(kInputs[i].name), {KeyKind::Slope, i}});
  for (int s = 0; s < kSyncCurves; ++s)
    keys.push_back({"SyncSlope" + std::string(kInputs[kSyncInputs[s]].name), {KeyKind::Sync, kSyncInputs[s], s}});
  for (int g = 0; g < 4; ++g)
    for (int slot = 0; slot < 8; ++slot)
      if (!kExtraSlots[slot].empty() && !(g == 3 && slot == 3))
        keys.push_back({std::string(kExtraSlots[slot]) + std::string(kExtraGroups[g]), {KeyKind::Extra, g, slot}});
  for (std::size_t i = 0; i < std::size(kTriOptions); ++i)
    keys.push_back({std::string(kTriOptions[i].key), {KeyKind::Tri, static_cast<int>(i)}});
  for (std::size_t i = 0; i < std::size(kBoolOptions); ++i)
    keys.push_back({std::string(kBoolOptions[i].key), {KeyKind::Bool, static_cast<int>(i)}});
  for (std::size_t i = 0; i < std::size(kControlOptions); ++i)
    keys.push_back({std::string(kControlOptions[i].key), {KeyKind::Control, static_cast<int>(i)}});
  for (int n = 0; n < 4; ++n) keys.push_back({formatText("Reverser%dControl", n + 1), {KeyKind::ReverserN, n}});
  for (int n = 0; n < 4; ++n) keys.push_back({formatText("CowlFlaps%dControl", n + 1), {KeyKind::CowlN, n}});
  keys.push_back({"MaxThrottleForReverser", {KeyKind::MaxThrottle}});
  keys.push_back({"BrakeReleaseThreshold", {KeyKind::Threshold}});
  keys.push_back({"ApplyHeloTrim", {KeyKind::HeloTrim}});
  keys.push_back({"FlapStarts", {KeyKind::FlapStarts}});
  keys.push_back({"FlapEnds", {KeyKind::FlapEnds}});
  keys.push_back({"MaxSteerSpeed", {KeyKind::MaxSteer}});
  keys.push_back({"RudderBlendLowest", {KeyKind::BlendLowest}});
  return keys;
}

}  // namespace

// Exposes the fixed table of the 44 inputs.
const std::array<InputDefinition, kCalibratedInputs>& inputDefinitions() { return kInputs; }

// Matching ignores case, the cal::kUnused entry can never be found, and -1 means no input has that
// name.
int inputIndexByName(std::string_view name) {
  for (int i = 0; i < kCalibratedInputs; ++i)
    if (i != cal::kUnused && equalsIgnoreCase(name, kInputs[static_cast<std::size_t>(i)].name)) return i;
  return -1;
}

const std::array<std::uint8_t, 128>& slopeTable(int slope) {
  // The 31 tables are built once, on the first call; a static local is initialised only once even
  // with concurrent callers. Slope s uses table 15 + s, so slope 0 selects a table that stays all
  // zero.
  static const auto tables = [] {
    std::array<std::array<std::uint8_t, 128>, 31> t{};
    // With c(j) = 63j(j² + k) / (63k + 250047), c(0) is 0 and c(63) is 63 for every k. A large k
    // is close to linear, while k = 0 is a pure cube: c(32) is about 8 instead of 32.
    constexpr std::array<std::int64_t, 15> kK{12000, 8000, 5800, 4000, 2800, 2000, 1400, 1000, 700, 500, 350, 250, 175, 110, 0};
    for (int s = 1; s <= 15; ++s) {
      const std::int64_t k = kK[static_cast<std::size_t>(s - 1)], t0 = 63 * k + 250047;
      auto c = [&](std::int64_t j) { return static_cast<int>((63 * j * (j * j + k) + t0 / 2) / t0); };
      auto& pos = t[static_cast<std::size_t>(15 + s)];
      auto& neg = t[static_cast<std::size_t>(15 - s)];
      for (int j = 0; j <= 63; ++j) {
        // Positive slopes mirror c around index 64, flattening the response near the centre. The
        // end values stay fixed: pos[127] is 127 and pos[1] is 1.
        pos[static_cast<std::size_t>(64 + j)] = static_cast<std::uint8_t>(64 + c(j));
        pos[static_cast<std::size_t>(64 - j)] = static_cast<std::uint8_t>(64 - c(j));
      }
      // Index 0 lies outside the mirrored range, since j stops at 63.
      pos[0] = 0;
      // Negative slopes use the inverse shape. neg rises as c from 0 to 63 at index 63, then jumps
      // to 64 at index 64, making the response steep at the centre and gentle at the ends.
      for (int x = -64; x <= -1; ++x) neg[static_cast<std::size_t>(x + 64)] = static_cast<std::uint8_t>(c(x + 64));
      for (int x = 0; x <= 63; ++x) neg[static_cast<std::size_t>(x + 64)] = static_cast<std::uint8_t>(127 - c(63 - x));
    }
    return t;
  }();
  // Slopes beyond ±15 use the ±15 table.
  return tables[static_cast<std::size_t>(std::clamp(slope, -15, 15) + 15)];
}

void buildSyncTable(SyncCurve& curve) {
  auto& s = curve.table;
  // Builds a piecewise-linear 128-entry lookup from (0,0) through the points to (127,127).
  s.fill(0);
  int prevA = 0, prevB = 0;
  auto fill = [&](int a, int b) {
    // Fixed point with an accumulating 1/256 remainder.
    const int steps = a - prevA;
    if (steps <= 0) return;
    // The step is in 1/256 units, truncated. For the first point 10/20 it is 20 × 256 / 10 = 512,
    // so entries 1-9 become 2, 4, … 18 and entry 10 becomes 20.
    const int step = ((b - prevB) * 256) / steps;
    int acc = prevB * 256;
    for (int i = prevA + 1; i < a; ++i) {
      acc += step;
      s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::min(acc >> 8, 127));
    }
    s[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(std::min(b, 127));
    prevA = a, prevB = b;
  };
  for (int i = 0; i < curve.count; ++i)
    if (curve.points[static_cast<std::size_t>(i)].first <= 126 && curve.points[static_cast<std::size_t>(i)].first > prevA)
      fill(curve.points[static_cast<std::size_t>(i)].first, curve.points[static_cast<std::size_t>(i)].second & 0x7F);
  fill(127, 127);
  // Index 0 always maps to 0.
  s[0] = 0;
}

CalibrationLoad parseCalibrationSection(const std::vector<std::string>& section) {
  // Each line's key is classified and its value cleaned. Valid values update the settings, refused
  // input or sync lines are marked, and out-of-order flap lists are removed. The kept lines are
  // then rewritten in canonical form.
  CalibrationLoad out;
  auto& s = out.settings;
  std::vector<bool> seen(section.size(), false);
  std::vector<int> marked;  // refused lines, kept with a mark
  std::vector<int> dropped;
  std::vector<std::string> seenKeys;
  for (std::size_t li = 0; li < section.size(); ++li) {
    const auto kv = settings::splitKeyLine(section[li]);
    if (!kv) continue;
    const std::string keyName = trim(kv->key);
    const bool duplicate = std::any_of(seenKeys.begin(), seenKeys.end(),
                                       [&](const std::string& k) { return equalsIgnoreCase(k, keyName); });
    // Unknown keys also count, so a second copy of any key is ignored on read.
    if (duplicate) continue;  // the first match wins, as the profile calls have it
    seenKeys.push_back(keyName);
    const Key k = classify(keyName);
    const std::string value = cleanValue(kv->value);
    seen[li] = true;
    switch (k.kind) {
      case KeyKind::Input:
        // A refused value leaves the input as it was, uncalibrated unless an earlier step set it.
        if (validInputText(value)) parseInput(k.index, value, s.inputs[static_cast<std::size_t>(k.index)]);
        else marked.push_back(static_cast<int>(li));
        break;
      case KeyKind::Slope: {
        auto& c = s.inputs[static_cast<std::size_t>(k.index)];
        // A slope of 16 or more comes from a sync curve, so a Slope line after a SyncSlope line
        // for the same input is ignored. A SyncSlope line after it takes over. Overflowing text
        // clamps to ±15.
        if (c.slope < 16) c.slope = static_cast<int>(clampedNumber(value, -15, 15));
        break;
      }
      case KeyKind::Sync:
        if (auto curve = parseSync(value)) {
          s.sync[static_cast<std::size_t>(k.sub)] = *curve;
          // The slope value 16 + curve links the input to its curve. canonical relies on this to
          // skip the Slope key.
          s.inputs[static_cast<std::size_t>(k.index)].slope = 16 + k.sub;
        } else {
          marked.push_back(static_cast<int>(li));
        }
        break;
      case KeyKind::Extra:
        s.extraSources[static_cast<std::size_t>(k.index)][static_cast<std::size_t>(k.sub)] =
            static_cast<std::uint32_t>(settings::parseNumber(value));
        break;
      case KeyKind::Bool: s.*kBoolOptions[k.index].member = settings::parseYesNo(value, s.*kBoolOptions[k.index].member); break;
      case KeyKind::Tri: {
        // Text that starts with neither word leaves the option unset, so no line for it is written
        // back.
        if (startsWithIgnoreCase(value, "Yes")) s.*kTriOptions[k.index].member = true;
        else if (startsWithIgnoreCase(value, "No")) s.*kTriOptions[k.index].member = false;
        break;
      }
      case KeyKind::Control:
        s.*kControlOptions[k.index].member = static_cast<std::uint32_t>(settings::parseNumber(value));
        break;
      case KeyKind::ReverserN:
        s.reverserControls[static_cast<std::size_t>(k.index)] = static_cast<std::uint32_t>(settings::parseNumber(value));
        break;
      case KeyKind::CowlN:
        s.cowlFlapsControls[static_cast<std::size_t>(k.index)] = static_cast<std::uint32_t>(settings::parseNumber(value));
        break;
      case KeyKind::Threshold:
        // Clamped to 0-100, with an overflowing number taking the end its sign points to.
        s.brakeReleaseThreshold = static_cast<int>(clampedNumber(value, 0, 100));
        break;
      case KeyKind::MaxThrottle: s.maxThrottleForReverser = number32(value); break;
      case KeyKind::HeloTrim:
        // Any other text, including an empty value, means 0.
        s.applyHeloTrim = startsWithIgnoreCase(value, "Both") ? 2 : startsWithIgnoreCase(value, "Yes") ? 1 : 0;
        break;
      case KeyKind::FlapStarts:
      case KeyKind::FlapEnds: {
        auto list = parseDetents(value);
        if (!list) {
          // The previous list is kept, and the line itself is removed from the section.
          dropped.push_back(static_cast<int>(li));
          break;
        }
        (k.kind == KeyKind::FlapStarts ? s.flapStarts : s.flapEnds) = std::move(*list);
        break;
      }
      case KeyKind::MaxSteer: parseSteer(value, s); break;
      case KeyKind::BlendLowest:
        // Whole knots are stored as hundredths of m/s, truncated. For example, 20 knots gives 20 ×
        // 185200 / 3600 = 1028.
        s.rudderBlendLowest = static_cast<int>(clampedNumber(value, 0, 500) * 185200 / 3600);
        break;
      case KeyKind::Unknown: seen[li] = false; break;
    }
  }
  if (s.flapStarts.empty()) s.flapEnds.clear();  // FlapEnds needs FlapStarts
  // anyExtraSource becomes true if any of the extra-source slots is non-zero.
  for (const auto& group : s.extraSources)
    for (auto c : group) s.anyExtraSource = s.anyExtraSource || c != 0;

  // Refused lines stay in place, marked; lists out of order go.
  std::vector<std::string> kept;
  // Marked lines are rebuilt from the trimmed key and the cleaned value, so a line that was
  // already marked gets exactly one mark. Dropped lines vanish, and every other line is copied as
  // it was.
  for (std::size_t li = 0; li < section.size(); ++li) {
    if (std::find(dropped.begin(), dropped.end(), static_cast<int>(li)) != dropped.end()) continue;
    if (std::find(marked.begin(), marked.end(), static_cast<int>(li)) != marked.end()) {
      const auto kv = settings::splitKeyLine(section[li]);
      kept.push_back(trim(kv->key) + "=" + cleanValue(kv->value) + std::string(kErrorMark));
      continue;
    }
    kept.push_back(section[li]);
  }
  out.lines = writeCalibrationSection(s, kept);
  return out;
}

std::vector<std::string> writeCalibrationSection(const CalibrationSettings& s, const std::vector<std::string>& existing) {
  // Non-key lines and unknown keys pass through unchanged. The first line of each known key is
  // replaced by its canonical text, or removed when canonical gives nullopt. Known keys not found
  // are appended afterwards.
  std::vector<std::string> lines;
  std::vector<std::string> written;
  for (const auto& line : existing) {
    const auto kv = settings::splitKeyLine(line);
    if (!kv) {
      lines.push_back(line);
      continue;
    }
    const std::string keyName = trim(kv->key);
    const Key k = classify(keyName);
    if (k.kind == KeyKind::Unknown) {
      lines.push_back(line);
      continue;
    }
    const bool duplicate = std::any_of(written.begin(), written.end(),
                                       [&](const std::string& w) { return equalsIgnoreCase(w, keyName); });
    if (duplicate) {  // never read (the first match wins), but the user's line stays
      lines.push_back(line);
      continue;
    }
    written.push_back(keyName);
    // A refused line keeps its place and its mark.
    const bool refused = (k.kind == KeyKind::Sync && s.sync[static_cast<std::size_t>(k.sub)].count == 0) ||
                         (k.kind == KeyKind::Input && !s.inputs[static_cast<std::size_t>(k.index)].calibrated());
    // Only a refused key whose line already carries the mark keeps that line. A marked line whose
    // value now reads correctly is rewritten without the mark.
    if (refused && line.find(" << ERROR") != std::string::npos) {
      lines.push_back(line);
      continue;
    }
    // The key keeps the spelling and letter case found in the file.
    if (auto value = canonical(k, s)) lines.push_back(keyName + "=" + *value);
  }
  // Known keys with something to say that the section did not hold yet.
  for (const auto& [name, k] : allKeys()) {
    if (std::any_of(written.begin(), written.end(), [&](const std::string& w) { return equalsIgnoreCase(w, name); }))
      continue;
    if (k.kind == KeyKind::MaxSteer && s.maxSteerSpeedText.empty()) continue;
    // Options at their defaults are not added; present ones were rewritten above.
    static const CalibrationSettings defaults;
    // Inputs are appended only when calibrated, because canonical is nullopt otherwise.
    // RudderBlendLowest is always appended when missing. Every other key is appended only when its
    // text differs from the default.
    if (k.kind != KeyKind::BlendLowest && k.kind != KeyKind::Input && canonical(k, s) == canonical(k, defaults)) continue;
    if (auto value = canonical(k, s)) lines.push_back(name + "=" + *value);
  }
  return lines;
}

}  // namespace vexlor::input
