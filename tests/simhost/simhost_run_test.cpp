// simhost end to end: loads modules from DLL.XML, calls DLLStart and DLLStop once, survives bad modules.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "simhost/world/world.h"

namespace {

namespace fs = std::filesystem;

// Runs the simhost binary as a child process against a throwaway simulator root. The folder name
// carries the process id and the test name, so two test processes or two tests never share files.
class SimhostRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vexlor_simhost_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers from an earlier run that stopped before `TearDown` could delete them.
    fs::remove_all(root_);
    fs::create_directories(root_ / "Modules");
    probeFile_ = root_ / "probe.txt";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Wraps the given Launch.Addon elements in the launch document header and footer, replacing any
  // earlier DLL.XML.
  void writeLaunchList(const std::string& addons) {
    std::ofstream(root_ / "DLL.XML") << "<?xml version=\"1.0\"?>\n<SimBase.Document Type=\"Launch\" version=\"1,0\">\n"
                                     << addons << "</SimBase.Document>\n";
  }
  // Builds one enabled Launch.Addon element with the given name and path text.
  static std::string addon(const std::string& name, const std::string& path) {
    return "<Launch.Addon><Name>" + name + "</Name><Disabled>False</Disabled><Path>" + path +
           "</Path></Launch.Addon>\n";
  }

