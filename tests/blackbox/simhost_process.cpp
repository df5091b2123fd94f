// A running simhost with the real module in a private folder, for black-box tests.
#include "tests/blackbox/simhost_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// Declared here so spawn() can copy the test's own environment for simhost before replacing two of
// its variables.
extern char** environ;

namespace vexlor::blackbox {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes. A file that does not exist yet gives an empty string, so callers
// that poll for log text simply find nothing and try again.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An unset variable and one set to an empty string both fall back to `otherwise`. For example,
// VEXLOR_BLACKBOX_MODULE="" still uses the built module path.
std::string fromEnvironment(const char* name, const char* otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != 0 ? value : otherwise;
}

}  // namespace

// Passes an empty function, so the preparing constructor skips its callback and writes only the
// standard folder contents.
SimhostProcess::SimhostProcess() : SimhostProcess(std::function<void(const std::string&)>()) {}

SimhostProcess::SimhostProcess(const std::vector<std::string>& extraArgs) : SimhostProcess(extraArgs, std::string()) {}

// The lambda holds `settings` by reference. This works because the target constructor calls it
// before returning, while the argument is still alive.
SimhostProcess::SimhostProcess(const std::string& settings)
    : SimhostProcess([&settings](const std::string& root) {
        if (!settings.empty()) std::ofstream(root + "/Modules/VEXLOR5.ini") << settings;
      }) {}

// A delegating constructor may not initialise members itself, so extraArgs_ is set inside the
// callback. The target constructor runs that callback before spawn(), so the first launch already
// sees the arguments.
SimhostProcess::SimhostProcess(const std::vector<std::string>& extraArgs, const std::string& settings)
    : SimhostProcess([&](const std::string& root) {
        extraArgs_ = extraArgs;
        if (!settings.empty()) std::ofstream(root + "/Modules/VEXLOR5.ini", std::ios::binary) << settings;
      }) {}

SimhostProcess::SimhostProcess(const std::vector<std::string>& extraArgs,
                               const std::function<void(const std::string&)>& prepare)
    : SimhostProcess([&](const std::string& root) {
        extraArgs_ = extraArgs;
        if (prepare) prepare(root);
      }) {}

// The steps run in this order: build the folder, copy the module, write DLL.XML, then `prepare`,
// then spawn(). `prepare` comes after the standard files exist, so it can replace or add to them
// before simhost reads anything.
SimhostProcess::SimhostProcess(const std::function<void(const std::string&)>& prepare) {
  char pattern[] = "/tmp/vexlor-blackbox-XXXXXX";
  // mkdtemp fills in the X's of `pattern` in place and creates the folder with that unique name.
  root_ = ::mkdtemp(pattern);
  fs::create_directories(root_ + "/Modules/VEXLOR Documents");
  // The destination is always new in a fresh folder. copy_file with default options would throw if
  // it already existed.
  fs::copy_file(fromEnvironment("VEXLOR_BLACKBOX_MODULE", VEXLOR_MODULE_PATH), root_ + "/Modules/VEXLOR5.so");
  // Lists the module as an enabled add-on, with its path written relative to the root using a
  // backslash.
  std::ofstream(root_ + "/DLL.XML") << "<?xml version=\"1.0\"?>\n<SimBase.Document Type=\"Launch\" version=\"1,0\">\n"
                                       "<Launch.Addon><Name>VEXLOR5</Name><Disabled>False</Disabled>"
                                       "<Path>Modules\\VEXLOR5.so</Path></Launch.Addon>\n</SimBase.Document>\n";
  if (prepare) prepare(root_);
  spawn();
}

// Reuses root_ and extraArgs_, so the settings, module log, registry file and simhost.out carry
// over into the second run.
void SimhostProcess::restart() {
  stop();
  spawn();
}

