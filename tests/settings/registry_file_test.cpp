// The registry stand-in file: which of two duplicates counts, case, and what a rewrite keeps.
#include "settings/registry_file.h"

#include <gtest/gtest.h>

#include "tests/support/settings/faulty_file_system.h"

namespace vexlor::settings {
namespace {

using platform::Hive;
using testing::readText;
using testing::writeText;

// Each test writes its own registry text into a temporary folder and reads it through
// FaultyFileSystem.
class RegistryFileTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  testing::FaultyFileSystem fs;
  std::string path = folder.file("registry.ini");
};

TEST_F(RegistryFileTest, TheFirstMatchCountsWhateverTheCase) {
  struct Case {
    const char* what;
    const char* text;
    const char* key;
    const char* name;
    std::optional<std::string> expected;
  };
  // The first section named for the key and the first matching name in it win; a later duplicate
  // section is never looked at, even when only it has the name. The "sz:" prefix is not part of
  // the value returned.
  const Case cases[] = {
      {"key given twice", "[HKLM\\Sim]\nAppPath=sz:/one/\n[HKLM\\Sim]\nAppPath=sz:/two/\n", "Sim", "AppPath", "/one/"},
      {"name given twice", "[HKLM\\Sim]\nAppPath=sz:/one/\nAppPath=sz:/two/\n", "Sim", "AppPath", "/one/"},
      {"only the later key has it", "[HKLM\\Sim]\nOther=sz:x\n[HKLM\\Sim]\nAppPath=sz:/two/\n", "Sim", "AppPath",
       std::nullopt},
      {"key and name in another case", "[hklm\\SIM]\r\nappPATH=sz:/one/\r\n", "sim", "AppPath", "/one/"},
      {"other hive", "[HKCU\\Sim]\nAppPath=sz:/one/\n", "Sim", "AppPath", std::nullopt},
      {"blanks around name and value", "[HKLM\\Sim]\n  AppPath = sz:/one/  \n", "Sim", "AppPath", "/one/"},
  };
  for (const auto& c : cases) {
    writeText(path, c.text);
    RegistryFile registry(fs, path);
    EXPECT_EQ(registry.readString(Hive::LocalMachine, c.key, c.name), c.expected) << c.what;
  }
  // A 302-character value comes back whole, unlike the 254-character cut in IniText.
  const std::string longValue = "/" + std::string(300, 'a') + "/";
  writeText(path, "[HKLM\\Sim]\nAppPath=sz:" + longValue + "\n");
  EXPECT_EQ(RegistryFile(fs, path).readString(Hive::LocalMachine, "Sim", "AppPath"), longValue)
      << "binary values run past the profile length";
}

TEST_F(RegistryFileTest, ARewriteChangesTheFirstMatchAndKeepsEveryOtherLine) {
  // Long hive names, duplicate sections and names, a blank line and a line without "=" must all
  // survive a rewrite byte for byte.
  const std::string before =
      "; hand-written note\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Lockheed Martin\\Prepar3D v4]\r\n"
      "AppPath=/sims/a/\r\n"
      "\r\n"
      "[hklm\\Dev]\r\n"
      "Id=hex:01\r\n"
      "Id=hex:02\r\n"
      "no equals sign here\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Lockheed Martin\\Prepar3D v4]\r\n"
      "AppPath=/sims/b/\r\n"
      "[HKLM\\Dev]\r\n"
      "Id=hex:03\r\n";
  writeText(path, before);
  RegistryFile registry(fs, path);
  const std::uint8_t id[] = {0x09};
  // Key and name match in any case; only the first Id of the first [hklm\Dev] changes, to
  // "hex:09".
  ASSERT_TRUE(registry.writeBinary(Hive::LocalMachine, "DEV", "ID", id));
  // The newline in the value is stored as a space, so the value stays on one line; the missing
  // section is appended after a blank line, under the short hive name.
  ASSERT_TRUE(registry.writeString(Hive::CurrentUser, "New", "Name", "x\ny"));
  std::string expected = before;
  // 9 is the length of "Id=hex:01".
  expected.replace(expected.find("Id=hex:01"), 9, "Id=hex:09");
  expected += "\r\n[HKCU\\New]\r\nName=sz:x y\r\n";
  EXPECT_EQ(readText(path), expected);
  EXPECT_EQ(registry.readBinary(Hive::LocalMachine, "Dev", "Id"), std::vector<std::uint8_t>{0x09});
  EXPECT_EQ(RegistryFile(fs, path).readString(Hive::CurrentUser, "New", "Name"), "x y");
  // After the rewrite, the first section for that long key name still wins the lookup.
  EXPECT_EQ(RegistryText(readText(path)).value("HKEY_CURRENT_USER\\SOFTWARE\\Lockheed Martin\\Prepar3D v4", "AppPath"),
            "/sims/a/")
      << "the simulator's key the installer reads is still the first one";
}

TEST_F(RegistryFileTest, KeysExistWithTheirSubkeysAndANewFileIsMade) {
  // The file sits in a folder that does not exist yet, so the first write must create both.
  RegistryFile registry(fs, folder.file("new/registry.ini"));
  EXPECT_FALSE(registry.keyExists(Hive::LocalMachine, "A"));
  ASSERT_TRUE(registry.writeString(Hive::LocalMachine, "A\\B\\0", "N", "v"));
  // A key exists with its ancestors, matched in any case, but not with a trailing backslash, as a
  // sibling, as a longer name like "Bc", or in another hive.
  EXPECT_TRUE(registry.keyExists(Hive::LocalMachine, "a\\b"));
  EXPECT_TRUE(registry.keyExists(Hive::LocalMachine, "A\\B\\0"));
  EXPECT_FALSE(registry.keyExists(Hive::LocalMachine, "A\\B\\"));
  EXPECT_FALSE(registry.keyExists(Hive::LocalMachine, "A\\B\\1"));
  EXPECT_FALSE(registry.keyExists(Hive::LocalMachine, "A\\Bc"));
  EXPECT_FALSE(registry.keyExists(Hive::CurrentUser, "A"));
  // A new file starts with its header comment line and a blank line, and uses LF line ends.
  EXPECT_EQ(readText(folder.file("new/registry.ini")), "; Registry entries of VEXLOR5 (stand-in)\n\n[HKLM\\A\\B\\0]\nN=sz:v\n");
}

}  // namespace
}  // namespace vexlor::settings
