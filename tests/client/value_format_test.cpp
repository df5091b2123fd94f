// Tests of vexlor-ipc's value conversions: every type, its range limits and malformed input.
#include "tools/vexlor-ipc/value_format.h"

#include <gtest/gtest.h>

namespace vexlor::tools {
namespace {

// Each row parses the type, encodes the text and, when that succeeds, formats the bytes back. So a
// valid row checks both directions, and an invalid row only checks that encoding is refused.
TEST(ValueFormatTest, EncodeAndShowEachType) {
  struct Case {
    const char* type;
    const char* text;
    bool valid;
    const char* shown;  // formatValue of the encoded bytes
  };
  const Case cases[] = {
      {"ub", "255", true, "255"},       {"ub", "256", false, ""},          {"ub", "-1", false, ""},
      {"sb", "-128", true, "-128"},     {"sb", "128", false, ""},          {"uw", "0xFFFF", true, "65535"},
      {"sw", "-32768", true, "-32768"}, {"ud", "12345", true, "12345"},    {"ud", "4294967296", false, ""},
      {"sd", "-5", true, "-5"},         {"dd", "-9000000000", true, "-9000000000"},
      {"flt", "1.5", true, "1.5"},      {"flt", "1e39", false, ""},        {"dbl", "-2.25", true, "-2.25"},
      {"dbl", "nan", false, ""},        {"ud", "12abc", false, ""},        {"ud", "", false, ""},
      {"str", "EGLL", true, "EGLL"},    {"hex", "01 02 ff", true, "01 02 FF"}, {"hex", "0", false, ""},
      {"hex", "zz", false, ""},
  };
  // parseValueType must accept every type named in the table.
  for (const auto& c : cases) {
    const auto type = parseValueType(c.type);
    ASSERT_TRUE(type) << c.type;
    const auto bytes = encodeValue(*type, c.text);
    EXPECT_EQ(bytes.has_value(), c.valid) << c.type << " " << c.text;
    if (bytes) {
      EXPECT_EQ(formatValue(*type, *bytes), c.shown) << c.type << " " << c.text;
    }
  }
  // A name outside the tool's own set, such as u32, is not a type.
  EXPECT_FALSE(parseValueType("u32"));
}

TEST(ValueFormatTest, NumbersAndShortOrHostileBytes) {
  EXPECT_EQ(parseNumber("0x66C0"), 0x66C0u);
  EXPECT_EQ(parseNumber("26304"), 26304u);
  // parseNumber refuses a sign, a value wider than 32 bits (0x1FFFFFFFF) and trailing whitespace.
  EXPECT_FALSE(parseNumber("-1"));
  EXPECT_FALSE(parseNumber("0x1FFFFFFFF"));
  EXPECT_FALSE(parseNumber("12 "));
  // Bytes too short for the type fall back to hex.
  EXPECT_EQ(formatValue(ValueType::UD, {1, 2}), "01 02") << "too short for the type";
  // The escape byte becomes '?' and the string ends at the NUL, so 'Z' is not shown.
  EXPECT_EQ(formatValue(ValueType::STR, {'A', 0x1B, '[', 0, 'Z'}), "A?[") << "no terminal control bytes";
}

}  // namespace
}  // namespace vexlor::tools
