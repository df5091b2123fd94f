// Derives each row's client-visible type, scale, units and access from its conversion kind.
#include "sim/offsetmap/catalog/catalog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>

#include "platform/text.h"
#include "sim/writes/special_writes.h"

namespace vexlor::catalog {
namespace {

namespace flags = sim::offset_flags;

enum class Datum { None, Int, Float32, Float64, Text, Struct };

Datum datumOf(int definitionId) {
  switch (definitionId) {
    case 1: case 5: case 9: case 13: return Datum::Float32;
    case 2: case 6: case 10: case 14: case 22: return Datum::Float64;
    case 3: case 4: case 7: case 8: case 11: case 12: case 25: return Datum::Int;
    case 15: case 16: case 17: case 18: case 19: case 20: return Datum::Text;
    case 21: case 23: case 24: return Datum::Struct;
    default: return Datum::None;
  }
}

// Only 1, 2, 4 and 8 byte rows can be read as integers by decodeValue; any other size falls back
// to Bytes.
bool isIntegerWidth(std::uint32_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// A substring test on the simulator variable name. Acts 17 and 21 use it to choose Unsigned, so a
// 2-byte word 0xC000 reads as 270 degrees rather than -90.
bool looksLikeDirection(std::string_view simVar) {
  return simVar.find("HEADING") != std::string_view::npos || simVar.find("DIR") != std::string_view::npos ||
         simVar.find("RADIAL") != std::string_view::npos;
}

// Acts whose write column sends nothing to the simulator.
bool actWrites(int act) {
  // Returns true for any act not listed, including unknown ones. buildCatalog needs true here, as
  // well as the write flags, to mark a row Writable.
  switch (act) {
    case 0: case 1: case 5: case 7: case 16: case 18: case 20: case 35: case 36: case 37: case 39: case 40:
      return false;
    default:
      return true;
  }
}

// For these acts the entry reads the single bit picked by the row's bitIndex, and buildCatalog
// does not pass the row through describe().
bool isBitAct(int act) {
  return act == 14 || act == 15 || act == 16 || (act >= 29 && act <= 34) || act == 41;
}

// A row of non-integer width becomes Bytes, for which decodeValue gives no value, so its scale is
// kept but never applied. directionLike picks Unsigned so angles stay in 0..360.
void setScaled(CatalogEntry& e, const sim::OffsetEntry& row, double scale, bool directionLike = false) {
  if (!isIntegerWidth(row.size)) {
    e.type = ValueType::Bytes;
  } else {
    e.type = directionLike ? ValueType::Unsigned : ValueType::Signed;
  }
  e.scale = scale;
}

// Reads the bytes as stored, by the datum kind of the row's definition. A Float64 datum in a
// 4-byte row reads as Float32, an Int datum takes its sign from the SIGNED flag, and a size that
// does not fit gives Bytes.
void setRawCopy(CatalogEntry& e, const sim::OffsetEntry& row) {
  switch (datumOf(row.definitionId)) {
    case Datum::Float32:
      e.type = row.size == 4 ? ValueType::Float32 : ValueType::Bytes;
      break;
    case Datum::Float64:
      e.type = row.size == 8 ? ValueType::Float64 : row.size == 4 ? ValueType::Float32 : ValueType::Bytes;
      break;
    case Datum::Int:
      e.type = !isIntegerWidth(row.size) ? ValueType::Bytes
               : (row.flags & flags::SIGNED) ? ValueType::Signed : ValueType::Unsigned;
      break;
    case Datum::Text:
      e.type = ValueType::Text;
      break;
    default:
      e.type = ValueType::Bytes;
  }
}

// A zero factor would make 1.0 / f infinite in describe(), so it counts as 1.
double factorOr1(const sim::OffsetEntry& row) { return row.factor != 0 ? double(row.factor) : 1.0; }

// Sets the type, the scale and sometimes the bias from the row's act; each scale turns one stored
// step into units. For example, act 17 on a 2-byte word scales by 360/65536, so raw 16384 reads as
// 90.
void describe(CatalogEntry& e, const sim::OffsetEntry& row) {
  const double f = factorOr1(row);
  const std::string_view var = row.simVarName ? row.simVarName : "";
  switch (row.act) {
    case 2: case 36: setRawCopy(e, row); break;
    case 3: e.type = isIntegerWidth(row.size) ? ValueType::Signed : ValueType::Bytes; break;
    case 4: e.type = row.size == 4 ? ValueType::Float32 : ValueType::Bytes; break;
    case 5: e.type = ValueType::Unsigned; break;
    // The stored value is divided by the row factor: with factor 256, raw 512 reads as 2.
    case 6: case 7: case 8: case 9: case 40: setScaled(e, row, 1.0 / f); break;
    case 10: e.type = row.size == 8 ? ValueType::Float64 : ValueType::Bytes; e.scale = 1.0 / f; break;
    case 11: setScaled(e, row, 90.0 / (10001750.0 * 4294967296.0)); break;
    case 12: setScaled(e, row, 360.0 / 18446744073709551616.0); break;
    case 17: case 21:
      setScaled(e, row, 360.0 / (row.act == 17 ? 65536.0 : 4294967296.0), looksLikeDirection(var));
      break;
    case 18: setScaled(e, row, -360.0 / 65536.0); break;
    case 19: case 20: setScaled(e, row, 360.0 / 65536.0, true); break;
    case 22: setScaled(e, row, 3.0 / 512.0); break;
    case 24: case 25: setScaled(e, row, 100.0 / 16384.0); break;
    // The reading is inverted, value = 100 − raw × 100/16384, so raw 0 gives 100 and raw 16384
    // gives 0.
    case 26: setScaled(e, row, -100.0 / 16384.0); e.bias = 100; break;
    // Unlike acts 6 to 10, these multiply by the factor instead of dividing by it.
    case 27: case 28: setScaled(e, row, f / 16384.0, true); break;
    case 35: setScaled(e, row, 1.0); break;
    case 39: setScaled(e, row, std::numbers::pi / 32768.0); break;
    default: e.type = ValueType::Bytes; break;  // 0, 1, 13 (packed clock), 23 (BCD), 37, 38 (structures)
  }
}

// Lowercases letters and digits and turns each run of other characters into one underscore, with
// none leading or trailing. A leading digit gets "v_", so "PLANE ALT:1" becomes "plane_alt_1" and
// "2ND" becomes "v_2nd".
std::string snakeName(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += platform::lowerAscii(c);
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  if (!out.empty() && std::isdigit(static_cast<unsigned char>(out.front()))) out.insert(0, "v_");
  return out;
}

// Gives four lowercase hex digits of the low 16 bits, zero-padded, so 0x2B8 gives "02b8".
std::string hex4(std::uint32_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = digits[value & 0xF];
  return out;
}

// findByName searches this table before the catalog names; an alias equal to its target, such as
// "magvar", resolves to itself.
constexpr Alias kAliases[] = {
    {"airspeed", "airspeed_indicated"},
    {"true_airspeed", "airspeed_true"},
    {"ground_speed", "ground_velocity"},
    {"vertical_speed", "vertical_speed"},
    {"latitude", "plane_latitude"},
    {"longitude", "plane_longitude"},
    {"altitude", "indicated_altitude"},
    {"pitch", "plane_pitch_degrees"},
    {"bank", "plane_bank_degrees"},
    {"heading", "plane_heading_degrees_true"},
    {"magvar", "magvar"},
};

// Offsets whose writes run one of the module's own handlers (controls, actions).
bool handledByModule(std::uint32_t offset, std::uint32_t size) {
  // The ranges are fetched on the first call and kept for the rest of the program.
  static const auto ranges = writes::SpecialWrites::handledRanges();
  for (const auto& [first, last] : ranges) {
    // Checks whether the inclusive range [first, last] overlaps [offset, offset + size); a 4-byte
    // row at 0x3110 overlaps a range 0x3112..0x3113.
    if (first < offset + size && last >= offset) return true;
  }
  return false;
}

// Enough digits to show one stored step (within a factor of two), at most six.
int decimalsFor(const CatalogEntry& e) {
  switch (e.type) {
    case ValueType::Unsigned:
    case ValueType::Signed: {
      const double step = std::fabs(e.scale);
      // For a step of 360/65536 ≈ 0.00549, −log10 is 2.26; subtracting 0.3 gives 1.96, which
      // rounds up to 2 decimals. A step of 0.5 gives 1. Steps of zero or of 1 and above give 0.
      if (step == 0 || step >= 1) return 0;
      return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 0.3)), 0, 6);
    }
    case ValueType::Bit: return 0;
    default: return -1;
  }
}

