// The SDK as a panel developer meets it, against a real simhost: the C and Python examples, the
// Python package's own tests, and a tree installed with `cmake --install`.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net_socket.h"
#include "tests/blackbox/eventually.h"
#include "tests/blackbox/simhost_process.h"
#include "tests/support/process/run_program.h"

// The process environment, passed unchanged to the watch program spawned further down.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using vexlor::blackbox::SimhostProcess;
using vexlor::testing::runProgram;
using namespace std::chrono_literals;

// Reads the whole file as bytes. A file that cannot be read yields an empty string, which the
// polling loops treat as no output yet.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Strips trailing newlines and spaces, such as the newline ending the compiler's printed path.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The sanitizer runtimes must come first when an instrumented library is loaded into Python.
std::vector<std::string> sanitizerEnv() {
  // Without sanitizer flags, no extra environment is needed.
  if (std::string(SANITIZE_FLAGS).empty()) return {};
  // -print-file-name makes the compiler print the full path of the named runtime library.
  const std::string asan = trimmed(runProgram({C_COMPILER, "-print-file-name=libasan.so"}).stdoutText);
  const std::string ubsan = trimmed(runProgram({C_COMPILER, "-print-file-name=libubsan.so"}).stdoutText);
  // Both runtimes are preloaded, and ASan's leak check and link-order check are switched off for
  // the process.
  return {"LD_PRELOAD=" + asan + ":" + ubsan, "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
}

// XDG_RUNTIME_DIR points clients at this simhost's root. Python runs also get the package and
// library paths and write no bytecode files.
std::vector<std::string> clientEnv(const SimhostProcess& sim, bool python) {
  std::vector<std::string> env{"XDG_RUNTIME_DIR=" + sim.root()};
  if (python) {
    env.push_back("PYTHONPATH=" PYTHON_PACKAGE_DIR);
    env.push_back("VEXLOR_CLIENT_LIBRARY=" CLIENT_LIBRARY);
    env.push_back("PYTHONDONTWRITEBYTECODE=1");
    for (auto& e : sanitizerEnv()) env.push_back(e);
  }
  return env;
}

// Starts an example with `env` added, standard input empty, standard output (and, when given,
// standard error) into files; -1 when it could not be started.
pid_t spawnExample(std::vector<std::string> command, const std::vector<std::string>& env, const fs::path& out,
                   const fs::path& err = {}) {
  // envText and command own the strings, while envp and argv only point into them. Both must stay
  // alive until posix_spawn has returned.
  std::vector<std::string> envText = vexlor::testing::environmentWith(env);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output goes to out, created or truncated with owner-only rights.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!err.empty()) posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Standard input is /dev/null, so an example reading it gets end of file at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  // posix_spawn does no PATH lookup, so argv[0] must be a full path. It returns an error number
  // rather than setting errno, and that maps to -1 here.
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// C examples are built binaries named example_<name>; Python examples are scripts run by
// SYSTEM_PYTHON.
std::vector<std::string> exampleCommand(const std::string& name, bool python) {
  if (python) return {SYSTEM_PYTHON, std::string(EXAMPLES_SOURCE) + "/python/" + name + ".py"};
  return {std::string(EXAMPLES_BIN) + "/example_" + name};
}

// A simhost whose module answers requests.
class SdkTest : public ::testing::Test {
 protected:
  // Waits up to 30 seconds until simhost accepts a client, so every test starts with the module
  // answering. The probe client is closed again.
  void SetUp() override {
    vexlor_client* client = sim_.connect(30s);
    ASSERT_NE(client, nullptr) << sim_.output();
    vexlor_close(client);
  }
  SimhostProcess sim_;
};

// The parameter picks the example language: false for C, true for Python.
class ExampleTest : public SdkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExampleTest, PanelLoopAndWriteWork) {
  const bool python = GetParam();
  auto command = exampleCommand("panel_loop", python);
  // A count of 3 makes the loop print three lines and exit. The regex demands exactly three lines,
  // each like "airspeed 120.5 kt  heading 270.0 deg  altitude 3500 ft".
  command.push_back("3");
  const auto loop = runProgram(command, clientEnv(sim_, python));
  EXPECT_EQ(loop.exitCode, 0) << loop.stderrText;
  const std::regex line(R"((airspeed -?\d+\.\d kt  heading -?\d+\.\d deg  altitude -?\d+ ft\n){3})");
  EXPECT_TRUE(std::regex_match(loop.stdoutText, line)) << loop.stdoutText << loop.stderrText;

