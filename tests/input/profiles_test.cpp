// Profiles: matching modes, the sections loaders read and write, conversion to files, 0x9540.
#include <gtest/gtest.h>

#include <set>

#include "input/profiles.h"
#include "tests/support/world/memory_file_system.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::input {
namespace {

class ProfileTest : public ::testing::Test {
 protected:
  // Each call writes a fresh main ini and builds new Profiles on it, so cases share no state.
  std::unique_ptr<Profiles> make(std::string ini, ProfileMode mode, MatchMode match) {
    files.files["/sim/VEXLOR5.ini"] = std::move(ini);
    main = std::make_unique<settings::SettingsFile>(files, "/sim/VEXLOR5.ini");
    Profiles::Deps d;
    d.files = &files;
    d.main = main.get();
    d.profilesFolder = "/sim/Profiles";
    d.area = &area;
    d.log = &log;
    // makeFolder always reports success and records the folder so folderExists sees it later.
    d.makeFolder = [this](const std::string& f) { return folders.insert(f).second || true; };
    d.folderExists = [this](const std::string& f) { return folders.count(f) > 0; };
    // A fixed clock makes the Created line of converted profile files predictable.
    d.now = [] { return platform::LocalTime{2026, 12, 13, 15, 4, 5}; };
    return std::make_unique<Profiles>(std::move(d), mode, match);
  }
  // Reads the profile name published at kProfileNameOffset as a C string; it is empty when no
  // profile matched.
  std::string published() {
    char bytes[64] = {};
    area.loadRead(kProfileNameOffset, bytes, 64);
    return bytes;
  }
  world::MemoryFileSystem files;
  std::unique_ptr<settings::SettingsFile> main;
  ipc::OffsetArea area;
  platform::RecordingLog log;
  std::set<std::string> folders;
};

TEST_F(ProfileTest, MatchModes) {
  const std::string ini =
      "[Profile.A]\r\n1=Boeing 737\r\n2=\r\n[Profile.Empty]\r\n1=\r\n[Profile.B]\r\n1=Boeing 737-800\r\n"
      "[Profile.C]\r\n1=737\r\n";
  struct Case {
    MatchMode mode;
    const char* title;
    const char* profile;
  };
  // Prefix: A's Boeing 737 and B's Boeing 737-800 both begin the first title, while C's 737 never
  // begins one. Exact matching still ignores case.
  const Case cases[] = {
      {MatchMode::Prefix, "Boeing 737-800 Winglets", "B"},  // the longest prefix wins
      {MatchMode::Prefix, "Boeing 737-700", "A"},
      {MatchMode::Substring, "Boeing 737-800 Winglets", "C"},  // the last match in the file wins
      {MatchMode::Substring, "boeing 7X7", ""},                // empty entries match nothing
      {MatchMode::Substring, "BOEING 737 classic", "C"},       // substring ignores case like the others
      {MatchMode::Exact, "boeing 737", "A"},
      {MatchMode::Exact, "Boeing 737 SP", ""},
  };
  for (const auto& c : cases) {
    auto p = make(ini, ProfileMode::Main, c.mode);
    EXPECT_EQ(p->setAircraft(c.title), c.profile) << c.title;
    // The published name always equals what setAircraft returned, the empty string included.
    EXPECT_EQ(published(), c.profile);
  }
}

TEST_F(ProfileTest, SectionsToReadAndWrite) {
  // The profile name holds parentheses, and Substring finds its entry Jet inside the title Jet 1.
  auto p = make("[Profile.Jet (Heavy)]\r\n1=Jet\r\n[Keys]\r\n0=1,8,1\r\n[Keys.Jet (Heavy)]\r\n0=2,8,2\r\n",
                ProfileMode::Main, MatchMode::Substring);
  EXPECT_EQ(p->setAircraft("Jet 1"), "Jet (Heavy)");
  auto keys = p->SelectSection("Keys");
  EXPECT_TRUE(keys.specific);
  EXPECT_EQ(keys.section, "Keys.Jet (Heavy)");
  // Axes has no profile section, so reading falls back to the general one, while WriteTarget still
  // names the profile's own section.
  auto axes = p->SelectSection("Axes");
  EXPECT_FALSE(axes.specific);
  EXPECT_EQ(axes.section, "Axes");
  EXPECT_EQ(p->WriteTarget("Axes").section, "Axes.Jet (Heavy)");

  // A profile file without [Buttons] gives no specific buttons; its [Keys] is read from the file.
  files.files["/sim/Profiles/Jet (Heavy).ini"] = "[Profile]\r\nCreated=x\r\n[Keys]\r\n0=3,8,3\r\n";
  // Once the profile file exists it is used instead of the main ini. Sections are read from it
  // under plain names, and a section it lacks is not specific but is still written there.
  EXPECT_EQ(p->SelectSection("Keys").file, "/sim/Profiles/Jet (Heavy).ini");
  EXPECT_EQ(p->SelectSection("Keys").section, "Keys");
  EXPECT_FALSE(p->SelectSection("Buttons").specific);
  EXPECT_EQ(p->WriteTarget("Buttons").file, "/sim/Profiles/Jet (Heavy).ini");
  // Cub matches no entry, so the published name is cleared.
  p->setAircraft("Cub");
  EXPECT_EQ(published(), "");
}

TEST_F(ProfileTest, AircraftSpecificSectionsWithProfilesOff) {
  const std::string ini = "[Axes.Cessna]\r\n0=x\r\n[Keys.Cessna 172]\r\n0=x\r\n";
  // With profiles off, aircraft-specific sections are found by matching the text after the dot
  // against the title. Prefix finds both Cessna 172 and Cessna, while Exact finds neither.
  auto p = make(ini, ProfileMode::Off, MatchMode::Prefix);
  p->setAircraft("Cessna 172 Skyhawk");
  EXPECT_EQ(p->SelectSection("Keys").section, "Keys.Cessna 172");
  EXPECT_EQ(p->SelectSection("Axes").section, "Axes.Cessna");
  EXPECT_FALSE(p->SelectSection("Buttons").specific);
  auto exact = make(ini, ProfileMode::Off, MatchMode::Exact);
  exact->setAircraft("Cessna 172 Skyhawk");
  EXPECT_FALSE(exact->SelectSection("Keys").specific);
  // StartupCheck is true when specific sections exist. With none it is false, and the modes reset
  // to Main and Substring.
  EXPECT_TRUE(exact->StartupCheck());
  auto none = make("[Keys]\r\n", ProfileMode::Off, MatchMode::Exact);
  EXPECT_FALSE(none->StartupCheck());
  EXPECT_EQ(none->mode(), ProfileMode::Main);
  EXPECT_EQ(none->match(), MatchMode::Substring);
}

TEST_F(ProfileTest, ConversionToFilesRefusesHostileNames) {
  auto p = make(
      "[General]\r\nA=1\r\n[Profile.Jet]\r\n1=Jet\r\n[Keys.Jet]\r\n0=1,8,1\r\n[Buttons.Jet]\r\n0=x\r\n"
      "[Profile.../evil]\r\n1=Evil\r\n[Keys.../evil]\r\n0=1\r\n[Profile..]\r\n1=x\r\n[Profile.Solo]\r\n1=Solo\r\n"
      "[Axes.Solo]\r\n0=a\r\n",
      ProfileMode::Files, MatchMode::Substring);
  // Conversion backs up the main ini first, then moves each profile's sections into its own file,
  // written Buttons before Keys. The refused names ../evil and . stay in the main ini.
  p->ConvertProfilesToFiles();
  EXPECT_EQ(files.files.count("/sim/VEXLOR5 before Profiles files.ini"), 1u);
  EXPECT_EQ(files.files["/sim/Profiles/Jet.ini"],
            "[Profile]\r\nCreated=13/12/26 15:04:05\r\n\r\n[Buttons]\r\n0=x\r\n\r\n[Keys]\r\n0=1,8,1\r\n");
  for (const auto& [path, text] : files.files) EXPECT_EQ(path.find("evil"), std::string::npos) << path;
  const std::vector<std::string> expected = {
      "Converting profile sections into separate files in Profiles folder ...",
      "Profile \"Jet\": 2 sections included",
      "Profile \"../evil\": name cannot be a file name, kept in the settings file",
      "Profile \".\": name cannot be a file name, kept in the settings file",
      "Profile \"Solo\": 1 section included",
      "Finished: 2 Profile files created"};
  EXPECT_EQ(log.lines(), expected);
  const std::string after = files.files["/sim/VEXLOR5.ini"];
  // Moved sections leave the main ini, while the Profile list stays there.
  EXPECT_EQ(after.find("[Keys.Jet]"), std::string::npos);
  EXPECT_NE(after.find("[Profile.Jet]"), std::string::npos);
  EXPECT_NE(after.find("[Keys.../evil]"), std::string::npos);

  // With the folder there, a list whose file and sections are both gone is an orphan.
  log.clear();
  files.files.erase("/sim/Profiles/Solo.ini");
  // Solo.ini is gone and Axes.Solo was moved on the first pass, so its list has nothing left and
  // is removed.
  p->ConvertProfilesToFiles();
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Profile \"Solo\": removed as orphan"), lines.end());
  EXPECT_EQ(files.files["/sim/VEXLOR5.ini"].find("[Profile.Solo]"), std::string::npos);
}

TEST(ProfileNames, SafeFileNamesAndBrackets) {
  // Square brackets become round ones. File names are refused when empty, . or .., or holding a
  // slash, a backslash or a NUL; dots inside a longer name are allowed.
  EXPECT_EQ(bracketsToRound("Jet [Heavy]"), "Jet (Heavy)");
  for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(safeProfileFileName(bad)) << bad;
  EXPECT_FALSE(safeProfileFileName(std::string_view("a\0b", 3)));
  EXPECT_TRUE(safeProfileFileName("Boeing 737 (Heavy)..x"));
}

}  // namespace
}  // namespace vexlor::input