// The module's own offsets: words it acts on or shows its state in, which have no row.
struct ModuleOffset {
  std::uint32_t offset;
  std::uint32_t size;
  ValueType type;
  Access access;
  const char* name;
  const char* units;
};
// These entries follow the row entries, with row 0 and no simulator variable; their names bypass
// the duplicate check in buildCatalog.
constexpr ModuleOffset kModuleOffsets[] = {
    {0x3110, 4, ValueType::Unsigned, Access::ModuleOwned, "send_control", "control number"},
    {0x3114, 4, ValueType::Signed, Access::ModuleOwned, "send_control_parameter", "number"},
    {0x32FA, 2, ValueType::Signed, Access::ModuleOwned, "message_display_control", "control word"},
    {0x330C, 2, ValueType::Unsigned, Access::ReadOnly, "module_state_flags", "flags"},
    {0x3320, 2, ValueType::Unsigned, Access::ModuleOwned, "remote_shutdown", "code"},
    {0x3380, 128, ValueType::Text, Access::ModuleOwned, "message_text", "text"},
    {0x8400, 128, ValueType::Text, Access::ModuleOwned, "message_text_2", "text"},
    {0x8480, 2, ValueType::Signed, Access::ModuleOwned, "message_display_control_2", "control word"},
};

}  // namespace