  const auto write = runProgram(exampleCommand("write_offset", python), clientEnv(sim_, python));
  EXPECT_EQ(write.exitCode, 0) << write.stderrText;
  // The write example must report the value it wrote, in exactly this line.
  EXPECT_EQ(write.stdoutText, "gear handle down (0x3FFF)\n") << write.stderrText;
}

// The example is started, sees the module, loses it when simhost stops and finds it again.
TEST_P(ExampleTest, ReconnectCarriesOnWhenTheSimulatorRestarts) {
  const bool python = GetParam();
  auto command = exampleCommand("reconnect", python);
  command.push_back("2");
  // Output goes to a file in the background, because the example must keep running across the
  // simhost restart.
  const fs::path out = fs::path(sim_.root()) / (python ? "reconnect-py.out" : "reconnect-c.out");
  const pid_t pid = spawnExample(command, clientEnv(sim_, python), out);
  ASSERT_GT(pid, 0);

  // Polls the output file every 50 ms for up to 60 seconds until the text appears.
  auto waitFor = [&](const std::string& text) {
    for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
      if (slurp(out).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };
  EXPECT_TRUE(waitFor("airspeed ")) << slurp(out);
  // Restarts simhost while the example runs, so it must lose the connection and connect a second
  // time.
  sim_.restart();
  EXPECT_TRUE(waitFor("connected (2)")) << slurp(out) << sim_.output();
  // Waits up to 60 seconds for the example to end on its own, polling without blocking.
  int status = -1;
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       ::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
  }
  // A second check returns 0 only if the child still runs, and then it is killed and reaped. A
  // child already reaped gives -1 and is left alone.
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(out);
  EXPECT_NE(slurp(out).find("lost the simulator"), std::string::npos) << slurp(out);
}

// Ctrl-C ends the endless panel loop quietly: the Python one without a traceback.
TEST_P(ExampleTest, CtrlCEndsThePanelLoopQuietly) {
  // Without a count argument, the loop runs until it is interrupted.
  const bool python = GetParam();
  auto command = exampleCommand("panel_loop", python);
  const fs::path out = fs::path(sim_.root()) / "loop.out";
  const fs::path err = fs::path(sim_.root()) / "loop.err";
  const pid_t pid = spawnExample(command, clientEnv(sim_, python), out, err);
  ASSERT_GT(pid, 0);
  // SIGINT is sent only after the first reading, so the loop is known to be running.
  EXPECT_TRUE(vexlor::blackbox::eventually([&] { return slurp(out).find("airspeed ") != std::string::npos; }, 60s))
      << slurp(err);
  ::kill(pid, SIGINT);
  int status = -1;
  EXPECT_TRUE(vexlor::blackbox::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30s));
  // status is still -1 only if the child was not reaped within 30 seconds. It is then killed and
  // reaped.
  if (status == -1) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // Python must exit with 130, which is 128 + SIGINT (2). The C example must die from SIGINT
  // itself. Both must leave standard error empty.
  if (python) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status << slurp(err);
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  }
  EXPECT_EQ(slurp(err), "");
}

