// The [Keys] section: key names, the line grammar with its error numbers, and the written form.
#include <cctype>
#include <cstdio>
#include <map>

#include "input/keys.h"

namespace vexlor::input {
namespace {

// Converts [Keys] lines between text and KeyEntry records. parseKeyLine reads one value field by
// field: optional offset condition, optional N flag, key code, shifts in slot form, press action
// and parameter, then an optional release action and parameter. It returns an error number at the
// first field that fails. writeKeyLine writes the same grammar back, with shifts as slot form plus
// 8 and an optional annotation. parseKeysSection collects the numbered lines, strips earlier error
// marks and annotations, parses them in ascending number order and renumbers every kept line from
// 0.
constexpr const char* kErrorMark = " << ERROR %d! Line ignored >>";
// Values are cut to this many characters before parsing, so any text past it is also missing from
// the written-back line.
constexpr std::size_t kMaxValue = 199;
// Limit on the text after ';' that is kept as the entry's name.
constexpr std::size_t kMaxName = 63;

std::string fmt(const char* format, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Skips blanks and reads an optional sign and decimal digits; returns false when no digit follows.
// Past 100000000000 the value stops growing, but the remaining digits are still consumed, so an
// overlong number is skipped whole.
bool readNumber(std::string_view t, std::size_t& p, std::int64_t& v) {
  while (p < t.size() && t[p] == ' ') ++p;
  bool negative = false;
  if (p < t.size() && (t[p] == '-' || t[p] == '+')) negative = t[p++] == '-';
  const std::size_t start = p;
  v = 0;
  while (p < t.size() && std::isdigit(static_cast<unsigned char>(t[p]))) {
    if (v < 100000000000) v = v * 10 + (t[p] - '0');
    ++p;
  }
  if (negative) v = -v;
  return p > start;
}

// The next field up to "," or the end, blanks trimmed.
std::string_view peekField(std::string_view t, std::size_t p) {
  const auto end = t.find(',', p);
  std::string_view f = t.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p);
  while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
  while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
  return f;
}

// An action field with the rule that one empty or "0" field directly before it is skipped.
std::optional<std::uint32_t> readAction(std::string_view t, std::size_t& p) {
  const std::string_view first = peekField(t, p);
  // If the field at p is empty or "0" and a comma follows it, p moves past that comma. Only one
  // such field is skipped.
  if ((first.empty() || first == "0") && t.find(',', p) != std::string_view::npos) p = t.find(',', p) + 1;
  // An empty field after the skip means no action: the caller reports error 23 for a press and
  // ignores a missing release.
  if (peekField(t, p).empty()) return std::nullopt;
  return readActionField(t, p);
}

// Offset actions carry the offset in their low 16 bits. The offset is stored apart and code keeps
// the high half, which full() puts back together.
void split(std::uint32_t code, KeyAction& a) {
  if (actionKind(code) == ActionKind::Offset) {
    a.offset = static_cast<std::uint16_t>(code & 0xFFFF);
    a.code = code & 0xFFFF0000;
  } else {
    a.code = code;
  }
}

// Writes the action and its parameter as two fields. Offset actions format the parameter through
// the offset-specific writer; other actions write it as signed decimal.
std::string writeAction(const KeyAction& a) {
  const std::uint32_t code = a.full();
  return writeActionField(code) + "," +
         (actionKind(code) == ActionKind::Offset ? writeOffsetParameter(code, a.parameter)
                                                 : fmt("%d", static_cast<std::int32_t>(a.parameter)));
}

}  // namespace

namespace keyshift {
// The two forms use different bit positions; e.g. slot 3 (Shift 1 + Ctrl 2) becomes matching 0x06
// (Ctrl 0x02 + Shift 0x04). Bit 8, the +8 in written lines, has no mapping and is dropped.
std::uint8_t matchingFromSlot(std::uint32_t s) {
  std::uint8_t m = 0;
  if (s & kSlotShift) m |= kShift;
  if (s & kSlotCtrl) m |= kCtrl;
  if (s & kSlotAlt) m |= kAlt;
  if (s & kSlotTab) m |= kTab;
  if (s & kSlotWindows) m |= kWindows;
  if (s & kSlotMenu) m |= kMenu;
  return m;
}
// Inverse of matchingFromSlot; writeKeyLine adds 8 to its result.
std::uint8_t slotFromMatching(std::uint8_t m) {
  std::uint8_t s = 0;
  if (m & kShift) s |= kSlotShift;
  if (m & kCtrl) s |= kSlotCtrl;
  if (m & kAlt) s |= kSlotAlt;
  if (m & kTab) s |= kSlotTab;
  if (m & kWindows) s |= kSlotWindows;
  if (m & kMenu) s |= kSlotMenu;
  return s;
}
}  // namespace keyshift

// Digits and letters are named by their own character. 96-105 become Num0-Num9 and 112-134 become
// F1-F23; e.g. 123 gives F12.
std::string keyName(int v) {
  if (v >= '0' && v <= '9') return std::string(1, static_cast<char>(v));
  if (v >= 'A' && v <= 'Z') return std::string(1, static_cast<char>(v));
  if (v >= 96 && v <= 105) return "Num" + std::to_string(v - 96);
  if (v >= 112 && v <= 134) return "F" + std::to_string(v - 111);
  switch (v) {
    case 8: return "Bspc";
    case 12: return "Clr";
    case 13: return "Rtn";
    case 19: return "Paus";
    case 20: return "Capl";
    case 27: return "Esc";
    case 32: return "Space";
    case 33: return "PgUp";
    case 34: return "PgDn";
    case 35: return "End";
    case 36: return "Home";
    case 37: return "Left";
    case 38: return "Up";
    case 39: return "Right";
    case 40: return "Down";
    case 44: return "Prnt";
    case 45: return "Ins";
    case 46: return "Del";
    case 106: return "Num*";
    case 107: return "Num+";
    case 109: return "Num-";
    case 110: return "Num.";
    case 111: return "Num/";
    case 135: return "Enter";
    case 144: return "NumL";
    case 145: return "ScrL";
    case 186: return ";:key";
    case 187: return "=+key";
    case 188: return ",<key";
    case 189: return "-_key";
    case 190: return ".>key";
    case 191: return "/?key";
    case 192: return "'@key";
    case 219: return "[{key";
    case 220: return "\\|key";
    case 221: return "]}key";
    case 222: return "#~key";
    case 223: return "`\xC2\xACkey";
    case 225: return "AX key";
    case 226: return "<>key";
    case 227: return "Help";
    case 228: return "00 key";
    default: return {};
  }
}

// Prefixes follow a fixed order, alt, ctl, shft, tab, win, mnu; e.g. matching 0x06 with key 65
// gives "ctl+shft+A". A key without a name leaves only the prefixes.
std::string keyDescription(int v, std::uint8_t m) {
  std::string text;
  if (m & keyshift::kAlt) text += "alt+";
  if (m & keyshift::kCtrl) text += "ctl+";
  if (m & keyshift::kShift) text += "shft+";
  if (m & keyshift::kTab) text += "tab+";
  if (m & keyshift::kWindows) text += "win+";
  if (m & keyshift::kMenu) text += "mnu+";
  return text + keyName(v);
}

// Maps SendKeyToFS modifier bits 16-21 to the matching form before describing the key; any other
// high bits are ignored.
std::string keyDescriptionOf(std::uint32_t k) {
  std::uint8_t m = 0;
  if (k & shift::kAlt) m |= keyshift::kAlt;
  if (k & shift::kCtrl) m |= keyshift::kCtrl;
  if (k & shift::kShift) m |= keyshift::kShift;
  if (k & shift::kTab) m |= keyshift::kTab;
  if (k & shift::kWindows) m |= keyshift::kWindows;
  if (k & shift::kMenu) m |= keyshift::kMenu;
  return keyDescription(static_cast<int>(k & 0xFFFF), m);
}

// Resets e first, so on error the entry holds only the fields read so far. A line starting with
// ';' is a comment (-1). A later ';' splits off the name, so the name is never parsed as grammar.
int parseKeyLine(std::string_view t, KeyEntry& e) {
  e = KeyEntry{};
  if (!t.empty() && t[0] == ';') return -1;
  if (auto semi = t.find(';'); semi != std::string_view::npos) {
    e.name = std::string(t.substr(semi + 1, kMaxName));
    t = t.substr(0, semi);
  }
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  std::size_t p = 0;
  while (p < t.size() && t[p] == ' ') ++p;
  // An offset-condition error returns its own number; on success p stands after the condition.
  if (const int error = parseOffsetCondition(t, p, e.condition); error != 0) return error;
  if (p < t.size() && (t[p] == 'N' || t[p] == 'n')) {
    e.flags |= keyflag::kNoRepeat;
    ++p;
  }
  std::int64_t key = 0;
  if (!readNumber(t, p, key)) return 20;
  // The key code must be 1-255 to fit the uint8_t field; e.g. 300 gives error 21.
  if (key < 1 || key > 255) return 21;
  e.key = static_cast<std::uint8_t>(key);
  if (p >= t.size() || t[p] != ',') return 22;
  ++p;
  std::int64_t shifts = 0;
  if (!readNumber(t, p, shifts)) return 22;
  // Any shift number is accepted; bits with no mapping, such as the +8, vanish in the conversion.
  e.shifts = keyshift::matchingFromSlot(static_cast<std::uint32_t>(shifts));
  if (p >= t.size() || t[p] != ',') return 23;
  ++p;
  auto press = readAction(t, p);
  if (!press) return 23;
  // A press action of 0 has its own error, 24, distinct from a missing press (23).
  if (*press == 0) return 24;
  split(*press, e.press);
  if (p < t.size() && t[p] == ',') {
    ++p;
    // An empty parameter field leaves 0; a non-empty one that does not parse is error 20.
    if (!peekField(t, p).empty()) {
      auto parameter = readActionField(t, p);
      if (!parameter) return 20;
      e.press.parameter = *parameter;
    }
  }
  if (p < t.size() && t[p] == ',') {
    ++p;
    auto release = readAction(t, p);
    // A release that is missing or 0 leaves release.code at 0, meaning none, and its parameter is
    // not read.
    if (release && *release != 0) {
      split(*release, e.release);
      if (p < t.size() && t[p] == ',') {
        ++p;
        // A release parameter that does not parse becomes 0 rather than an error.
        e.release.parameter = readActionField(t, p).value_or(0);
      }
    }
  }
  // Any text left unread makes the whole line error 20.
  return p < t.size() ? 20 : 0;
}

// Writes the value only; the caller prefixes the line number. Shifts go out as slot form plus 8,
// so matching 0x06 is written as 11.
std::string writeKeyLine(const KeyEntry& e, bool annotate, const ActionNames& names) {
  std::string s = writeOffsetCondition(e.condition);
  if (e.flags & keyflag::kNoRepeat) s += 'N';
  s += fmt("%d,%d,", e.key, 8 + keyshift::slotFromMatching(e.shifts));
  s += writeAction(e.press);
  if (e.release.code != 0) s += "," + writeAction(e.release);
  if (!e.name.empty()) s += " ;" + e.name;
  // parseKeysSection cuts everything from "-{" on when it reads a line again, so annotations do
  // not pile up across saves.
  if (annotate) {
    s += " \t-{" + keyDescription(e.key, e.shifts) + ": Press=" + describeAction(e.press.full(), e.press.parameter, names);
    if (e.release.code != 0) s += ", Release=" + describeAction(e.release.full(), e.release.parameter, names);
    s += " }-";
  }
  return s;
}

// Numbered lines go into a map: they are handled in ascending numeric order, and a repeated number
// keeps only its last value. Every other line is passed to result.lines unchanged, ahead of all
// numbered lines.
KeysLoadResult parseKeysSection(const std::vector<std::string>& section, bool annotate, const ActionNames& names,
                                bool profile, std::size_t room) {
  KeysLoadResult result;
  std::map<int, std::string> numbered;
  for (const auto& line : section) {
    const auto equals = line.find('=');
    std::string key = equals == std::string::npos ? line : line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    // The length check keeps stoi in range; e.g. "0042" counts as 42, while "10000", "12a" or a
    // number above kMaxKeysKey stay plain lines.
    if (equals != std::string::npos && !key.empty() && key.size() <= 4 &&
        key.find_first_not_of("0123456789") == std::string::npos && std::stoi(key) <= kMaxKeysKey) {
      std::string value = line.substr(equals + 1);
      value.erase(0, value.find_first_not_of(' '));
      numbered[std::stoi(key)] = value;
      continue;
    }
    result.lines.push_back(line);
  }
  int next = 0;
  for (auto& [number, raw] : numbered) {
    std::string value = raw;
    // Drops a previous error mark and annotation, so a line written back earlier parses as the
    // user wrote it.
    if (auto at = value.find(" << ERROR"); at != std::string::npos) value.erase(at);
    if (auto at = value.find("-{"); at != std::string::npos) value.erase(at);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.size() > kMaxValue) value.resize(kMaxValue);
    std::string written;
    KeyEntry e;
    // Once room entries are taken, the remaining lines are not parsed (-2) and are kept verbatim.
    const int error = result.entries.size() >= room ? -2 : parseKeyLine(value, e);
    if (error == -1 || error == -2) {
      written = raw;  // a comment, or past the table: as the user wrote it
    } else if (error != 0) {
      // An invalid line keeps its cleaned value with the error number appended and is not added to
      // entries.
      written = value + fmt(kErrorMark, error);
    } else {
      e.line1 = next + 1;
      e.profile = profile;
      written = writeKeyLine(e, annotate, names);
      result.entries.push_back(std::move(e));
    }
    result.lines.push_back(std::to_string(next++) + "=" + written);
  }
  return result;
}

}  // namespace vexlor::input
