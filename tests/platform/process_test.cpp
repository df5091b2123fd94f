// Starting real child programs: arguments, working folder, handles, signals, reaping and RunIf scans.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"

namespace vexlor::platform {
namespace {

namespace fs = std::filesystem;

// Ten minutes: far longer than any child here needs, so reaching it means a hang, not a slow
// machine.
constexpr std::uint64_t kLongWaitMs = 600'000;

// Each test gets a fresh temporary folder, removed in TearDown, and a launcher bound to its own
// dispatcher.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The space in the folder name gives every script path a space, so quoting on the command line
    // is exercised.
    std::string pattern = (fs::temp_directory_path() / "vexlor process XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in the string's own buffer and returns nullptr on failure, so
    // dir_ takes the created name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a /bin/sh script and gives the owner read, write and execute rights, so the launcher
  // can start it directly by its path.
  fs::path writeScript(const std::string& name, const std::string& body) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  // exitCode stays empty when the start failed, because runCaptured then returns a default
  // Outcome.
  struct Outcome {
    std::string output;
    std::optional<int> exitCode;
  };
  // Runs a command line to its end with stdout and stderr captured.
  Outcome runCaptured(const std::string& commandLine, ProcessOptions options = {}) {
    // Close-on-exec keeps both pipe ends out of programs this process starts; the launcher gets
    // the write end only through options.outputFd.
    int pipeFds[2];
    EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    options.outputFd = pipeFds[1];
    // Right after the start, the parent closes its copy of the write end. read only sees end of
    // file once no writer is left, so keeping that copy open would block the loop below forever.
    auto started = launcher_.start(commandLine, options);
    ::close(pipeFds[1]);
    Outcome outcome;
    if (!started) {
      ::close(pipeFds[0]);
      ADD_FAILURE() << "start failed: " << started.message();
      return outcome;
    }
    // Output is drained before waiting for the exit. A child writing more than the pipe holds
    // would otherwise block and never end.
    char buf[512];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) outcome.output.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    // Gives the exit code, or 128 plus the signal number for a killed child, as
    // ExitCodesAndSignalsAreReported expects.
    outcome.exitCode = started->waitForExit(kLongWaitMs);
    return outcome;
  }

