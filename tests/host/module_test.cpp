// The module's start and stop against the host's Panels and PDK, and with every slot empty.
#include "host/lifecycle/module.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "simhost/panels_host.h"
#include "simhost/pdk_host.h"
#include "tests/support/platform/fake_clock.h"

namespace vexlor::host {
namespace {

// The module runs its real start (settings file and log) in a private simulator folder.
struct Captured {
  // mkdtemp makes a unique folder with a Modules subfolder. The module path then sits inside
  // Modules, and its .ini and .log files are created there.
  Captured() {
    char pattern[] = "/tmp/vexlor-module-XXXXXX";
    root = ::mkdtemp(pattern);
    std::filesystem::create_directories(root + "/Modules");
  }
  // Removal errors are swallowed through error_code so the destructor cannot throw.
  ~Captured() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::string root;
  std::vector<std::string> lines;
  // logLine copies every line the module writes into lines. The test that reads the log file shows
  // the same lines also reach the real log.
  ModuleEnvironment env(const abi::PanelsTable* panels, platform::Clock& clock) {
    ModuleEnvironment e;
    e.modulePath = root + "/Modules/VEXLOR5.so";
    e.panels = panels;
    e.clock = &clock;
    e.logLine = [this](std::string_view line) { lines.emplace_back(line); };
    return e;
  }
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// A final folder named Modules, in any letter case, is dropped. Any other folder is kept. A bare
// file name gives "/".
TEST(Module, SimulatorFolderDropsAModulesFolderOfAnyCase) {
  EXPECT_EQ(Module::simulatorFolderFor("/sim/root/Modules/VEXLOR5.so"), "/sim/root/");
  EXPECT_EQ(Module::simulatorFolderFor("/sim/root/modules/VEXLOR5.so"), "/sim/root/");
  EXPECT_EQ(Module::simulatorFolderFor("/sim/root/addons/VEXLOR5.so"), "/sim/root/addons/");
  EXPECT_EQ(Module::simulatorFolderFor("VEXLOR5.so"), "/");
}

// The user object is set before start so that the first frame can report it. Start registers four
// PDK callbacks and stop releases all of them. A second loading-complete message writes its line
// no second time.
TEST(Module, RegistersPdkCallbacksAndReleasesThemAtStop) {
  platform::FakeClock clock;
  simhost::PdkHost pdk;
  simhost::PanelsHost panelsHost(pdk);
  abi::PanelsTable table{};
  panelsHost.fill(table);
  pdk.setUserObject("Trainer", 0);

  Captured out;
  Module module(out.env(&table, clock));
  module.start();
  EXPECT_TRUE(module.hasPdk());
  EXPECT_EQ(pdk.callbackCount(), 4u);

  pdk.fireFrame();
  pdk.fireMessage(abi::kLoadingComplete);
  pdk.fireMessage(abi::kLoadingComplete);
  EXPECT_TRUE(module.loadComplete());
  EXPECT_EQ(std::count(out.lines.begin(), out.lines.end(), "Loading Complete ..."), 1);
  EXPECT_TRUE(out.has("### The user object is 'Trainer'"));

  module.stop();
  EXPECT_EQ(pdk.callbackCount(), 0u);
  EXPECT_EQ(out.lines.back(), "=== Closing the Log ... Bye Bye! ...");
  // The captured lines went to the real log too.
  std::ifstream logFile(out.root + "/Modules/VEXLOR5.log");
  const std::string logged((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("Loading Complete ..."), std::string::npos) << logged;
  EXPECT_TRUE(std::filesystem::exists(out.root + "/Modules/VEXLOR5.ini"));
}

// With a zeroed panels table start still completes. Lookups answer -1 or empty rather than
// failing. A second stop writes no second "DLLStop called" line.
TEST(Module, RunsWithEveryPanelsSlotEmpty) {
  platform::FakeClock clock;
  abi::PanelsTable empty{};
  Captured out;
  Module module(out.env(&empty, clock));
  module.start();
  EXPECT_TRUE(module.startupComplete());
  EXPECT_FALSE(module.hasPdk());
  EXPECT_FALSE(module.panels().present());
  EXPECT_EQ(module.panels().findLocalVar("anything"), -1);
  EXPECT_FALSE(module.panels().eventName(0x10000));
  module.stop();
  module.stop();
  EXPECT_EQ(std::count(out.lines.begin(), out.lines.end(), "=== DLLStop called ..."), 1);
}

}  // namespace
}  // namespace vexlor::host
