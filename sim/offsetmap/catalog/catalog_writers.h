// Writes the offset catalog as a readable reference, JSON, C constants and Python constants.
#pragma once

#include <ostream>
#include <span>

#include "sim/offsetmap/catalog/catalog.h"

namespace vexlor::catalog {

/// Markdown: one table row per entry, with offset, size, type, units and scale, access, variable.
void writeMarkdown(std::ostream& out, std::span<const CatalogEntry> catalog);
/// JSON: {"entries": [{name, offset, size, type, bit, inverted, scale, bias, units, access, simvar}...],
/// "aliases": {alias: name}}. Offsets as numbers; the text is stable for a given table.
void writeJson(std::ostream& out, std::span<const CatalogEntry> catalog);
/// C header: VEXLOR_OFFSET_<NAME>, VEXLOR_SIZE_<NAME> and VEXLOR_ACCESS_<NAME> for every named
/// entry; for numeric ones also VEXLOR_SCALE/BIAS/DECIMALS_<NAME> and the static inline
/// vexlor_decode_<name> / vexlor_encode_<name>.
void writeCHeader(std::ostream& out, std::span<const CatalogEntry> catalog);
/// Python module: an `Offset` record per named entry, `BY_NAME` and `ALIASES`.
void writePython(std::ostream& out, std::span<const CatalogEntry> catalog);

}  // namespace vexlor::catalog
