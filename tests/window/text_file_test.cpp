// The text-file display: spelled numbers and phonetics, the tail's looks, limits and restarts.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "host/window/spoken_text.h"
#include "host/window/text_file_tail.h"

namespace vexlor::window {
namespace {

// Runs of spelled number words collapse into digits: "three five zero" gives 350, "Twentyone
// hundred" gives 2100, "niner" counts as nine, and "zero  zero" gives "00" with the gap dropped;
// text without number words and the empty string pass unchanged.
TEST(SpokenText, NumbersTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"Flight level three five zero", "Flight level 350"},
      {"climb to Twentyone hundred", "climb to 2100"},
      {"heading niner zero, speed two fifty", "heading 90, speed 250"},
      {"Forty-two and ninety nine", "42 and 99"},
      {"one thousand", "1000"},
      {"None of these", "None of these"},
      {"zero  zero", "00"},
      {"", ""},
  };
  // Streaming the input names the failing row in the message.
  for (const auto& [in, want] : cases) EXPECT_EQ(convertSpelledNumbers(in), want) << in;
}

// Only whole phonetic words become letters: "ALPHANUMERIC" stays, and the period after "alpha" is
// kept.
TEST(SpokenText, PhoneticsTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"Alpha bravo charlie", "A B C"},
      {"X-ray Exray zulu", "X X Z"},
      {"ALPHANUMERIC alpha.", "ALPHANUMERIC A."},
      {"Delta 1 2", "D 1 2"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(convertPhonetics(in), want) << in;
}

// Holds files in memory; every write bumps one shared stamp, so a rewrite of equal size still
// changes the mark, and reads counts readRange calls so a test can prove a pass read nothing.
struct FakePeek : platform::FilePeek {
  std::map<std::string, std::string> files;
  std::uint64_t stamp = 1;
  std::map<std::string, std::uint64_t> stamps;
  int reads = 0;
  void write(const std::string& path, std::string text) {
    files[path] = std::move(text);
    stamps[path] = ++stamp;
  }
  std::optional<platform::FileMark> mark(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    // Size plus stamp: the tail compares these to decide whether to read at all.
    return platform::FileMark{it->second.size(), stamps[path]};
  }
  std::string readRange(const std::string& path, std::uint64_t offset, std::uint64_t length) override {
    ++reads;
    // The offset must not exceed the stored size, since substr throws past the end.
    return files[path].substr(offset, length);
  }
};

class TextFileTailTest : public ::testing::Test {
 protected:
  // Every tail reads "/f.txt", and the sink checks each record before keeping it: type 1024, both
  // reserved fields zero, and a terminator in the last counted byte.
  TextFileTail make(TextFileOptions options) {
    options.path = "/f.txt";
    return TextFileTail(peek_, options, [this](const DisplayRecord& r) {
      EXPECT_EQ(r.type, 1024);
      EXPECT_EQ(r.reserved1, 0);
      EXPECT_EQ(r.reserved2, 0);
      EXPECT_EQ(r.text[r.length - 1], '\0');
      // The length counts the terminator, so length - 1 characters are kept.
      texts_.emplace_back(r.text.data(), r.length - 1);
    });
  }
  FakePeek peek_;
  std::vector<std::string> texts_;
};

TEST_F(TextFileTailTest, FirstLookNotesTheEndThenAppendedTextIsSent) {
  peek_.write("/f.txt", "old text\n");
  auto tail = make({});
  // The first pass only notes the current end; text already there is never sent.
  tail.pass();
  EXPECT_TRUE(texts_.empty());
  tail.pass();  // unchanged: not even read
  EXPECT_EQ(peek_.reads, 0);
  peek_.write("/f.txt", "old text\nnew words");
  // Two passes after the append send "new words" just once: the second finds the mark unchanged.
  tail.pass();
  tail.pass();
  EXPECT_EQ(texts_, (std::vector<std::string>{"new words"}));
}

TEST_F(TextFileTailTest, ShrinkingBelowTheReadPositionStartsOver) {
  peek_.write("/f.txt", "0123456789");
  auto tail = make({});
  tail.pass();
  peek_.write("/f.txt", "0123456789ABCDEFGHIJ");
  tail.pass();
  // Rewritten shorter than what was read, but longer than at the first look.
  peek_.write("/f.txt", "short text 12");
  // Size 13 is below the read position 20, so reading restarts from the new end and nothing is
  // sent; the later append then yields only " more".
  tail.pass();
  peek_.write("/f.txt", "short text 12 more");
  tail.pass();
  EXPECT_EQ(texts_, (std::vector<std::string>{"ABCDEFGHIJ", " more"}));
}

TEST_F(TextFileTailTest, OnlyTheNewestTextWithinTheLimits) {
  peek_.write("/f.txt", "");
  // A limit of 5 on ten appended characters keeps the newest five, "fghij".
  auto limited = make({"", 5, false, false});
  limited.pass();
  peek_.write("/f.txt", "abcdefghij");
  limited.pass();
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_EQ(texts_[0], "fghij");

  texts_.clear();
  peek_.write("/f.txt", "");
  auto unlimited = make({});
  unlimited.pass();
  // 5003 characters with no limit set are still cut to kMaxText, keeping the end.
  peek_.write("/f.txt", std::string(5000, 'x') + "END");
  unlimited.pass();
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_EQ(texts_[0].size(), TextFileTail::kMaxText);
  EXPECT_TRUE(texts_[0].ends_with("END"));
}

TEST_F(TextFileTailTest, ConversionsApplyAndAMissingFileIsQuiet) {
  // Both conversions on; with no file the pass neither reads nor sends, and the empty file then
  // sets the starting end at 0.
  auto tail = make({"", 0, true, true});
  tail.pass();
  EXPECT_EQ(peek_.reads, 0);
  peek_.write("/f.txt", "");
  tail.pass();
  peek_.write("/f.txt", "Speedbird one two, squawk seven seven zero zero, runway two seven left bravo");
  tail.pass();
  ASSERT_EQ(texts_.size(), 1u);
  // "one two" becomes 12, "seven seven zero zero" 7700, "two seven" 27 and "bravo" B, while
  // "Speedbird" stays.
  EXPECT_EQ(texts_[0], "Speedbird 12, squawk 7700, runway 27 left B");
}

}  // namespace
}  // namespace vexlor::window
