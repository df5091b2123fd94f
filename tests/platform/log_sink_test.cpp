// The log interface's helpers: option bits, conditional lines, the formatted line's cut, the shared
// sink that keeps no options, and the recording fake the suites share.
#include "platform/log_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/platform/recording_log.h"

namespace vexlor::platform {
namespace {

// lineIf writes only while its option bit is on, so the line sent before enable(3) is dropped.
TEST(LogSink, OptionBitsGateLineIf) {
  RecordingLog log;
  log.lineIf(3, "off");
  log.enable(3);
  log.lineIf(3, "on");
  EXPECT_TRUE(log.enabled(3));
  EXPECT_FALSE(log.enabled(2));
  // Bits 0 to 63 fit in the 64-bit options word; 63 is the top bit.
  EXPECT_FALSE(log.enabled(64)) << "a bit past the word is off, not undefined";
  log.setOptions(std::uint64_t{1} << 63);
  EXPECT_TRUE(log.enabled(63));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"on"});
}

TEST(LogSink, FormatWritesOneLineCutAt511Bytes) {
  RecordingLog log;
  // printf-style formatting: 65762 is 0x100e2, printed padded to eight hex digits.
  log.format("Cntrl= %d (0x%08x)", 65762, 65762u);
  const std::string longText(600, 'x');
  log.format("%s", longText.c_str());
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Cntrl= 65762 (0x000100e2)");
  // The 600-character argument comes back as a single line cut to 511 characters.
  EXPECT_EQ(lines[1], std::string(511, 'x'));
}

TEST(LogSink, SharedNoLogKeepsNoOptionsWhileANullSinkKeepsItsOwn) {
  // The shared sink ignores setOptions and always reports 0.
  noLog().setOptions(~std::uint64_t{0});
  EXPECT_EQ(noLog().options(), 0u) << "one holder must not switch options on for every other";
  noLog().line("dropped");
  // A NullLogSink built with 5 has bits 0 and 2 on, and setOptions replaces the whole word.
  NullLogSink own(5);
  EXPECT_TRUE(own.enabled(0));
  own.setOptions(2);
  EXPECT_EQ(own.options(), 2u);
}

TEST(LogSink, RecordingLogTakesLinesFromManyThreads) {
  RecordingLog log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log] {
      for (int i = 0; i < 100; ++i) log.line("line");
    });
  for (auto& t : threads) t.join();
  // 4 threads × 100 lines = 400, with none lost to concurrent writes.
  EXPECT_EQ(log.lines().size(), 400u);
  // contains matches part of a line, so "lin" finds "line".
  EXPECT_TRUE(log.contains("lin"));
  log.clear();
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace vexlor::platform
