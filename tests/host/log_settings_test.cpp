// LogOptions from the [General] logging keys and back into them.
#include "host/lifecycle/log_settings.h"

#include <gtest/gtest.h>

#include "log/log_options.h"
#include "settings/general_settings.h"
#include "tests/support/settings/faulty_file_system.h"

namespace vexlor::host {
namespace {

using settings::GeneralSettings;
using settings::SettingsFile;
using testing::writeText;

// Each test writes the settings text through the fault-injecting file system in a temporary
// folder. load then reads the [General] keys into general.
class LogSettingsTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  testing::FaultyFileSystem fs;
  std::string path = folder.file("VEXLOR5.ini");
  SettingsFile file{fs, path};
  GeneralSettings general;

  void load(const std::string& text) {
    writeText(path, text);
    general.read(file);
  }
};

// No keys still give 1. Each Log… flag adds its own bit. TestOptions lands in the upper 32 bits.
// LogExtras gives 0x11, and 0x20 is added only alongside Debug=Marlin!. In the TestOptions=1 case
// that value adds nothing to the result.
TEST_F(LogSettingsTest, LogOptionsFromTheKeys) {
  using log::bitMask;
  using log::LogBit;
  struct Case {
    const char* keys;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"", 1},
      {"Log=Yes\r\n", 1},
      {"Log=All\r\n", log::kAllLogBits},
      {"LogReads=Yes\r\nLogWrites=yes\r\nLogWeather=Yes\r\n", 0xF},
      {"LogEvents=Yes\r\nLogAxes=Yes\r\nLogButtonsKeys=Yes\r\nLogLua=Yes\r\n", 0xF000000000000001},
      {"TestOptions=x801\r\n", 1 | (std::uint64_t{0x801} << 32)},
      {"LogExtras=Yes\r\n", 0x11},
      {"LogExtras=3\r\nTestOptions=1\r\nLogEvents=Yes\r\n", 0x11 | bitMask(LogBit::Events)},  // no marlin
      {"LogExtras=3\r\nDebug=Marlin!\r\n", 0x31},
      {"Log=All\r\nLogExtras=1\r\n", 0xF00000000000001F},
  };
  for (const auto& c : cases) {
    writeText(path, std::string("[General]\r\n") + c.keys);
    SettingsFile fresh{fs, path};  // a file object caches its section: start afresh
    general.read(fresh);
    EXPECT_EQ(logOptionsFrom(general), c.expected) << c.keys;
  }
}

// Storing writes each bit back as a key. Bit 0x2 is clear, so LogReads becomes No. 0x30 becomes
// LogExtras=3 and the upper word becomes TestOptions=5. Reading back without Debug=Marlin! drops
// 0x20, and the upper word does not reappear either.
TEST_F(LogSettingsTest, LogOptionsGoBackIntoTheKeys) {
  load("[General]\r\nLog=Yes\r\nLogReads=Yes\r\n");
  storeLogOptions(general, 0x1 | 0x4 | 0x30 | (std::uint64_t{5} << 32) | log::bitMask(log::LogBit::Lua));
  EXPECT_FALSE(general.flag("LogReads"));
  EXPECT_TRUE(general.flag("LogWrites"));
  EXPECT_TRUE(general.flag("LogLua"));
  EXPECT_EQ(general.text("LogExtras"), "3");
  EXPECT_EQ(general.number("TestOptions"), 5);
  EXPECT_EQ(logOptionsFrom(general), 0x1 | 0x4 | 0x10 | log::bitMask(log::LogBit::Lua))
      << "without marlin only the extras bit itself survives a round trip";
}

}  // namespace
}  // namespace vexlor::host