  // `input`, when given, is a file whose lines simhost reads as typed commands.
  std::string runHost(const std::string& extra, const std::string& input = {}) {
    // When `input` is set its lines are piped to simhost's standard input. XDG_RUNTIME_DIR points
    // at the test root, VEXLOR_PROBE_FILE at the probe file, the run lasts 1.5 s with loading
    // reported complete at 300 ms, and standard error is merged into the captured output.
    std::string command = (input.empty() ? std::string() : "cat '" + input + "' | ") + "XDG_RUNTIME_DIR='" + root_.string() + "' VEXLOR_PROBE_FILE='" + probeFile_.string() + "' '" SIMHOST_PATH "' --root '" +
                          root_.string() + "' --seconds 1.5 --load-complete-ms 300 " + extra + " 2>&1";
    std::string output;
    // Reads until end of output; `exitCode_` keeps the raw `pclose` status, which is 0 only on a
    // clean exit, and stays -1 if `popen` fails.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
      exitCode_ = ::pclose(pipe);
    }
    return output;
  }
  // The real module, copied in so its settings and log stay inside this test's folder.
  std::string installRealModule() {
    // The returned path is the log file written next to the copied module.
    fs::copy_file(VEXLOR_MODULE_PATH, root_ / "Modules" / "VEXLOR5.so", fs::copy_options::overwrite_existing);
    writeLaunchList(addon("VEXLOR5", "Modules\\VEXLOR5.so"));
    return (root_ / "Modules" / "VEXLOR5.log").string();
  }
  static std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The lines the probe module appended; empty when it never ran.
  std::string probe() const {
    std::ifstream in(probeFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
  fs::path probeFile_;
  int exitCode_ = -1;
};

// Neither a missing file nor a file that is no shared object stops the run: each is reported by
// name, the exit status stays 0, and the probe is started once with panels and stopped once.
TEST_F(SimhostRun, StartsAndStopsEachModuleOnceAndSkipsBadOnes) {
  std::ofstream(root_ / "Modules" / "broken.so") << "not a shared object";
  writeLaunchList(addon("missing", "Modules\\missing.so") + addon("broken", "Modules\\broken.so") +
                  addon("probe", PROBE_MODULE_PATH));
  std::string output = runHost("");
  EXPECT_EQ(exitCode_, 0) << output;
  EXPECT_NE(output.find("cannot load module \"missing\""), std::string::npos) << output;
  EXPECT_NE(output.find("cannot load module \"broken\""), std::string::npos) << output;
  EXPECT_EQ(probe(), "start panels\nstop\n");
}

// With `--no-panels` the probe finds a null query-service pointer and records "start no-panels",
// yet it is still stopped normally.
TEST_F(SimhostRun, EmptyPanelsLeaveModuleRunning) {
  writeLaunchList(addon("probe", PROBE_MODULE_PATH));
  std::string output = runHost("--no-panels");
  EXPECT_EQ(exitCode_, 0) << output;
  EXPECT_EQ(probe(), "start no-panels\nstop\n");
}

// The log must show loading complete, then DLLStop, then the closing line, in that order.
TEST_F(SimhostRun, RunsTheRealModuleThroughLoadingCompleteToItsStop) {
  const std::string logFile = installRealModule();
  std::string hostOutput = runHost("");
  EXPECT_EQ(exitCode_, 0) << hostOutput;
  const std::string output = readFile(logFile);
  EXPECT_NE(output.find("Module base="), std::string::npos) << output;
  EXPECT_NE(output.find("********* VEXLOR Log file closed ***********"), std::string::npos) << output;
  auto loading = output.find("Loading Complete ...");
  auto stopCalled = output.find("=== DLLStop called ...");
  auto bye = output.find("=== Closing the Log ... Bye Bye! ...");
  ASSERT_NE(loading, std::string::npos) << output;
  ASSERT_NE(stopCalled, std::string::npos) << output;
  ASSERT_NE(bye, std::string::npos) << output;
  EXPECT_LT(loading, stopCalled);
  EXPECT_LT(stopCalled, bye);
}

// Every command that "help" lists is one simhost takes (a bare verb gets its forms back, not the
// unknown-command answer), and both "help" and an unknown command show the whole list.
TEST_F(SimhostRun, HelpListsEveryCommandAndEveryListedCommandIsTaken) {
  // The typed input is "help", an unknown verb, then every listed verb except "quit" and "help".
  writeLaunchList(addon("probe", PROBE_MODULE_PATH));
  std::string input = "help\nfrobnicate\n";
  for (const auto& c : vexlor::world::commandForms())
    if (c.verb != "quit" && c.verb != "help") input += std::string(c.verb) + "\n";
  const fs::path commands = root_ / "commands.txt";
  std::ofstream(commands) << input;
  const std::string output = runHost("", commands.string());
  EXPECT_EQ(exitCode_, 0) << output;
  // Both "help" and an unknown command must print the full usage text prefixed with "simhost: ".
  const std::string help = "simhost: " + vexlor::world::commandUsage() + "\n";
  const std::string unknown = "simhost: error: unknown command \"frobnicate\"; " + vexlor::world::commandUsage() + "\n";
  EXPECT_NE(output.find(help), std::string::npos) << output;
  EXPECT_NE(output.find(unknown), std::string::npos) << output;
  // Each verb must appear with a space on either side in the usage text, so one verb is not found
  // inside another.
  for (const char* verb : {"joy", "key", "type", "mouse", "window", "gauges", "lvar", "lua", "addon", "ready", "hang", "quit"})
    EXPECT_NE(help.find(std::string(" ") + verb + " "), std::string::npos) << verb;
  EXPECT_NE(help.find("ai density"), std::string::npos);
  // No listed verb may have drawn the unknown-command answer.
  for (const auto& c : vexlor::world::commandForms())
    EXPECT_EQ(output.find("unknown command \"" + std::string(c.verb) + "\""), std::string::npos) << c.verb << "\n" << output;
}

}  // namespace

namespace {

TEST_F(SimhostRun, VersionGateOfTheRealModule) {
  struct Case {
    const char* version;
    const char* expected;
    bool runs;
  };
  const Case cases[] = {
      {"4.0.0.0", "!!! Version mismatch: few assignments will be available: just those added by VEXLOR.", true},
      {"4.5.14.0", nullptr, true},
      {"5.0.0.0", "!!! Version mismatch: VEXLOR5 only supports P3D version 4.", false},
  };
  const std::string logFile = installRealModule();
  for (const auto& c : cases) {
    std::string hostOutput = runHost(std::string("--sim-version ") + c.version);
    EXPECT_EQ(exitCode_, 0) << hostOutput;
    const std::string output = readFile(logFile);
    EXPECT_NE(output.find(std::string("version = ") + c.version), std::string::npos) << output;
    // The first "!!! Version mismatch" must be exactly the expected line, or absent when
    // `expected` is null.
    EXPECT_EQ(output.find("!!! Version mismatch"), c.expected ? output.find(c.expected) : std::string::npos)
        << c.version << "\n" << output;
    // Stopped at once, the module has nothing running when the host stops it again.
    EXPECT_EQ(output.find("Loading Complete ...") != std::string::npos, c.runs) << c.version << "\n" << output;
    // DLLStop must be logged once even when the module already stopped itself at start.
    auto first = output.find("=== DLLStop called ...");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(output.find("=== DLLStop called ...", first + 1), std::string::npos) << "stop ran twice";
  }
}

}  // namespace