// Names the instances C and Python after the parameter.
INSTANTIATE_TEST_SUITE_P(CAndPython, ExampleTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Python" : "C"; });

// Every example answers --help at once (none runs for ever) and refuses arguments it does not take.
TEST(Examples, AnswerHelpAndRefuseBadArguments) {
  // XDG_RUNTIME_DIR names a folder that does not exist, so no simulator is reachable: --help must
  // answer without one.
  std::vector<std::string> env{"XDG_RUNTIME_DIR=/nonexistent", "PYTHONPATH=" PYTHON_PACKAGE_DIR,
                               "VEXLOR_CLIENT_LIBRARY=" CLIENT_LIBRARY, "PYTHONDONTWRITEBYTECODE=1"};
  for (auto& e : sanitizerEnv()) env.push_back(e);
  for (const bool python : {false, true}) {
    for (const std::string name : {"panel_loop", "write_offset", "reconnect"}) {
      SCOPED_TRACE(name + (python ? ".py" : ""));
      auto help = exampleCommand(name, python);
      help.push_back("--help");
      const auto shown = runProgram(help, env);
      EXPECT_EQ(shown.exitCode, 0) << shown.stderrText;
      EXPECT_NE(shown.stdoutText.find(name), std::string::npos) << shown.stdoutText;
      EXPECT_EQ(shown.stderrText, "");
      auto bad = exampleCommand(name, python);
      bad.push_back("sideways");
      const auto refused = runProgram(bad, env);
      EXPECT_EQ(refused.exitCode, 2) << refused.stdoutText << refused.stderrText;
      // A bad argument must give exit code 2 and a usage text naming the program, followed by " ["
      // or ".py [".
      EXPECT_NE(refused.stderrText.find(name + (python ? ".py [" : " [")), std::string::npos) << refused.stderrText;
    }
  }
}

// A network server reached by host name: the library, vexlor-ipc and the Python package say
// which server answered, and a server that stops is reported as the network server it is.
TEST(NetworkSdk, AServerByHostNameIsNamedAndItsStopIsToldInNetworkTerms) {
  // Finds a port free for both TCP and UDP: a TCP listen on port 0 lets the kernel choose a port,
  // then UDP must bind that same port. Up to 20 attempts are made.
  int port = 0;
  for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
    auto tcp = vexlor::platform::listenTcp({0x7F000001, 0});
    if (tcp && vexlor::platform::bindUdp({0x7F000001, tcp->localAddress().port})) port = tcp->localAddress().port;
  }
  ASSERT_NE(port, 0);
  // simhost starts with a settings text whose LanvexServer section sets that port.
  SimhostProcess host("[LanvexServer]\r\nPort=" + std::to_string(port) + "\r\n");
  const std::string address = "tcp://localhost:" + std::to_string(port);
  vexlor_client* client = nullptr;
  // Retries for up to 90 seconds, since the server is still starting.
  ASSERT_TRUE(vexlor::blackbox::eventually([&] { return vexlor_open_server(address.c_str(), &client) == VEXLOR_OK; }, 90s))
      << vexlor_last_error(nullptr) << host.output();
  // The reported server is the address given, followed by the address it resolved to.
  EXPECT_EQ(std::string(vexlor_server(client)), address + " (127.0.0.1)");

  // With --verbose, vexlor-ipc names the simulator on standard error and prints the value with two
  // decimals.
  const auto cli = runProgram({VEXLOR_IPC_TOOL, "--server", address, "--verbose", "read", "airspeed"});
  EXPECT_EQ(cli.exitCode, 0) << cli.stderrText;
  EXPECT_EQ(cli.stderrText, "vexlor-ipc: simulator: " + address + " (127.0.0.1)\n");
  EXPECT_TRUE(std::regex_match(cli.stdoutText, std::regex(R"(-?\d+\.\d\d knots\n)"))) << cli.stdoutText;

  auto pyEnv = sanitizerEnv();
  pyEnv.push_back("PYTHONPATH=" PYTHON_PACKAGE_DIR);
  pyEnv.push_back("VEXLOR_CLIENT_LIBRARY=" CLIENT_LIBRARY);
  pyEnv.push_back("PYTHONDONTWRITEBYTECODE=1");
  // The Python package must report the same server name and read a float.
  const auto py = runProgram({SYSTEM_PYTHON, "-c",
                              "import sys, vexlor\nwith vexlor.Client(server=sys.argv[1]) as s:\n"
                              "    print(s.server, isinstance(s.read('airspeed'), float))",
                              address},
                             pyEnv);
  EXPECT_EQ(py.exitCode, 0) << py.stderrText;
  EXPECT_EQ(py.stdoutText, address + " (127.0.0.1) True\n");

  // A watch that is going when the server stops ends with the network server named.
  const fs::path watchErr = fs::path(host.root()) / "watch.err";
  // The watch runs in the background with output discarded and errors in a file, so it is still
  // going when the host stops.
  std::vector<std::string> watchArgs{VEXLOR_IPC_TOOL, "--server", address, "watch", "airspeed", "--interval", "100"};
  std::vector<char*> argv;
  for (auto& a : watchArgs) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, watchErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t watcher = -1;
  ASSERT_EQ(::posix_spawn(&watcher, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Stopping the host must make the watch exit with 2 and name the network server in its message.
  EXPECT_EQ(host.stop(), 0);
  int watchStatus = -1;
  EXPECT_TRUE(vexlor::blackbox::eventually([&] { return ::waitpid(watcher, &watchStatus, WNOHANG) == watcher; }, 30s));
  // status -1 means the watch did not end within 30 seconds; it is then killed and reaped.
  if (watchStatus == -1) {
    ::kill(watcher, SIGKILL);
    ::waitpid(watcher, &watchStatus, 0);
  }
  EXPECT_TRUE(WIFEXITED(watchStatus) && WEXITSTATUS(watchStatus) == 2) << watchStatus;
  EXPECT_EQ(slurp(watchErr), "vexlor-ipc: the network server at " + address + " (127.0.0.1) closed the connection\n");

  vexlor_status status = VEXLOR_OK;
  // Queues a read and processes it until a call fails. The first failure must be
  // VEXLOR_ERR_NO_SERVER, with the network server named in the error text.
  EXPECT_TRUE(vexlor::blackbox::eventually([&] {
    std::uint32_t speed = 0;
    status = vexlor_read(client, 0x02BC, 4, &speed);
    if (status == VEXLOR_OK) status = vexlor_process(client);
    return status != VEXLOR_OK;
  }, 30s));
  EXPECT_EQ(status, VEXLOR_ERR_NO_SERVER);
  EXPECT_EQ(std::string(vexlor_last_error(client)), "the network server at " + address + " (127.0.0.1) closed the connection");
  vexlor_close(client);

  // A new connection to the stopped server must fail with 2. rfind at position 0 checks that the
  // error begins with the expected prefix.
  const auto gone = runProgram({VEXLOR_IPC_TOOL, "--server", address, "read", "airspeed"});
  EXPECT_EQ(gone.exitCode, 2);
  EXPECT_EQ(gone.stderrText.rfind("vexlor-ipc: no VEXLOR5 network server answers at " + address + " (127.0.0.1): ", 0), 0u)
      << gone.stderrText;
}

// simhost's status line counts the programs connected to the module, not the module itself.
TEST_F(SdkTest, StatusLineCountsOutsideClients) {
  // Sends the status command, waits 200 ms, then looks for the text inside the last status line,
  // the one starting at the last "ap alt ". It retries for up to 30 seconds.
  auto statusShows = [&](const std::string& text) {
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      sim_.command("status");
      std::this_thread::sleep_for(200ms);
      const std::string out = sim_.output();
      const auto last = out.rfind("ap alt ");
      if (last != std::string::npos && out.find(text, last) < out.find('\n', last)) return true;
    }
    return false;
  };
  // SetUp's probe client was closed, so the count must be back at 0.
  EXPECT_TRUE(statusShows(" clients 0")) << sim_.output();
  vexlor_client* first = sim_.connect(30s);
  vexlor_client* second = sim_.connect(30s);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(statusShows(" clients 2")) << sim_.output();
  vexlor_close(first);
  vexlor_close(second);
  EXPECT_TRUE(statusShows(" clients 0")) << sim_.output();
}

TEST_F(SdkTest, WorldCommandsAnswerPlainly) {
  // Output arrives with a delay, so all five expected pieces are polled for up to 30 seconds
  // before being checked one by one.
  sim_.command("event NO_SUCH_EVENT 1");
  sim_.command("event gear_toggle");
  sim_.command("help");
  sim_.command("events");
  sim_.command("vars");
  const std::vector<std::string> expected = {
      "simhost: error: unknown event \"NO_SUCH_EVENT\"", "simhost: sent gear_toggle 0",
      "simhost: commands: set VAR", "\nGEAR_TOGGLE\n", "\nAIRSPEED INDICATED\n"};
  std::string out;
  for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
    out = sim_.output();
    bool all = true;
    for (const auto& e : expected) all = all && out.find(e) != std::string::npos;
    if (all) break;
    std::this_thread::sleep_for(100ms);
  }
  for (const auto& e : expected) EXPECT_NE(out.find(e), std::string::npos) << e << "\n" << out;
  EXPECT_EQ(out.find("simhost: error: commands:"), std::string::npos) << "help is not an error";
}

