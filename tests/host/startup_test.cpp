// Start and stop of the settings and log in their order, on a temporary module folder.
#include "host/lifecycle/startup.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "platform/computer_name.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/settings/faulty_file_system.h"

namespace vexlor::host {
namespace {

using settings::SettingsFile;
using testing::readText;
using testing::writeText;

// Each test gets a fresh temporary folder, a file system whose operations can be made to fail, and
// a fake clock.
class StartupTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  testing::FaultyFileSystem fs;
  platform::FakeClock clock;

  // The environment takes its start tick from the fake clock and fixes the computer name and local
  // time. Its sleep returns at once, so no test waits.
  StartupEnvironment environment(const std::string& moduleName) {
    StartupEnvironment env;
    env.fileSystem = &fs;
    env.clock = &clock;
    env.startTickMs = clock.nowMs();
    env.modulePath = folder.file(moduleName);
    env.computerName = "HOST";
    env.sleepMs = [](std::uint64_t) {};
    env.localTime = [] { return platform::LocalTime{2026, 12, 13, 1, 2, 3}; };
    return env;
  }
};

TEST_F(StartupTest, ModuleFileNamesFollowTheModuleName) {
  const auto files = moduleFilesFor("/sim/Modules/X.dll");
  EXPECT_EQ(files.moduleFolder, "/sim/Modules/");
  EXPECT_EQ(files.baseName, "X");
  EXPECT_EQ(files.settingsFile, "/sim/Modules/X.ini");
  EXPECT_EQ(files.logFile, "/sim/Modules/X.log");
  EXPECT_EQ(moduleFilesFor("VEXLOR5.so").settingsFile, "VEXLOR5.ini");
}

// An empty flights-folder name gives a fixed default subfolder. The slash between the parts
// appears once, whether or not the documents path already ends in one. The second argument true
// switches the line to the UNC wording.
TEST_F(StartupTest, FolderNamesAndTheirLogTexts) {
  EXPECT_EQ(flightsFolderFor("/home/u/Documents", ""), "/home/u/Documents/Prepar3D v4 Files/");
  EXPECT_EQ(flightsFolderFor("/home/u/Documents/", "Eigene Flüge"), "/home/u/Documents/Eigene Flüge/");
  EXPECT_EQ(flightsFolderLine("/d/F/", false), "FLT path = \"/d/F/\"");
  EXPECT_EQ(simulatorFolderLine("//PC/sim/", true), "FS UNC path = \"//PC/sim/\"");
}

// The log object taken before openLog is the same one that opens. Stamp 4570 is reported as the
// previous version and rewritten to 5157. JoystickTimeout moves from 15 to 20. The stray line
// survives under key "!1". Log=All is removed from the file, yet its bits stay in the log options.
// Closing logs the options as two hex words and writes Console=No.
TEST_F(StartupTest, FullStartStampsMigratesAndWritesGeneralBack) {
  writeText(folder.file("X.ini"),
            "[General]\r\nUpdatedByVersion=4570\r\nJoystickTimeout=15\r\nLog=All\r\nstray text\r\n");
  ModuleSettings settings(environment("X.so"));
  log::Log& takenEarly = settings.log();
  ASSERT_TRUE(settings.openLog());
  EXPECT_TRUE(takenEarly.isOpen()) << "the log keeps its identity through openLog()";
  const EarlySettings early = settings.repairAndReadEarly();
  EXPECT_EQ(early.previousVersion, 4570u);
  EXPECT_EQ(early.useSimConnection, -1);
  ASSERT_TRUE(settings.readGeneral().ok());

  SettingsFile& file = settings.file();
  EXPECT_EQ(file.readString("General", "UpdatedByVersion"), "5157");
  EXPECT_EQ(file.readString("General", "JoystickTimeout"), "20");
  EXPECT_EQ(file.readString("General", "!1"), "stray text");
  EXPECT_FALSE(file.readString("General", "Log"));
  EXPECT_EQ(settings.log().options(), log::kAllLogBits);

  settings.close(log::CloseSummary{});
  const std::string logText = readText(folder.file("X.log"));
  EXPECT_NE(logText.find("Reading options from \"" + folder.file("X.ini") + "\"\r\n"), std::string::npos);
  EXPECT_NE(logText.find("LogOptions=F0000000 FFFFFFFF\r\n"), std::string::npos) << logText;
  EXPECT_NE(logText.find("********* VEXLOR Log file closed ***********\r\n"), std::string::npos);
  EXPECT_EQ(file.readString("General", "Console"), "No");
}

// A file saved by an editor that puts a UTF-8 byte-order mark first is stamped and migrated the same.
TEST_F(StartupTest, StampIsReadAfterTheRepairSoALeadingMarkStillMigrates) {
  // The stamp is read only after the repair step. A file starting with a UTF-8 byte-order mark
  // therefore still shows 3960 and migrates exactly like the plain file.
  for (const char* lead : {"", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(std::string(lead).empty() ? "plain" : "byte-order mark");
    writeText(folder.file("X.ini"), std::string(lead) + "[General]\r\nUpdatedByVersion=3960\r\nJoystickTimeout=15\r\n");
    ModuleSettings settings(environment("X.so"));
    ASSERT_TRUE(settings.openLog());
    EXPECT_EQ(settings.repairAndReadEarly().previousVersion, 3960u);
    EXPECT_EQ(settings.file().readString("General", "JoystickTimeout"), "20");
    EXPECT_EQ(settings.file().readString("General", "UpdatedByVersion"), "5157");
    settings.close(log::CloseSummary{});
  }
}

// With no keys the log says "Using DialogMode" and writes neither note. Setting the three keys
// flips all three lines. Each case uses its own folder so that the logs cannot mix.
TEST_F(StartupTest, NoteAndDialogModeLinesFollowTheirKeys) {
  struct Case {
    const char* general;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  const Case cases[] = {
      {"", {"Using DialogMode"},
       {"Not using DialogMode", "NOTE: configuring for no weather reads or writes!",
        "NOTE: configuring for no access to L:Vars!"}},
      {"UseDialogMode=No\r\nNoWeatherAtAll=Yes\r\nNoPanelsAccess=Yes\r\n",
       {"Not using DialogMode", "NOTE: configuring for no weather reads or writes!",
        "NOTE: configuring for no access to L:Vars!"},
       {"Using DialogMode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.general);
    testing::TempFolder own;
    writeText(own.file("VEXLOR5.ini"), std::string("[General]\r\n") + c.general);
    auto env = environment("VEXLOR5.so");
    env.modulePath = own.file("VEXLOR5.so");
    ModuleSettings settings(std::move(env));
    ASSERT_TRUE(settings.openLog());
    settings.repairAndReadEarly();
    (void)settings.readGeneral();
    settings.close(log::CloseSummary{});
    const std::string log = readText(own.file("VEXLOR5.log"));
    // Whole lines: a time, a space, the text, CR LF.
    for (const char* line : c.present) EXPECT_NE(log.find(std::string(" ") + line + "\r\n"), std::string::npos) << line;
    for (const char* line : c.absent) EXPECT_EQ(log.find(std::string(" ") + line + "\r\n"), std::string::npos) << line;
  }
}

// Stamp 5000 is not among the migrated versions, so JoystickTimeout keeps 15, whereas 3960 and
// 4570 are moved to 20.
TEST_F(StartupTest, OtherStampsAreNotMigrated) {
  writeText(folder.file("VEXLOR5.ini"), "[General]\r\nUpdatedByVersion=5000\r\nJoystickTimeout=15\r\n");
  ModuleSettings settings(environment("VEXLOR5.so"));
  ASSERT_TRUE(settings.openLog());
  settings.repairAndReadEarly();
  EXPECT_EQ(settings.file().readString("General", "JoystickTimeout"), "15");
}

// An absolute LogPath moves the log there, named from the module base name, an underscore and the
// computer name, with a .Log ending. logPathState then reads 1.
TEST_F(StartupTest, LogPathIsUsedWhenSet) {
  testing::TempFolder logs;
  writeText(folder.file("VEXLOR5.ini"), "[General]\r\nLogPath=" + logs.path() + "\r\n");
  ModuleSettings settings(environment("VEXLOR5.so"));
  ASSERT_TRUE(settings.openLog());
  EXPECT_EQ(settings.log().fileName(), logs.file("VEXLOR5_HOST.Log"));
  EXPECT_EQ(settings.log().logPathState(), 1);
}

// A relative LogPath is resolved inside the module folder, and the real computer name is used in
// the file name.
TEST_F(StartupTest, RelativeLogPathIsInsideTheModuleFolderAndNamesTheHost) {
  std::filesystem::create_directory(folder.file("logs"));
  writeText(folder.file("VEXLOR5.ini"), "[General]\r\nLogPath=logs\r\n");
  auto env = environment("VEXLOR5.so");
  env.computerName = platform::computerName();
  ASSERT_FALSE(env.computerName.empty());
  ModuleSettings settings(std::move(env));
  ASSERT_TRUE(settings.openLog());
  EXPECT_EQ(settings.log().fileName(), folder.file("logs/VEXLOR5_" + platform::computerName() + ".Log"));
}

// A settings path that is a folder does not stop the log from opening. The refusal is written
// once, before the "Running inside" banner line. The folder is left untouched.
TEST_F(StartupTest, ASettingsFileRefusedBeforeTheLogOpensIsNamedInTheBanner) {
  std::filesystem::create_directory(folder.file("VEXLOR5.ini"));
  ModuleSettings settings(environment("VEXLOR5.so"));
  ASSERT_TRUE(settings.openLog());
  settings.repairAndReadEarly();
  (void)settings.readGeneral();
  settings.close(log::CloseSummary{});
  const std::string log = readText(folder.file("VEXLOR5.log"));
  const std::string line = "### Settings not read from \"" + folder.file("VEXLOR5.ini") + "\": a folder, not a regular file\r\n";
  const auto at = log.find(line);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_LT(at, log.find("Running inside Prepar3D v4")) << "in the banner";
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "said once";
  EXPECT_TRUE(std::filesystem::is_directory(folder.file("VEXLOR5.ini")));
}

}  // namespace
}  // namespace vexlor::host

namespace vexlor::host {
namespace {

// The fault hook refuses only the replace of the settings file, with EROFS. readGeneral returns
// that error and the file stays byte for byte. Log=Yes still takes effect, and the close writes
// the "could not be written" line.
TEST_F(StartupTest, ReadOnlySettingsFolderKeepsTheFileAndSaysSo) {
  const std::string original = "[General]\r\nstray\r\nLog=Yes\r\n";
  writeText(folder.file("VEXLOR5.ini"), original);
  fs.fault = [this](const std::string& op, const std::string& path) {
    return op == "replace" && path == folder.file("VEXLOR5.ini") ? EROFS : 0;
  };
  ModuleSettings settings(environment("VEXLOR5.so"));
  ASSERT_TRUE(settings.openLog());
  settings.repairAndReadEarly();
  EXPECT_EQ(settings.readGeneral().error, EROFS);
  EXPECT_EQ(readText(folder.file("VEXLOR5.ini")), original);
  EXPECT_EQ(settings.log().options(), 1u) << "the values read stay in force";
  settings.close(log::CloseSummary{});
  EXPECT_NE(readText(folder.file("VEXLOR5.log")).find("### Settings could not be written to"), std::string::npos);
}

}  // namespace
}  // namespace vexlor::host

namespace vexlor::host {
namespace {

// Every section after [General] must come back byte for byte, with its tabs, blank lines and
// spaces around "=". Existing [General] lines keep their order and spelling at the start. A later
// close with Console=No already present must leave the file unchanged.
TEST_F(StartupTest, HandEditedFileKeepsEverythingOutsideGeneralByteForByte) {
  const std::string others =
      "[JoyNames]\r\nAutoAssignLetters=No\r\n0=Saitek Pro Flight Yoke\r\n0.GUID={A1B2}\r\n\r\n"
      "[Axes]\r\nPollInterval=10\r\nRangeRepeatRate=10\r\n0=0X,256,D,7,0,0,0\t;-{ DIRECT: Aileron }-\r\n\r\n"
      "[Buttons]\r\nButtonRepeat=20,10\r\n1 = R0,1,C65538,0\r\n\r\n"
      "[LuaFiles]\r\n1=ipcReady\r\n";
  const std::string general = "[General]\r\nUpdatedByVersion=5157\r\nConsole = No\r\nTCASrange= 40 nm\r\n\r\n";
  writeText(folder.file("VEXLOR5.ini"), general + others);
  ModuleSettings settings(environment("VEXLOR5.so"));
  ASSERT_TRUE(settings.openLog());
  settings.repairAndReadEarly();
  ASSERT_TRUE(settings.readGeneral().ok());
  const std::string after = readText(folder.file("VEXLOR5.ini"));
  ASSERT_GE(after.size(), others.size());
  EXPECT_EQ(after.substr(after.size() - others.size()), others) << after;
  EXPECT_EQ(after.rfind("[General]\r\nUpdatedByVersion=5157\r\nConsole = No\r\nTCASrange= 40 nm\r\n", 0), 0u)
      << "existing lines keep their place and spelling";
  settings.close(log::CloseSummary{});
  EXPECT_EQ(readText(folder.file("VEXLOR5.ini")), after) << "stopping with the console still off changes nothing";
}

}  // namespace
}  // namespace vexlor::host
