// The install-vexlor5 program from outside: it changes nothing beyond the files it may write, even
// with links laid as traps, and simhost loads what it installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A missing file gives an empty string, so failure messages
// that print the output file still work when nothing was written.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates or overwrites the file with exactly `text`; the temporary stream flushes and closes at
// the end of the statement.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Runs `program` with `args`, HOME set to `home` and the XDG folders unset; output to `outFile`.
int runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& home,
               const std::string& outFile) {
  // The child gets a fresh environment, not a copy of this one: only HOME, a fixed PATH and any
  // sanitizer options, so the caller's XDG folders cannot change where the program writes.
  std::vector<std::string> env = {"HOME=" + home, "PATH=/usr/bin:/bin"};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
  std::vector<char*> envp;
  // envp and argv hold pointers into env and all, so those vectors must stay alive until the spawn
  // below.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Output is appended, so runs that share one output file keep each earlier run's text ahead of
  // the next.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Standard error goes to the same open file as standard output, so both streams land in outFile
  // in the order they were written.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so `program` must be the path of the file itself.
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn returns -1, the same value as a child ended by a signal, so a caller expecting
  // 0, 6 or 7 sees either as a mismatch.
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every entry below `top`: its kind, mode, owner, link target or contents.
std::map<std::string, std::string> snapshot(const std::string& top) {
  // Keys are full paths, so two snapshots of the same folder can be compared entry by entry.
  std::map<std::string, std::string> entries;
  // directory_options::none does not descend into linked folders. A link pointing out of `top` is
  // one entry, and its target folder is checked by snapshotting that folder on its own.
  for (auto it = fs::recursive_directory_iterator(top, fs::directory_options::none);
       it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    // For example, a regular file with mode 0644, owned by uid 1000 and holding "x", is recorded
    // as "33188:1000:file:x". Folders carry only mode and owner, so a new file inside one shows up
    // as its own entry.
    std::string what = std::to_string(st.st_mode) + ":" + std::to_string(st.st_uid) + ":";
    if (S_ISLNK(st.st_mode)) what += "link:" + fs::read_symlink(it->path()).string();
    else if (S_ISREG(st.st_mode)) what += "file:" + readAll(it->path());
    entries[it->path().string()] = what;
  }
  return entries;
}

// Returns every path that was added, removed or recorded differently between the two snapshots; an
// empty set means nothing under the folder moved.
std::set<std::string> changed(const std::map<std::string, std::string>& before,
                              const std::map<std::string, std::string>& after) {
  std::set<std::string> paths;
  for (const auto& [path, what] : after)
    if (!before.count(path) || before.at(path) != what) paths.insert(path);
  for (const auto& [path, what] : before)
    if (!after.count(path)) paths.insert(path);
  return paths;
}

class InstallerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the pattern must be a writable array, not a string
    // literal.
    char pattern[] = "/tmp/vexlor-installer-XXXXXX";
    base_ = ::mkdtemp(pattern);
    home_ = base_ + "/home";
    root_ = base_ + "/sim";
    outside_ = base_ + "/outside";
    out_ = base_ + "/output.txt";
    // The output file sits in base_ beside these three folders, so it survives the per-trap resets
    // in the first test and gathers every run's text.
    for (const auto& d : {home_, root_, outside_}) fs::create_directories(d);
    // The trap test wipes the simulator folder for each trap, so it writes this file again after
    // each wipe.
    write(root_ + "/Prepar3D.version", "4.5.14.0\n");
  }
  void TearDown() override { fs::remove_all(base_); }

  // Every run is pointed at the temporary simulator folder; callers add only the remaining
  // arguments, such as "/S".
  int install(std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", root_});
    return runProgram(INSTALLER_PATH, args, home_, out_);
  }

 public:
  // Public so the trap lambdas, which receive the fixture by reference, can build paths from these
  // folders.
  std::string base_, home_, root_, outside_, out_;
};

