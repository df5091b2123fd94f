// vexlor-ipc's mistakes: each gets its own message and exit status, and help is not an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process/run_program.h"

namespace {

using vexlor::testing::runProgram;

struct Case {
  std::vector<std::string> args;
  int exitCode;
  std::string stderrHas;
};

TEST(VexlorIpcCli, EachMistakeIsNamedWithItsStatus) {
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / ("vexlor-cli-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  const std::string folder = empty.string();
  const Case cases[] = {
      {{}, 1, "vexlor-ipc: no command given (vexlor-ipc --help shows the usage)\n"},
      {{"fly", "0x02BC"}, 1, "vexlor-ipc: unknown command 'fly'"},
      {{"read", "0x10000", "4"}, 1, "vexlor-ipc: offset 0x10000 lies outside the offset area (0x0000-0xFFFF)"},
      {{"read", "0xFFFF", "4"}, 1, "vexlor-ipc: offset 0xFFFF with size 4 runs past the end of the offset area"},
      {{"read", "0x02BC", "2", "--as", "ud"}, 1, "vexlor-ipc: size 2 does not fit --as (a value of that type has 4 bytes)"},
      {{"read", "0x02BC", "4", "--as", "quad"}, 1, "vexlor-ipc: bad TYPE 'quad'"},
      {{"read", "0x66C0"}, 1, "vexlor-ipc: SIZE is needed for offset 0x66C0 (it is not in the catalog)"},
      {{"read", "airspede"}, 1, "vexlor-ipc: no offset is named 'airspede' (the catalog lists the names)"},
      {{"write", "0x66C0", "ub", "256"}, 1, "vexlor-ipc: VALUE '256' does not fit TYPE ub"},
      {{"write", "airspeed", "fast"}, 1, "vexlor-ipc: VALUE 'fast' is not a number"},
      {{"watch", "0x02BC", "4", "--interval", "0"}, 1, "vexlor-ipc: bad --interval '0'"},
      {{"read", "0x02BC", "4", "--colour", "red"}, 1, "vexlor-ipc: unknown option --colour"},
      {{"--folder", folder, "read", "airspeed"}, 2,
       "vexlor-ipc: no VEXLOR5 server is running for this user (looked in " + folder + "; start the simulator, e.g. ./run)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{VEXLOR_IPC_TOOL};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = runProgram(args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(run.exitCode, c.exitCode) << shown << run.stderrText;
    EXPECT_NE(run.stderrText.find(c.stderrHas), std::string::npos) << shown << "\n" << run.stderrText;
    EXPECT_EQ(run.stdoutText, "") << shown;
  }
  std::filesystem::remove_all(empty);
}

TEST(VexlorIpcCli, HelpGoesToStandardOutputWithSuccess) {
  for (const char* flag : {"--help", "-h"}) {
    const auto run = runProgram({VEXLOR_IPC_TOOL, flag});
    EXPECT_EQ(run.exitCode, 0) << flag;
    EXPECT_EQ(run.stdoutText.rfind("usage: vexlor-ipc", 0), 0u) << flag;
    EXPECT_EQ(run.stderrText, "") << flag;
  }
}

}  // namespace
