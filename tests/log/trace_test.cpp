// Read and write trace lines: labels, the 16-byte hex dump and repeat suppression.
#include <gtest/gtest.h>

#include "log/log.h"
#include "tests/support/settings/faulty_file_system.h"

#include "tests/support/platform/fake_clock.h"

namespace vexlor::log {
namespace {

// Each test starts a fresh log in a temporary folder with a fake clock. startTickMs comes from
// that same clock, which no test moves, so the time column of every traced line reads 0.
class TraceTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  platform::FakeClock clock;
  std::string name = folder.file("VEXLOR5.log");
  std::unique_ptr<Log> log;

  void SetUp() override {
    LogSetup setup;
    setup.defaultName = name;
    LogDeps deps;
    deps.fileSystem = &platform::localFileSystem();
    deps.clock = &clock;
    deps.startTickMs = clock.nowMs();
    // A no-op sleep, so nothing in the start or the tracing waits on real time.
    deps.sleepMs = [](std::uint64_t) {};
    log = std::make_unique<Log>(std::move(setup), std::move(deps));
    ASSERT_TRUE(log->start(StartMode::Startup));
    // Measures what start already wrote, so traced() returns only the lines a test adds.
    banner = testing::readText(name).size();
  }
  std::string traced() { return testing::readText(name).substr(banner); }

  std::size_t banner = 0;
};

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Twenty bytes split into 16 and 4. The continuation line prints no head, pads the missing hex
// columns with spaces so its text column lines up, and shows byte 0x01 as a dot.
TEST_F(TraceTest, TwentyByteWriteGivesAHeadAndAPaddedContinuation) {
  const auto data = bytes("ABCDEFGHIJKLMNOP\x01QRS");
  log->trace(0x3400, data, true, 0xF00D);
  EXPECT_EQ(traced(),
            "        0 WRITElua 3400,  20 bytes: 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\r\n"
            "        0                           01 51 52 53                                      .QRS\r\n");
}

// Sources 0 to 127 print their number and the fifth argument in brackets, 0xDEAF prints s and the
// sixth argument, 0xF00D prints lua, and the other sources tried here print ex.
TEST_F(TraceTest, SourceLabels) {
  struct Case {
    std::uint32_t source;
    const char* head;
  };
  const Case cases[] = {
      {0, " READ0[7]  0BC0,   2 bytes: "},
      {127, " READ127[7]  0BC0,   2 bytes: "},
      {0xDEAF, " READs250  0BC0,   2 bytes: "},
      {0xF00D, " READlua 0BC0,   2 bytes: "},
      {128, " READex 0BC0,   2 bytes: "},
      {0xFADE, " READex 0BC0,   2 bytes: "},
  };
  std::uint8_t value = 0;
  for (const auto& c : cases) {
    const std::uint8_t data[2] = {0x30, value++};  // differ each time, so nothing is a repeat
    log->trace(0x0BC0, data, false, c.source, 7, 250);
    EXPECT_NE(traced().find(std::string("        0 ") + c.head), std::string::npos) << c.head << "\n" << traced();
  }
}

TEST_F(TraceTest, ZeroByteAccessLogsTheHeadOnly) {
  // Empty data still gives a head with count 0 and nothing after it.
  log->trace(0x0D70, {}, true, 1, 2);
  EXPECT_EQ(traced(), "        0 WRITE1[2]  0D70,   0 bytes: \r\n");
}

// The first of ten equal reads is printed and the other nine are counted. The write to the same
// address does not end that count, and the read of another address prints the repeat line before
// itself.
TEST_F(TraceTest, TenIdenticalPollsLogOneLineAndTheRepeatCount) {
  const auto data = bytes("\x12\x34\x56\x78");
  for (int i = 0; i < 10; ++i) log->trace(0x02BC, data, false, 0, 1);
  log->trace(0x02BC, data, true, 0, 1);  // writes keep their own state
  log->trace(0x0560, data, false, 0, 1);
  EXPECT_EQ(traced(),
            "        0  READ0[1]  02BC,   4 bytes: 12 34 56 78                                      .4Vx\r\n"
            "        0 WRITE0[1]  02BC,   4 bytes: 12 34 56 78                                      .4Vx\r\n"
            "        0 READ  repeated 9 times\r\n"
            "        0  READ0[1]  0560,   4 bytes: 12 34 56 78                                      .4Vx\r\n");
}

TEST_F(TraceTest, LongWritesThatDifferAfterTheKeptBytesAreNotHidden) {
  // Two 2000-byte writes that differ only at byte 1500 must both print, with no repeat line.
  std::vector<std::uint8_t> data(2000, 0x41);
  log->trace(0x8000, data, true, 0xF00D);
  data[1500] = 0x42;
  log->trace(0x8000, data, true, 0xF00D);
  const std::string text = traced();
  std::size_t heads = 0;
  for (std::size_t at = 0; (at = text.find("WRITElua 8000,  2000 bytes", at)) != std::string::npos; ++at) ++heads;
  EXPECT_EQ(heads, 2u) << text.substr(0, 300);
  EXPECT_EQ(text.find("repeated"), std::string::npos);
}

}  // namespace
}  // namespace vexlor::log