namespace {

// Each case removes DLL.XML first: with none the root is refused, with only a missing module
// nothing loads; both must exit non-zero. `--help` exits 0 with the usage line at offset 0.
TEST_F(SimhostRun, RefusesRootsItCannotRun) {
  struct Case {
    const char* why;
    bool writeList;
    const char* message;
  };
  const Case cases[] = {
      {"no launch list", false, "DLL.XML not found: --root must be a simulator installation"},
      {"nothing loadable", true, "simhost: no module could be loaded from "},
  };
  for (const Case& c : cases) {
    fs::remove(root_ / "DLL.XML");
    if (c.writeList) writeLaunchList(addon("missing", "Modules\\missing.so"));
    const std::string output = runHost("");
    EXPECT_NE(exitCode_, 0) << c.why << "\n" << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.why << "\n" << output;
  }
  const std::string help = runHost("--help");
  EXPECT_EQ(exitCode_, 0) << help;
  EXPECT_EQ(help.rfind("usage: simhost", 0), 0u) << help;
}

// A second simulator for the same user says why it will not start and leaves the first's files alone.
TEST_F(SimhostRun, SecondInstanceRefusesAndTouchesNothing) {
  // The first instance runs 60 s in the background; the shell's `echo $!` gives its process id.
  const std::string logFile = installRealModule();
  const std::string first = "XDG_RUNTIME_DIR='" + root_.string() + "' '" SIMHOST_PATH "' --root '" + root_.string() +
                            "' --seconds 60 > '" + (root_ / "first.out").string() + "' 2>&1 & echo $!";
  FILE* pipe = ::popen(first.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  int pid = 0;
  ASSERT_EQ(std::fscanf(pipe, "%d", &pid), 1);
  ::pclose(pipe);
  bool serving = false;
  // Polls the log every 100 ms, at most 600 times, until the first instance reports loading
  // complete.
  for (int i = 0; i < 600 && !serving; ++i) {  // up to a minute on a loaded machine
    serving = readFile(logFile).find("Loading Complete") != std::string::npos;
    if (!serving) ::usleep(100 * 1000);
  }
  ASSERT_TRUE(serving) << readFile(logFile);
  // Snapshots of the log, the settings and the count of files in Modules, compared after the
  // second instance has given up.
  const std::string logBefore = readFile(logFile);
  const std::string settingsBefore = readFile((root_ / "Modules" / "VEXLOR5.ini").string());
  const auto filesBefore = std::distance(fs::directory_iterator(root_ / "Modules"), fs::directory_iterator());

  // The second run uses the same XDG_RUNTIME_DIR, so it sees the first instance and must name its
  // pid and root.
  const std::string second = runHost("");
  EXPECT_NE(exitCode_, 0) << second;
  EXPECT_NE(second.find("simhost: another simulator is already running for this user: simhost (process " +
                        std::to_string(pid) + ", root " + root_.string() + "); stop it first"),
            std::string::npos)
      << second;
  EXPECT_EQ(readFile((root_ / "Modules" / "VEXLOR5.ini").string()), settingsBefore);
  // Only the prefix is compared, since the running instance may still append to its log.
  EXPECT_EQ(readFile(logFile).substr(0, logBefore.size()), logBefore) << "the running instance's log was replaced";
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "Modules"), fs::directory_iterator()), filesBefore);
  ::kill(pid, SIGINT);
  // After SIGINT waits up to 30 s; `kill(pid, 0)` succeeds while the process still exists.
  for (int i = 0; i < 300 && ::kill(pid, 0) == 0; ++i) ::usleep(100 * 1000);
}

}  // namespace
