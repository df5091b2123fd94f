// The module-wide value syntax: Yes/No, numbers and lists, as one table each.
#include "settings/value_syntax.h"

#include <gtest/gtest.h>

namespace vexlor::settings {
namespace {

TEST(ValueSyntaxTest, YesNo) {
  struct Case {
    const char* text;
    bool current;
    bool expected;
  };
  const Case cases[] = {
      {"Yes", false, true}, {"yes please", false, true}, {"YES", false, true}, {"No", true, false},
      {"no", true, false},  {"Ye", false, false},        {"Ye", true, true},   {"", true, true},
      {"N", true, true},    {"1", false, false},         {" Yes", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(parseYesNo(c.text, c.current), c.expected) << '"' << c.text << '"';
}

TEST(ValueSyntaxTest, Numbers) {
  struct Case {
    const char* text;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"   42", 42},           // leading spaces skipped
      {"-1", -1},
      {"x0F", 15},
      {"X0f", 15},
      {"x3A", 58},              // every hexadecimal letter counts, A to F, either case
      {"xAB", 171},
      {"xbcde", 0xBCDE},
      {"x1A2B3C4D5E6F", 0x1A2B3C4D5E6F},
      {"x3AG", 58},             // G is no digit: the number ends there
      {"xFFFFFFFFFFFFFFFF", -1},  // a full 64-bit mask keeps its bits
      {"J2B5", 517},
      {"J2", 512},
      {"1/2", 131073},
      {"x10001/x2", 0x20001},   // first part cut to 16 bits
      {"5+3", 773},
      {"x1FF+1", 0x1FF},        // first part cut to 8 bits
      {"42,x", 42},             // "," ends the number
      {"42;comment", 42},
      {"12-{n}", 12},           // "-{" ends the number
      {"12-5", 12},
      {"junk", 0},
      {"", 0},
      {"x", 0},
      {"99999999999999999999", 0},     // overflow reads as 0, not a wrapped value
      {"x1FFFFFFFFFFFFFFFF", 0},
      {"7abc", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(parseNumber(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ValueSyntaxTest, Lists) {
  using R = NumberRange;
  struct Case {
    const char* text;
    std::vector<NumberRange> expected;
  };
  const Case cases[] = {
      {"1,2,3", {R{1, 1}, R{2, 2}, R{3, 3}}},
      {"65538-65540, 7", {R{65538, 65540}, R{7, 7}}},
      {"9-3", {R{3, 9}}},                 // either order
      {"0,5,x,0", {R{5, 5}}},             // items that read as 0 are skipped
      {"42,x", {R{42, 42}}},
      {"12-{n}", {R{12, 12}}},            // "-{" is not a range
      {"-1", {R{-1, -1}}},
      {"", {}},
      {"99999999999999999999,4", {R{4, 4}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseNumberList(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ValueSyntaxTest, ListKeepsAtMost64Items) {
  std::string text;
  for (int i = 1; i <= 70; ++i) text += std::to_string(i) + ",";
  const auto list = parseNumberList(text);
  ASSERT_EQ(list.size(), kMaxListItems);
  EXPECT_EQ(list.back(), (NumberRange{64, 64}));
  EXPECT_TRUE(listContains(list, 64));
  EXPECT_FALSE(listContains(list, 65));
}

}  // namespace
}  // namespace vexlor::settings
