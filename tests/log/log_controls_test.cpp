// The log controls 1131-1138 as a table: each control and parameter, the LogOptions it leaves,
// the line it logs, the console and the new log it starts.
#include "log/log_controls.h"

#include <gtest/gtest.h>

#include "tests/support/platform/fake_clock.h"
#include "tests/support/settings/faulty_file_system.h"

namespace vexlor::log {
namespace {

// Stands in for the console: it collects every written text in shown and counts opens, so the
// tests can check that switching the console on opens it at once and that starting a new log
// reopens it.
class ShownConsole final : public ConsoleSink {
 public:
  bool isOpen() const override { return open_; }
  void open() override {
    open_ = true;
    ++opens;
  }
  void write(std::string_view text) override { shown.append(text); }
  void close() override { open_ = false; }
  std::string shown;
  int opens = 0;

 private:
  bool open_ = false;
};

// Builds one started Log per test. The file system can be made to fail, the clock is fake and
// ShownConsole is the console. Every logged line also goes to debugOutput, which appends it to
// lines, so the tests search lines for the "LogOptions changed" text.
class LogControlsTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogSetup setup;
    setup.defaultName = folder.file("VEXLOR5.log");
    LogDeps deps;
    deps.fileSystem = &fs;
    deps.clock = &clock;
    deps.console = &console;
    // Pauses do nothing, so any retry wait inside start costs no real time.
    deps.sleepMs = [](std::uint64_t) {};
    deps.debugOutput = [this](std::string_view line) { lines.append(line); };
    log = std::make_unique<Log>(std::move(setup), std::move(deps));
    // Every control below needs an open log; ASSERT ends the test here if start fails.
    ASSERT_TRUE(log->start(StartMode::Startup));
  }

  testing::TempFolder folder;
  testing::FaultyFileSystem fs;
  platform::FakeClock clock;
  ShownConsole console;
  std::string lines;
  std::unique_ptr<Log> log;
};

// The 1 is a 64-bit value so that shifts up to bit 63 stay defined; a plain int 1 could not reach
// bits 32-63.
constexpr std::uint64_t bit(unsigned n) { return std::uint64_t{1} << n; }