std::vector<CatalogEntry> buildCatalog(std::span<const sim::OffsetEntry> rows) {
  std::vector<CatalogEntry> out;
  std::map<std::string, int> seen;
  // A row of size 0 takes the size of the latest earlier row with a nonzero size, so grouped rows
  // share one width.
  std::uint32_t groupSize = 0;
  for (std::uint32_t i = sim::kFirstRow; i < rows.size() && i < sim::kEndRow; ++i) {
    const sim::OffsetEntry& row = rows[i];
    // Rows with offset 0 are skipped and produce no entry.
    if (row.offset == 0) continue;
    if (row.size != 0) groupSize = row.size;
    CatalogEntry e;
    e.row = i;
    e.offset = row.offset;
    e.size = row.size != 0 ? row.size : groupSize;
    const std::string_view var = row.simVarName ? row.simVarName : "";
    const bool panelVar = (row.flags & flags::LVAR) != 0;
    e.simVar = var.empty() ? "" : (panelVar ? "L:" : "") + std::string(var);
    e.units = row.unitsName ? row.unitsName : "";
    // Rows without a simulator variable are internal areas: they are unnamed and ModuleOwned. They
    // read as Unsigned only for bit acts, or for integer widths with acts other than 0 and 1.
    if (var.empty()) {
      e.access = Access::ModuleOwned;
      e.type = isBitAct(row.act) || (isIntegerWidth(e.size) && row.act != 0 && row.act != 1)
                   ? ValueType::Unsigned : ValueType::Bytes;
      e.decimals = decimalsFor(e);
      out.push_back(std::move(e));
      continue;
    }
    if (isBitAct(row.act)) {
      e.type = ValueType::Bit;
      // A negative bitIndex marks an inverted bit: −3 reads bit 3 and reports 1 when that bit is
      // clear.
      e.bit = std::abs(row.bitIndex);
      e.bitInverted = row.bitIndex < 0;
    } else {
      describe(e, row);
    }
    // Writes reach the simulator only with WROK and SETTABLE, without READONLY or WRITEFAILED.
    const bool permitted = (row.flags & (flags::WROK | flags::READONLY)) == flags::WROK &&
                           (row.flags & (flags::SETTABLE | flags::WRITEFAILED)) == flags::SETTABLE;
    // Rows that cannot reach the simulator are ModuleOwned when their bytes overlap a module
    // handler range, and ReadOnly otherwise.
    e.access = permitted && actWrites(row.act) ? Access::Writable
               : handledByModule(e.offset, e.size) ? Access::ModuleOwned
                                                   : Access::ReadOnly;
    std::string name = (panelVar ? "lvar_" : "") + snakeName(var);
    // The first row with a name keeps it; later ones get their offset appended, so a second
    // "heading" at 0x0580 becomes "heading_at_0580".
    if (seen[name]++ > 0) name += "_at_" + hex4(row.offset);
    e.name = std::move(name);
    e.decimals = decimalsFor(e);
    out.push_back(std::move(e));
  }
  for (const ModuleOffset& m : kModuleOffsets) {
    CatalogEntry e;
    e.offset = m.offset;
    e.size = m.size;
    e.type = m.type;
    e.access = m.access;
    e.name = m.name;
    e.units = m.units;
    e.decimals = decimalsFor(e);
    out.push_back(std::move(e));
  }
  return out;
}

