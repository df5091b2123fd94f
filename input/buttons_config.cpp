// The [Buttons] section: the line grammar with its error numbers, and the written form.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "input/buttons.h"
#include "platform/text.h"

namespace vexlor::input {
namespace {

// Appended to a value that failed to parse, with its error number. On the next load
// parseButtonsSection cuts the value at " << ERROR", so the line is parsed again from the user's
// text and never collects two marks.
constexpr const char* kErrorMark = " << ERROR %d! Line ignored >>";
// Button values longer than this are cut before parsing, so a rejected line is written back at
// most this long plus the error mark.
constexpr std::size_t kMaxValue = 199;
// The name after a line's first ';' keeps at most this many characters.
constexpr std::size_t kMaxName = 63;
// Both sentinels are negative, so they cannot clash with the positive error numbers. Either one
// makes parseButtonsSection keep the line exactly as it was read instead of marking it.
constexpr int kComment = -1;
constexpr int kUnresolved = -2;

// Formats into a 512-byte stack buffer; snprintf cuts longer output and still ends it with a
// terminator.
std::string fmt(const char* format, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Reads an optional sign and a run of digits from p, leaving p after the last digit. It returns
// false when no digit follows, though a sign is still consumed. Once v reaches 10^10 the remaining
// digits are skipped but not added, so v stays under 10^11 and cannot overflow; "123456789012345"
// reads as 12345678901.
bool readDecimal(std::string_view t, std::size_t& p, std::int64_t& v) {
  bool negative = false;
  if (p < t.size() && (t[p] == '-' || t[p] == '+')) negative = t[p++] == '-';
  const std::size_t start = p;
  v = 0;
  while (p < t.size() && std::isdigit(static_cast<unsigned char>(t[p]))) {
    if (v < 10000000000) v = v * 10 + (t[p] - '0');
    ++p;
  }
  if (negative) v = -v;
  return p > start;
}

// Returns 0 past the end, which callers take as no more text.
char upper(std::string_view t, std::size_t p) {
  return p < t.size() ? platform::upperAscii(t[p]) : 0;
}

// A joystick reference of a button line: a letter, or PC × 1000 + joystick.
int readJoystick(std::string_view t, std::size_t& p, Joysticks& joysticks, int& pc, bool& unresolved) {
  // ResolveJoystickRef reports through used how many characters it matched; zero means there is no
  // reference at all.
  std::size_t used = 0;
  const int n = joysticks.ResolveJoystickRef(t.substr(p), true, nullptr, &used);
  if (used == 0) return -1;
  // Tested before p moves on. An unknown letter is reported as unresolved, so the line is kept
  // verbatim, while an unknown number is an ordinary error.
  const bool letter = std::isalpha(static_cast<unsigned char>(t[p]));
  p += used;
  if (n < 0) {
    unresolved = letter;
    return -1;
  }
  // The resolved number carries the PC in its thousands: 2003 is PC 2, joystick 3.
  pc = n / 1000;
  const int joystick = n % 1000;
  if (pc > 127 || joystick >= kButtonJoysticks) return -1;
  return joystick;
}

// One button condition after its "(": ["F"]["+"|"-"]joystick","button")".
int readCondition(std::string_view t, std::size_t& p, Joysticks& joysticks, ButtonCondition& c) {
  // Flag 0x40 records a leading F and 0x20 a '-' sign. A '+' or no sign leaves both bits clear,
  // and writeButtonLine prints '+' in that case.
  if (upper(t, p) == 'F') {
    c.flags |= 0x40;
    ++p;
  }
  if (p < t.size() && (t[p] == '+' || t[p] == '-')) {
    if (t[p] == '-') c.flags |= 0x20;
    ++p;
  }
  std::size_t used = 0;
  const int n = joysticks.ResolveJoystickRef(t.substr(p), true, nullptr, &used);
  // Error numbers here: 12 for a bad joystick, 13 for no comma, 20 for no button digits, 15 for a
  // button outside 0-31, and 14 for no closing bracket.
  if (used == 0) return 12;
  p += used;
  // p has already moved past the reference, so t[p - used] is its first character.
  if (n < 0) return std::isalpha(static_cast<unsigned char>(t[p - used])) ? kUnresolved : 12;
  const int pc = n / 1000;
  if (n % 1000 >= kButtonJoysticks || pc > 127) return 12;
  c.pc = static_cast<std::uint8_t>(pc);
  c.joystick = static_cast<std::uint16_t>(n % 1000);
  if (p >= t.size() || t[p] != ',') return 13;
  ++p;
  std::int64_t b = 0;
  if (!readDecimal(t, p, b)) return 20;
  if (b < 0 || b > 31) return 15;
  c.button = static_cast<std::uint8_t>(b);
  if (p >= t.size() || t[p] != ')') return 14;
  ++p;
  return 0;
}

// After "C": the entry type it qualifies and one to sixteen conditions in brackets.
int readConditions(std::string_view t, std::size_t& p, Joysticks& joysticks, ButtonEntry& e, char& type) {
  // Set before the type letter is checked, which makes writeButtonLine print the C prefix for this
  // entry.
  e.flags |= buttonflag::kConditional;
  type = upper(t, p);
  // Only P, R or U may follow C; H is refused with error 10.
  if (type != 'P' && type != 'R' && type != 'U') return 10;
  ++p;
  while (p < t.size() && t[p] == '(') {
    // The seventeenth bracket gives error 11, because conditions has room for 16.
    if (e.conditionCount >= 16) return 11;
    ++p;
    ButtonCondition c;
    if (const int error = readCondition(t, p, joysticks, c)) return error;
    e.conditions[e.conditionCount++] = c;
  }
  // A C type with no bracketed condition after it is error 20.
  return e.conditionCount == 0 ? 20 : 0;
}

// The entry type: P press, R repeat, U release, H held, or C and conditions before one of P, R, U.
int readEntryType(std::string_view t, std::size_t& p, Joysticks& joysticks, ButtonEntry& e) {
  // For a C entry, readConditions replaces type with the letter that follows the C. The switch
  // below therefore sets the repeat or release flag for CR and CU just as it does for R and U.
  char type = upper(t, p);
  if (type == 0) return 20;
  ++p;
  if (type == 'C')
    if (const int error = readConditions(t, p, joysticks, e, type)) return error;
  switch (type) {
    case 'P': return 0;
    case 'R': e.flags |= buttonflag::kRepeat; return 0;
    case 'U': e.flags |= buttonflag::kOnRelease; return 0;
    case 'H': e.flags |= buttonflag::kHeld; return 0;
    default: return 9;
  }
}

// The joystick reference, a comma and the button number 0-39.
int readButton(std::string_view t, std::size_t& p, Joysticks& joysticks, ButtonEntry& e) {
  // Errors: kUnresolved for an unknown joystick letter, 16 for any other bad reference, 20 for a
  // missing comma or missing digits, and 17 for a button above 39. Buttons may reach 39 here, but
  // only 31 in conditions and in InitialButton.
  int pc = 0;
  bool unresolved = false;
  const int joystick = readJoystick(t, p, joysticks, pc, unresolved);
  if (unresolved) return kUnresolved;
  if (joystick < 0) return 16;
  e.pc = static_cast<std::uint8_t>(pc);
  e.joystick = static_cast<std::uint16_t>(joystick);
  if (p >= t.size() || t[p] != ',') return 20;
  ++p;
  std::int64_t button = 0;
  if (!readDecimal(t, p, button) || button < 0) return 20;
  if (button > 39) return 17;
  e.button = static_cast<std::uint8_t>(button);
  return 0;
}

// After "K": the key code and its shift code.
int readKeyAction(std::string_view t, std::size_t& p, ButtonEntry& e) {
  // The shift code is optional. Without a comma, or with no digits after the comma, it stays 0.
  std::int64_t code = 0, shifts = 0;
  if (!readDecimal(t, p, code)) return 20;
  if (p < t.size() && t[p] == ',') {
    ++p;
    (void)readDecimal(t, p, shifts);
  }
  e.action = keyActionFromLine(static_cast<std::uint32_t>(code), static_cast<std::uint32_t>(shifts));
  return 0;
}

// A control action ("C" code, or "M" macro) and its parameter; an offset action keeps its offset apart.
int readControlAction(std::string_view t, std::size_t& p, ButtonEntry& e) {
  auto code = readActionField(t, p);
  if (!code) return 20;
  e.flags |= buttonflag::kControl;
  if (p < t.size() && t[p] == ',') {
    ++p;
    // A comma with no readable parameter after it gives 0.
    e.parameter = readActionField(t, p).value_or(0);
  }
  // An offset action's code carries its offset. It is split here into control and offset, and
  // writeButtonLine ORs the two back together.
  const ControlCall call = splitOffsetAction(*code);
  e.action = call.control;
  e.offset = static_cast<std::uint16_t>(call.offset);
  return 0;
}

// The comma and the action: "K" key, "C" control or "M" macro.
int readAction(std::string_view t, std::size_t& p, ButtonEntry& e) {
  // Error 18 when the comma or the letter after it is missing; error 19 for a letter other than K,
  // C or M.
  if (p >= t.size() || t[p] != ',') return 18;
  ++p;
  const char kind = upper(t, p);
  if (kind == 0) return 18;
  if (kind == 'K') {
    ++p;
    return readKeyAction(t, p, e);
  }
  if (kind != 'C' && kind != 'M') return 19;
  // Only the C letter is consumed. For M, p stays on the letter so that readActionField reads it
  // as part of the field.
  if (kind == 'C') ++p;
  return readControlAction(t, p, e);
}

}  // namespace

// Returns 0 with e filled in, or kComment, kUnresolved or the first error number met. The steps
// follow the line in order: offset condition, entry type, joystick and button, then action.
int parseButtonLine(std::string_view t, Joysticks& joysticks, ButtonEntry& e) {
  // e is reset first so that fields from an earlier line never leak into this one.
  e = ButtonEntry{};
  std::size_t p = 0;
  // Only a ';' in the very first column makes the line a comment; a later ';' starts the name.
  if (!t.empty() && t[0] == ';') return kComment;
  if (auto semi = t.find(';'); semi != std::string_view::npos) {
    // Everything after the first ';', up to kMaxName characters, becomes the name; the grammar
    // sees only the text before it.
    e.name = std::string(t.substr(semi + 1, kMaxName));
    t = t.substr(0, semi);
  }
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  while (p < t.size() && t[p] == ' ') ++p;
  // By this point leading spaces have been skipped but tabs have not, and trailing spaces and tabs
  // have both been trimmed.
  if (const int error = parseOffsetCondition(t, p, e.condition); error != 0) return error;
  if (const int error = readEntryType(t, p, joysticks, e)) return error;
  if (const int error = readButton(t, p, joysticks, e)) return error;
  return readAction(t, p, e);
}

// Builds the normalized text that parseButtonLine reads. For example, a press on joystick A,
// button 5, sending key 65 whose lineShiftsOf is 8 becomes "PA,5,K65,8"; with one condition it
// becomes "CP(+B,2)A,5,K65,8".
std::string writeButtonLine(const ButtonEntry& e, const Joysticks& joysticks, bool annotate, const ActionNames& names) {
  std::string s = writeOffsetCondition(e.condition);
  // A reference prints as a letter only for PC 0 with an assigned letter. Otherwise it prints as
  // PC × 1000 + joystick, so PC 2, joystick 3 becomes 2003, the form readJoystick decodes.
  auto ref = [&](int pc, int joystick) {
    if (pc == 0 && joystick < kJoysticks && joysticks.letterOf(joystick)) return std::string(1, joysticks.letterOf(joystick));
    return std::to_string(pc * 1000 + joystick);
  };
  // Release wins over repeat, repeat wins over held, and P is the default.
  const char sub = (e.flags & buttonflag::kOnRelease) ? 'U' : (e.flags & buttonflag::kRepeat) ? 'R'
                   : (e.flags & buttonflag::kHeld)    ? 'H'
                                                      : 'P';
  std::string conditions;
  if (e.flags & buttonflag::kConditional) {
    // Under C, a held entry is written as P, because the grammar accepts only P, R or U after C.
    conditions += sub == 'H' ? 'P' : sub;
    for (int i = 0; i < e.conditionCount; ++i) {
      const auto& c = e.conditions[static_cast<std::size_t>(i)];
      conditions += fmt("(%s%c%s,%d)", (c.flags & 0x40) ? "F" : "", (c.flags & 0x20) ? '-' : '+',
                        ref(c.pc, c.joystick).c_str(), c.button);
    }
  }
  const bool control = e.flags & buttonflag::kControl;
  s += fmt("%c%s%s,%d,%c", (e.flags & buttonflag::kConditional) ? 'C' : sub, conditions.c_str(),
           ref(e.pc, e.joystick).c_str(), e.button, control ? 'C' : 'K');
  std::string description;
  if (!control) {
    // Only the low byte of the action is written as the key code.
    s += fmt("%u,%u", e.action & 0xFF, lineShiftsOf(e.action));
    description = describeKey(e.action, names);
  } else {
    // An offset action gets its offset ORed back in, so the written field matches what
    // readControlAction split apart.
    const std::uint32_t code = actionKind(e.action) == ActionKind::Offset ? e.action | e.offset : e.action;
    s += writeActionField(code);
    s += actionKind(code) == ActionKind::Offset ? "," + writeOffsetParameter(code, e.parameter)
                                               : fmt(",%d", static_cast<std::int32_t>(e.parameter));
    description = describeAction(code, e.parameter, names);
  }
  // The name follows " ;", so the next parse takes it back as the name.
  if (!e.name.empty()) s += " ;" + e.name;
  // The annotation starts with "-{", where parseButtonsSection cuts values on reading, so it never
  // reaches the grammar.
  if (annotate) s += " \t-{" + description + "}-";
  return s;
}

// Numbered keys are button lines and are gathered first. The other lines are read as settings and
// kept, and the button lines are appended after them, renumbered from 0.
ButtonsLoadResult parseButtonsSection(const std::vector<std::string>& section, Joysticks& joysticks, bool annotate,
                                      const ActionNames& names) {
  ButtonsLoadResult result;
  ButtonSettings& st = result.settings;
  std::vector<std::string> others;
  // Keyed by number, so entries come out in ascending order and a repeated number keeps its last
  // value.
  std::map<int, std::string> numbered;
  bool repeatWritten = false;
  for (const auto& line : section) {
    const auto equals = line.find('=');
    std::string key = equals == std::string::npos ? line : line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    value.erase(0, value.find_first_not_of(' '));
    // A key of one to four digits, not above kMaxButtonKey, is a button line; the length limit
    // keeps std::stoi far from overflow.
    if (!key.empty() && key.size() <= 4 && key.find_first_not_of("0123456789") == std::string::npos &&
        std::stoi(key) <= kMaxButtonKey) {
      numbered[std::stoi(key)] = value;
      continue;
    }
    // Setting names match in any letter case.
    const std::string lower = platform::toLowerAscii(key);
    std::size_t p = 0;
    std::int64_t n = 0;
    // A missing or non-numeric value reads as 0. The value is clamped to 0-1000000 and the line is
    // rewritten with it.
    if (lower == "pollinterval") {
      (void)readDecimal(value, p, n);
      st.pollInterval = static_cast<int>(std::clamp<std::int64_t>(n, 0, 1000000));
      others.push_back("PollInterval=" + std::to_string(st.pollInterval));
      continue;
    }
    // A value beginning with YES, in any case, turns the option on; anything else turns it off.
    // The line itself is kept as written.
    if (lower == "keyboardfocus" || lower == "eliminatetransients") {
      (lower == "keyboardfocus" ? st.keyboardFocus : st.eliminateTransients) = platform::startsWithIgnoreCase(value, "YES");
    } else if (lower == "initialbutton") {
      // InitialButton takes "joystick,button", and the comma test and ++q run inside the
      // condition. The settings change only if the joystick resolves below kButtonJoysticks and
      // the button is 0-31.
      std::size_t used = 0;
      const int j = joysticks.ResolveJoystickRef(value, true, nullptr, &used);
      std::size_t q = used;
      std::int64_t b = 0;
      if (j >= 0 && j < kButtonJoysticks && q < value.size() && value[q] == ',' && (++q, readDecimal(value, q, b)) &&
          b >= 0 && b <= 31) {
        st.initialJoystick = j;
        st.initialButton = static_cast<int>(b);
      }
    } else if (lower == "buttonrepeat") {
      // A rate of 1-100 becomes a 400/rate ms interval, so 20 gives 20 ms. A delay of 1-100 is
      // stored plus one, so 10 gives 11. Values out of range give 0.
      std::int64_t rate = 0, delay = 0;
      (void)readDecimal(value, p, rate);
      const bool hasDelay = p < value.size() && value[p] == ',';
      if (hasDelay) {
        ++p;
        (void)readDecimal(value, p, delay);
      } else {
        // A missing delay defaults to 10, and the line is rewritten with it: "ButtonRepeat=20"
        // becomes "ButtonRepeat=20,10".
        delay = 10;
      }
      st.repeatIntervalMs = rate >= 1 && rate <= 100 ? static_cast<int>(400 / rate) : 0;
      st.repeatDelay = delay >= 1 && delay <= 100 ? static_cast<int>(delay + 1) : 0;
      if (!hasDelay) {
        others.push_back(fmt("ButtonRepeat=%d,%d", static_cast<int>(rate), static_cast<int>(delay)));
        repeatWritten = true;
        continue;
      }
      repeatWritten = true;
    }
    others.push_back(line);
  }
  // When the section has no ButtonRepeat line, the default line is added, but st keeps the values
  // ButtonSettings starts with.
  if (!repeatWritten) others.push_back("ButtonRepeat=20,10");

  result.lines = std::move(others);
  int next = 0;
  for (auto& [key, raw] : numbered) {
    std::string value = raw;
    // An earlier error mark and annotation are removed before parsing; the annotation is cut from
    // its "-{" to the end.
    if (auto at = value.find(" << ERROR"); at != std::string::npos) value.erase(at);
    std::string comment;
    if (auto at = value.find("-{"); at != std::string::npos) {
      comment = value.substr(at);
      value.erase(at);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.size() > kMaxValue) value.resize(kMaxValue);
    std::string written;
    if (result.entries.size() >= kMaxButtonEntries) {
      written = raw;  // past the table: kept as the user wrote it
    } else {
      ButtonEntry e;
      const int error = parseButtonLine(value, joysticks, e);
      // Comments and lines with unknown joystick letters keep the raw value, including any
      // annotation and old mark.
      if (error == kComment || error == kUnresolved) {
        written = raw;
      } else if (error != 0) {
        // A failed line is kept, cleaned, with its new error number, and it produces no entry.
        written = value + fmt(kErrorMark, error);
      } else {
        e.line1 = next + 1;
        written = writeButtonLine(e, joysticks, annotate, names);
        result.entries.push_back(std::move(e));
      }
    }
    result.lines.push_back(std::to_string(next++) + "=" + written);
  }
  return result;
}

}  // namespace vexlor::input
