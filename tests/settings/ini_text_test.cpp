// The INI engine: lookup rules, minimal edits and byte-for-byte preservation of everything else.
#include "settings/ini_text.h"

#include <gtest/gtest.h>

namespace vexlor::settings {
namespace {

// CRLF throughout, with a leading comment, a key with spaces around its name, keys that share a
// prefix, a duplicate key, a blank line before the next section, and a repeated section name in
// another case, so edits can be compared byte for byte.
constexpr const char* kFile =
    "; hand-written notes\r\n"
    "[General]\r\n"
    " LogPath =v\r\n"
    "LogReads=Yes\r\n"
    "Log=All\r\n"
    "Dup=first\r\n"
    "Dup=second\r\n"
    "\r\n"
    "[Buttons]\r\n"
    "1=R0,1,C65538,0\r\n"
    "\r\n"
    "[general]\r\n"
    "Late=ignored\r\n";

TEST(IniTextTest, LookupFollowsTheProfileRules) {
  const IniText ini{kFile};
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> expected;
  };
  // Each case gives section, key and expected value; nullopt means the lookup finds nothing.
  const Case cases[] = {
      {"General", "logpath", "v"},          // spaces before "=" ignored, any case
      {"GENERAL", "LogPath", "v"},          // sections any case
      {"General", "Log", "All"},            // "Log" is not LogPath or LogReads
      {"General", "LogReads", "Yes"},
      {"General", "Dup", "first"},          // first match wins
      {"General", "Late", std::nullopt},    // a second [general] is never reached
      {"Buttons", "1", "R0,1,C65538,0"},
      {"Missing", "1", std::nullopt},
      {"General", "Lo", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.value(c.section, c.key), c.expected) << c.section << "/" << c.key;
  }
}

TEST(IniTextTest, SectionNamesInFileOrderWithRepeats) {
  // Headers are listed in file order with their repeats and their own spelling.
  EXPECT_EQ(IniText{kFile}.sectionNames(), (std::vector<std::string>{"General", "Buttons", "general"}));
  // Text before the first header belongs to no section, blanks after "]" are dropped, and a line
  // starting with ";" is a comment, not a header.
  EXPECT_EQ(IniText{"key=1\r\n[Auto.Heavy]  \r\n;[Not]\r\n[Auto]\r\n"}.sectionNames(),
            (std::vector<std::string>{"Auto.Heavy", "Auto"}));
}

TEST(IniTextTest, SplitKeyLineSkipsLeadingValueSpaces) {
  // The key is trimmed on both sides; the value loses only its leading blanks and keeps its
  // trailing one.
  const auto kv = splitKeyLine("  Key  =   some value ");
  ASSERT_TRUE(kv);
  EXPECT_EQ(kv->key, "Key");
  EXPECT_EQ(kv->value, "some value ");
  EXPECT_FALSE(splitKeyLine("no equals here"));
}

TEST(IniTextTest, ValuesAreCutTo254Characters) {
  const std::string longValue(300, 'a');
  const IniText ini{"[S]\r\nK=" + longValue + "\r\n"};
  // A 300-character value reads back cut to kMaxValueLength characters.
  EXPECT_EQ(ini.value("S", "K")->size(), kMaxValueLength);
}

TEST(IniTextTest, SetKeepsPlaceAndSpellingAndTouchesNothingElse) {
  IniText ini{kFile};
  // The match ignores case, and the line keeps its own spelling and spacing; 11 is the length of "
  // LogPath =v", the only part that changes.
  EXPECT_TRUE(ini.setValue("general", "LOGPATH", "/tmp/logs"));
  std::string expected = kFile;
  expected.replace(expected.find(" LogPath =v"), 11, " LogPath =/tmp/logs");
  EXPECT_EQ(ini.text(), expected);
  // Setting a value that is already there returns false and leaves the text as it was.
  EXPECT_FALSE(ini.setValue("General", "LogPath", "/tmp/logs")) << "same value: no change";
}

TEST(IniTextTest, NewKeyGoesAfterTheLastEntryBeforeTheGap) {
  IniText ini{kFile};
  EXPECT_TRUE(ini.setValue("General", "NewKey", "1"));
  std::string expected = kFile;
  // The new key goes after "Dup=second", before the blank line that separates the section from
  // [Buttons], and uses the file's CRLF.
  expected.insert(expected.find("\r\n[Buttons]"), "NewKey=1\r\n");
  EXPECT_EQ(ini.text(), expected);
}

TEST(IniTextTest, RemoveTakesOnlyTheFirstMatchingLine) {
  IniText ini{kFile};
  EXPECT_TRUE(ini.removeKey("General", "dup"));
  std::string expected = kFile;
  // 11 is the length of "Dup=first\r\n"; "Dup=second" stays.
  expected.erase(expected.find("Dup=first\r\n"), 11);
  EXPECT_EQ(ini.text(), expected);
  EXPECT_FALSE(ini.removeKey("General", "Nothing"));
}

TEST(IniTextTest, MissingSectionIsAppendedSetApart) {
  IniText ini{"[A]\nx=1"};  // LF only, no final line end
  EXPECT_TRUE(ini.setValue("B", "y", "2"));
  // Added lines follow the file's LF line ends; x=1 gets its missing line end and a blank line
  // before the new section; an empty text gets CRLF.
  EXPECT_EQ(ini.text(), "[A]\nx=1\n\n[B]\ny=2\n");
  IniText empty;
  EXPECT_TRUE(empty.setValue("General", "K", "V"));
  EXPECT_EQ(empty.text(), "[General]\r\nK=V\r\n");
}

TEST(IniTextTest, KeyAddedToSectionWithoutFinalLineEnd) {
  IniText ini{"[A]\r\nx=1"};
  EXPECT_TRUE(ini.setValue("A", "y", "2"));
  // The missing final line end is added to x=1 before y=2 is appended.
  EXPECT_EQ(ini.text(), "[A]\r\nx=1\r\ny=2\r\n");
}

TEST(IniTextTest, ReplaceSectionKeepsOtherSectionsByteIdentical) {
  IniText ini{kFile};
  const auto lines = ini.section("General");
  ASSERT_TRUE(lines);
  // The first [General] has five key lines; the blank line before [Buttons] is not part of its
  // body.
  EXPECT_EQ(lines->size(), 5u);
  EXPECT_FALSE(ini.replaceSection("General", *lines)) << "rewriting what is there changes nothing";
  EXPECT_EQ(ini.text(), kFile);

  EXPECT_TRUE(ini.replaceSection("General", {"A=1", "B=2"}));
  // Only the body of the first [General] is replaced; the blank line, [Buttons] and the later
  // [general] stay byte for byte.
  EXPECT_EQ(ini.text(),
            "; hand-written notes\r\n[General]\r\nA=1\r\nB=2\r\n\r\n[Buttons]\r\n1=R0,1,C65538,0\r\n\r\n"
            "[general]\r\nLate=ignored\r\n");
}

TEST(IniTextTest, DeleteSectionRemovesHeaderAndBody) {
  IniText ini{"[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"};
  // The name matches in any case, and the blank line after the section's body goes with it.
  EXPECT_TRUE(ini.deleteSection("a"));
  EXPECT_EQ(ini.text(), "[B]\r\ny=2\r\n");
  // A second delete finds no section and returns false.
  EXPECT_FALSE(ini.deleteSection("a"));
}

}  // namespace
}  // namespace vexlor::settings
