// Lookups over the row table: by datum id, by write position, and the table's start-up checks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/offsetmap/offset_entry.h"

namespace vexlor::sim {

/// The row that a write at some position is handled against, and where that piece ends.
struct RowForWrite {
  std::uint32_t row = kEndRow;   ///< kEndRow when the position lies past every row
  std::uint32_t pieceEnd = kEndOffset;  ///< the row's end, or its start when the position is in a gap before it
  bool inGap = false;            ///< the position lies before the row's start
};

/// The first row in table order whose size is not 0 and whose range ends after `position`,
/// walking from row 1 up to the end row. The reference walk; OffsetIndex gives the same answer.
[[nodiscard]] RowForWrite rowForWriteLinear(std::span<const OffsetEntry> rows, std::uint32_t position);

/// Row for every write position, precomputed once (one load per lookup).
class OffsetIndex {
 public:
  explicit OffsetIndex(std::span<const OffsetEntry> rows);
  /// Positions of 0x10000 and above give the end row.
  [[nodiscard]] RowForWrite rowForWrite(std::uint32_t position) const;

 private:
  std::span<const OffsetEntry> rows_;
  std::array<std::uint16_t, kEndOffset> rowAt_{};
};

/// Bytes a receipt writes at a row's three destinations (0 = none). The offset override feature
/// redirects a destination only when this many bytes lie inside the override range.
struct DestinationWidths {
  std::uint32_t main = 0;
  std::uint32_t also = 0;
  std::uint32_t also2 = 0;
};
[[nodiscard]] DestinationWidths destinationWidths(const OffsetEntry& row);

/// The row for a datum id from the simulator: only 1-1233 name a row.
[[nodiscard]] constexpr bool isDatumId(std::uint32_t id) { return id >= kFirstRow && id <= kLastRow; }

/// Checks the table's shape: row 0, count, end row and zero row, ascending offsets, no partial
/// overlaps, bit groups well formed, every row inside the area. Returns one text per problem.
[[nodiscard]] std::vector<std::string> checkOffsetTable(std::span<const OffsetEntry> rows);

}  // namespace vexlor::sim