TEST_F(SdkTest, PythonPackageTestsPass) {
  auto env = clientEnv(sim_, true);
  // The package's tests get the simhost endpoint folder through their own variable.
  env.push_back("VEXLOR_TEST_FOLDER=" + sim_.endpointFolder());
  const auto run = runProgram({SYSTEM_PYTHON, "-m", "pytest", "-q", "-p", "no:cacheprovider", PYTEST_DIR}, env);
  EXPECT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
}

// `pip install client/python` needs no build tree and no network (the build backend is the
// system's setuptools); the package it installs reads the simulator.
TEST_F(SdkTest, PipInstallsThePythonPackage) {
  // mkdtemp fills in the XXXXXX of this writable array.
  char pattern[] = "/tmp/vexlor-pip-XXXXXX";
  const fs::path scratch = ::mkdtemp(pattern);
  // A copy of the source folder: the build writes its by-products next to the sources.
  fs::copy(PYTHON_SOURCE_DIR, scratch / "source", fs::copy_options::recursive);
  // No build isolation, no index and no dependencies keep pip off the network. --target installs
  // into scratch/site.
  const auto pip = runProgram({SYSTEM_PYTHON, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps",
                               "--disable-pip-version-check", "--target", (scratch / "site").string(),
                               (scratch / "source").string()});
  ASSERT_EQ(pip.exitCode, 0) << pip.stdoutText << pip.stderrText;
  auto env = sanitizerEnv();
  env.push_back("PYTHONPATH=" + (scratch / "site").string());
  env.push_back("VEXLOR_CLIENT_LIBRARY=" CLIENT_LIBRARY);
  env.push_back("XDG_RUNTIME_DIR=" + sim_.root());
  env.push_back("PYTHONDONTWRITEBYTECODE=1");
  // The script checks that the package was imported from scratch/site, given as argv[1], then
  // reads from the simulator.
  const auto py = runProgram(
      {SYSTEM_PYTHON, "-c",
       "import vexlor\nprint(vexlor.__file__.startswith(__import__('sys').argv[1]))\n"
       "with vexlor.Client() as s: print(s.read('airspeed') >= 0, vexlor.offsets.SEND_CONTROL.offset == 0x3110)",
       (scratch / "site").string()},
      env);
  EXPECT_EQ(py.exitCode, 0) << py.stderrText;
  EXPECT_EQ(py.stdoutText, "True\nTrue True\n");
  std::error_code ignored;
  // The error_code overload keeps a failed cleanup from throwing.
  fs::remove_all(scratch, ignored);
}

