// The [General] table: normalised reads and the write-back rules.
#include "settings/general_settings.h"

#include <gtest/gtest.h>

#include "tests/support/settings/faulty_file_system.h"

namespace vexlor::settings {
namespace {

using testing::readText;
using testing::writeText;

// `folder`, `path` and `file` are declared in this order because each one's initializer uses the
// one before it; FaultyFileSystem counts whole-file replaces for the write-back test.
class GeneralSettingsTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  testing::FaultyFileSystem fs;
  std::string path = folder.file("VEXLOR5.ini");
  SettingsFile file{fs, path};
  GeneralSettings general;

  // Writes the text to disk and has the table read it through the SettingsFile.
  void load(const std::string& text) {
    writeText(path, text);
    general.read(file);
  }
  // Reads the key straight from the file, bypassing the table, so tests see what writeBack
  // actually stored.
  std::optional<std::string> inFile(std::string_view key) { return file.readString("General", key); }
};

TEST_F(GeneralSettingsTest, TypedKeysAreNormalisedAndHeldToRange) {
  load("[General]\r\nConsole=yes\r\nInitDelay=500\r\nJoystickTimeout=2\r\nThreadAffinityMask=x0F\r\n"
       "TCASrange= 40 nm\r\n");
  // "yes" is normalised to "Yes", and the same key also reads as a true flag.
  EXPECT_EQ(general.text("Console"), "Yes");
  EXPECT_TRUE(general.flag("Console"));
  // Numbers outside a key's range come back changed: InitDelay 500 reads as 120, and
  // JoystickTimeout 2 reads as 5.
  EXPECT_EQ(general.number("InitDelay"), 120);
  EXPECT_EQ(general.number("JoystickTimeout"), 5);
  // "x0F" is read as hexadecimal, giving 15.
  EXPECT_EQ(general.number("ThreadAffinityMask"), 15);
  EXPECT_EQ(general.text("TCASrange"), "40 nm") << "keys of other subsystems keep their text";
  EXPECT_TRUE(general.flag("LogOptionProtect")) << "default Yes";
  // A key absent from the file reads as its default, here -1.
  EXPECT_EQ(general.number("UseSimConnection"), -1);
  EXPECT_FALSE(general.present("LogPath"));
}

TEST_F(GeneralSettingsTest, WriteBackFollowsEachKeysRule) {
  // The text mixes an unknown key, another subsystem's key, keys removed at start, logging
  // switches that are off and on, and a later section that must survive the rewrite.
  load("; my notes\r\n[General]\r\nMyOwnKey=keep me\r\nTCASrange= 40 nm\r\nLog=All\r\nFSVersionUsed=3\r\n"
       "LogReads=No\r\nLogWrites=Yes\r\nOptionsDialogOffset=0, 0\r\nConsole=yes\r\n\r\n[Keys]\r\n1=2\r\n");
  ASSERT_TRUE(general.writeBack(file).ok());
  EXPECT_EQ(inFile("MyOwnKey"), "keep me") << "keys the table does not know are kept";
  EXPECT_EQ(inFile("TCASrange"), "40 nm");
  EXPECT_FALSE(inFile("Log")) << "removed at start";
  EXPECT_FALSE(inFile("FSVersionUsed"));
  EXPECT_FALSE(inFile("LogReads")) << "a logging switch that is off leaves the file";
  EXPECT_EQ(inFile("LogWrites"), "Yes");
  EXPECT_FALSE(inFile("OptionsDialogOffset")) << "removed while 0, 0";
  EXPECT_EQ(inFile("Console"), "Yes");
  EXPECT_EQ(inFile("InitDelayDevicesToo"), "No") << "always written";
  EXPECT_EQ(inFile("LuaRerunDelay"), "66");
  EXPECT_FALSE(inFile("LogPath")) << "no default, not present: left out";
  const std::string text = readText(path);
  // `rfind(..., 0) == 0` is a starts-with check: the notes and the unknown key stay at the top,
  // ahead of any key that was added.
  EXPECT_EQ(text.rfind("; my notes\r\n[General]\r\nMyOwnKey=keep me\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\n\r\n[Keys]\r\n1=2\r\n"), std::string::npos) << text;

  // replaceCalls counts whole-file rewrites; a second read and writeBack with nothing changed must
  // not add one.
  const int writes = fs.replaceCalls;
  general.read(file);
  ASSERT_TRUE(general.writeBack(file).ok());
  EXPECT_EQ(fs.replaceCalls, writes) << "a second start with nothing changed writes nothing";
}

TEST_F(GeneralSettingsTest, OptionsWriteBackLeavesNewerRunTimeWritesAlone) {
  load("[General]\r\nConsole=No\r\n");
  // The file changes behind the table after it was read, like a write made at run time; writeBack
  // must not put Console back to No.
  ASSERT_TRUE(file.writeString("General", "Console", "Yes").ok());
  general.setFlag("LogWrites", true);
  ASSERT_TRUE(general.writeBack(file).ok());
  EXPECT_EQ(inFile("Console"), "Yes");
  EXPECT_EQ(inFile("LogWrites"), "Yes");
  general.setFlag("LogWrites", false);
  ASSERT_TRUE(general.writeBack(file).ok());
  EXPECT_FALSE(inFile("LogWrites")) << "turned off in the dialog: removed";
}

}  // namespace
}  // namespace vexlor::settings

namespace vexlor::settings {
namespace {

TEST(GeneralKeysTest, TableIsCompleteAndEveryNamedKeyIsInIt) {
  // Exactly 181 keys are in the table.
  EXPECT_EQ(generalKeys().size(), 181u);
  for (const auto name : {key::kUpdatedByVersion, key::kLogPath, key::kConsole, key::kLogOptionProtect, key::kInitDelay,
                          key::kForceTerminateTime, key::kUseDialogMode, key::kLuaRerunDelay, key::kDontLogThese,
                          key::kStopThese, key::kOptionsDialogOffset, key::kJoystickTimeout}) {
    EXPECT_TRUE(generalKeyIndex(name)) << name;
  }
  // Lookup ignores case, so both spellings give the same index.
  EXPECT_EQ(generalKeyIndex("logpath"), generalKeyIndex("LogPath"));
  // A prefix of a real key does not match, and neither does a long name that is not in the table.
  EXPECT_FALSE(generalKeyIndex("LogPat"));
  EXPECT_FALSE(generalKeyIndex("NotAKeyOfTheModuleAtAllButVeryLongIndeed"));
}

}  // namespace
}  // namespace vexlor::settings
