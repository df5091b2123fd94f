// The offset catalog agrees with the row table, and published offsets keep their meaning.
#include "sim/offsetmap/catalog/catalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/offsetmap/catalog/catalog_writers.h"

namespace vexlor::catalog {
namespace {

namespace flags = sim::offset_flags;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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
  ASSERT_EQ(catalog.size(), std::size_t{sim::kLastRow});
  std::uint32_t groupSize = 0;
  for (std::uint32_t i = sim::kFirstRow; i <= sim::kLastRow; ++i) {
    const sim::OffsetEntry& row = rows[i];
    const CatalogEntry& e = catalog[i - 1];
    SCOPED_TRACE(testing::Message() << "row " << i << " at 0x" << std::hex << row.offset);
    if (row.size != 0) groupSize = row.size;
    EXPECT_EQ(e.row, i);
    EXPECT_EQ(e.offset, row.offset);
    EXPECT_EQ(e.size, row.size != 0 ? row.size : groupSize);
    EXPECT_EQ(e.units, row.unitsName);
    // The unforced write test: WROK without READONLY, SETTABLE without WRITEFAILED.
    const bool mayWrite = (row.flags & 0x208) == 0x200 && (row.flags & 0x40100) == 0x40000;
    if (std::string_view(row.simVarName).empty()) {
      EXPECT_EQ(e.access, Access::ModuleOwned);
    } else if (e.access == Access::Writable) {
      EXPECT_TRUE(mayWrite);
    }
    if (!e.name.empty()) {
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
  EXPECT_EQ(findByName(moduleCatalog(), "AIRSPEED_INDICATED"), findByName(moduleCatalog(), "airspeed"));
  EXPECT_EQ(findByName(moduleCatalog(), "no_such_offset"), nullptr);
}

// Published offsets never change size, type, units, scale, access or variable; new ones may be added.
TEST(Catalog, PublishedOffsetsKeepTheirMeaning) {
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
      if (e.offset == offset && e.simVar == f[8] && std::to_string(e.bit) == f[3] && e.name == f[7]) match = &e;
    }
    ASSERT_NE(match, nullptr) << "published offset is gone: " << line;
    EXPECT_EQ(std::to_string(match->size), f[1]) << line;
    EXPECT_EQ(typeName(*match), f[2]) << line;
    EXPECT_EQ(match->units, f[4]) << line;
    EXPECT_EQ(std::string(accessName(match->access)), f[6]) << line;
    const double scale = std::stod(f[5]);
    EXPECT_NEAR(match->scale, scale, std::abs(scale) * 1e-12) << line;
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(sim::kLastRow));
}

TEST(Catalog, PublishedReferenceIsCurrent) {
  std::ostringstream generated;
  writeMarkdown(generated, moduleCatalog());
  EXPECT_TRUE(generated.str() == slurp(PUBLISHED_REFERENCE))
      << "docs/offsets.md is out of date: copy " GENERATED_DIR "/offsets.md over it";
  EXPECT_EQ(slurp(GENERATED_DIR "/offsets.md"), generated.str());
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
  for (std::size_t at = header.find("#define VEXLOR_OFFSET_"); at != std::string::npos;
       at = header.find("#define VEXLOR_OFFSET_", at + 1)) {
    ++defines;
  }
  EXPECT_EQ(defines, named);
}

}  // namespace
}  // namespace vexlor::catalog
