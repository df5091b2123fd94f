// Parses vexlor-ipc's arguments strictly: every mistake gets its own message.
#include "tools/vexlor-ipc/command_line.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <limits>

namespace vexlor::tools {

// Printed by main when parseCommandLine reports Action::Help; the parser below is what actually
// enforces these rules, so a change to either should be carried to the other.
const char* const kUsage =
    "usage: vexlor-ipc [SIMULATOR] [--verbose] COMMAND ...\n"
    "       vexlor-ipc [SIMULATOR] read OFFSET [SIZE] [--as TYPE | --raw]\n"
    "       vexlor-ipc [SIMULATOR] write OFFSET TYPE VALUE\n"
    "       vexlor-ipc [SIMULATOR] write NAME VALUE      (VALUE in the offset's units)\n"
    "       vexlor-ipc [SIMULATOR] watch OFFSET [SIZE] [OFFSET [SIZE]...] [--interval MS] [--as TYPE | --raw] [--count N]\n"
    "       vexlor-ipc list [PATTERN]                    (the offset catalog; no simulator needed)\n"
    "SIMULATOR: the one on this machine by default (or where VEXLOR_SERVER points);\n"
    "        --folder DIR      the one whose endpoints are in DIR\n"
    "        --server tcp://HOST:PORT | udp://HOST:PORT   a network server (port 8002 by default\n"
    "                          on the simulator's side); HOST is an IPv4 address or a host name\n"
    "--verbose: say on standard error which simulator answered.\n"
    "OFFSET: a number (decimal or 0x hexadecimal, 0x0000-0xFFFF) or a name from the offset catalog\n"
    "        (for example airspeed, plane_latitude; `vexlor-ipc list` shows them); SIZE may be left\n"
    "        out for catalogued offsets.\n"
    "TYPE:   ub sb uw sw ud sd dd flt dbl str hex\n"
    "Values of catalogued offsets are shown in their units, rounded to the precision they are stored\n"
    "in; --raw shows them unrounded, --as TYPE as that type. A write to an offset the catalog marks\n"
    "read-only is sent, with a warning: the simulator ignores it.\n"
    "PATTERN: part of a name, short name or simulator variable (any case), or a pattern with * and ?.\n";

// The column widths here line up with the snprintf format in listCatalog ("0x%04X %5u  %-6s %-10s
// "), so a change to one needs the same change to the other.
const char* const kListHeading = "offset  size  type   access     name  [units]  (simulator variable)";

namespace {

// One past the last offset: offsets run 0x0000-0xFFFF, and an offset plus its size may reach
// exactly this value but not go beyond it.
constexpr std::uint32_t kAreaSize = 0x10000;

// Only the first character decides, so "0x2A" and "12abc" both count as numbers and parseNumber
// then rejects the second; a catalog name starting with a digit could not be reached by name.
bool isNumber(std::string_view text) { return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])); }

// A target's offset (and catalog entry) from its first word.
std::optional<Target> resolve(std::string_view word, std::string& error) {
  Target t;
  t.label = std::string(word);
  // A numeric offset leaves size at 0, so checkSize later takes it from the catalog entry at that
  // offset or demands an explicit SIZE.
  if (isNumber(word)) {
    const auto offset = parseNumber(word);
    if (!offset) {
      error = "bad OFFSET '" + t.label + "'";
      return std::nullopt;
    }
    // Refusing 0x10000 and above here also keeps t.offset below kAreaSize for the subtraction in
    // checkSize.
    if (*offset >= kAreaSize) {
      error = "offset " + t.label + " lies outside the offset area (0x0000-0xFFFF)";
      return std::nullopt;
    }
    t.offset = *offset;
    t.entry = catalog::findByOffset(catalog::moduleCatalog(), t.offset);
    // Bytes and Bit entries have no value in units, so the entry is dropped and the reading falls
    // back to --as or hex; the size must then be given explicitly.
    if (t.entry && (t.entry->type == catalog::ValueType::Bytes || t.entry->type == catalog::ValueType::Bit)) {
      t.entry = nullptr;  // no reading to show in units
    }
    return t;
  }
  // Anything not starting with a digit is a catalog name, and its offset and size come wholly from
  // the entry.
  t.entry = catalog::findByName(catalog::moduleCatalog(), word);
  if (!t.entry) {
    error = "no offset is named '" + t.label + "' (the catalog lists the names)";
    return std::nullopt;
  }
  t.offset = t.entry->offset;
  t.size = t.entry->size;
  return t;
}

