// LogOptions: the 0x3400 mirror both ways, LogOptionProtect, the control parameter bits and the log controls.
#include "log/log_options.h"

#include <gtest/gtest.h>

#include "log/log.h"
#include "log/log_controls.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/settings/faulty_file_system.h"

namespace vexlor::log {
namespace {

constexpr std::uint64_t bit(unsigned n) { return std::uint64_t{1} << n; }

// Option bits 0-6 land on word bits 0-6, bit 13 on 0x0080, bit 39 on 0x0100 and bits 60-63 on
// 0x0200-0x1000. Any other option bit has no place in the word and contributes nothing.
TEST(LogOptionsTest, MirrorWordMapsTheTableBothWays) {
  struct Case {
    std::uint64_t options;
    std::uint16_t word;
  };
  const Case cases[] = {
      {1, 0x0001},
      {0x7F, 0x007F},
      {bit(13), 0x0080},
      {bit(39), 0x0100},
      {bit(60), 0x0200},
      {bit(61), 0x0400},
      {bit(62), 0x0800},
      {bit(63), 0x1000},
      {bit(7) | bit(12) | bit(40) | bit(59), 0x0000},  // bits with no place in the word
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toMirrorWord(c.options), c.word) << std::hex << c.options;
    // The reverse mapping is checked only for nonzero words, because the last case's options map
    // to 0 and cannot be recovered from it.
    if (c.word != 0) {
      EXPECT_EQ(fromMirrorWord(0, c.word), c.options) << std::hex << c.word;
    }
  }
}

// fromMirrorWord replaces only the 13 mirrored bits of the current options. With word 0x0001, the
// bits 1-6 and 63 are dropped, bit 0 is kept, and unmirrored bits 7, 20 and 45 survive unchanged.
// With 0x1FFF, all mirrored bits are set.
TEST(LogOptionsTest, MirrorWriteKeepsBitsOutsideTheWord) {
  const std::uint64_t unmirrored = bit(7) | bit(20) | bit(45);
  EXPECT_EQ(fromMirrorWord(unmirrored | 0x7F | bit(63), 0x0001), unmirrored | 1);
  EXPECT_EQ(fromMirrorWord(unmirrored, 0x1FFF), unmirrored | 0x7F | bit(13) | bit(39) | bit(60) | bit(61) | bit(62) | bit(63));
}

TEST(LogOptionsTest, ControlParameterSelectsTheDocumentedBits) {
  EXPECT_EQ(controlParameterBits(0x01), bit(1));
  EXPECT_EQ(controlParameterBits(0x06), bit(2) | bit(3));
  EXPECT_EQ(controlParameterBits(0x78), bit(62) | bit(61) | bit(60) | bit(63));
  // Bit 7 maps to no option bit, so set, clear and toggle can never move LogOptions through it.
  EXPECT_EQ(controlParameterBits(0x80), 0u) << "bit 7 is the Lua debug setting, not a LogOptions bit";
  EXPECT_EQ(controlParameterBits(0x100), bit(4));
  // Any parameter with all low 28 bits set yields exactly the test-bit mask kTestBits.
  EXPECT_EQ(testOptionBits(0xFFFFFFFF), kTestBits);
}

// This test uses the real local file system, so the blocked and accepted notes are read back from
// an actual file.
TEST(LogOptionsTest, ClientWriteAt3400IsBlockedWhileProtected) {
  testing::TempFolder folder;
  platform::FakeClock clock;
  LogSetup setup;
  setup.defaultName = folder.file("VEXLOR5.log");
  LogDeps deps;
  deps.fileSystem = &platform::localFileSystem();
  deps.clock = &clock;
  deps.sleepMs = [](std::uint64_t) {};
  Log log(std::move(setup), std::move(deps));
  ASSERT_TRUE(log.start(StartMode::Startup));
  std::uint16_t mirrored = 0xFFFF;
  // Attaching the mirror pushes the current word right away, which is 0x0001 for the starting
  // options of 1.
  log.setOptionsMirror([&](std::uint16_t word) { mirrored = word; });
  EXPECT_EQ(mirrored, 0x0001) << "the mirror is refreshed when attached";

  // Protection is on after start: the write is refused, the call returns the word left in place
  // (0x0001) and the options stay 1. Only after protection is switched off does 0x000F become
  // options 0xF and reach the mirror. Both attempts are logged with their data in four hex digits.
  EXPECT_EQ(log.handleMirrorWrite(0x000F), 0x0001);
  EXPECT_EQ(log.options(), 1u);
  log.setOptionProtect(false);
  EXPECT_EQ(log.handleMirrorWrite(0x000F), 0x000F);
  EXPECT_EQ(log.options(), 0xFu);
  EXPECT_EQ(mirrored, 0x000F);
  const std::string text = testing::readText(folder.file("VEXLOR5.log"));
  EXPECT_NE(text.find("### Blocked: attempt made to change LogOptions via 3400, data 0x000F\r\n"), std::string::npos);
  EXPECT_NE(text.find("### NOTE: a program has changed LogOptions via 3400, data 0x000F\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vexlor::log

namespace vexlor::log {
namespace {

TEST(LogControlsTest, ControlsChangeLogOptionsAsDocumented) {
  testing::TempFolder folder;
  platform::FakeClock clock;
  LogSetup setup;
  setup.defaultName = folder.file("VEXLOR5.log");
  LogDeps deps;
  deps.fileSystem = &platform::localFileSystem();
  deps.clock = &clock;
  deps.sleepMs = [](std::uint64_t) {};
  Log log(std::move(setup), std::move(deps));
  ASSERT_TRUE(log.start(StartMode::Startup));

  struct Step {
    std::uint32_t control;
    std::uint32_t parameter;
    std::uint64_t options;
  };
  // The steps run in sequence, each from the options left by the previous one. From 0xD, toggle
  // 0x03 flips bits 1 and 2 to give 0xB; clear 0x04 drops bit 3 to give 0x3. Debug 0 keeps only
  // bits 0-3, so it also drops the test bits. Set 0x120 maps bit 5 to bit 60 and bit 8 to bit 4,
  // giving 0x13 plus bit 60.
  const Step steps[] = {
      {1131, 0x06, 0x0D},                    // set writes and reads
      {1133, 0x03, 0x0B},                    // toggle weather and writes
      {1132, 0x04, 0x03},                    // clear reads
      {1138, 0x801, 0x03 | (std::uint64_t{0x801} << 32)},
      {1136, 3, 0x33 | (std::uint64_t{0x801} << 32)},  // debug bits from n * 16
      {1136, 0, 0x03},                       // debug off keeps bits 0 to 3
      {1131, 0x120, (std::uint64_t{1} << 60) | 0x13},
  };
  for (const auto& s : steps) {
    EXPECT_TRUE(applyLogControl(log, s.control, s.parameter, false).handled);
    EXPECT_EQ(log.options(), s.options) << s.control << " " << s.parameter;
  }
  EXPECT_EQ(applyLogControl(log, 1131, 0x80, false).debugLua, true);
  EXPECT_EQ(applyLogControl(log, 1133, 0x80, true).debugLua, false);
  EXPECT_EQ(applyLogControl(log, 1136, 1, false).debugMarlin, true);
  // Control 1139 lies outside the handled range and reports handled false.
  EXPECT_FALSE(applyLogControl(log, 1139, 0, false).handled);

  // The new-log control leaves options at 1 even from 0. The change line for the last set went
  // into the log that was then renamed .1, as the high half 10000000 shows.
  log.setOptions(0);
  applyLogControl(log, 1137, 0, false);
  EXPECT_EQ(log.options(), 1u);
  EXPECT_TRUE(log.isOpen());
  EXPECT_NE(testing::readText(folder.file("VEXLOR5.1.log")).find("LogOptions changed, now 10000000 00000013\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vexlor::log
