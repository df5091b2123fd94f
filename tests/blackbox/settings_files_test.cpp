// simhost started on installations whose settings file is odd or hostile, and the log controls
// sent from an outside program with vexlor-ipc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/blackbox/eventually.h"
#include "tests/blackbox/simhost_process.h"

extern char** environ;

namespace vexlor::blackbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

/// A private folder outside the simulator installation, for the files users link to.
class Elsewhere {
 public:
  Elsewhere() {
    char pattern[] = "/tmp/vexlor-elsewhere-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~Elsewhere() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  /// Every entry with what it is and holds, to see that nothing was written here.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::directory_iterator(path_)) {
      const auto status = fs::symlink_status(e.path());
      std::string what = std::to_string(static_cast<int>(status.type())) + ":" +
                         std::to_string(static_cast<unsigned>(status.permissions()));
      if (fs::is_regular_file(status)) what += ":" + readFile(e.path());
      entries[e.path().filename()] = what;
    }
    return entries;
  }

 private:
  std::string path_;
};

struct HostileCase {
  const char* name;
  /// Puts the odd settings file at `ini` (in Modules/), using `elsewhere` for link targets.
  std::function<void(const std::string& ini, const Elsewhere& elsewhere)> prepare;
  /// The line the log must hold exactly once, after "\"<ini>\": "; null: no settings report at all.
  const char* report;
  /// Checks that the user's file is as it was (or, for a linked file, updated through the link).
  std::function<void(const std::string& ini, const Elsewhere& elsewhere)> check;
  bool elsewhereChanges = false;  ///< only the linked file there may change
};

constexpr std::uint64_t kSettingsCap = std::uint64_t{16} << 20;
const std::string kUserText = "[General]\r\nTimeForLuaClosing=5\r\n\r\n[Buttons]\r\n1=R0,1,C65538,0\r\n";

const HostileCase kCases[] = {
    {"Fifo", [](const std::string& ini, const Elsewhere&) { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); },
     "### Settings not read from \"%s\": a FIFO, not a regular file",
     [](const std::string& ini, const Elsewhere&) { EXPECT_TRUE(fs::is_fifo(ini)); }},
    {"DevZeroLink", [](const std::string& ini, const Elsewhere&) { fs::create_symlink("/dev/zero", ini); },
     "### Settings not read from \"%s\": a character device, not a regular file",
     [](const std::string& ini, const Elsewhere&) { EXPECT_EQ(fs::read_symlink(ini), "/dev/zero"); }},
    {"LinkToAFileElsewhere",
     [](const std::string& ini, const Elsewhere& elsewhere) {
       writeFile(elsewhere.file("mine.ini"), kUserText);
       fs::create_symlink(elsewhere.file("mine.ini"), ini);
     },
     nullptr,
     [](const std::string& ini, const Elsewhere& elsewhere) {
       EXPECT_EQ(fs::read_symlink(ini), elsewhere.file("mine.ini")) << "the link stays a link";
       const std::string text = readFile(elsewhere.file("mine.ini"));
       EXPECT_NE(text.find("UpdatedByVersion=5157"), std::string::npos) << "updated through the link: " << text;
       EXPECT_NE(text.find("TimeForLuaClosing=5"), std::string::npos) << text;
       // The button line survives, rewritten in its canonical form by the button loader.
       EXPECT_NE(text.find("=R0,1,C65538,0"), std::string::npos) << text;
     },
     true},
    {"DanglingLink", [](const std::string& ini, const Elsewhere& e) { fs::create_symlink(e.file("gone.ini"), ini); },
     "### Settings could not be written to \"%s\": a link to a missing file",
     [](const std::string& ini, const Elsewhere& elsewhere) {
       EXPECT_EQ(fs::read_symlink(ini), elsewhere.file("gone.ini"));
       EXPECT_FALSE(fs::exists(elsewhere.file("gone.ini"))) << "nothing created where the link points";
     }},
    {"ReadOnly",
     [](const std::string& ini, const Elsewhere&) {
       writeFile(ini, kUserText + "stray line\r\n");
       ::chmod(ini.c_str(), 0444);
     },
     "### Settings could not be written to \"%s\": a read-only file",
     [](const std::string& ini, const Elsewhere&) {
       EXPECT_EQ(readFile(ini), kUserText + "stray line\r\n");
       EXPECT_EQ(fs::status(ini).permissions() & fs::perms::all, fs::perms(0444));
     }},
    {"Folder",
     [](const std::string& ini, const Elsewhere&) {
       fs::create_directory(ini);
       writeFile(ini + "/notes.txt", "mine");
     },
     "### Settings not read from \"%s\": a folder, not a regular file",
     [](const std::string& ini, const Elsewhere&) { EXPECT_EQ(readFile(ini + "/notes.txt"), "mine"); }},
    {"LargerThanTheCap",
     [](const std::string& ini, const Elsewhere&) {
       writeFile(ini, "[General]\r\n");
       fs::resize_file(ini, kSettingsCap + 1);
     },
     "### Settings not read from \"%s\": larger than the 16777216-byte limit (16777217 bytes)",
     [](const std::string& ini, const Elsewhere&) {
       EXPECT_EQ(fs::file_size(ini), kSettingsCap + 1);
       EXPECT_EQ(readFile(ini).substr(0, 11), "[General]\r\n");
     }},
};

class HostileSettingsFile : public ::testing::TestWithParam<HostileCase> {};

