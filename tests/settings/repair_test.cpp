// The repair pass on fixture files, before and after; a second run changes nothing more.
#include "settings/repair.h"

#include <gtest/gtest.h>

#include "tests/support/settings/faulty_file_system.h"

namespace vexlor::settings {
namespace {

using testing::readText;

std::string fixture(const std::string& name) { return readText(std::string(VEXLOR_SETTINGS_FIXTURES) + "/" + name); }

class RepairFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RepairFixtureTest, RepairsToTheExpectedTextAndIsStable) {
  const std::string before = fixture(std::string(GetParam()) + ".before.ini");
  const std::string after = fixture(std::string(GetParam()) + ".after.ini");
  ASSERT_NE(before, "<missing>");
  const std::string repaired = repairSettingsText(before);
  EXPECT_EQ(repaired, after);
  EXPECT_EQ(repairSettingsText(repaired), repaired) << "a second run changes nothing more";
}

// encoding: BOM and other leading high bytes dropped, NULs deleted, later high bytes kept.
// brackets: "[Sec" closed, "[A [b] c]" parenthesised, empty "[" lines removed, blank line before
//           a section that follows a key line.
// stray_lines: lines without "=" become "!1=", "!2=", ...; blank lines stay.
// empty_profiles: the sections of an empty profile name go, named profiles stay.
INSTANTIATE_TEST_SUITE_P(Fixtures, RepairFixtureTest,
                         ::testing::Values("encoding", "brackets", "stray_lines", "empty_profiles", "clean"));

TEST(RepairTest, EdgeCases) {
  struct Case {
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"\xFF\xFE[A]\r\nK=\xFF\r\n", "[A]\r\nK=\xFF\r\n"},  // only leading high bytes go
      {"[A [b [c] d] e]\r\n", "[A (b (c) d) e]\r\n"},           // nested brackets
      {"[EG[G[Gen]\r\n", "[EG(G(Gen)]\r\n"},                    // more "[" than "]"
      {std::string("[\n\0\xB0x=1\n", 9), "x=1\n"},            // high bytes brought to the top
      {"[A]\r\nK=1\r\n[B]", "[A]\r\nK=1\r\n\r\n[B]"},          // last line without line end
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string repaired = repairSettingsText(c.before);
    EXPECT_EQ(repaired, c.after) << c.before;
    EXPECT_EQ(repairSettingsText(repaired), repaired) << c.before;
  }
}

}  // namespace
}  // namespace vexlor::settings