const std::vector<CatalogEntry>& moduleCatalog() {
  // The language runs this initialisation once, on the first call, even when first calls happen
  // concurrently.
  static const std::vector<CatalogEntry> catalog = buildCatalog(sim::offsetRows());
  return catalog;
}

std::span<const Alias> aliases() { return kAliases; }

// The name is first mapped through the aliases, ignoring case, and then the first catalog entry
// with an equal name is returned. Unnamed entries never match, so an empty name gives null.
const CatalogEntry* findByName(std::span<const CatalogEntry> catalog, std::string_view name) {
  for (const Alias& a : kAliases) {
    if (platform::equalsIgnoreCase(a.alias, name)) {
      name = a.name;
      break;
    }
  }
  for (const CatalogEntry& e : catalog) {
    if (!e.name.empty() && platform::equalsIgnoreCase(e.name, name)) return &e;
  }
  return nullptr;
}

// When an unnamed Bytes area and a named u16 both start at the offset, this returns the u16
// whatever their order; with no such entry, it returns the first one found.
const CatalogEntry* findByOffset(std::span<const CatalogEntry> catalog, std::uint32_t offset) {
  const CatalogEntry* first = nullptr;
  for (const CatalogEntry& e : catalog) {
    if (e.offset != offset) continue;
    if (!first) first = &e;
    if (e.type != ValueType::Bytes && e.type != ValueType::Bit && !e.name.empty()) return &e;
  }
  return first;
}

std::optional<double> decodeValue(const CatalogEntry& entry, std::span<const std::uint8_t> bytes) {
  if (bytes.size() < entry.size) return std::nullopt;
  // Up to the first 8 bytes are gathered little-endian into raw; wider entries contribute only
  // those bytes.
  std::uint64_t raw = 0;
  const std::uint32_t width = std::min<std::uint32_t>(entry.size, 8);
  for (std::uint32_t i = 0; i < width; ++i) raw |= std::uint64_t(bytes[i]) << (8 * i);
  double value = 0;
  switch (entry.type) {
    case ValueType::Unsigned:
      value = static_cast<double>(raw);
      break;
    case ValueType::Signed: {
      // Sign extension by shifting: for width 2 the shift is 48, so raw 0xFFFE becomes −2.
      const unsigned shift = 64 - 8 * width;
      value = static_cast<double>(static_cast<std::int64_t>(raw << shift) >> shift);
      break;
    }
    case ValueType::Float32: {
      float f;
      std::memcpy(&f, bytes.data(), sizeof f);
      value = f;
      break;
    }
    case ValueType::Float64: {
      double d;
      std::memcpy(&d, bytes.data(), sizeof d);
      value = d;
      break;
    }
    case ValueType::Bit:
      // With raw 0x08 and bit 3 this gives 1, or 0 when inverted. Scale and bias are not applied
      // to bits.
      value = ((raw >> entry.bit) & 1) != (entry.bitInverted ? 1u : 0u) ? 1 : 0;
      return value;
    default:
      return std::nullopt;
  }
  return value * entry.scale + entry.bias;
}