TEST_F(LogControlsTableTest, EachControlAndParameter) {
  struct Row {
    std::uint32_t control;
    std::uint32_t parameter;
    std::uint64_t before;
    std::uint64_t after;
    const char* line;  ///< the change line, or null when LogOptions stay as they were
  };
  // Example, row 1131 with parameter 0x06 from options 1: parameter bits 1 and 2 set option bits 2
  // and 3, so 1|4|8 = 0xD, logged as high and low halves "00000000 0000000D". Parameter 0x78 maps
  // bits 3-6 to bits 62, 61, 60 and 63, which fills the high half as F0000000. Rows whose before
  // value already equals the result log no line at all.
  const Row rows[] = {
      // log set: parameter bits 0-6 and 8 pick weather, writes, reads, buttons/keys, events, axes, Lua, extras
      {1131, 0x01, 1, 1 | bit(1), "LogOptions changed, now 00000000 00000003"},
      {1131, 0x06, 1, 1 | bit(2) | bit(3), "LogOptions changed, now 00000000 0000000D"},
      {1131, 0x78, 1, 1 | bit(62) | bit(61) | bit(60) | bit(63), "LogOptions changed, now F0000000 00000001"},
      {1131, 0x100, 1, 1 | bit(4), "LogOptions changed, now 00000000 00000011"},
      {1131, 0x01, 3, 3, nullptr},
      // log clear
      {1132, 0x1FF, 0xF000'0000'0000'001F, 1, "LogOptions changed, now 00000000 00000001"},
      {1132, 0x02, 1, 1, nullptr},
      // log toggle
      {1133, 0x05, 1 | bit(1), 1 | bit(3), "LogOptions changed, now 00000000 00000009"},
      // console on and off change no LogOptions
      {1134, 0, 1, 1, nullptr},
      {1135, 0, 1, 1, nullptr},
      // log debug: n adds bits from n x 16; 0 keeps bits 0-3 only
      {1136, 0x3, 1, 1 | bit(4) | bit(5), "LogOptions changed, now 00000000 00000031"},
      {1136, 0, 0xFFFF'FFFF'FFFF'FFFF, 0xF, "LogOptions changed, now 00000000 0000000F"},
      // log test: bits 32-59 replaced by the parameter's low 28 bits
      {1138, 0xF000'0801, 1 | bit(33), 1 | (std::uint64_t{0x801} << 32), "LogOptions changed, now 00000801 00000001"},
  };
  // Each row first sets its own starting options and empties lines, so neither the options nor a
  // change line left by an earlier row can make a later row pass.
  for (const Row& r : rows) {
    log->setOptions(r.before);
    lines.clear();
    EXPECT_TRUE(applyLogControl(*log, r.control, r.parameter, false).handled) << r.control;
    EXPECT_EQ(log->options(), r.after) << r.control << " " << std::hex << r.parameter;
    if (r.line) {
      // The "\r\n" is part of the search, so the expected value must end the line and cannot be
      // only a prefix of a longer number.
      EXPECT_NE(lines.find(std::string(r.line) + "\r\n"), std::string::npos) << r.control << ": " << lines;
    } else {
      EXPECT_EQ(lines.find("LogOptions changed"), std::string::npos) << r.control << ": " << lines;
    }
  }
}

TEST_F(LogControlsTableTest, SwitchesOutsideLogOptions) {
  // Bit 7 of the parameter switches Lua debugging instead of a LogOptions bit. Set reports true;
  // with the fourth argument true, both clear and toggle report false.
  EXPECT_EQ(applyLogControl(*log, 1131, 0x80, false).debugLua, true);
  EXPECT_EQ(applyLogControl(*log, 1132, 0x80, true).debugLua, false);
  EXPECT_EQ(applyLogControl(*log, 1133, 0x80, true).debugLua, false);
  // Without bit 7 the result carries no Lua setting at all, which is std::nullopt rather than
  // false.
  EXPECT_EQ(applyLogControl(*log, 1133, 0x01, true).debugLua, std::nullopt) << "bit 7 alone switches DebugLua";
  // For control 1136, a nonzero parameter reports debugMarlin true and zero reports false.
  EXPECT_EQ(applyLogControl(*log, 1136, 2, false).debugMarlin, true);
  EXPECT_EQ(applyLogControl(*log, 1136, 0, false).debugMarlin, false);

  // Control 1134 opens the console at once, not at the next write. The logged line then appears
  // there with its time column in front, hence the leading space in " shown".
  applyLogControl(*log, 1134, 0, false);
  EXPECT_TRUE(log->consoleOn());
  EXPECT_TRUE(console.isOpen()) << "opened at once";
  log->line("%s", "shown");
  EXPECT_NE(console.shown.find(" shown\r\n"), std::string::npos);
  applyLogControl(*log, 1135, 0, false);
  EXPECT_FALSE(log->consoleOn());
  EXPECT_FALSE(console.isOpen());
}

TEST_F(LogControlsTableTest, LogNewClosesTheOldLogAndStartsANewOneWithTheBanner) {
  // Options start at 0 so the expected value 1 can only come from the new-log control. The console
  // is switched on first so that its reopen can be counted.
  log->setOptions(0);
  applyLogControl(*log, 1134, 0, false);
  const int opensBefore = console.opens;
  applyLogControl(*log, 1137, 0, false);
  EXPECT_EQ(log->options(), 1u) << "bit 0 set";
  EXPECT_EQ(console.opens, opensBefore + 1) << "the console is reopened";
  // The log is closed before the files are read, so the closing banner has been written.
  log->close(CloseSummary{});

  // The old log is renamed with .1 and ends with the user-request note and the closed banner. The
  // new file starts with the version banner; rfind at position 0 checks that it begins the file.
  // It then carries the continuation note before the "Running inside" line, and finally the change
  // line.
  const std::string closed = testing::readText(folder.file("VEXLOR5.1.log"));
  EXPECT_NE(closed.find("[Log closed by user request, and continued in new file]\r\n"), std::string::npos) << closed;
  EXPECT_NE(closed.find("********* VEXLOR Log file closed ***********"), std::string::npos);
  const std::string fresh = testing::readText(folder.file("VEXLOR5.log"));
  EXPECT_EQ(fresh.rfind("********* VEXLOR5, Version 5.157 (26th June 2020) *********\r\n", 0), 0u) << fresh;
  const auto note = fresh.find("[Continuation log requested by user]\r\n");
  ASSERT_NE(note, std::string::npos) << fresh;
  EXPECT_LT(note, fresh.find("Running inside Prepar3D v4"));
  EXPECT_NE(fresh.find("LogOptions changed, now 00000000 00000001\r\n"), std::string::npos) << "said in the new log";
}

}  // namespace
}  // namespace vexlor::log
