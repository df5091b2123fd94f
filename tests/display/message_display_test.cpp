// The message display: texts from the area as tables (types, durations, colours, forms, filters),
// the filter lists, suppression at close against a fake clock, clearing, questions and window placements.
#include <gtest/gtest.h>

#include <cstring>

#include "log/message_display.h"
#include "platform/clock.h"
#include "tests/display/display_fakes.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::log {
namespace {

using testing::FakeWindows;
using testing::MapStore;
using testing::RecordingTextOut;
using testing::SentText;

constexpr std::uint32_t kPrint = 0xFADE7878, kWindow = 0xFADE9898;

// Most tests use the display built with default settings. Tests that need other settings or
// filters rebuild it through make.
class DisplayTest : public ::testing::Test {
 protected:
  DisplayTest() { make({}); }
  // Replaces only the display. The area, the fakes, the log and the counters keep their state
  // across calls, so bytes written for an earlier row stay in the area. The clear callback counts
  // notices in clearedNotices, and `mirror` is given to the display as the alternate copy for
  // clients.
  void make(DisplaySettings settings, MessageFilters filters = {}) {
    display = std::make_unique<MessageDisplay>(
        MessageDisplay::Deps{area, out, clock, sink,
                             &windows, &store, {}, [this] { ++clearedNotices; }, &mirror},
        settings, std::move(filters));
  }
  // Copies up to 128 bytes, so a text of 128 characters or more reaches the area with no
  // terminating zero. The multi-line test relies on that.
  void areaText(std::string_view text) {
    char bytes[128] = {};
    std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), 128));
    area.storeRead(0x3380, bytes, sizeof bytes);
  }
  // Reads the area's text back up to its first zero, or all 128 bytes when there is none.
  std::string areaTextNow() {
    char bytes[128];
    area.loadRead(0x3380, bytes, 128);
    return std::string(bytes, ::strnlen(bytes, 128));
  }

  ipc::OffsetArea area;
  RecordingTextOut out;
  platform::FakeClock clock;
  FakeWindows windows;
  MapStore store;
  platform::RecordingLog sink{1ull << 9};
  int clearedNotices = 0;
  DisplayMirror mirror;
  std::unique_ptr<MessageDisplay> display;
};

// One case of the show table: the text and control word put in the area, the settings the display
// is built with, and the bytes set at the offsets noted beside each field.
struct Row {
  const char* name;
  const char* text;
  std::uint16_t word;
  DisplaySettings settings;
  std::uint16_t colourWord;      // 0x3302
  std::uint8_t scrollColour;     // 0x3303 of the write image
  std::uint8_t notReady;         // 0x3364
  std::vector<SentText> expected;
};