std::string formatRounded(const CatalogEntry& entry, double value) {
  char text[64];
  if (entry.decimals < 0) {
    std::snprintf(text, sizeof text, "%.6g", value);
  } else {
    std::snprintf(text, sizeof text, "%.*f", entry.decimals, value);
    // −0.001 at 2 decimals prints "−0.00"; every character after the sign is '0' or '.', so the
    // memmove shifts the text, terminator included, one place left to give "0.00".
    if (text[0] == '-' && std::strspn(text + 1, "0.") == std::strlen(text + 1)) {
      std::memmove(text, text + 1, std::strlen(text));  // no "-0.00" for a value that rounds to zero
    }
  }
  return text;
}

const CatalogEntry* readOnlyAt(std::span<const CatalogEntry> catalog, std::uint32_t offset, std::uint32_t size) {
  // The end is computed in 64 bits so that an offset near 2^32 does not wrap; a zero size counts
  // as one byte, both for the range asked about and for each entry.
  const std::uint64_t end = std::uint64_t(offset) + std::max<std::uint32_t>(size, 1);
  std::vector<const CatalogEntry*> touched;
  for (const CatalogEntry& e : catalog) {
    if (e.offset < end && std::uint64_t(e.offset) + std::max<std::uint32_t>(e.size, 1) > offset) touched.push_back(&e);
  }
  // Byte by byte: a named entry says more than an unnamed module area it lies in; a byte no
  // entry covers may do anything.
  const CatalogEntry* first = nullptr;
  // Any byte that no entry covers, or whose chosen entry is not ReadOnly, makes the result null.
  // When several named entries cover a byte, the last one in catalog order is chosen. The result
  // is the entry chosen for the first byte.
  for (std::uint64_t at = offset; at < end; ++at) {
    const CatalogEntry* named = nullptr;
    const CatalogEntry* unnamed = nullptr;
    for (const CatalogEntry* e : touched) {
      if (at < e->offset || at >= std::uint64_t(e->offset) + std::max<std::uint32_t>(e->size, 1)) continue;
      (e->name.empty() ? unnamed : named) = e;
    }
    const CatalogEntry* says = named ? named : unnamed;
    if (says == nullptr || says->access != Access::ReadOnly) return nullptr;
    if (!first) first = says;
  }
  return first;
}

std::string typeName(const CatalogEntry& entry) {
  switch (entry.type) {
    // The width comes from the size in bytes: a 2-byte Unsigned gives "u16".
    case ValueType::Unsigned: return "u" + std::to_string(entry.size * 8);
    case ValueType::Signed: return "s" + std::to_string(entry.size * 8);
    case ValueType::Float32: return "f32";
    case ValueType::Float64: return "f64";
    case ValueType::Text: return "text";
    case ValueType::Bit: return "bit";
    case ValueType::Bytes: return "bytes";
  }
  // Reached only for a value outside the listed enumerators.
  return "bytes";
}

std::string_view accessName(Access access) {
  switch (access) {
    case Access::Writable: return "writable";
    case Access::ModuleOwned: return "module";
    case Access::ReadOnly: return "read-only";
  }
  return "read-only";
}

}  // namespace vexlor::catalog