// Fills a missing size from the catalog entry, then keeps the span inside the offset area and
// consistent with a fixed-size --as type.
bool checkSize(Target& t, std::string& error) {
  if (t.size == 0) {
    if (!t.entry) {
      error = "SIZE is needed for offset " + t.label + " (it is not in the catalog)";
      return false;
    }
    t.size = t.entry->size;
  }
  // Written as a subtraction so that offset + size cannot wrap a uint32: offset 0xFFF0 with size
  // 32 fails because 32 > 0x10000 - 0xFFF0 = 16.
  if (t.size > kAreaSize - t.offset) {
    error = "offset " + t.label + " with size " + std::to_string(t.size) + " runs past the end of the offset area";
    return false;
  }
  if (t.as) {
    const std::size_t fixed = fixedSize(*t.as);
    // str and hex have fixed size 0 and fit any size, while --as dbl on a 4-byte offset fails
    // because dbl needs 8.
    if (fixed != 0 && fixed != t.size) {
      error = "size " + std::to_string(t.size) + " does not fit --as (a value of that type has " +
              std::to_string(fixed) + " bytes)";
      return false;
    }
  }
  return true;
}

// Inverts the catalog scaling to get the stored value: raw = (value - bias) / scale. With bias 0
// and scale 0.5, for instance, 100 is stored as 200.
std::optional<std::vector<std::uint8_t>> encodeInUnits(const catalog::CatalogEntry& e, std::string_view text,
                                                       std::string& error) {
  const std::string s(text);
  char* end = nullptr;
  const double value = std::strtod(s.c_str(), &end);
  // Empty text, trailing characters such as "12kt", and infinities or NaN are refused before any
  // conversion.
  if (s.empty() || *end != '\0' || !std::isfinite(value)) {
    error = "VALUE '" + s + "' is not a number";
    return std::nullopt;
  }
  const double raw = (value - e.bias) / e.scale;
  std::vector<std::uint8_t> bytes(e.size);
  switch (e.type) {
    case catalog::ValueType::Float32: {
      const float f = static_cast<float>(raw);
      std::memcpy(bytes.data(), &f, sizeof f);
      return bytes;
    }
    case catalog::ValueType::Float64:
      std::memcpy(bytes.data(), &raw, sizeof raw);
      return bytes;
    case catalog::ValueType::Signed:
    case catalog::ValueType::Unsigned: {
      // The range of an e.size-byte integer: a 2-byte signed entry takes -32768..32767 and a
      // 1-byte unsigned entry takes 0..255; the exponent is capped at 63, so an 8-byte unsigned
      // entry accepts at most 2^63-1.
      const double bits = 8.0 * e.size;
      const double lo = e.type == catalog::ValueType::Signed ? -std::ldexp(1.0, int(bits) - 1) : 0.0;
      const double hi = e.type == catalog::ValueType::Signed ? std::ldexp(1.0, int(bits) - 1) - 1
                                                             : std::ldexp(1.0, std::min(int(bits), 63)) - 1;
      // std::round sends halves away from zero, so 2.5 is stored as 3 and -2.5 as -3; the range
      // test applies to the rounded value.
      const double rounded = std::round(raw);
      if (rounded < lo || rounded > hi || e.size > 8) {
        error = "VALUE " + s + " is out of range for " + e.name;
        return std::nullopt;
      }
      // Negative values pass through int64 to get their two's-complement bits, and the bytes are
      // laid out least significant first whatever the host order: -2 in a 2-byte entry becomes FE
      // FF.
      const std::uint64_t n = rounded < 0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded))
                                          : static_cast<std::uint64_t>(rounded);
      for (std::uint32_t i = 0; i < e.size; ++i) bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
      return bytes;
    }
    // Entries of other types, such as Text, Bytes and Bit, can only be written with the OFFSET
    // TYPE VALUE form.
    default:
      error = e.name + " has no value in units; write it with a TYPE";
      return std::nullopt;
  }
}

