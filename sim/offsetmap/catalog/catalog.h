// The offset catalog: what each OffsetMap row means to a client, derived from the row table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/offsetmap/offset_entry.h"

namespace vexlor::catalog {

/// How a row's bytes read as a number or text.
enum class ValueType {
  Bytes,     ///< no numeric reading (internal areas, packed clocks, frequencies)
  Unsigned,  ///< little-endian unsigned integer of the entry's size
  Signed,    ///< little-endian two's-complement integer of the entry's size
  Float32,
  Float64,
  Text,      ///< zero-terminated text within the entry's size
  Bit,       ///< one bit (`bit`) of the byte or word at the offset; inverted when `bitInverted`
};

/// Whether a client write reaches the simulator.
enum class Access {
  ReadOnly,     ///< writes are ignored or only reach the module's own handlers
  Writable,     ///< writes are converted back and set in the simulator
  ModuleOwned,  ///< the module carries writes out itself (controls, actions, its own areas)
};

/// One offset as a client sees it. value = raw × scale + bias, in `units`.
struct CatalogEntry {
  std::string name;       ///< lower_snake_case, unique; empty for internal areas
  std::uint32_t offset = 0;
  std::uint32_t size = 0; ///< bytes; for bit entries the size of the byte or word holding the bit
  ValueType type = ValueType::Bytes;
  int bit = -1;
  bool bitInverted = false;
  double scale = 1;
  double bias = 0;
  std::string units;      ///< the simulator's units name; empty for internal areas
  Access access = Access::ReadOnly;
  std::string simVar;     ///< simulator variable ("L:" prefixed for panel variables); empty if none
  std::uint32_t row = 0;  ///< the OffsetMap row it comes from; 0 for the module's own offsets
  /// Digits after the decimal point that show the value to the precision it is stored in;
  /// -1 for floating-point values (shown to 6 significant digits) and types without a value.
  int decimals = 0;
};

/// Builds the catalog: one entry per real row (rows 1 to the end row), in table order, then the
/// module's own offsets (controls, messages, status words) that have no row.
/// Names are unique: a repeated name gets "_at_XXXX" (its offset) appended.
[[nodiscard]] std::vector<CatalogEntry> buildCatalog(std::span<const sim::OffsetEntry> rows);

/// The catalog of the module's own row table, built once.
const std::vector<CatalogEntry>& moduleCatalog();

/// Short names users type for the most asked-for offsets ("airspeed", "altitude", ...).
struct Alias {
  std::string_view alias;
  std::string_view name;
};
std::span<const Alias> aliases();

/// The entry called `name` (or an alias of it), compared without regard to case; null if none.
[[nodiscard]] const CatalogEntry* findByName(std::span<const CatalogEntry> catalog, std::string_view name);
/// The first entry at `offset` with a numeric reading, else the first at it; null if none.
[[nodiscard]] const CatalogEntry* findByOffset(std::span<const CatalogEntry> catalog, std::uint32_t offset);

/// Reads `bytes` (at least entry.size long) as the entry's value in its units; nullopt for
/// types without a numeric reading.
[[nodiscard]] std::optional<double> decodeValue(const CatalogEntry& entry, std::span<const std::uint8_t> bytes);

/// A value in units as text rounded to the entry's precision ("170.70"); `%.6g` for floats.
[[nodiscard]] std::string formatRounded(const CatalogEntry& entry, double value);
/// The entry the bytes [offset, offset + size) fall in when every catalogued entry they touch
/// is read-only (a write there changes nothing in the simulator); null otherwise.
[[nodiscard]] const CatalogEntry* readOnlyAt(std::span<const CatalogEntry> catalog, std::uint32_t offset,
                                             std::uint32_t size);

/// "u16", "s32", "f64", "text", "bit", "bytes" ...
[[nodiscard]] std::string typeName(const CatalogEntry& entry);
/// "read-only", "writable", "module"
[[nodiscard]] std::string_view accessName(Access access);

}  // namespace vexlor::catalog
