// Names match whatever case users and the simulator spell them in, and only letters fold.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "platform/text_scan.h"

namespace vexlor::platform {
namespace {

TEST(TextTest, ComparisonsFoldAsciiLettersOnly) {
  struct Case {
    std::string_view a, b;
    bool equal, aStartsWithB, aEndsWithB, aContainsB;
  };
  const Case cases[] = {
      {"VEXLOR5.ini", "vexlor5.INI", true, true, true, true},
      {"Autosave 1", "AUTOSAVE ", false, true, false, true},
      {"route.PLN", ".pln", false, false, true, true},
      {"abc", "abcd", false, false, false, false},
      {"", "", true, true, true, true},
      {"[]", "{}", false, false, false, false},  // '[' + 32 is '{': only letters fold
      {"caf\xC3\xA9", "CAF\xC3\x89", false, false, false, false},  // bytes past ASCII stay as they are
      {"GATE_HEAVY_12", "heavy", false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(equalsIgnoreCase(c.a, c.b), c.equal);
    EXPECT_EQ(startsWithIgnoreCase(c.a, c.b), c.aStartsWithB);
    EXPECT_EQ(endsWithIgnoreCase(c.a, c.b), c.aEndsWithB);
    EXPECT_EQ(containsIgnoreCase(c.a, c.b), c.aContainsB);
  }
}

TEST(TextTest, CaseConversionAndOrder) {
  EXPECT_EQ(toUpperAscii("Gear_Up-1\xC3\xA9"), "GEAR_UP-1\xC3\xA9");
  EXPECT_EQ(toLowerAscii("AXIS_Elevator"), "axis_elevator");
  EXPECT_TRUE(lessIgnoreCase("apple", "Banana"));
  EXPECT_FALSE(lessIgnoreCase("Banana", "apple"));
  EXPECT_TRUE(lessIgnoreCase("AXIS", "axis_x"));  // a prefix sorts first
  EXPECT_FALSE(lessIgnoreCase("Axis", "aXIS"));
  // '_' lies between the cases: folding to lower case puts it before letters, as listings expect.
  EXPECT_TRUE(lessIgnoreCase("A_B", "AB"));
}

TEST(TextTest, BlanksAreTheSettingsEnginesAndHexDigitsEitherCase) {
  struct Case {
    std::string_view text, trimmed;
  };
  const Case cases[] = {
      {" \t\rkey = value\t\r", "key = value"}, {"", ""}, {" \t ", ""},
      {"\nx\n", "\nx\n"},  // a line feed ends a line: never a blank inside one
      {"\vx\f", "\vx\f"},  // nor are other controls
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
  EXPECT_EQ(trimAny("__ name _", " _"), "name");
  const std::string_view digits = "0123456789abcdefABCDEF";
  for (std::size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(hexDigit(digits[i]), i < 16 ? int(i) : int(i) - 6) << digits[i];
  for (char c : std::string_view("gG/:@`\x80 ")) EXPECT_EQ(hexDigit(c), -1) << c;
}

}  // namespace
}  // namespace vexlor::platform
