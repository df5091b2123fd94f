// Row lookups by write position and the start-up checks of the row table.
#include "sim/offsetmap/offset_table.h"

#include <cassert>
#include <cstdio>

#include "sim/offsetmap/conversion.h"

namespace vexlor::sim {

namespace {

RowForWrite pieceFor(const OffsetEntry& row, std::uint32_t index, std::uint32_t position) {
  if (position < row.offset) return {index, row.offset, true};
  return {index, row.offset + row.size, false};
}

std::string describe(std::uint32_t index, const OffsetEntry& row, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "row %u (0x%04X \"%s\"): %s", index, row.offset, row.simVarName, what);
  return text;
}

}  // namespace

RowForWrite rowForWriteLinear(std::span<const OffsetEntry> rows, std::uint32_t position) {
  std::uint32_t i = kFirstRow;
  while (i < rows.size() && rows[i].offset == 0) ++i;  // leading placeholders
  for (; i < rows.size(); ++i) {
    const OffsetEntry& row = rows[i];
    if (row.offset >= kEndOffset) break;
    if (row.size != 0 && row.offset + row.size > position) return pieceFor(row, i, position);
  }
  return {kEndRow, kEndOffset, position < kEndOffset};
}

OffsetIndex::OffsetIndex(std::span<const OffsetEntry> rows) : rows_(rows) {
  assert(rows.size() == kOffsetRowCount && "the index is built over the whole table");
  // Walk positions and rows together: the answer for a position is the first row, in order,
  // that ends after it; with sorted, non-overlapping rows that row only moves forward.
  std::uint32_t i = kFirstRow;
  while (rows[i].offset == 0) ++i;
  for (std::uint32_t pos = 0; pos < kEndOffset; ++pos) {
    while (rows[i].offset < kEndOffset && (rows[i].size == 0 || rows[i].offset + rows[i].size <= pos)) ++i;
    rowAt_[pos] = static_cast<std::uint16_t>(rows[i].offset < kEndOffset ? i : kEndRow);
  }
}

RowForWrite OffsetIndex::rowForWrite(std::uint32_t position) const {
  if (position >= kEndOffset) return {kEndRow, kEndOffset, false};
  const std::uint32_t i = rowAt_[position];
  if (i == kEndRow) return {kEndRow, kEndOffset, true};
  return pieceFor(rows_[i], i, position);
}

DestinationWidths destinationWidths(const OffsetEntry& row) {
  namespace f = offset_flags;
  const Conversion c = conversionOf(row);
  DestinationWidths w;
  w.main = row.size;
  if (row.alsoOffset != 0) {
    if (row.flags & (f::DMEDIST | f::DMESPEED)) w.also = 5;  // the DME texts
    else if (row.flags & (f::SIGNED | f::RATIO16 | f::VIS100 | f::VSPEED | f::FRAC16)) w.also = 2;
    else if (row.flags & (f::DENSITYRATIO | f::PRESSURERATIO | f::TEMPRATIO)) w.also = 8;
    else if (c == Conversion::ScaledClamped || c == Conversion::Speed512Thirds || c == Conversion::LatLonAlt) w.also = 4;
    else if (c == Conversion::ScaledDouble) w.also = 8;
    else if (c == Conversion::NavBit) w.also = 1;
    else if (c == Conversion::AdfBcd || c == Conversion::RawCopyFlaps) w.also = 2;
    else w.also = row.size;
  }
  if (row.alsoOffset2 != 0) {
    if (row.flags & (f::RATIO16 | f::FRAC16 | f::GTOUCH)) w.also2 = 2;
    else if (row.flags & f::VSPEED) w.also2 = 4;
    else if (c == Conversion::LatLonAlt) w.also2 = (row.flags & f::ALT16) ? 2 : 4;
    else w.also2 = 8;
  }
  return w;
}

std::vector<std::string> checkOffsetTable(std::span<const OffsetEntry> rows) {
  std::vector<std::string> problems;
  if (rows.size() != kOffsetRowCount) {
    problems.push_back("table has " + std::to_string(rows.size()) + " rows");
    return problems;
  }
  const OffsetEntry& zero = rows[0];
  if (zero.offset != 0 || zero.size != 0 || zero.definitionId != 0) problems.push_back("row 0 is not a placeholder");
  const OffsetEntry& end = rows[kEndRow];
  if (end.offset != kEndOffset || end.size != 0 || end.definitionId != 0) problems.push_back("end row misplaced");
  const OffsetEntry& last = rows[kEndRow + 1];
  if (last.offset != 0 || last.size != 0 || last.act != 0 || last.flags != 0) problems.push_back("no zero row after the end row");

  std::uint32_t coveredUpTo = 0;  // end of the furthest range seen so far
  const OffsetEntry* groupHead = nullptr;
  std::uint32_t groupBit = 0;
  for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i) {
    const OffsetEntry& row = rows[i];
    const OffsetEntry& before = rows[i - 1];
    if (row.offset == 0) problems.push_back(describe(i, row, "offset 0 among the real rows"));
    if (i > kFirstRow && row.offset < before.offset) problems.push_back(describe(i, row, "not sorted"));
    if (row.offset + row.size > kEndOffset) problems.push_back(describe(i, row, "passes the end of the area"));
    if (row.alsoOffset < 0 || row.alsoOffset >= static_cast<std::int32_t>(kEndOffset) || row.alsoOffset2 < 0 ||
        row.alsoOffset2 >= static_cast<std::int32_t>(kEndOffset))
      problems.push_back(describe(i, row, "also-offset outside the area"));
    if (row.definitionId < 0 || row.definitionId > 25) problems.push_back(describe(i, row, "bad definition"));
    if (row.act < 0 || row.act > kLastConversion) problems.push_back(describe(i, row, "bad act"));

    const bool moreBits = (row.flags & offset_flags::MOREBITS) != 0;
    if (row.size == 0) {
      // A continuation bit row: size 0 with MOREBITS, same byte and act as its group's head
      // (the head has the real size and may carry MOREBITS too).
      if (!moreBits || groupHead == nullptr || row.offset != groupHead->offset ||
          row.act != groupHead->act) {
        problems.push_back(describe(i, row, "malformed bit group"));
      } else {
        ++groupBit;
        // Act 15 rows pick scattered bits of their word; the others hold bit k in row k.
        if (conversionOf(row) != Conversion::GpsFlagBit && row.bitIndex != static_cast<std::int32_t>(groupBit))
          problems.push_back(describe(i, row, "bit index out of step with its group"));
        if (groupBit > 12) problems.push_back(describe(i, row, "bit group longer than 12 rows"));
      }
      continue;
    }
    groupHead = &row;
    groupBit = 0;
    // Rows may share one range exactly (alternatives, bit rows); otherwise no overlap at all.
    const bool sameRange = before.size != 0 && row.offset == before.offset && row.size == before.size;
    if (!sameRange && i > kFirstRow && row.offset < coveredUpTo) problems.push_back(describe(i, row, "overlaps the row before"));
    if (row.offset + row.size > coveredUpTo) coveredUpTo = row.offset + row.size;
  }
  return problems;
}

}  // namespace vexlor::sim