// Worked rows: word 5 shows for 4 seconds, and colour word 1 changes type 0x102 to 0x101. 0xFFFF
// is -1 and gives type 2 for 599 seconds. 0x8000 is -32768 and scrolls for 32767 seconds. A "\r\n"
// or a lone "\r" becomes "\n" for the message window. With 0x3364 set, a multi-line text is
// dropped while a single line still shows.
TEST_F(DisplayTest, ShowFromTheAreaTable) {
  DisplaySettings noWindows;
  noWindows.noMessageWindows = true;
  DisplaySettings noSingle;
  noSingle.suppressSingleline = true;
  DisplaySettings noMulti;
  noMulti.suppressMultilineFS = true;
  const Row rows[] = {
      {"five seconds lose one", "Hello", 5, {}, 0, 0, 0, {{0x102, 4, kPrint, "Hello"}}},
      {"white by the colour word", "Hello", 5, {}, 1, 0, 0, {{0x101, 4, kPrint, "Hello"}}},
      {"until replaced", "Hello", 0, {}, 0, 0, 0, {{0x102, 0, kPrint, "Hello"}}},
      {"-1 scrolls 599 s", "Hello", 0xFFFF, {}, 0, 0, 0, {{2, 599, kPrint, "Hello"}}},
      {"flag 0x4000 is white", "Hello", 0x4005, {}, 0, 0, 0, {{0x101, 4, kPrint, "Hello"}}},
      {"-32768 scrolls without overflow", "Hello", 0x8000, {}, 0, 0, 0, {{2, 32767, kPrint, "Hello"}}},
      {"scroll colour byte 2", "Hello", 0xFFFB, {}, 0, 2, 0, {{1, 4, kPrint, "Hello"}}},
      {"scroll colour byte 9 follows 0x3302", "Hello", 0xFFFB, {}, 1, 9, 0, {{1, 4, kPrint, "Hello"}}},
      {"line break: message window", "Line1\r\nLine2\rLine3", 5, {}, 0, 0, 0, {{0x300, 4, kWindow, "Line1\nLine2\nLine3"}}},
      {"line break without windows", "Line1\nLine2", 5, noWindows, 0, 0, 0, {{0x102, 4, kPrint, "Line1\nLine2"}}},
      {"line break while not ready", "Line1\nLine2", 5, {}, 0, 0, 1, {}},
      {"single line while not ready", "Hello", 5, {}, 0, 0, 1, {{0x102, 4, kPrint, "Hello"}}},
      {"SuppressSingleline", "Hello", 5, noSingle, 0, 0, 0, {}},
      {"SuppressMultilineFS", "A\nB", 5, noMulti, 0, 0, 0, {}},
      {"blank clears for a second", " ", 5, {}, 0, 0, 0, {{0x102, 1, kPrint, " "}}},
  };
  // A fresh display per row keeps one row's settings from leaking into the next. The area is
  // shared, so every row writes all three control bytes again.
  for (const auto& row : rows) {
    make(row.settings);
    out.sent.clear();
    areaText(row.text);
    area.storeRead(0x3302, &row.colourWord, 2);
    area.storeWrite(0x3303, &row.scrollColour, 1);
    area.storeRead(0x3364, &row.notReady, 1);
    // The word is passed as a signed 16-bit value, so 0xFFFF arrives as -1 and 0x8000 as -32768.
    display->showFromSource(0, static_cast<std::int16_t>(row.word));
    EXPECT_EQ(out.sent, row.expected) << row.name;
  }
}

// The area holds "ab\r\ncd" and 122 x's. Reading stops at byte 127, which leaves 6 + 121 bytes.
// Normalising "\r\n" to "\n" then gives 5 + 121 = 126 characters. These are both written back to
// the area and sent.
TEST_F(DisplayTest, MultiLineTextIsWrittenBackNormalisedAndCutAt127) {
  std::string text(200, 'x');
  text.replace(0, 6, "ab\r\ncd");
  areaText(text);  // only the first 128 bytes reach the area
  display->showFromSource(0, 5);
  EXPECT_EQ(areaTextNow(), "ab\ncd" + std::string(121, 'x'));
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(out.sent[0].text.size(), 126u);  // byte 127 of the area is forced to 0 before reading
}

// normaliseText turns a "\r\n" pair or a lone "\r" into "\n", then cuts the result to the given
// length.
TEST(DisplayText, NormalisedAndEmpty) {
  EXPECT_EQ(normaliseText("a\r\nb\rc\n\r\n", 100), "a\nb\nc\n\n");
  EXPECT_EQ(normaliseText("abcdef", 3), "abc");
  // At most two characters with the first and third bytes blank; the third lies past a short text.
  const std::pair<const char*, bool> cases[] = {{"", true}, {" ", true}, {"\t\n", true}, {" A", true},
                                                {"A", false}, {"   ", false}, {"A ", false}};
  for (const auto& [text, empty] : cases) EXPECT_EQ(countsAsEmpty(text), empty) << '"' << text << '"';
}