// --as, --interval, --count from `from` on; positional words before them are returned.
bool parseTrailing(const std::vector<std::string_view>& args, std::size_t& i, CommandLine& cmd,
                   std::optional<ValueType>& as, std::string& error) {
  // Consumes the option at args[i], and its value if it takes one, leaving i on the next unread
  // word; on any problem it sets error and returns false.
  const std::string_view name = args[i];
  // --verbose and, except under write, --raw are bare flags; under write, --raw takes the value
  // path and ends in an error.
  if ((name == "--raw" && cmd.action != Action::Write) || name == "--verbose") {
    ++i;
    (name == "--raw" ? cmd.raw : cmd.verbose) = true;
    return true;
  }
  // Every other option needs a following word, even an unknown one, so an unknown option given
  // last is reported as needing a value.
  if (i + 1 >= args.size()) {
    error = "option " + std::string(name) + " needs a value";
    return false;
  }
  const std::string_view value = args[i + 1];
  i += 2;
  if (name == "--as") {
    as = parseValueType(value);
    if (!as) error = "bad TYPE '" + std::string(value) + "'";
    return as.has_value();
  }
  // Only watch understands --interval and --count; under read they reach the unknown-option error.
  // An interval of 0 is refused, while --count 0 is accepted and makes watch print nothing.
  if (cmd.action == Action::Watch && name == "--interval") {
    const auto ms = parseNumber(value);
    if (!ms || *ms == 0) error = "bad --interval '" + std::string(value) + "'";
    if (ms && *ms != 0) cmd.intervalMs = *ms;
    return ms && *ms != 0;
  }
  if (cmd.action == Action::Watch && name == "--count") {
    cmd.count = parseNumber(value);
    if (!cmd.count) error = "bad --count '" + std::string(value) + "'";
    return cmd.count.has_value();
  }
  error = "unknown option " + std::string(name);
  return false;
}

}  // namespace

