// The row table as a whole: shape, order, bit groups, names of expanded blocks, lookups.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/offsetmap/definitions.h"
#include "sim/offsetmap/offset_table.h"

namespace vexlor::sim {
namespace {

namespace f = offset_flags;

// Scans only rows kFirstRow through kLastRow and needs both the offset and the exact sim variable
// name to match; it returns 0 when nothing matches, which the tests assert against.
std::uint32_t findRow(std::uint32_t offset, const char* name) {
  const auto rows = offsetRows();
  for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i)
    if (rows[i].offset == offset && std::strcmp(rows[i].simVarName, name) == 0) return i;
  return 0;
}

TEST(OffsetTable, ShapeOrderOverlapsAndBitGroupsHold) {
  // Each problem string is reported as its own failure, so one run shows every broken rule at
  // once.
  const auto problems = checkOffsetTable(offsetRows());
  for (const auto& p : problems) ADD_FAILURE() << p;
  // The size and the end row sitting at 0x10000 pin down the table's length and its closing
  // sentinel.
  EXPECT_EQ(offsetRows().size(), 1236u);
  EXPECT_EQ(offsetRows()[kEndRow].offset, 0x10000u);
}

// Each case breaks one rule in a fresh copy of the real table, and the checker must then report at
// least one problem.
TEST(OffsetTable, CheckerCatchesBrokenTables) {
  struct Case {
    const char* what;
    void (*breakIt)(std::vector<OffsetEntry>&);
  };
  const Case cases[] = {
      {"unsorted", [](std::vector<OffsetEntry>& t) { std::swap(t[10], t[11]); }},
      {"partial overlap", [](std::vector<OffsetEntry>& t) { t[1].size += 8; }},
      {"bit row without MOREBITS",
       [](std::vector<OffsetEntry>& t) {
         // Only the first size-0 row that carries MOREBITS loses the flag, so exactly one bit
         // group is broken.
         for (auto& r : t)
           if (r.size == 0 && (r.flags & f::MOREBITS)) { r.flags &= ~f::MOREBITS; break; }
       }},
      {"no end row", [](std::vector<OffsetEntry>& t) { t[kEndRow].offset = 0xF000; }},
  };
  for (const Case& c : cases) {
    // The copy is made inside the loop, so one case's damage never carries into the next.
    std::vector<OffsetEntry> table(offsetRows().begin(), offsetRows().end());
    c.breakIt(table);
    EXPECT_FALSE(checkOffsetTable(table).empty()) << c.what;
  }
}

TEST(OffsetTable, BlocksAreExpandedWithTheirNumbers) {
  const auto rows = offsetRows();
  const std::uint32_t name61 = findRow(0x1F60, "PAYLOAD STATION NAME:61");
  ASSERT_NE(name61, 0u);
  EXPECT_EQ(rows[name61].size, 16u);
  EXPECT_EQ(rows[name61].definitionId, 16);
  const std::uint32_t vib4 = findRow(0x2384, "TURB ENG VIBRATION:4");
  ASSERT_NE(vib4, 0u);
  EXPECT_EQ(rows[vib4].flags, f::READONLY | f::NOREQUEST);
  EXPECT_NE(findRow(0x1400, "PAYLOAD STATION WEIGHT:1"), 0u);
  EXPECT_NE(findRow(0x2000, "TURB ENG N1:1"), 0u);
  EXPECT_NE(findRow(0x238C, "TURB ENG IGNITION SWITCH:4"), 0u);
}

TEST(OffsetTable, MendedRowsStandAsMended) {
  const auto rows = offsetRows();
  const std::uint32_t dhr = findRow(0x037C, "DELTA HEADING RATE");
  ASSERT_NE(dhr, 0u);
  EXPECT_EQ(rows[dhr + 1].offset, 0x0380u);
  // A write at 0x037C must land on the DELTA HEADING RATE row itself, whose successor starts at
  // 0x0380.
  EXPECT_EQ(rowForWriteLinear(rows, 0x037C).row, dhr);
  for (std::uint32_t off : {0x0C4Au, 0x0C5Au}) {
    const auto r = rowForWriteLinear(rows, off);
    EXPECT_EQ(rows[r.row].size, 1u) << std::hex << off;
  }
  EXPECT_EQ(rows[findRow(0x3610, "RECIP ENG TURBINE INLET TEMPERATURE:4")].flags & f::NOREQUEST, 0u);
  EXPECT_EQ(rows[findRow(0x1140, "G FORCE")].flags & f::NOREQUEST, 0u);
}

// Every row that is never requested must be filled by another row: the feeder names it as its
// A1 or A2 and has an act that writes there (the receipt tests check the bytes themselves).
TEST(OffsetTable, EveryUnrequestedRowHasAFeeder) {
  const auto rows = offsetRows();
  for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i) {
    const OffsetEntry& row = rows[i];
    if (!(row.flags & f::NOREQUEST)) continue;
    bool fed = false;
    // The search stops at the first feeder found. Rows without a definition, unrequested rows and
    // LVAR rows are never counted as feeders.
    for (std::uint32_t j = kFirstRow; j <= kLastRow && !fed; ++j) {
      const OffsetEntry& feeder = rows[j];
      if (feeder.definitionId == 0 || (feeder.flags & (f::NOREQUEST | f::LVAR))) continue;
      fed = static_cast<std::uint32_t>(feeder.alsoOffset2) == row.offset ||
            static_cast<std::uint32_t>(feeder.alsoOffset) == row.offset;
    }
    EXPECT_TRUE(fed) << std::hex << row.offset << " " << row.simVarName;
  }
}

TEST(OffsetTable, IndexAgreesWithTheLinearWalkEverywhere) {
  const auto rows = offsetRows();
  // The index is built once, and the loop checks it against the linear walk at every position from
  // 0 up to and including 0x10000. ASSERT stops at the first mismatch.
  static const OffsetIndex index(rows);
  for (std::uint32_t pos = 0; pos <= 0x10000; ++pos) {
    const RowForWrite a = rowForWriteLinear(rows, pos);
    const RowForWrite b = index.rowForWrite(pos);
    ASSERT_EQ(a.row, b.row) << std::hex << pos;
    ASSERT_EQ(a.pieceEnd, b.pieceEnd) << std::hex << pos;
    ASSERT_EQ(a.inGap, b.inGap) << std::hex << pos;
  }
  // A write into the gap before a row ends at the row's start.
  const RowForWrite gap = index.rowForWrite(0x0010);
  // The gap at 0x0010 runs up to 0x0020, where the next row begins, while 0x0022 lies inside a
  // piece that ends at 0x0024.
  EXPECT_TRUE(gap.inGap);
  EXPECT_EQ(gap.pieceEnd, 0x0020u);
  EXPECT_EQ(index.rowForWrite(0x0022).pieceEnd, 0x0024u);
}

TEST(OffsetTable, DatumIdsAndDefinitions) {
  // Datum ids run from 1 to 1233, so 0 and 1234 are both rejected.
  EXPECT_FALSE(isDatumId(0));
  EXPECT_TRUE(isDatumId(1));
  EXPECT_TRUE(isDatumId(1233));
  EXPECT_FALSE(isDatumId(1234));
  EXPECT_EQ(definitionInfo(21).datumSize, 24u);
  // Definition 26 and the negative id -1 both report a datum size of 0.
  EXPECT_EQ(definitionInfo(26).datumSize, 0u);
  EXPECT_EQ(definitionInfo(-1).datumSize, 0u);
}

}  // namespace
}  // namespace vexlor::sim