// Install into a fresh prefix, build an example with pkg-config and with CMake, run both.
TEST_F(SdkTest, InstalledTreeBuildsExamplesWithPkgConfigAndCMake) {
  char pattern[] = "/tmp/vexlor-sdk-XXXXXX";
  const fs::path prefix = ::mkdtemp(pattern);
  const auto install = runProgram({CMAKE_PROGRAM, "--install", BUILD_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(install.exitCode, 0) << install.stdoutText << install.stderrText;

  fs::path libdir, pcdir;
  // Searches the whole prefix for the shared library and the pkg-config file instead of assuming a
  // library folder name.
  for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
    if (entry.path().filename() == "libvexlor-client.so.1") libdir = entry.path().parent_path();
    if (entry.path().filename() == "vexlor-client.pc") pcdir = entry.path().parent_path();
  }
  ASSERT_FALSE(libdir.empty()) << "no versioned soname installed";
  ASSERT_FALSE(pcdir.empty()) << "no pkg-config file installed";
  for (const char* file : {"include/vexlor/client.h", "include/vexlor/offsets.h", "bin/vexlor-ipc", "bin/simhost"}) {
    EXPECT_TRUE(fs::exists(prefix / file)) << file;
  }
  EXPECT_TRUE(fs::exists(libdir / "cmake/VexlorClient/VexlorClientConfig.cmake"));

  const std::string flags = SANITIZE_FLAGS;
  // Builds the C example with the sanitizer flags this build uses. pkg-config finds the installed
  // .pc file through PKG_CONFIG_PATH, and the paths are single-quoted for the shell.
  const std::string pkgBuild = "export PKG_CONFIG_PATH='" + pcdir.string() + "'; '" C_COMPILER "' " + flags + " -o '" +
                               (prefix / "panel_loop_pc").string() + "' '" EXAMPLES_SOURCE "/c/panel_loop.c' $(pkg-config --cflags --libs vexlor-client)";
  const auto built = runProgram({"/bin/sh", "-c", pkgBuild});
  ASSERT_EQ(built.exitCode, 0) << pkgBuild << "\n" << built.stderrText;
  // No LD_LIBRARY_PATH: the run path pkg-config gave finds the library in the prefix.
  const auto ranPc = runProgram({(prefix / "panel_loop_pc").string(), "2"}, clientEnv(sim_, false));
  EXPECT_EQ(ranPc.exitCode, 0) << ranPc.stderrText;
  EXPECT_NE(ranPc.stdoutText.find("airspeed "), std::string::npos);

  const fs::path cmakeBuild = prefix / "example-build";
  // CMAKE_PREFIX_PATH points the example project at the prefix, where the VexlorClient config file
  // was found above.
  const auto configured = runProgram({CMAKE_PROGRAM, "-S", EXAMPLES_SOURCE "/cmake", "-B", cmakeBuild.string(),
                                      "-DCMAKE_PREFIX_PATH=" + prefix.string(), "-DCMAKE_C_COMPILER=" C_COMPILER,
                                      "-DCMAKE_C_FLAGS=" + flags, "-DCMAKE_EXE_LINKER_FLAGS=" + flags});
  ASSERT_EQ(configured.exitCode, 0) << configured.stdoutText << configured.stderrText;
  const auto cmakeBuilt = runProgram({CMAKE_PROGRAM, "--build", cmakeBuild.string()});
  ASSERT_EQ(cmakeBuilt.exitCode, 0) << cmakeBuilt.stdoutText << cmakeBuilt.stderrText;
  const auto ranCmake = runProgram({(cmakeBuild / "write_offset").string()}, clientEnv(sim_, false));
  EXPECT_EQ(ranCmake.exitCode, 0) << ranCmake.stderrText;
  EXPECT_EQ(ranCmake.stdoutText, "gear handle down (0x3FFF)\n");

  // The installed Python package finds the installed library by itself.
  auto pyEnv = sanitizerEnv();
  // The installed package lies under the library folder. VEXLOR_CLIENT_LIBRARY is given empty, so
  // no library path is passed in.
  pyEnv.push_back("PYTHONPATH=" + (libdir / "python3/dist-packages").string());
  pyEnv.push_back("XDG_RUNTIME_DIR=" + sim_.root());
  pyEnv.push_back("VEXLOR_CLIENT_LIBRARY=");
  pyEnv.push_back("PYTHONDONTWRITEBYTECODE=1");
  const auto py = runProgram({SYSTEM_PYTHON, "-c", "import vexlor\nwith vexlor.Client() as s: print(s.read('airspeed') >= 0)"}, pyEnv);
  EXPECT_EQ(py.exitCode, 0) << py.stderrText;
  EXPECT_EQ(py.stdoutText, "True\n");
  std::error_code ignored;
  fs::remove_all(prefix, ignored);
}

}  // namespace