// Works in stages: help anywhere, then the leading simulator options, the command word, the split
// into options and positional words, and finally per-command checks that build the targets. The
// first problem ends parsing with command empty and error set.
ParseResult parseCommandLine(const std::vector<std::string_view>& argsIn) {
  ParseResult result;
  std::vector<std::string_view> args = argsIn;
  CommandLine cmd;
  // Any argument equal to --help, -h or help wins, even one standing where a write VALUE is
  // expected.
  for (std::string_view a : args) {
    if (a == "--help" || a == "-h" || a == "help") {
      result.command = cmd;  // Action::Help
      return result;
    }
  }
  // --folder and --server are accepted only before the command word; after it, parseTrailing
  // rejects them. A repeated --folder or --server keeps the last value.
  while (!args.empty() && (args[0] == "--folder" || args[0] == "--server" || args[0] == "--verbose")) {
    if (args[0] == "--verbose") {
      cmd.verbose = true;
      args.erase(args.begin());
      continue;
    }
    if (args.size() < 2 || args[1].empty()) {
      result.error = "option " + std::string(args[0]) + " needs a value";
      return result;
    }
    (args[0] == "--folder" ? cmd.folder : cmd.server) = std::string(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (!cmd.folder.empty() && !cmd.server.empty()) {
    result.error = "give --folder or --server, not both";
    return result;
  }
  if (args.empty()) {
    result.error = "no command given";
    return result;
  }
  const std::string_view command = args[0];
  if (command == "list") {
    if (args.size() > 2) {
      result.error = "list takes one PATTERN at most";
      return result;
    }
    cmd.action = Action::List;
    if (args.size() == 2) cmd.pattern = std::string(args[1]);
    result.command = std::move(cmd);
    return result;
  }
  if (command == "read") {
    cmd.action = Action::Read;
  } else if (command == "write") {
    cmd.action = Action::Write;
  } else if (command == "watch") {
    cmd.action = Action::Watch;
  } else {
    result.error = "unknown command '" + std::string(command) + "'";
    return result;
  }

  std::vector<std::string_view> words;
  std::optional<ValueType> as;
  // Only words longer than two characters that start with "--" are options, so "--" itself and
  // negative values such as -5 stay positional words.
  for (std::size_t i = 1; i < args.size();) {
    if (args[i].size() > 2 && args[i].substr(0, 2) == "--") {
      if (!parseTrailing(args, i, cmd, as, result.error)) return result;
    } else {
      words.push_back(args[i++]);
    }
  }
  if (words.empty()) {
    result.error = "no OFFSET given";
    return result;
  }
  if (cmd.raw && as) {
    result.error = "give --as or --raw, not both";
    return result;
  }

  // write takes its type as a word, not through --as. Three words mean OFFSET TYPE VALUE, and two
  // mean NAME VALUE in units, a form a numeric offset cannot use even when the catalog knows it.
  if (cmd.action == Action::Write) {
    if (as) {
      result.error = "write takes TYPE as a word, not --as";
      return result;
    }
    auto target = resolve(words[0], result.error);
    if (!target) return result;
    if (words.size() == 3) {
      const auto type = parseValueType(words[1]);
      if (!type) {
        result.error = "bad TYPE '" + std::string(words[1]) + "'";
        return result;
      }
      auto encoded = encodeValue(*type, words[2]);
      if (!encoded) {
        result.error = "VALUE '" + std::string(words[2]) + "' does not fit TYPE " + std::string(words[1]);
        return result;
      }
      cmd.value = std::move(*encoded);
    } else if (words.size() == 2 && target->entry && !isNumber(words[0])) {
      auto encoded = encodeInUnits(*target->entry, words[1], result.error);
      if (!encoded) return result;
      cmd.value = std::move(*encoded);
    } else {
      result.error = "write needs OFFSET TYPE VALUE, or NAME VALUE";
      return result;
    }
    // The written size is the length of the encoded value, so checkSize only keeps it within the
    // area; "str abc", for example, writes 4 bytes including its NUL.
    target->size = static_cast<std::uint32_t>(cmd.value.size());
    if (!checkSize(*target, result.error)) return result;
    cmd.targets.push_back(std::move(*target));
    result.command = std::move(cmd);
    return result;
  }

  // read and watch: OFFSET [SIZE] groups; a plain decimal after a numeric offset is its size.
  for (std::size_t i = 0; i < words.size(); ++i) {
    auto target = resolve(words[i], result.error);
    if (!target) return result;
    target->as = as;
    // A SIZE is recognised only after a numeric offset and only in decimal, so "read 0x100 4"
    // reads 4 bytes at 0x100, while "watch 0x100 0x104" watches two offsets.
    const bool sizeFollows = i + 1 < words.size() && isNumber(words[i + 1]) && isNumber(words[i]) &&
                             words[i + 1].substr(0, 2) != "0x" && words[i + 1].substr(0, 2) != "0X";
    if (sizeFollows) {
      const auto size = parseNumber(words[++i]);
      if (!size || *size == 0) {
        result.error = "bad SIZE '" + std::string(words[i]) + "'";
        return result;
      }
      target->size = *size;
      // An explicit size that differs from the catalogued one drops the entry, so the bytes are
      // shown through --as or as hex instead of being decoded in units.
      if (target->entry && target->entry->size != *size) target->entry = nullptr;
    }
    if (!checkSize(*target, result.error)) return result;
    cmd.targets.push_back(std::move(*target));
  }
  if (cmd.action == Action::Read && cmd.targets.size() != 1) {
    result.error = "read takes one OFFSET; use watch for several";
    return result;
  }
  result.command = std::move(cmd);
  return result;
}

// Uses the first way of showing that applies: --as first; then a catalog entry, with text shown as
// a string and numbers decoded into units (exact with %.17g when raw, otherwise rounded by the
// catalog); and hex for everything else, including bytes the catalog cannot decode.
std::string showValue(const Target& target, const std::vector<std::uint8_t>& bytes, bool raw) {
  if (target.as) return formatValue(*target.as, bytes);
  if (target.entry) {
    if (target.entry->type == catalog::ValueType::Text) return formatValue(ValueType::STR, bytes);
    if (const auto value = catalog::decodeValue(*target.entry, bytes)) {
      std::string text;
      if (raw) {
        char exact[64];
        std::snprintf(exact, sizeof exact, "%.17g", *value);
        text = exact;
      } else {
        text = catalog::formatRounded(*target.entry, *value);
      }
      return target.entry->units.empty() ? text : text + " " + target.entry->units;
    }
  }
  return formatValue(ValueType::HEX, bytes);
}

namespace {

// A brute-force, case-insensitive substring search; it goes through unsigned char so that tolower
// never sees a negative value. An empty part matches at position 0.
bool containsIgnoreCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; i < part.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(text[at + i])) == std::tolower(static_cast<unsigned char>(part[i]));
    }
    if (same) return true;
  }
  return false;
}

