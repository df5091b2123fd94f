// The offset catalog agrees with the row table, and published offsets keep their meaning.
#include "sim/offsetmap/catalog/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/offsetmap/catalog/catalog_writers.h"
#include "vexlor/offsets.h"

namespace vexlor::catalog {
namespace {

namespace flags = sim::offset_flags;

// A missing file gives an empty string, which then fails the comparisons that use it.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts with one empty field and opens a new field at each tab. "a\t\tb" gives {"a", "", "b"},
// and "" gives {""}.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == '\t') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

TEST(Catalog, EveryRowHasAnEntryThatAgreesWithIt) {
  const auto rows = sim::offsetRows();
  const auto& catalog = moduleCatalog();
  // The rows come first, in order; the module's own offsets (row 0) follow them.
  const auto fromRows = std::count_if(catalog.begin(), catalog.end(), [](const CatalogEntry& e) { return e.row != 0; });
  // Row i sits at catalog index i - 1, so the row-backed entries fill indexes 0 through kLastRow -
  // 1.
  ASSERT_EQ(fromRows, std::ptrdiff_t{sim::kLastRow});
  for (std::size_t i = sim::kLastRow; i < catalog.size(); ++i) EXPECT_EQ(catalog[i].row, 0u) << catalog[i].name;
  std::uint32_t groupSize = 0;
  for (std::uint32_t i = sim::kFirstRow; i <= sim::kLastRow; ++i) {
    const sim::OffsetEntry& row = rows[i];
    const CatalogEntry& e = catalog[i - 1];
    SCOPED_TRACE(testing::Message() << "row " << i << " at 0x" << std::hex << row.offset);
    // A row of size 0 takes the size of the last sized row before it. For example, rows sized 8,
    // 0, 0 give catalog sizes 8, 8, 8.
    if (row.size != 0) groupSize = row.size;
    EXPECT_EQ(e.row, i);
    EXPECT_EQ(e.offset, row.offset);
    EXPECT_EQ(e.size, row.size != 0 ? row.size : groupSize);
    EXPECT_EQ(e.units, row.unitsName);
    // The unforced write test: WROK without READONLY, SETTABLE without WRITEFAILED.
    const bool mayWrite = (row.flags & 0x208) == 0x200 && (row.flags & 0x40100) == 0x40000;
    // Access is checked only for these two cases: a row with no simulator variable must be
    // module-owned, and a Writable entry must pass the write test.
    if (std::string_view(row.simVarName).empty()) {
      EXPECT_EQ(e.access, Access::ModuleOwned);
    } else if (e.access == Access::Writable) {
      EXPECT_TRUE(mayWrite);
    }
    if (!e.name.empty()) {
      // findByName must return this very entry, so a name repeated later in the catalog fails
      // here.
      EXPECT_EQ(findByName(catalog, e.name), &e);
    }
  }
}

TEST(Catalog, KnownOffsetsReadInTheirUnits) {
  struct Case {
    std::string_view name;
    std::uint32_t offset;
    std::vector<std::uint8_t> bytes;
    double expected;
    std::string_view units;
  };
  // Traced values: 0x4000 = 16384 / 128 = 128 kt; 0xF0000000 as signed is -268435456, times
  // 360/2^32 gives -22.5°; 0xC0000000 = 3221225472, times 360/2^32 gives 270°; 0xFFFFFF00 as
  // signed is -256, divided by 256 gives -1 m/s.
  const Case cases[] = {
      {"airspeed", 0x02BC, {0x00, 0x40, 0x00, 0x00}, 128.0, "knots"},            // 128 kt × 128
      {"plane_pitch_degrees", 0x0578, {0x00, 0x00, 0x00, 0xF0}, -22.5, "degrees"},  // signed 32-bit angle
      {"plane_heading_degrees_true", 0x0580, {0x00, 0x00, 0x00, 0xC0}, 270.0, "degrees"},
      {"vertical_speed", 0x02C8, {0x00, 0xFF, 0xFF, 0xFF}, -1.0, "m/s"},
  };
  for (const Case& c : cases) {
    const CatalogEntry* e = findByName(moduleCatalog(), c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->offset, c.offset) << c.name;
    EXPECT_EQ(e->units, c.units) << c.name;
    const auto value = decodeValue(*e, c.bytes);
    ASSERT_TRUE(value.has_value()) << c.name;
    EXPECT_NEAR(*value, c.expected, 1e-9) << c.name;
  }
  // Both spellings must resolve to the same entry pointer.
  EXPECT_EQ(findByName(moduleCatalog(), "AIRSPEED_INDICATED"), findByName(moduleCatalog(), "airspeed"));
  EXPECT_EQ(findByName(moduleCatalog(), "no_such_offset"), nullptr);
}

// Published offsets never change size, type, units, scale, access or variable; new ones may be added.
TEST(Catalog, PublishedOffsetsKeepTheirMeaning) {
  // Each line has tab-separated fields: hex offset, size, type, bit, units, scale, access, name,
  // simVar. Empty lines and lines starting with # are skipped.
  std::ifstream snapshot(CATALOG_SNAPSHOT);
  ASSERT_TRUE(snapshot) << CATALOG_SNAPSHOT;
  const auto& catalog = moduleCatalog();
  std::string line;
  int checked = 0;
  while (std::getline(snapshot, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = splitTabs(line);
    ASSERT_GE(f.size(), 9u) << line;
    const std::uint32_t offset = static_cast<std::uint32_t>(std::stoul(f[0], nullptr, 16));
    const CatalogEntry* match = nullptr;
    for (const CatalogEntry& e : catalog) {
      // An entry is identified by offset, variable, bit and name together, since several entries
      // may share one offset.
      if (e.offset == offset && e.simVar == f[8] && std::to_string(e.bit) == f[3] && e.name == f[7]) match = &e;
    }
    ASSERT_NE(match, nullptr) << "published offset is gone: " << line;
    EXPECT_EQ(std::to_string(match->size), f[1]) << line;
    EXPECT_EQ(typeName(*match), f[2]) << line;
    EXPECT_EQ(match->units, f[4]) << line;
    EXPECT_EQ(std::string(accessName(match->access)), f[6]) << line;
    const double scale = std::stod(f[5]);
    // The tolerance is relative to the published scale, so a zero scale must match exactly.
    EXPECT_NEAR(match->scale, scale, std::abs(scale) * 1e-12) << line;
    ++checked;
  }
  // The count of matched lines must equal the catalog size, so a new entry also needs a snapshot
  // line.
  EXPECT_EQ(checked, static_cast<int>(catalog.size())) << "every entry is in the snapshot";
}

// The module's own words (controls, messages, its state) are catalogued like the rows.
TEST(Catalog, TheModulesOwnOffsetsAreListed) {
  struct Case {
    std::string_view name;
    std::uint32_t offset, size;
    std::string_view type;
    Access access;
  };
  const Case cases[] = {
      {"send_control", 0x3110, 4, "u32", Access::ModuleOwned},
      {"send_control_parameter", 0x3114, 4, "s32", Access::ModuleOwned},
      {"message_display_control", 0x32FA, 2, "s16", Access::ModuleOwned},
      {"message_text", 0x3380, 128, "text", Access::ModuleOwned},
      {"module_state_flags", 0x330C, 2, "u16", Access::ReadOnly},
      {"remote_shutdown", 0x3320, 2, "u16", Access::ModuleOwned},
  };
  for (const Case& c : cases) {
    const CatalogEntry* e = findByName(moduleCatalog(), c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->offset, c.offset) << c.name;
    EXPECT_EQ(e->size, c.size) << c.name;
    EXPECT_EQ(typeName(*e), c.type) << c.name;
    EXPECT_EQ(e->access, c.access) << c.name;
    EXPECT_EQ(findByOffset(moduleCatalog(), c.offset), e) << c.name;
  }
  // None of them overlaps a row with a meaning of its own (they may lie in the module's areas).
  for (const CatalogEntry& own : moduleCatalog()) {
    if (own.row != 0) continue;
    for (const CatalogEntry& e : moduleCatalog()) {
      if (e.row == 0 || e.name.empty()) continue;
      // Half-open ranges overlap when each one starts before the other ends. A size-0 row counts
      // as 1 byte; for example, an own entry at 0x3110 of size 4 and a row at 0x3112 would
      // overlap.
      EXPECT_FALSE(e.offset < own.offset + own.size && own.offset < e.offset + std::max(e.size, 1u))
          << own.name << " overlaps row " << e.row << " at 0x" << std::hex << e.offset;
    }
  }
}

TEST(Catalog, ValuesAreShownToTheirStoredPrecision) {
  struct Case {
    std::string_view name;
    double value;
    std::string_view shown;
  };
  const Case cases[] = {
      {"airspeed", 170.6953125, "170.70"},                      // steps of 1/128 knot
      {"ground_altitude", 12.00390625, "12.004"},               // 1/256 m
      {"plane_heading_degrees_true", 269.99999991618097, "270.000000"},  // 360/2^32 degrees: capped at six
      {"send_control", 65759, "65759"},
      {"airspeed", -0.001, "0.00"},                             // no "-0.00"
  };
  for (const Case& c : cases) {
    const CatalogEntry* e = findByName(moduleCatalog(), c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(formatRounded(*e, c.value), c.shown) << c.name;
  }
  for (const CatalogEntry& e : moduleCatalog()) {
    if (e.type == ValueType::Float32 || e.type == ValueType::Float64) {
      // Every float entry carries -1 here.
      EXPECT_EQ(e.decimals, -1) << e.name;
    }
    if (e.type == ValueType::Signed || e.type == ValueType::Unsigned) {
      EXPECT_GE(e.decimals, 0) << e.name;
      EXPECT_LE(e.decimals, 6) << e.name;
      // One stored step changes the shown value (unless capped).
      if (e.decimals < 6) {
        // With 1/256 m and 3 decimals, 0.0039 ≥ 0.0005 passes. With 2 decimals, 0.0039 ≥ 0.005
        // would fail, because one step could leave the shown value unchanged.
        EXPECT_GE(std::abs(e.scale), 0.5 * std::pow(10.0, -e.decimals)) << e.name;
      }
    }
  }
}

TEST(Catalog, ReadOnlyWritesAreRecognised) {
  struct Case {
    std::uint32_t offset, size;
    std::string_view readOnlyName;  // empty: a write there may do something
  };
  const Case cases[] = {
      {0x0020, 4, "ground_altitude"},
      {0x0022, 2, "ground_altitude"},       // a part of it
      {0x02BC, 4, ""},                      // airspeed_indicated: writable
      {0x0020, 8, ""},                      // runs into the module's area at 0x0024
      {0x3110, 4, ""},                      // a control
      {0x330C, 2, "module_state_flags"},    // inside the module's area at 0x32FC
      {0x66C0, 4, ""},                      // not catalogued
  };
  for (const Case& c : cases) {
    const CatalogEntry* e = readOnlyAt(moduleCatalog(), c.offset, c.size);
    // A null result becomes an empty name, so cases that expect no read-only entry compare the
    // same way as named ones.
    EXPECT_EQ(e ? std::string_view(e->name) : std::string_view(), c.readOnlyName) << std::hex << c.offset;
  }
}

// The generated C helpers decode and encode as the catalog does.
TEST(Catalog, GeneratedCHelpersDecodeAndEncode) {
  unsigned char bytes[8] = {};
  vexlor_encode_airspeed_indicated(170.6953125, bytes);
  // 170.6953125 × 128 = 21849, read back here as a little-endian 32-bit value.
  EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, 21849);
  EXPECT_DOUBLE_EQ(vexlor_decode_airspeed_indicated(bytes), 170.6953125);
  const CatalogEntry* speed = findByName(moduleCatalog(), "airspeed");
  EXPECT_DOUBLE_EQ(*decodeValue(*speed, bytes), vexlor_decode_airspeed_indicated(bytes));
  EXPECT_EQ(VEXLOR_SCALE_AIRSPEED_INDICATED, speed->scale);
  EXPECT_EQ(VEXLOR_DECIMALS_AIRSPEED_INDICATED, 2);

  // -170.70 × 128 = -21849.6, which rounds to -21850.
  vexlor_encode_airspeed_indicated(-170.70, bytes);  // half a step rounds away from zero
  std::int32_t raw = 0;
  std::memcpy(&raw, bytes, 4);
  EXPECT_EQ(raw, -21850);
  vexlor_encode_airspeed_indicated(1e12, bytes);  // beyond the type: clamped
  std::memcpy(&raw, bytes, 4);
  EXPECT_EQ(raw, INT32_MAX);
  // A negative value for the unsigned control encodes as 0.
  vexlor_encode_send_control(-5, bytes);
  std::uint32_t control = 1;
  std::memcpy(&control, bytes, 4);
  EXPECT_EQ(control, 0u);

  const CatalogEntry* heading = findByName(moduleCatalog(), "plane_heading_degrees_true");
  // 270° encodes as 3221225472, and both the catalog decoder and the generated decoder must give
  // it back.
  vexlor_encode_plane_heading_degrees_true(270.0, bytes);
  EXPECT_NEAR(*decodeValue(*heading, bytes), 270.0, 1e-6);
  EXPECT_NEAR(vexlor_decode_plane_heading_degrees_true(bytes), 270.0, 1e-6);

  EXPECT_EQ(VEXLOR_ACCESS_GROUND_ALTITUDE, VEXLOR_ACCESS_READ_ONLY);
  EXPECT_EQ(VEXLOR_ACCESS_AIRSPEED_INDICATED, VEXLOR_ACCESS_WRITABLE);
  EXPECT_EQ(VEXLOR_ACCESS_SEND_CONTROL, VEXLOR_ACCESS_MODULE);
}

TEST(Catalog, PublishedReferenceIsCurrent) {
  std::ostringstream generated;
  writeMarkdown(generated, moduleCatalog());
  // EXPECT_TRUE on == reports only the hint below on a mismatch, instead of printing both whole
  // documents.
  EXPECT_TRUE(generated.str() == slurp(PUBLISHED_REFERENCE))
      << "docs/offsets.md is out of date: copy " GENERATED_DIR "/offsets.md over it";
  // The build's generated copy must match what writeMarkdown produces now.
  EXPECT_EQ(slurp(GENERATED_DIR "/offsets.md"), generated.str());
}

// The Python package's source folder holds the constants too, so `pip install client/python` works
// without a build.
TEST(Catalog, PythonPackageConstantsAreCurrent) {
  std::ostringstream generated;
  writePython(generated, moduleCatalog());
  EXPECT_TRUE(generated.str() == slurp(PUBLISHED_PYTHON))
      << "client/python/vexlor/offsets.py is out of date: copy " GENERATED_DIR "/python/vexlor/offsets.py over it";
}

TEST(Catalog, GeneratedConstantsNameEveryNamedOffset) {
  const std::string header = slurp(GENERATED_DIR "/include/vexlor/offsets.h");
  const std::string python = slurp(GENERATED_DIR "/python/vexlor/offsets.py");
  EXPECT_NE(header.find("#define VEXLOR_OFFSET_AIRSPEED_INDICATED 0x02BCu\n#define VEXLOR_SIZE_AIRSPEED_INDICATED 4u"),
            std::string::npos);
  EXPECT_NE(python.find("AIRSPEED_INDICATED = Offset(\"airspeed_indicated\", 0x02BC, 4, \"s32\""), std::string::npos);
  std::size_t named = 0;
  for (const CatalogEntry& e : moduleCatalog()) named += e.name.empty() ? 0 : 1;
  std::size_t defines = 0;
  // Searching again from at + 1 moves past each match, so every define is counted once.
  for (std::size_t at = header.find("#define VEXLOR_OFFSET_"); at != std::string::npos;
       at = header.find("#define VEXLOR_OFFSET_", at + 1)) {
    ++defines;
  }
  // Each named entry gets exactly one offset define, and unnamed entries get none.
  EXPECT_EQ(defines, named);
}

}  // namespace
}  // namespace vexlor::catalog