void SimhostProcess::spawn() {
  int input[2];
  // The pipe is close-on-exec, so its ends do not reach the child; the dup2 file action gives the
  // child its own stdin copy without that flag. If pipe2 fails, nothing starts and pid_ stays at
  // the -1 left by construction or stop().
  if (::pipe2(input, O_CLOEXEC) != 0) return;
  const std::string outPath = root_ + "/simhost.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  // O_APPEND makes each restart add to the same simhost.out instead of truncating it, so output()
  // shows every run.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // This action must come after the open above, because stderr is duplicated from the descriptor
  // that open places on stdout.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> env;
  // Drops any inherited XDG_RUNTIME_DIR, so the child's environment holds only the value pushed
  // below.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env.emplace_back(*e);
  // The module puts its endpoints in $XDG_RUNTIME_DIR/vexlor5.
  env.push_back("XDG_RUNTIME_DIR=" + root_);
  // Joystick registry entries stay in the test's folder too.
  std::erase_if(env, [](const std::string& e) { return e.rfind("VEXLOR_REGISTRY_FILE=", 0) == 0; });
  env.push_back("VEXLOR_REGISTRY_FILE=" + root_ + "/registry.ini");
  std::vector<char*> envp;
  // envp points into the strings owned by `env`, so `env` must stay unchanged until posix_spawn
  // returns.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // These are local copies because argv needs non-const char* pointers.
  std::string path = fromEnvironment("VEXLOR_BLACKBOX_SIMHOST", SIMHOST_PATH), rootArg = root_;
  std::vector<std::string> args = extraArgs_;
  std::vector<char*> argv = {path.data(), const_cast<char*>("--root"), rootArg.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // On failure pid_ is set to -1, which makes stop() return at once.
  if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  // The write end feeds command(). endpoints_ matches the vexlor5 folder under the XDG_RUNTIME_DIR
  // given to the child.
  stdinFd_ = input[1];
  endpoints_ = root_ + "/vexlor5";
}

// Stops first, so the process is no longer writing into the folder while it is deleted. The
// error_code overload keeps the destructor from throwing.
SimhostProcess::~SimhostProcess() {
  stop();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void SimhostProcess::command(const std::string& line) {
  const std::string text = line + "\n";
  // When no process is running, the line is dropped. `(void)!` discards the write result without a
  // compiler warning.
  if (stdinFd_ >= 0) (void)!::write(stdinFd_, text.data(), text.size());
}

int SimhostProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGINT);
  int status = 0;
  // 200 polls of 100 ms each give 20 s.
  for (int i = 0; i < 200; ++i) {  // up to 20 s, then it is not stopping by itself
    // With WNOHANG, waitpid returns 0 while the child still runs. `status` is the raw wait status,
    // so 0 means a normal exit with code 0.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (stdinFd_ >= 0) ::close(stdinFd_);
      stdinFd_ = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

// Both readers reread the file on every call, so repeated calls see new lines.
std::string SimhostProcess::output() const { return readFile(root_ + "/simhost.out"); }
std::string SimhostProcess::moduleLog() const { return readFile(root_ + "/Modules/VEXLOR5.log"); }

// Retries every 100 ms until the deadline. A zero timeout returns nullptr without a single
// attempt.
vexlor_client* SimhostProcess::connect(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    vexlor_client* client = nullptr;
    if (vexlor_open_in(endpoints_.c_str(), &client) == VEXLOR_OK) return client;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

// True only when the queueing call and vexlor_process both return VEXLOR_OK. The && skips
// processing when queueing fails.
bool readOffset(vexlor_client* client, std::uint32_t offset, std::uint32_t size, void* out) {
  return vexlor_read(client, offset, size, out) == VEXLOR_OK && vexlor_process(client) == VEXLOR_OK;
}

bool writeOffset(vexlor_client* client, std::uint32_t offset, std::uint32_t size, const void* in) {
  return vexlor_write(client, offset, size, in) == VEXLOR_OK && vexlor_process(client) == VEXLOR_OK;
}

}  // namespace vexlor::blackbox