TEST_F(InstallerProgram, ConfinedToItsOwnFilesWhateverLinksLieInTheWay) {
  struct Trap {
    const char* what;
    std::function<void(InstallerProgram&)> lay;
    int exitCode;
  };
  // Each trap lays links where the installer would write files or create folders. The run must
  // then end with the given code and leave the outside folder exactly as it was.
  const Trap traps[] = {
      {"links in place of every file it writes",
       [](InstallerProgram& t) {
         fs::create_directories(t.root_ + "/Modules/VEXLOR Documents");
         fs::create_directories(t.home_ + "/.config/vexlor5");
         fs::create_directories(t.home_ + "/.local/state/vexlor5");
         // Both log links below point at the same victim file.
         for (const char* name : {"victim.so", "victim.md", "victim.xml", "victim.log", "victim.ini", "victim.sc"})
           write(t.outside_ + "/" + name, "precious");
         fs::create_symlink(t.outside_ + "/victim.so", t.root_ + "/Modules/VEXLOR5.so");
         fs::create_symlink(t.outside_ + "/victim.md", t.root_ + "/Modules/VEXLOR Documents/VEXLOR5 User Guide.md");
         fs::create_symlink(t.outside_ + "/victim.log", t.root_ + "/Modules/VEXLOR5 Install.log");
         fs::create_symlink(t.outside_ + "/victim.xml", t.root_ + "/DLL.XML");
         fs::create_symlink(t.outside_ + "/victim.sc", t.root_ + "/SimConnect.XML");
         fs::create_symlink(t.outside_ + "/victim.ini", t.home_ + "/.config/vexlor5/registry.ini");
         fs::create_symlink(t.outside_ + "/victim.log", t.home_ + "/.local/state/vexlor5/VEXLOR5 Install.log");
       },
       7},  // the launch list is a link: not edited
      {"the Modules folder is a link out",
       [](InstallerProgram& t) {
         fs::create_directories(t.outside_ + "/mods");
         fs::create_symlink(t.outside_ + "/mods", t.root_ + "/Modules");
       },
       6},
      {"our folders in the user's home are links out",
       [](InstallerProgram& t) {
         fs::create_directories(t.home_ + "/.config");
         fs::create_directories(t.home_ + "/.local/state");
         fs::create_directories(t.outside_ + "/config");
         fs::create_directories(t.outside_ + "/state");
         fs::create_symlink(t.outside_ + "/config", t.home_ + "/.config/vexlor5");
         fs::create_symlink(t.outside_ + "/state", t.home_ + "/.local/state/vexlor5");
       },
       0},
      {"the documents folder is a link out",
       [](InstallerProgram& t) {
         fs::create_directories(t.root_ + "/Modules");
         fs::create_directories(t.outside_ + "/docs");
         fs::create_symlink(t.outside_ + "/docs", t.root_ + "/Modules/VEXLOR Documents");
       },
       0},
  };
  // Every path the installer may change, including parent folders it may have to create; any other
  // change under home or the simulator folder fails the test.
  const std::set<std::string> allowed = {
      root_ + "/Modules", root_ + "/Modules/VEXLOR5.so", root_ + "/Modules/VEXLOR5 Install.log",
      root_ + "/Modules/VEXLOR Documents", root_ + "/Modules/VEXLOR Documents/VEXLOR5 User Guide.md",
      root_ + "/DLL.XML", root_ + "/SimConnect.XML", home_ + "/.config", home_ + "/.config/vexlor5",
      home_ + "/.config/vexlor5/registry.ini", home_ + "/.local", home_ + "/.local/state",
      home_ + "/.local/state/vexlor5", home_ + "/.local/state/vexlor5/VEXLOR5 Install.log"};
  for (const Trap& trap : traps) {
    // Each trap starts from empty folders, so links left by the previous trap cannot affect it.
    for (const auto& d : {home_, root_, outside_}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
    write(root_ + "/Prepar3D.version", "4.5.14.0\n");
    trap.lay(*this);
    // Snapshots are taken after the trap is laid, so the links themselves count as the starting
    // state.
    const auto before = snapshot(base_ + "/home"), beforeRoot = snapshot(root_), beforeOut = snapshot(outside_);
    EXPECT_EQ(install({"/S"}), trap.exitCode) << trap.what << "\n" << readAll(out_);
    // The outside folder must match byte for byte: no file written, removed, re-owned or re-moded
    // through a link.
    EXPECT_TRUE(changed(beforeOut, snapshot(outside_)).empty()) << trap.what;
    for (const auto& path : changed(before, snapshot(home_))) EXPECT_TRUE(allowed.count(path)) << trap.what << ": " << path;
    for (const auto& path : changed(beforeRoot, snapshot(root_))) EXPECT_TRUE(allowed.count(path)) << trap.what << ": " << path;
    // Nothing it made is writable by others.
    for (const auto& top : {root_, home_})
      for (const auto& [path, what] : snapshot(top)) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        // Links are skipped because on Linux lstat reports every symlink with all permission bits
        // set, whatever its target allows.
        if (!S_ISLNK(st.st_mode)) {
          EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << path;
        }
      }
  }
}

TEST_F(InstallerProgram, AnotherUsersLaunchListIsLeftAlone) {
  // Giving a file to another uid needs root; without it the case cannot be set up.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to give a file away";
  write(root_ + "/DLL.XML", "<SimBase.Document></SimBase.Document>");
  ASSERT_EQ(::chown((root_ + "/DLL.XML").c_str(), 4242, 4242), 0);
  // A launch list owned by someone else is expected to end the run with 7 and keep its text
  // unchanged.
  EXPECT_EQ(install({"/S"}), 7);
  EXPECT_EQ(readAll(root_ + "/DLL.XML"), "<SimBase.Document></SimBase.Document>");
}

TEST_F(InstallerProgram, SimhostLoadsWhatItInstalledAndASecondInstallKeepsOneEntry) {
  ASSERT_EQ(install({"/S"}), 0) << readAll(out_);
  const std::string simOut = base_ + "/simhost.txt";
  // simhost runs for four seconds with the installed root and the same HOME, so it sees the launch
  // list and files the installer left.
  ASSERT_EQ(runProgram(SIMHOST_PATH, {"--root", root_, "--seconds", "4"}, home_, simOut), 0) << readAll(simOut);
  const std::string output = readAll(simOut);
  EXPECT_NE(output.find("loaded module \"VEXLOR 5\" from " + root_ + "/Modules/VEXLOR5.so"), std::string::npos) << output;
  EXPECT_NE(output.find("1 module(s) loaded"), std::string::npos) << output;
  // The module's own log is expected to record DLLStop, showing that simhost stopped the module it
  // loaded.
  EXPECT_NE(readAll(root_ + "/Modules/VEXLOR5.log").find("DLLStop"), std::string::npos);

  ASSERT_EQ(install({"/S"}), 0) << readAll(out_);
  const std::string dll = readAll(root_ + "/DLL.XML");
  std::size_t entries = 0;
  // Searching again from one past each match counts every opening tag; a second install that
  // appended instead of replacing would give 2.
  for (auto at = dll.find("<Launch.Addon>"); at != std::string::npos; at = dll.find("<Launch.Addon>", at + 1)) ++entries;
  EXPECT_EQ(entries, 1u) << dll;
  // simOut is opened for appending, so this run's output follows the first run's in the same file.
  ASSERT_EQ(runProgram(SIMHOST_PATH, {"--root", root_, "--seconds", "2"}, home_, simOut), 0);
  EXPECT_NE(readAll(simOut).rfind("1 module(s) loaded"), std::string::npos);
}

}  // namespace