  Dispatcher dispatcher_;
  ProcessLauncher launcher_{dispatcher_};
  fs::path dir_;
};

// Only quoting splits the line. The characters ; | > ` and $HOME reach printf unchanged, double
// quotes group "b c", \" becomes a plain quote, and single quotes stay as characters. printf
// repeats its format for each of the nine arguments, giving nine lines.
TEST_F(ProcessTest, ArgumentsReachTheProgramLiterallyWithoutAShell) {
  const Outcome out =
      runCaptured(R"(/usr/bin/printf "[%s]\n" a "b c" ; "$HOME" "|" x>y `id` "say \"hi\"" 'q')");
  EXPECT_EQ(out.output, "[a]\n[b c]\n[;]\n[$HOME]\n[|]\n[x>y]\n[`id`]\n[say \"hi\"]\n['q']\n");
  EXPECT_EQ(out.exitCode, 0);
}

// pwd -P resolves links, so it is compared with the canonical folder. The quoted path must start
// the script with the script's own folder as its working folder.
TEST_F(ProcessTest, ProgramRunsInItsOwnFolderEvenWithSpacesInThePath) {
  const fs::path script = writeScript("where.sh", "pwd -P");
  const Outcome out = runCaptured("\"" + script.string() + "\"");
  EXPECT_EQ(out.output, fs::canonical(dir_).string() + "\n");
}

// A name without a slash is looked up in PATH.
TEST_F(ProcessTest, ProgramNameWithoutFolderIsFoundInPath) {
  const Outcome out = runCaptured("printf found");
  EXPECT_EQ(out.output, "found");
}

// exit 7 gives 7. A child killed by SIGTERM (15) gives 128 + 15 = 143, the way a shell reports it.
TEST_F(ProcessTest, ExitCodesAndSignalsAreReported) {
  EXPECT_EQ(runCaptured(R"(/bin/sh -c "exit 7")").exitCode, 7);
  EXPECT_EQ(runCaptured(R"(/bin/sh -c "kill -TERM $$")").exitCode, 128 + SIGTERM);
}

// Each failed start carries the errno value: EINVAL for an empty or blank line, ENOENT for a
// missing path or a name not found in PATH, and EACCES for a folder.
TEST_F(ProcessTest, StartFailuresCarryTheError) {
  struct Case {
    std::string line;
    int error;
  };
  const Case cases[] = {
      {"", EINVAL},
      {"   ", EINVAL},
      {"/nonexistent/program arg", ENOENT},
      {"no-such-program-vexlor5", ENOENT},
      {"\"" + dir_.string() + "\"", EACCES},  // a folder is not a program
  };
  for (const Case& c : cases) {
    auto started = launcher_.start(c.line);
    ASSERT_FALSE(started) << c.line;
    EXPECT_EQ(started.error(), c.error) << c.line << ": " << started.message();
  }
}

TEST_F(ProcessTest, OnlyStdioIsInherited) {
  // Without close-on-exec on purpose, and at a number the shell does not use for itself.
  const int opened = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  // F_DUPFD gives the lowest free descriptor at or above 200, and the copy has close-on-exec
  // cleared. Only the launcher itself can keep it out of the child.
  const int leaky = ::fcntl(opened, F_DUPFD, 200);
  ::close(opened);
  ASSERT_GE(leaky, 200);
  // The script lists its own open descriptors. <1> must appear because standard output is the
  // pipe, and the leaky number must not.
  const fs::path script = writeScript("fds.sh", "cd /proc/$$/fd && for f in *; do echo \"<$f>\"; done");
  const Outcome out = runCaptured("\"" + script.string() + "\"");
  ::close(leaky);
  EXPECT_NE(out.output.find("<1>"), std::string::npos) << out.output;
  EXPECT_EQ(out.output.find("<" + std::to_string(leaky) + ">"), std::string::npos) << out.output;
}

// terminate sends SIGKILL and yields 128 + 9; requestClose sends SIGTERM and yields 128 + 15.
// waitForExit(0) returns at once, empty while the child still runs.
TEST_F(ProcessTest, TerminateAndRequestCloseUseTheHandle) {
  struct Case {
    bool hard;
    int code;
  };
  for (const Case& c : {Case{true, 128 + SIGKILL}, Case{false, 128 + SIGTERM}}) {
    auto started = launcher_.start("/bin/sleep 1000");
    ASSERT_TRUE(started) << started.message();
    Process& p = *started;
    EXPECT_GT(p.pid(), 0);
    EXPECT_TRUE(p.running());
    EXPECT_FALSE(p.waitForExit(0).has_value());
    ASSERT_TRUE(c.hard ? p.terminate() : p.requestClose());
    EXPECT_EQ(p.waitForExit(kLongWaitMs), c.code);
    EXPECT_FALSE(p.running());
    // Reaped: its pid may belong to someone else now, and nothing must reach that process.
    auto again = p.terminate();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), ESRCH);
  }
}

// Dropping the Process handle leaves the child running and unreaped. The dispatcher is expected to
// reap it once it ends.
TEST_F(ProcessTest, ClosedHandleOfARunningChildIsReapedWhenItEnds) {
  auto started = launcher_.start("/bin/sleep 1000");
  ASSERT_TRUE(started);
  const pid_t pid = started->pid();
  { Process dropped = started.take(); }  // the program keeps running
  ASSERT_EQ(::kill(pid, 0), 0) << "closing the handle must not end the program";
  // Still our unreaped child, so the pid is safe to use here.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // The zombie is gone once the dispatcher has reaped it.
  for (int pass = 0; pass < 1000 && ::kill(pid, 0) == 0; ++pass) dispatcher_.runOnce(100);
  EXPECT_NE(::kill(pid, 0), 0);
  // errno comes from the last kill(pid, 0), which must fail because the process no longer exists.
  EXPECT_EQ(errno, ESRCH);
}