// A pattern with * or ? must match the whole text (fnmatch with case folding), so "air*" finds
// names beginning with air; without them any occurrence counts.
bool matches(std::string_view text, std::string_view pattern) {
  // An empty field, such as a missing simulator variable, never matches, not even "*".
  if (text.empty()) return false;
  if (pattern.find_first_of("*?") != std::string_view::npos) {
    return ::fnmatch(std::string(pattern).c_str(), std::string(text).c_str(), FNM_CASEFOLD) == 0;
  }
  return containsIgnoreCase(text, pattern);
}

}  // namespace

std::vector<std::string> listCatalog(std::string_view pattern) {
  std::vector<std::string> lines;
  const auto& all = catalog::moduleCatalog();
  for (const catalog::CatalogEntry& e : all) {
    if (e.name.empty()) continue;
    bool wanted = pattern.empty() || matches(e.name, pattern) || matches(e.simVar, pattern);
    // An entry is also selected when one of its aliases matches; the alias table is scanned in
    // full for each entry.
    for (const catalog::Alias& a : catalog::aliases()) {
      if (!wanted && a.name == e.name && matches(a.alias, pattern)) wanted = true;
    }
    if (!wanted) continue;
    std::string type = catalog::typeName(e);
    if (e.type == catalog::ValueType::Bit) type += " " + std::to_string(e.bit);
    char line[160];
    // Only this fixed prefix goes through the 160-byte buffer; the name, units, variable and
    // aliases are appended as std::string.
    std::snprintf(line, sizeof line, "0x%04X %5u  %-6s %-10s ", e.offset, e.size, type.c_str(),
                  std::string(catalog::accessName(e.access)).c_str());
    std::string text = std::string(line) + e.name;
    if (!e.units.empty()) text += "  [" + e.units + "]";
    if (!e.simVar.empty()) text += "  (" + e.simVar + ")";
    for (const catalog::Alias& a : catalog::aliases()) {
      if (a.name == e.name) text += "  also " + std::string(a.alias);
    }
    lines.push_back(std::move(text));
  }
  return lines;
}

std::string readOnlyWarning(const Target& target) {
  // Looks up a read-only catalog entry within the written span, then names it by name and hex
  // offset, or by offset alone when the entry has no name.
  const catalog::CatalogEntry* e = catalog::readOnlyAt(catalog::moduleCatalog(), target.offset, target.size);
  if (e == nullptr) return "";
  char where[16];
  std::snprintf(where, sizeof where, "0x%04X", e->offset);
  const std::string what = e->name.empty() ? std::string("offset ") + where : e->name + " (" + where + ")";
  return what + " is read-only: the simulator ignores writes to it";
}

}  // namespace vexlor::tools
