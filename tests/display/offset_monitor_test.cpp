// The offset monitor: value types as a table, [Monitor] settings, the pass (log sink.lines(), float slots,
// the title bar, the window text) and the range sink.lines().
#include <gtest/gtest.h>

#include <cstring>

#include "log/monitor_values.h"
#include "log/offset_monitor.h"
#include "platform/clock.h"
#include "tests/display/display_fakes.h"
#include "tests/support/platform/recording_log.h"
#include "tests/support/platform/fake_clock.h"

namespace vexlor::log {
namespace {

using testing::FakeWindows;
using testing::MapStore;
using testing::RecordingTextOut;

// Little-endian bytes of the low `size` bytes of v; for example le(0x8000, 2) gives {0x00, 0x80}.
std::vector<std::uint8_t> le(std::uint64_t v, int size) {
  std::vector<std::uint8_t> b;
  for (int i = 0; i < size; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
// The value's raw in-memory bytes, used for the float and double rows.
template <typename T>
std::vector<std::uint8_t> bytesOf(T v) {
  std::vector<std::uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// Worked rows: 0xFF is -1 as type 0 and 255 as type 1. Types 6 and 7 read the high byte as the
// whole part and the low byte as the fraction (0xFF80 is -0.5, 0x0180 is 1.5). 0xC000 is -90
// degrees signed and 270 unsigned. Strings show their length before the zero and at most 32
// characters. The fourth argument changes the number of decimals, 8 with 1 and 4 with 4.
TEST(MonitorValues, TypeTable) {
  struct Row {
    std::vector<std::uint8_t> bytes;
    int type;
    bool hex;
    int inUse;
    const char* text;
  };
  const Row rows[] = {
      {le(0xFF, 1), 0, false, 1, "-1"},
      {le(0xFF, 1), 1, false, 1, "255"},
      {le(0xFF, 1), 1, true, 1, "0xFF"},
      {le(0x8000, 2), 2, false, 1, "-32768"},
      {le(0x8000, 2), 3, false, 1, "32768"},
      {le(0x80000000, 4), 4, false, 1, "-2147483648"},
      {le(0xFFFFFFFF, 4), 5, false, 1, "4294967295"},
      {le(0xFFFFFFFF, 4), 5, true, 1, "0xFFFFFFFF"},
      {le(0xFF80, 2), 6, false, 1, "-0.50000000"},
      {le(0x0180, 2), 7, false, 2, "1.50000000"},
      {le(0x00000180, 4), 8, true, 3, "1.500000"},
      {le(0xFFFFFF00, 4), 9, false, 4, "16777215.0000"},
      {le(0xFFFFFFFF80000000ull, 8), 10, false, 1, "-0.50000000"},
      {le(0x0000000280000000ull, 8), 11, false, 1, "2.50000000"},
      {bytesOf(2.25f), 12, false, 4, "2.2500"},
      {bytesOf(-1234.5), 13, false, 4, "-1234.5000"},
      {bytesOf(-1234.5), 13, false, 1, "-1234.50000000"},
      {{'A', 'B', 'C', 0, 'D'}, 14, false, 1, "[3]\"ABC\""},
      {std::vector<std::uint8_t>(40, 'x'), 14, false, 1, "[40]\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\""},
      {le(0xC000, 2), 15, false, 1, "-90.00000000"},
      {le(0xC000, 2), 16, false, 1, "270.00000000"},
      {le(0x40000000, 4), 17, false, 1, "90.00000000"},
      {le(0xC0000000, 4), 18, false, 1, "270.00000000"},
      {le(0, 4), 19, false, 1, "<unknown>"},
      {{0x34}, 3, false, 1, "52"},  // the value's last byte lies past the area: it counts as 0
  };
  // Only the text of each result is compared.
  for (const auto& r : rows)
    EXPECT_EQ(formatMonitorValue(r.bytes, r.type, r.hex, r.inUse).text, r.text) << "type " << r.type;
}

// Value lines are parsed as "flag,hex offset,type,hex flag", and a leading 0 marks the entry in
// use. Offsets past the area leave it unused, spaces are tolerated and hex 7 is written back as 1.
// Monitor4 to Monitor7 become ranges: "1234" covers 0 through 0x1234 (length 0x1235) and reversed
// ends are swapped. Ends past the area or too large to parse give length 0.
TEST(MonitorSettings, ReadAndWrite) {
  MapStore store;
  store.values = {{"Monitor|Display", "17"},           {"Monitor|Monitor0", "0,0BC0,2,0"},
                  {"Monitor|Monitor1", "1,0BC0,2,0"},  {"Monitor|Monitor2", "0,10000,2,0"},
                  {"Monitor|Monitor3", "0, 3380 ,14,7"}, {"Monitor|Monitor4", "1234"},
                  {"Monitor|Monitor5", "33FF,3380"},   {"Monitor|Monitor6", "3380,10000"},
                  {"Monitor|Monitor7", "99999999999999999999999,1"}};
  const auto s = readMonitorSettings(store);
  EXPECT_EQ(s.display, 1u);
  EXPECT_TRUE(s.values[0].inUse);
  EXPECT_EQ(s.values[0].offset, 0x0BC0u);
  EXPECT_EQ(s.values[0].type, 2);
  EXPECT_FALSE(s.values[1].inUse);
  EXPECT_FALSE(s.values[2].inUse);
  EXPECT_TRUE(s.values[3].inUse);
  EXPECT_TRUE(s.values[3].hex);
  EXPECT_EQ(s.ranges[0].first, 0u);
  EXPECT_EQ(s.ranges[0].length, 0x1235u);
  EXPECT_EQ(s.ranges[1].first, 0x3380u);
  EXPECT_EQ(s.ranges[1].length, 0x80u);
  EXPECT_EQ(s.ranges[2].length, 0u);
  EXPECT_EQ(s.ranges[3].length, 0u);

  store.values.clear();
  // The written keys hold only the display word and the in-use value entries. No range keys are
  // expected.
  writeMonitorSettings(store, s);
  EXPECT_EQ(store.values, (std::map<std::string, std::string>{{"Monitor|Display", "1"},
                                                              {"Monitor|Monitor0", "0,0BC0,2,0"},
                                                              {"Monitor|Monitor3", "0,3380,14,1"}}));
}

// Lines with more fields than their entry holds use the leading fields; the extra ones touch no
// other entry, and keys past Monitor7 are no entries at all.
TEST(MonitorSettings, ExtraFieldsAndKeysAreIgnored) {
  MapStore store;
  store.values = {{"Monitor|Monitor0", "0,0BC0,2,1,7,9"},
                  {"Monitor|Monitor4", "0,3380,2,0"},
                  {"Monitor|Monitor8", "0,0BC0,3,0"}};
  const auto s = readMonitorSettings(store);
  EXPECT_TRUE(s.values[0].inUse);
  EXPECT_EQ(s.values[0].offset, 0x0BC0u);
  EXPECT_EQ(s.values[0].type, 2);
  EXPECT_TRUE(s.values[0].hex);
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(s.values[i].inUse) << i;
  EXPECT_EQ(s.ranges[0].first, 0u);
  // For a range line only the first two fields count: start 0 and end 0x3380, so the length is
  // 0x3381.
  EXPECT_EQ(s.ranges[0].length, 0x3381u);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(s.ranges[i].length, 0u) << i;
}

// The display gets no settings store and a silent log, so sink.lines() holds only the monitor's
// lines. The callback counts each time the monitor reports taking the title bar.
class MonitorTest : public ::testing::Test {
 protected:
  MonitorTest()
      : display({area, out, clock, quiet, &windows, nullptr, {}, {}}),
        monitor({area, display, clock, sink,
                 &windows, {}, [this] { ++networkTitles; }}) {}

  ipc::OffsetArea area;
  RecordingTextOut out;
  platform::FakeClock clock;
  FakeWindows windows;
  platform::NullLogSink quiet;
  platform::RecordingLog sink{1};
  MessageDisplay display;
  int networkTitles = 0;
  OffsetMonitor monitor;
};

// Value 0 logs and fills the float slot at 0x03A0 with -5.0. Value 1 reads zeros for its bytes
// past the area and logs 0.0. loggedThisPass is true only on a pass that logged the offset. An
// unchanged value is not logged again, even on a forced pass.
TEST_F(MonitorTest, ValueCheckLogsChangesAndFillsItsSlot) {
  MonitorSettings s;
  s.display = monitor_display::kLog | monitor_display::kDebug;
  s.values[0] = {true, 0, 0x0BC0, 2, false};
  s.values[1] = {true, 0, 0xFFFC, 13, false};  // eight bytes from 0xFFFC: four of them lie past the area
  monitor.load(s);
  const std::int16_t v = -5;
  area.storeRead(0x0BC0, &v, 2);
  monitor.pass(0);
  EXPECT_EQ(sink.lines(), (std::vector<std::string>{"Monitor IPC:0BC0 (S16) = -5", "Monitor IPC:FFFC (FLT64) = 0.00000000"}));
  EXPECT_EQ(windows.debug.at(0), "Monitor IPC:0BC0 (S16) = -5\r\n");
  float slot = 0;
  area.loadRead(0x03A0, &slot, 4);
  EXPECT_EQ(slot, -5.0f);
  EXPECT_TRUE(monitor.loggedThisPass(0x0BC0));

  monitor.pass(0);
  EXPECT_EQ(sink.lines().size(), 2u);
  EXPECT_FALSE(monitor.loggedThisPass(0x0BC0));
  const std::int16_t w = 300;
  area.storeRead(0x0BC0, &w, 2);
  monitor.pass(0);
  EXPECT_EQ(sink.lines().back(), "Monitor IPC:0BC0 (S16) = 300");
  monitor.pass(1);  // forced: the same line is not logged again
  EXPECT_EQ(sink.lines().size(), 3u);
}

// The first pass logs every non-zero byte. Later passes log only changed bytes, in runs of at most
// 16 per line, so 20 changed bytes from 0x33A0 make two lines and a separate change makes its own
// line.
TEST_F(MonitorTest, RangeLines) {
  MonitorSettings s;
  s.display = monitor_display::kLog;
  s.ranges[0] = {0x3380, 0x80};
  monitor.load(s);
  area.storeRead(0x3390, "\x01", 1);
  monitor.pass(0);  // the first pass logs every non-zero byte of the range
  EXPECT_EQ(sink.lines(), std::vector<std::string>{"Offset 3390 = 01"});
  sink.clear();
  area.storeRead(0x3380, "HELLO", 5);
  monitor.pass(0);
  EXPECT_EQ(sink.lines(), std::vector<std::string>{"Offset 3380 = 48 45 4C 4C 4F"});
  sink.clear();
  std::uint8_t twenty[20];
  for (int i = 0; i < 20; ++i) twenty[i] = static_cast<std::uint8_t>(0xA0 + i);
  area.storeRead(0x33A0, twenty, 20);
  area.storeRead(0x33F0, "\x07", 1);
  monitor.pass(0);
  EXPECT_EQ(sink.lines(), (std::vector<std::string>{"Offset 33A0 = A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF",
                                             "Offset 33B0 = B0 B1 B2 B3", "Offset 33F0 = 07"}));
}

// Taking the title bar notifies the callback once. Hex mode shows 0 as "0x0", and switching the
// display off restores the earlier title.
TEST_F(MonitorTest, TitleBarIsTakenAndGivenBack) {
  MonitorSettings s;
  s.display = monitor_display::kTitleBar;
  s.values[0] = {true, 0, 0x0BC0, 3, true};
  monitor.load(s);
  monitor.pass(0);
  EXPECT_EQ(networkTitles, 1);
  EXPECT_EQ(windows.title, "Monitor IPC:0BC0 (U16) = 0x0");
  s.display = 0;
  monitor.load(s);
  monitor.pass(0);
  EXPECT_EQ(windows.title, "Prepar3D");
}

// Slots 0 and 2 are joined with an empty line for the unused slot 1. An unchanged text is sent
// again only after 500 ms have passed, and dropping the window bit sends an empty text.
TEST_F(MonitorTest, WindowTextAtMostEvery500MsWhenUnchanged) {
  MonitorSettings s;
  s.display = monitor_display::kWindow;
  s.values[0] = {true, 0, 0x0BC0, 3, false};
  s.values[2] = {true, 0, 0x0BC2, 1, false};
  monitor.load(s);
  monitor.pass(0);
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(out.sent[0].type, 0x300u);
  EXPECT_EQ(out.sent[0].text, "IPC:0BC0 (U16) = 0\n\nIPC:0BC2 (U8) = 0\n");
  monitor.pass(0);
  clock.advanceMs(499);
  monitor.pass(0);
  EXPECT_EQ(out.sent.size(), 1u);
  clock.advanceMs(1);
  monitor.pass(0);
  EXPECT_EQ(out.sent.size(), 2u);
  // Switching the window bit off clears the display.
  s.display = 0;
  monitor.load(s);
  monitor.pass(0);
  EXPECT_EQ(out.sent.back().text, "");
}

}  // namespace
}  // namespace vexlor::log