// Low must give nice 19. High must give -10, or, without the privilege, start anyway and report
// EACCES or EPERM through priorityError.
TEST_F(ProcessTest, PriorityAndAffinityAreApplied) {
  auto low = launcher_.start("/bin/sleep 1000", {ProcessPriority::Low});
  ASSERT_TRUE(low);
  EXPECT_EQ(low->priorityError(), 0);
  errno = 0;
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(low->pid())), 19);
  ASSERT_TRUE(low->terminate());

  auto high = launcher_.start("/bin/sleep 1000", {ProcessPriority::High});
  ASSERT_TRUE(high);
  if (high->priorityError() == 0) {
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(high->pid())), -10);
  } else {
    EXPECT_TRUE(high->priorityError() == EACCES || high->priorityError() == EPERM) << high->priorityError();
  }
  ASSERT_TRUE(high->terminate());

  cpu_set_t mine;
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  int firstCpu = 0;
  while (!CPU_ISSET(firstCpu, &mine)) ++firstCpu;
  auto pinned = launcher_.start("/bin/sleep 1000", {ProcessPriority::Normal, std::uint64_t{1} << firstCpu});
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->affinityError(), 0);
  cpu_set_t got;
  ASSERT_EQ(::sched_getaffinity(pinned->pid(), sizeof got, &got), 0);
  EXPECT_EQ(CPU_COUNT(&got), 1);
  EXPECT_TRUE(CPU_ISSET(firstCpu, &got));
  ASSERT_TRUE(pinned->terminate());
  // Pinned from its first instruction: what the program itself reads at once.
  const Outcome self = runCaptured(R"(/bin/sh -c "grep Cpus_allowed_list /proc/$$/status")",
                                   {ProcessPriority::Normal, std::uint64_t{1} << firstCpu});
  EXPECT_EQ(self.output, "Cpus_allowed_list:\t" + std::to_string(firstCpu) + "\n");
  // The starting thread's own mask must be unchanged, so the child is not pinned by narrowing the
  // parent and inheriting.
  cpu_set_t after;
  ASSERT_EQ(::sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&after, &mine)) << "the starting thread keeps its own affinity";

  // Bit 63 names a CPU that is not there: the start still succeeds, and affinityError reports
  // EINVAL.
  auto impossible = launcher_.start("/bin/sleep 1000", {ProcessPriority::Normal, std::uint64_t{1} << 63});
  ASSERT_TRUE(impossible) << "a bad mask is reported, the program still runs";
  EXPECT_EQ(impossible->affinityError(), EINVAL);
  ASSERT_TRUE(impossible->terminate());
}

// The match uses only the base name. Case, any folder (with / or \) and the extension are ignored,
// so VexlorSleeper.bin matches all four names in the first list.
TEST_F(ProcessTest, RunningProgramIsFoundByNameWithoutFolderOrExtension) {
  const fs::path copy = dir_ / "VexlorSleeper.bin";
  fs::copy_file("/bin/sleep", copy);
  fs::permissions(copy, fs::perms::owner_all);
  EXPECT_FALSE(isProgramRunning("VexlorSleeper"));
  auto started = launcher_.start("\"" + copy.string() + "\" 1000");
  ASSERT_TRUE(started) << started.message();
  for (const char* name : {"VexlorSleeper", "vexlorsleeper", R"(C:\Tools\VexlorSleeper.exe)", "/x/VEXLORSLEEPER.sh"}) {
    EXPECT_TRUE(isProgramRunning(name)) << name;
  }
  // Partial names, a longer name and the empty name must not match.
  for (const char* name : {"VexlorSleepe", "VexlorSleeperX", "", "Vexlor"}) {
    EXPECT_FALSE(isProgramRunning(name)) << name;
  }
  ASSERT_TRUE(started->terminate());
  // Waiting for the exit first ensures the reaped process is gone from the scan before the last
  // check.
  ASSERT_TRUE(started->waitForExit(kLongWaitMs).has_value());
  EXPECT_FALSE(isProgramRunning("VexlorSleeper"));
}

// The second argument gives another proc root. Only numeric entries are read, so "self" is
// skipped, an empty cmdline matches nothing, and a missing root gives false.
TEST_F(ProcessTest, ProcessScanFallsBackToTheCommandLineAndSkipsOtherEntries) {
  const fs::path proc = dir_ / "proc";
  fs::create_directories(proc / "123");
  fs::create_directories(proc / "456");
  fs::create_directories(proc / "self");
  // The explicit length 20 keeps the NULs: 16 characters of path, NUL, "-x", NUL. The first
  // field's base name without extension is Foo.
  std::ofstream(proc / "123" / "cmdline", std::ios::binary) << std::string("C:\\Tools\\Foo.exe\0-x\0", 20);
  std::ofstream(proc / "456" / "cmdline", std::ios::binary) << "";  // a zombie: nothing to read
  std::ofstream(proc / "self" / "cmdline", std::ios::binary) << std::string("/bin/Bar\0", 9);
  EXPECT_TRUE(isProgramRunning("foo", proc.string()));
  EXPECT_FALSE(isProgramRunning("Bar", proc.string()));
  EXPECT_FALSE(isProgramRunning("foo", (dir_ / "missing").string()));
}

}  // namespace
}  // namespace vexlor::platform