// Each case must start, serve requests, stop on request and leave the user's file alone. The wait
// for the start is generous (a loaded machine); the time taken is recorded, not asserted.
TEST_P(HostileSettingsFile, StartsServesStopsAndKeepsTheUsersFile) {
  const HostileCase& c = GetParam();
  Elsewhere elsewhere;
  std::string ini;
  const auto started = std::chrono::steady_clock::now();
  SimhostProcess host([&](const std::string& root) {
    ini = root + "/Modules/VEXLOR5.ini";
    c.prepare(ini, elsewhere);
  });
  const auto before = elsewhere.snapshot();

  vexlor_client* client = host.connect(20000ms);
  ASSERT_NE(client, nullptr) << "no start: " << host.output() << host.moduleLog();
  const auto startMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  RecordProperty("start_ms", static_cast<int>(startMs.count()));
  std::uint16_t logOptions = 0xFFFF;
  EXPECT_TRUE(readOffset(client, 0x3400, sizeof logOptions, &logOptions));
  EXPECT_EQ(logOptions, 1) << "LogOptions as the defaults give them";
  vexlor_close(client);

  const int status = host.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << host.output();
  const std::string log = host.moduleLog();
  EXPECT_NE(log.find("********* VEXLOR Log file closed ***"), std::string::npos) << log;
  if (c.report != nullptr) {
    char expected[600];
    std::snprintf(expected, sizeof expected, c.report, ini.c_str());
    EXPECT_EQ(count(log, expected), 1u) << "said once: " << expected << "\n" << log;
  } else {
    EXPECT_EQ(count(log, "### Settings"), 0u) << log;
  }
  c.check(ini, elsewhere);

  for (const auto& e : fs::directory_iterator(fs::path(ini).parent_path())) {
    const std::string name = e.path().filename();
    EXPECT_NE(name.rfind("VEXLOR5.ini.", 0), 0u) << "left behind: " << name;
  }
  const auto after = elsewhere.snapshot();
  if (c.elsewhereChanges) {
    EXPECT_EQ(after.size(), before.size()) << "nothing new outside the installation";
  } else {
    EXPECT_EQ(after, before) << "nothing written outside the installation";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileSettingsFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

/// Runs vexlor-ipc with `args` against the endpoints in `folder`; returns its exit status and output.
std::pair<int, std::string> runVexlorIpc(const std::string& folder, std::vector<std::string> args) {
  char pattern[] = "/tmp/vexlor-ipc-out-XXXXXX";
  const int out = ::mkstemp(pattern);
  args.insert(args.begin(), {VEXLOR_IPC_TOOL, "--folder", folder});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
  pid_t pid = -1;
  int status = -1;
  if (::posix_spawn(&pid, VEXLOR_IPC_TOOL, &actions, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out);
  std::string output = readFile(pattern);
  ::unlink(pattern);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(LogControlsFromAClient, LogSetAndLogNewThroughTheControlOffset) {
  SimhostProcess host;
  vexlor_client* client = host.connect(20000ms);
  ASSERT_NE(client, nullptr) << host.output();
  vexlor_close(client);
  const std::string& endpoints = host.endpointFolder();
  auto send = [&](const char* control, const char* parameter) {
    // The parameter goes first: the write of 0x3110 sends the control with it.
    EXPECT_EQ(runVexlorIpc(endpoints, {"write", "0x3114", "ud", parameter}).first, 0);
    EXPECT_EQ(runVexlorIpc(endpoints, {"write", "0x3110", "ud", control}).first, 0);
  };

  // Polled, in case a write is carried out a moment after its request returns.
  send("1131", "6");  // log set: writes and reads
  std::pair<int, std::string> mirror;
  EXPECT_TRUE(eventually([&] {
    mirror = runVexlorIpc(endpoints, {"read", "0x3400", "2", "--as", "uw"});
    return mirror == std::make_pair(0, std::string("13\n"));
  })) << "0x3400 shows bits 0, 2 and 3: " << mirror.second;
  send("1132", "6");  // and clear again
  send("1137", "0");  // log new
  const std::string modules = host.root() + "/Modules/";
  std::string closed;
  EXPECT_TRUE(eventually([&] {
    closed = readFile(modules + "VEXLOR5.1.log");
    return closed.find("********* VEXLOR Log file closed ***") != std::string::npos;
  })) << closed;
  EXPECT_NE(closed.find("LogOptions changed, now 00000000 0000000D\r\n"), std::string::npos) << closed;
  EXPECT_NE(closed.find("[Log closed by user request, and continued in new file]\r\n"), std::string::npos) << closed;
  EXPECT_NE(closed.find("********* VEXLOR Log file closed ***********"), std::string::npos) << closed;

  EXPECT_EQ(host.stop(), 0);
  const std::string fresh = host.moduleLog();
  EXPECT_EQ(fresh.rfind("********* VEXLOR5, Version 5.157 (26th June 2020) *********\r\n", 0), 0u) << fresh;
  EXPECT_NE(fresh.find("[Continuation log requested by user]\r\n"), std::string::npos) << fresh;
  EXPECT_NE(fresh.find("Running inside Prepar3D v4"), std::string::npos);
  EXPECT_NE(fresh.find("=== Closing the Log ... Bye Bye! ..."), std::string::npos) << "the new log goes on to the end";
}

}  // namespace
}  // namespace vexlor::blackbox