// Entries are quoted and separated by commas. Extra doubled quotes at both ends and spaces around
// commas are tolerated. Each entry is cut to 16 characters, and at most 8 are kept. Empty entries
// are dropped, and an unquoted or unterminated value gives no entries.
TEST_F(DisplayTest, FilterLists) {
  struct Case {
    const char* value;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"\"abc\",\"def\"", {"abc", "def"}},
      {"\"\"abc\",\"def\"\"", {"abc", "def"}},
      {"\"x\", \"y\" ,\"z\"", {"x", "y", "z"}},
      {"\"abcdefghijklmnopqrstuvwxyz\"", {"abcdefghijklmnop"}},
      {"\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\"", {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"\"\",\"a\"", {"a"}},
      {"abc", {}},
      {"\"open", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageFilters::parseList(c.value), c.texts) << c.value;

  // check returns 0 to suppress, 1 to force a single line and 2 to force the message window, and
  // -1 for no match. Matching ignores case ("MANY", "one\ntwo"). A text shorter than an entry does
  // not match ("He"). The SuppressContains list applies only when the second argument is true.
  MessageFilters f = MessageFilters::fromSection([](std::string_view key) -> std::optional<std::string> {
    if (key == "Suppress") return "\"Hello\",\"ATC\"";
    if (key == "SingleLine") return "\"One\"";
    if (key == "MultiLine") return "\"Many\"";
    if (key == "SuppressContains") return "\"noise\"";
    return std::nullopt;
  });
  EXPECT_EQ(f.check("hello world", false), 0);
  EXPECT_EQ(f.check("ATC says", false), 0);
  EXPECT_EQ(f.check("one\ntwo", false), 1);
  EXPECT_EQ(f.check("MANY", false), 2);
  EXPECT_EQ(f.check("some noise here", false), -1);
  EXPECT_EQ(f.check("some noise here", true), 0);
  EXPECT_EQ(f.check("He", false), -1);

  // Through the display, suppressed texts send nothing. "One\nTwo" goes to the print line despite
  // its break, and "Many" goes to the window. "some noise" shows, because the contains list is not
  // applied on this path.
  make({}, f);
  const std::pair<const char*, std::vector<SentText>> shown[] = {
      {"Hello there", {}},
      {"ATC: cleared", {}},
      {"One\nTwo", {{0x102, 4, kPrint, "One\nTwo"}}},
      {"Many", {{0x300, 4, kWindow, "Many"}}},
      {"some noise", {{0x102, 4, kPrint, "some noise"}}},
  };
  for (const auto& [text, expected] : shown) {
    out.sent.clear();
    areaText(text);
    display->showFromSource(0, 5);
    EXPECT_EQ(out.sent, expected) << text;
  }
}

// Closing with a text on display sends three clears, notifies once, logs the broadcast and sets
// bit 8 of 0x330C. Texts stay suppressed at 19999 ms. Only a tick at 20000 ms or later ends the
// suppression and clears the bit, so the clock alone is not enough.
TEST_F(DisplayTest, SuppressionAfterClosingLastsTwentySeconds) {
  areaText("Hello");
  display->showFromSource(0, 5);
  out.sent.clear();
  display->simulatorClosing();
  // A text was on display: red print line, then the configured form twice.
  EXPECT_EQ(out.sent, (std::vector<SentText>{{0x102, 0, kPrint, ""}, {0x300, 0, kWindow, ""}, {0x300, 0, kWindow, ""}}));
  EXPECT_EQ(clearedNotices, 1);
  EXPECT_EQ(sink.lines(), std::vector<std::string>{"***DISP*** Text/menu general clear broadcast"});
  std::uint16_t status = 0;
  area.loadRead(0x330C, &status, 2);
  EXPECT_EQ(status & 8, 8);

  out.sent.clear();
  display->showFromSource(0, 5);
  EXPECT_TRUE(out.sent.empty());
  clock.advanceMs(19999);
  display->tick();
  display->showFromSource(0, 5);
  EXPECT_TRUE(out.sent.empty());
  clock.advanceMs(1);
  display->tick();
  area.loadRead(0x330C, &status, 2);
  EXPECT_EQ(status & 8, 0);
  display->showFromSource(0, 5);
  EXPECT_EQ(out.sent.size(), 1u);
}

// clear(false) returns false when nothing is shown. askText with -1 shows the question until it is
// replaced, and with 1 sends an empty text. While 0x3364 is set, a question sends nothing.
TEST_F(DisplayTest, ClearWithoutTextSendsNothingAndAskTextShowsUntilReplaced) {
  EXPECT_FALSE(display->clear(false));
  EXPECT_TRUE(out.sent.empty());
  display->askText("Runway?", -1);
  EXPECT_EQ(out.sent, (std::vector<SentText>{{0x300, 0, kWindow, "Runway?"}}));
  display->askText("", 1);
  EXPECT_EQ(out.sent.back(), (SentText{0x300, 0, kWindow, ""}));
  const std::uint8_t notReady = 1;
  area.storeRead(0x3364, &notReady, 1);
  out.sent.clear();
  display->askText("Runway?", 0);
  EXPECT_TRUE(out.sent.empty());
}

// A text passed directly with source 2 takes the message-window form; word 3 gives 2 seconds.
TEST_F(DisplayTest, PluginTextsAreMultiLine) {
  display->showFromSource(2, 3, "From a plug-in");
  EXPECT_EQ(out.sent, (std::vector<SentText>{{0x300, 2, kWindow, "From a plug-in"}}));
}

// Placements are kept under "Window.<title>" with the key Undocked, NewDocked or Docked. A blank
// text saves them. Restoring rewrites the window from the stored text and removes the old Docked
// key.
TEST_F(DisplayTest, MessageWindowPlacements) {
  windows.windows[7] = {"SimConnect Message Window", false, {10, 20, 300, 100}};
  windows.windows[8] = {"Message Window", true, {1, 2, 3, 4}};
  areaText(" ");
  display->showFromSource(0, 5);  // a blank text saves the placements
  EXPECT_EQ(store.values["Window.SimConnect Message Window|Undocked"], "10, 20, 300, 100");
  EXPECT_EQ(store.values.count("Window.Message Window|NewDocked"), 0u);  // docked: only in full screen
  windows.fullScreen = true;
  display->savePlacements();
  EXPECT_EQ(store.values["Window.Message Window|NewDocked"], "1, 2, 3, 4");

  DisplaySettings restore;
  restore.restoreSimcWindows = true;
  make(restore);
  store.values["Window.SimConnect Message Window|Undocked"] = "x5;6 -- 10,10";
  store.values["Window.SimConnect Message Window|Docked"] = "old";
  display->restorePlacement(7, false);
  EXPECT_EQ(windows.windows[7].where, (WindowPlacement{5, 6, 50, 25}));
  EXPECT_EQ(store.values.count("Window.SimConnect Message Window|Docked"), 0u);

  // A docked window whose mode changed: marked first, restored on the next notice, again 500 ms later.
  windows.fullScreen = false;
  store.values["Window.Message Window|NewDocked"] = "100, 100, 400, 200";
  windows.placed = 0;
  display->windowNotice(8, true);
  EXPECT_EQ(windows.placed, 0);
  windows.fullScreen = true;
  display->windowNotice(8, true);
  display->windowNotice(8, true);  // the mark was taken; the window is settling
  EXPECT_EQ(windows.placed, 1);
  // The second placement of a settling docked window happens only when a tick comes 500 ms after
  // the first.
  clock.advanceMs(500);
  display->tick();
  EXPECT_EQ(windows.placed, 2);
}

// Network clients read 0x3380: a plug-in's text or question reaches them through the alternate copy,
// a clear blanks it, and a text written at 0x3380 hands them the area again.
TEST_F(DisplayTest, AlternateCopyOfTheMirrorRangeFollowsTextsThatNeverWereAt0x3380) {
  // Reads 0x90 bytes from 0x3370 so that the overlay is tested on a range starting 16 bytes before
  // 0x3380, then takes the text at 0x3380 as a network client would see it.
  auto clientSees = [&] {
    std::uint8_t bytes[0x90] = {};
    area.loadRead(0x3370, bytes, sizeof bytes);
    (void)mirror.overlay(0x3370, bytes, sizeof bytes);
    return std::string(reinterpret_cast<const char*>(bytes + 0x10), ::strnlen(reinterpret_cast<const char*>(bytes + 0x10), 0x80));
  };
  areaText("client text");
  EXPECT_EQ(clientSees(), "client text") << "inactive: the area's bytes";
  display->showFromSource(2, 5, "plug-in text");
  EXPECT_EQ(clientSees(), "plug-in text");
  EXPECT_EQ(areaTextNow(), "client text") << "the area itself is left alone";
  display->askText("Question?\n \n_", 0);
  EXPECT_EQ(clientSees(), "Question?\n \n_");
  display->askText("", 1);
  EXPECT_EQ(clientSees(), "") << "the normal display is back: nothing to show";
  // 300 characters are cut to 127 so that the terminating zero still fits in the 0x80-byte range.
  display->showFromSource(2, 0, std::string(300, 'x'));
  EXPECT_EQ(clientSees(), std::string(127, 'x')) << "cut to the range with its terminating zero";
  (void)display->clear(false);
  EXPECT_EQ(clientSees(), "");
  areaText("new client text");
  display->showFromSource(0, 5);
  EXPECT_EQ(clientSees(), "new client text");
  // Showing a text written at 0x3380 switches the alternate copy off, so clients read the area
  // again.
  EXPECT_FALSE(mirror.active());
}

}  // namespace
}  // namespace vexlor::log
