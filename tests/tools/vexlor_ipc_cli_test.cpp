// vexlor-ipc's mistakes: each gets its own message and exit status, and help is not an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/net_socket.h"
#include "tests/support/process/run_program.h"

namespace {

using vexlor::testing::runProgram;

// One run of the tool: the arguments after the program path, the exit status expected, a text that
// standard error must contain, and extra environment entries as NAME=VALUE strings, empty unless a
// case sets them.
struct Case {
  std::vector<std::string> args;
  int exitCode;
  std::string stderrHas;
  std::vector<std::string> env = {};
};

// A loopback port nobody listens on just now.
int closedPort() {
  // Port 0 lets the system choose a free loopback port. Once the listener is gone the port is free
  // but unanswered. If listening fails, the function returns 0.
  auto tcp = vexlor::platform::listenTcp({0x7F000001, 0});
  if (!tcp) return 0;
  return tcp->localAddress().port;  // the listener closes on return
}

// Exit status 1 marks a mistake in the arguments or environment, and 2 marks a server that cannot
// be reached. Every case also requires empty standard output.
TEST(VexlorIpcCli, EachMistakeIsNamedWithItsStatus) {
  // The folder name carries the process id, so parallel runs of the test don't share it. It stays
  // empty, so the tool finds no server there and gives the status-2 "looked in" message.
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / ("vexlor-cli-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  const std::string folder = empty.string();
  // closedPort is called twice, so the two addresses may use different ports. Each port was free
  // when it was chosen. The host-name form checks that the message adds the resolved address in
  // parentheses.
  const std::string closed = "tcp://127.0.0.1:" + std::to_string(closedPort());
  const std::string closedByName = "tcp://localhost:" + std::to_string(closedPort());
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
      // Server addresses: refused with the reason, never read from the local simulator instead.
      {{"--server", "http://x", "read", "airspeed"}, 1,
       "vexlor-ipc: bad --server 'http://x': the scheme http:// is not supported (write tcp://HOST:PORT or udp://HOST:PORT)"},
      {{"--server", "tcp://127.0.0.1", "read", "airspeed"}, 1,
       "vexlor-ipc: bad --server 'tcp://127.0.0.1' gives no port (the server's usual port is 8002)"},
      {{"read", "airspeed"}, 1, "vexlor-ipc: VEXLOR_SERVER 'tcp://127.0.0.1' gives no port", {"VEXLOR_SERVER=tcp://127.0.0.1"}},
      {{"read", "airspeed"}, 1, "vexlor-ipc: VEXLOR_SERVER 'http://x': the scheme http:// is not supported",
       {"VEXLOR_SERVER=http://x"}},
      {{"--server", "tcp://127.0.0.1:8002", "--folder", folder, "read", "airspeed"}, 1,
       "vexlor-ipc: give --folder or --server, not both"},
      {{"--server"}, 1, "vexlor-ipc: option --server needs a value"},
      // An absent network server is told in network terms, a host name with its address.
      {{"--server", closed, "read", "airspeed"}, 2, "vexlor-ipc: no VEXLOR5 network server answers at " + closed + ": "},
      {{"--server", closedByName, "read", "airspeed"}, 2,
       "vexlor-ipc: no VEXLOR5 network server answers at " + closedByName + " (127.0.0.1): "},
      {{"read", "airspeed"}, 2, "vexlor-ipc: no VEXLOR5 network server answers at " + closed, {"VEXLOR_SERVER=" + closed}},
      {{"read", "airspeed", "--raw", "--as", "sd"}, 1, "vexlor-ipc: give --as or --raw, not both"},
      {{"list", "zzz_no_such"}, 1, "vexlor-ipc: no offset in the catalog matches 'zzz_no_such'"},
  };
  for (const Case& c : cases) {
    // VEXLOR_IPC_TOOL is the tool's path and becomes the first argument, ahead of the case's own
    // arguments.
    std::vector<std::string> args{VEXLOR_IPC_TOOL};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = runProgram(args, c.env);
    std::string shown;
    // Joins the arguments with spaces, so a failing case can be identified in the failure output.
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(run.exitCode, c.exitCode) << shown << run.stderrText;
    // A substring search rather than equality, since messages may run on. For example, the network
    // cases end in ": " followed by the system's reason.
    EXPECT_NE(run.stderrText.find(c.stderrHas), std::string::npos) << shown << "\n" << run.stderrText;
    EXPECT_EQ(run.stdoutText, "") << shown;
    // A case counts as network if it sets any environment entry or passes --server; here every
    // environment entry sets VEXLOR_SERVER. Such errors must never mention a local folder, which
    // would show the tool fell back to the local simulator.
    const bool network = !c.env.empty() || std::find(c.args.begin(), c.args.end(), "--server") != c.args.end();
    if (network) {
      EXPECT_EQ(run.stderrText.find("looked in"), std::string::npos) << "blames a local folder: " << shown << run.stderrText;
    }
  }
  // EXPECT checks don't stop the test, so this cleanup is reached even when cases fail.
  std::filesystem::remove_all(empty);
}

// The catalog without a simulator: a heading, then one line per matching offset.
TEST(VexlorIpcCli, ListShowsTheCatalog) {
  // absent is a text that must not appear anywhere in the output, which shows the pattern filtered
  // entries out.
  struct ListCase {
    std::string pattern;
    std::vector<std::string> lines;  // each must appear
    std::string absent;
  };
  // The cases cover a plain substring, a different letter case, a trailing *, a * on both sides,
  // and a pattern containing a space.
  const ListCase cases[] = {
      {"airspeed_ind", {"0x02BC     4  s32    writable   airspeed_indicated  [knots]  (AIRSPEED INDICATED)  also airspeed"},
       "ground_altitude"},
      {"AIRSPEED", {"airspeed_indicated", "airspeed_true"}, "plane_latitude"},
      {"send_control*", {"0x3110     4  u32    module     send_control  [control number]",
                         "0x3114     4  s32    module     send_control_parameter  [number]"}, "message_text"},
      {"*message*", {"0x3380   128  text   module     message_text  [text]", "0x32FA     2  s16    module     message_display_control"},
       "send_control"},
      {"GROUND ALT", {"0x0020     4  s32    read-only  ground_altitude  [m]  (GROUND ALTITUDE)"}, "airspeed"},
  };
  for (const ListCase& c : cases) {
    const auto run = runProgram({VEXLOR_IPC_TOOL, "list", c.pattern});
    EXPECT_EQ(run.exitCode, 0) << c.pattern << run.stderrText;
    // rfind with position 0 is a starts-with check: the output must begin with the heading line.
    EXPECT_EQ(run.stdoutText.rfind("offset  size  type   access     name", 0), 0u) << run.stdoutText;
    for (const auto& line : c.lines) EXPECT_NE(run.stdoutText.find(line), std::string::npos) << c.pattern << "\n" << run.stdoutText;
    EXPECT_EQ(run.stdoutText.find(c.absent), std::string::npos) << c.pattern << "\n" << run.stdoutText;
  }
  // With no pattern the whole catalog is printed. More than 1000 newlines means at least the
  // heading plus 1000 entry lines.
  const auto all = runProgram({VEXLOR_IPC_TOOL, "list"});
  EXPECT_EQ(all.exitCode, 0);
  EXPECT_GT(std::count(all.stdoutText.begin(), all.stdoutText.end(), '\n'), 1000);
}

// Both spellings of help print the usage at the start of standard output, with exit 0 and empty
// standard error. This contrasts with the no-command case, which exits with 1.
TEST(VexlorIpcCli, HelpGoesToStandardOutputWithSuccess) {
  for (const char* flag : {"--help", "-h"}) {
    const auto run = runProgram({VEXLOR_IPC_TOOL, flag});
    EXPECT_EQ(run.exitCode, 0) << flag;
    EXPECT_EQ(run.stdoutText.rfind("usage: vexlor-ipc", 0), 0u) << flag;
    EXPECT_EQ(run.stderrText, "") << flag;
  }
}

}  // namespace
