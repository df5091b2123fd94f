// The module, the installer and the set-up script read and edit the registry stand-in alike: with
// the simulator's key given twice, all of them use the first, and none drops the other.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "installer/registry_file.h"
#include "platform/file_system.h"
#include "settings/registry_file.h"
#include "tests/support/settings/faulty_file_system.h"

namespace vexlor::installer {
namespace {

using testing::readText;
using testing::writeText;

// The simulator key appears twice, the second time in lower case with a different AppPath, with an
// unrelated key in between. Readers must take the first, and writers must keep all three sections.
const std::string kTwice =
    "[HKEY_CURRENT_USER\\SOFTWARE\\Lockheed Martin\\Prepar3D v4]\r\n"
    "AppPath=/sims/first/\r\n"
    "[HKLM\\Other]\r\n"
    "v=sz:1\r\n"
    "[hkey_current_user\\software\\lockheed martin\\prepar3d v4]\r\n"
    "AppPath=/sims/second/\r\n";

class RegistryAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(base_ + "/config/vexlor5");
    writeText(registry_, kTwice);
  }

  // Declared before base_ and registry_, so it exists when they are initialised from its path.
  testing::TempFolder folder_;
  std::string base_ = folder_.path();
  std::string registry_ = base_ + "/config/vexlor5/registry.ini";
};

TEST_F(RegistryAgreement, AModuleWriteKeepsTheInstallersChoiceAndTheDuplicate) {
  const RegistryFile installer(registry_);
  ASSERT_EQ(installer.read(kSimulatorKeyUser, "AppPath"), "/sims/first/");
  settings::RegistryFile module(platform::localFileSystem(), registry_);
  // Sixteen bytes with only the first three non-zero, so the read at the end can check that the
  // whole length survives.
  const std::uint8_t guid[16] = {1, 2, 3};
  ASSERT_TRUE(module.writeBinary(platform::Hive::LocalMachine, "Dev\\0", "GUID", guid));
  ASSERT_TRUE(module.writeString(platform::Hive::LocalMachine, "Other", "v", "2"));
  // A write by the module must not move or rewrite the installer's key, so the first AppPath still
  // wins.
  EXPECT_EQ(installer.read(kSimulatorKeyUser, "AppPath"), "/sims/first/") << readText(registry_);
  EXPECT_NE(readText(registry_).find("AppPath=/sims/second/\r\n"), std::string::npos) << "the duplicate stays";

  ASSERT_TRUE(RegistryFile(registry_).write(kModuleKey, "SetupPath", "/sims/first/Modules/"));
  // The installer's write must keep the module's value. The fresh reader below finds the binary
  // value using names in a different letter case.
  EXPECT_EQ(module.readString(platform::Hive::LocalMachine, "Other", "v"), "2");
  EXPECT_EQ(settings::RegistryFile(platform::localFileSystem(), registry_).readBinary(platform::Hive::LocalMachine,
                                                                                      "dev\\0", "guid")
                ->size(),
            16u);
}

TEST_F(RegistryAgreement, TheSetUpScriptChangesTheFirstAndKeepsEveryOtherLine) {
  // A stand-in for the installer the script runs after writing the registry.
  std::filesystem::create_directories(base_ + "/build/installer");
  const std::string stub = base_ + "/build/installer/install-vexlor5";
  // The stub exits 0 at once, so when the script runs the installer it succeeds without changing
  // anything.
  writeText(stub, "#!/bin/sh\nexit 0\n");
  ::chmod(stub.c_str(), 0700);
  const std::string root = base_ + "/sim";
  // XDG_CONFIG_HOME points the script at the test's config folder, which holds registry_.
  const std::string command = "XDG_CONFIG_HOME='" + base_ + "/config' bash '" MAKE_SIM_ROOT "' '" + root + "' '" +
                              base_ + "/build' >'" + base_ + "/out.txt' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << readText(base_ + "/out.txt");
  std::string expected = kTwice;
  // Only the first AppPath changes: the 12 characters of "/sims/first/" become the new root plus a
  // trailing slash. Every other line, the duplicate included, must stay byte for byte.
  expected.replace(expected.find("/sims/first/"), 12, root + "/");
  EXPECT_EQ(readText(registry_), expected);
  EXPECT_EQ(RegistryFile(registry_).read(kSimulatorKeyUser, "AppPath"), root + "/");
}

}  // namespace
}  // namespace vexlor::installer
