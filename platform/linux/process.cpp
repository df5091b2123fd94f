// Starting programs on Linux: posix_spawn with our own argument vector, pidfd handles, /proc scans.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/text.h"

extern char** environ;

namespace vexlor::platform {
namespace {

#ifndef P_PIDFD
constexpr idtype_t P_PIDFD = static_cast<idtype_t>(3);
#endif

// Nice values for High and Low priority. Going below 0 usually needs privilege; when it fails, the
// failure is kept in priorityError_ and the start still succeeds.
constexpr int kHighNice = -10;
constexpr int kLowNice = 19;
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
constexpr const char* kNullDevice = "/dev/null";
constexpr const char* kDeletedSuffix = " (deleted)";
// Signals a host commonly ignores or handles; a started program gets them back at default.
constexpr int kDefaultedSignals[] = {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM};

// Raw syscalls for pidfd_open and pidfd_send_signal, with the flags and siginfo arguments left at
// zero and null.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int pidfdSendSignal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Reaps the child behind pidfd if it has ended; -1 as the code when someone else reaped it.
std::optional<int> tryReap(int pidfd) {
  siginfo_t info{};
  // WNOHANG makes this a poll: while the child still runs, waitid succeeds but leaves si_pid at 0.
  // Other waitid errors are reported as still running.
  if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) != 0) {
    if (errno == ECHILD) return -1;
    return std::nullopt;
  }
  if (info.si_pid == 0) return std::nullopt;
  // A normal exit gives its status; a death by signal gives 128 plus the signal number, so SIGKILL
  // (9) yields 137.
  return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  // Both checks are needed because access alone also accepts directories, which carry the execute
  // bit.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Where the program file is, as an absolute path (the working directory changes before exec).
std::optional<std::string> resolveProgram(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::string path;
  // Only a bare name is searched in PATH; a name holding any slash is taken as a path as given.
  if (name.find('/') == std::string::npos) {
    const char* env = std::getenv("PATH");
    const std::string_view dirs = env != nullptr && *env != '\0' ? env : kDefaultPath;
    std::size_t start = 0;
    // The <= bound lets a trailing colon produce one last empty entry. Example: PATH
    // "/usr/bin::/bin" tries "/usr/bin/x", then "./x", then "/bin/x"; an empty entry means the
    // current directory.
    while (start <= dirs.size()) {
      std::size_t end = dirs.find(':', start);
      if (end == std::string_view::npos) end = dirs.size();
      std::string dir(dirs.substr(start, end - start));
      if (dir.empty()) dir = ".";
      std::string candidate = dir + "/" + name;
      if (isExecutableFile(candidate)) {
        path = std::move(candidate);
        break;
      }
      start = end + 1;
    }
    if (path.empty()) return std::nullopt;
  } else {
    path = name;
  }
  // A relative result, from a relative name or a "." entry, is anchored to the current directory
  // now, because the spawn moves the child into the program's folder first.
  if (path.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
    path = std::string(cwd) + "/" + path;
  }
  return path;
}

std::string folderOf(const std::string& absolutePath) {
  const std::size_t slash = absolutePath.rfind('/');
  // Example: "/usr/bin/tool" gives "/usr/bin", while "/tool" has its slash at 0 and gives "/". The
  // path is absolute here, so a slash is always found.
  return slash == 0 ? "/" : absolutePath.substr(0, slash);
}

// The executable's path of a process, or its argv[0] when the exe link is not readable.
std::string executableOf(const std::string& procDir) {
  char buf[PATH_MAX];
  // One byte of the buffer is kept back. readlink does not add a terminator, so the length n is
  // used to build the string.
  const ssize_t n = ::readlink((procDir + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, static_cast<std::size_t>(n));
    const std::string_view deleted = kDeletedSuffix;
    // The kernel appends " (deleted)" to the link when the file was removed or replaced; stripping
    // it keeps the name comparable.
    if (exe.size() > deleted.size() && exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
    return exe;
  }
  std::ifstream cmdline(procDir + "/cmdline", std::ios::binary);
  std::string argv0;
  // cmdline holds the arguments separated by NUL bytes, so the first field is argv[0]. An
  // unreadable file gives an empty string.
  std::getline(cmdline, argv0, '\0');
  return argv0;
}

cpu_set_t toCpuSet(std::uint64_t mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Only CPUs 0 to 63 can be named; a zero mask gives an empty set.
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (mask & (std::uint64_t{1} << cpu)) CPU_SET(cpu, &set);
  }
  return set;
}

// A child takes the affinity of the thread that spawns it, from its first instruction and for
// every thread it will make; so the spawning thread wears the mask for the moment of the spawn.
class BorrowedAffinity {
 public:
  explicit BorrowedAffinity(std::uint64_t mask) {
    // A zero mask leaves the thread's affinity untouched and reports no error.
    if (mask == 0) return;
    if (::sched_getaffinity(0, sizeof saved_, &saved_) != 0) {
      error_ = errno;
      return;
    }
    const cpu_set_t wanted = toCpuSet(mask);
    // pid 0 addresses the calling thread only, so other threads of the host keep their masks.
    if (::sched_setaffinity(0, sizeof wanted, &wanted) != 0) {
      error_ = errno;
      return;
    }
    // This is set only after both calls succeed, so a failed attempt never rewrites the thread's
    // mask on destruction.
    restore_ = true;
  }
  ~BorrowedAffinity() {
    if (restore_) ::sched_setaffinity(0, sizeof saved_, &saved_);
  }
  BorrowedAffinity(const BorrowedAffinity&) = delete;
  BorrowedAffinity& operator=(const BorrowedAffinity&) = delete;
  int error() const { return error_; }

 private:
  cpu_set_t saved_{};
  bool restore_ = false;
  int error_ = 0;
};

// RAII for the spawn attribute objects, whose destroy calls must always run.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

// Closed handles of children still running, watched until they end so none stays a zombie.
struct ChildReaper {
  std::mutex mutex;
  Dispatcher* dispatcher = nullptr;  // null once the launcher is gone
  // Maps each adopted pidfd to its dispatcher watch, so the watch can be removed when the child is
  // reaped or the launcher goes away.
  std::unordered_map<int, WatchId> orphans;

  // self must be the shared_ptr that owns this reaper. The callback keeps only a weak copy, so a
  // pending watch does not keep the reaper alive.
  void adopt(int pidfd, const std::shared_ptr<ChildReaper>& self) {
    std::lock_guard lock(mutex);
    if (dispatcher != nullptr) {
      std::weak_ptr<ChildReaper> weak = self;
      const WatchId id = dispatcher->watchFd(pidfd, kReadable, [weak, pidfd](unsigned) {
        if (auto reaper = weak.lock()) reaper->reapEnded(pidfd);
      });
      // A watch id of 0 is taken as a refusal. In that case, as when no dispatcher is left, the
      // pidfd is closed and no longer waited on.
      if (id != 0) {
        orphans.emplace(pidfd, id);
        return;
      }
    }
    ::close(pidfd);
  }

  void reapEnded(int pidfd) {
    std::lock_guard lock(mutex);
    auto it = orphans.find(pidfd);
    // A readiness for a pidfd no longer in the map is ignored. If the child has not ended yet, the
    // watch stays and the next readiness tries again.
    if (it == orphans.end() || !tryReap(pidfd).has_value()) return;
    dispatcher->unwatchFd(it->second);
    ::close(pidfd);
    orphans.erase(it);
  }

  void detach() {
    std::lock_guard lock(mutex);
    for (const auto& [pidfd, id] : orphans) {
      // Each watch is removed, one last non-blocking reap is tried, and the pidfd is closed.
      // Clearing dispatcher afterwards makes any later adopt close the pidfd directly.
      dispatcher->unwatchFd(id);
      (void)tryReap(pidfd);
      ::close(pidfd);
    }
    orphans.clear();
    dispatcher = nullptr;
  }
};

Process::Process(int pid, int pidfd, std::shared_ptr<ChildReaper> reaper)
    : pid_(pid), pidfd_(pidfd), reaper_(std::move(reaper)) {}

// Delegates to the move assignment, which closes this object's current handle first.
Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    close();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    exitCode_ = std::exchange(other.exitCode_, std::nullopt);
    // The error fields are copied, not reset in other.
    affinityError_ = other.affinityError_;
    priorityError_ = other.priorityError_;
    reaper_ = std::move(other.reaper_);
  }
  return *this;
}

Process::~Process() { close(); }

void Process::close() {
  if (pidfd_ < 0) return;
  const int fd = std::exchange(pidfd_, -1);
  // The pidfd is closed directly when the exit code is already known or the child can be reaped
  // now. A child still running is handed to the reaper, which then owns the fd; without a reaper
  // the fd is closed anyway.
  if (!exitCode_ && !tryReap(fd) && reaper_) {
    reaper_->adopt(fd, reaper_);
    return;
  }
  ::close(fd);
}

bool Process::running() {
  if (exitCode_ || pidfd_ < 0) return false;
  // The exit code is cached, so once the child is reaped, running stays false and waitForExit
  // returns the code without another wait.
  exitCode_ = tryReap(pidfd_);
  return !exitCode_;
}

std::optional<int> Process::waitForExit(std::uint64_t timeoutMs) {
  if (exitCode_ || pidfd_ < 0) return exitCode_;
  pollfd p{pidfd_, POLLIN, 0};
  // Timeouts of INT_MAX milliseconds or more wait without limit. An interrupted poll restarts with
  // the full timeout.
  const int timeout = timeoutMs >= static_cast<std::uint64_t>(INT_MAX) ? -1 : static_cast<int>(timeoutMs);
  int rc = 0;
  do {
    rc = ::poll(&p, 1, timeout);
  } while (rc < 0 && errno == EINTR);
  // The pidfd turns readable when the process ends. On timeout nothing is reaped and nullopt is
  // returned.
  if (rc > 0) exitCode_ = tryReap(pidfd_);
  return exitCode_;
}

SysStatus Process::signal(int sig) {
  // After a reap the pid may belong to another process, so no signal is sent once the exit code is
  // known.
  if (pidfd_ < 0 || exitCode_) return SysStatus::failure(ESRCH, "the process has ended");
  if (pidfdSendSignal(pidfd_, sig) != 0) {
    const int error = errno;
    return SysStatus::failure(error, std::strerror(error));
  }
  return SysStatus::success({});
}

SysStatus Process::terminate() { return signal(SIGKILL); }

SysStatus Process::requestClose() { return signal(SIGTERM); }

// The dispatcher is only pointed to; it must outlive the launcher, whose destructor detaches from
// it.
ProcessLauncher::ProcessLauncher(Dispatcher& reaper) : reaper_(std::make_shared<ChildReaper>()) {
  reaper_->dispatcher = &reaper;
}

// Detaching removes every orphan watch, so no callback runs after the launcher is gone. Process
// objects still hold the shared reaper but find no dispatcher.
ProcessLauncher::~ProcessLauncher() { reaper_->detach(); }

SysResult<Process> ProcessLauncher::start(std::string_view commandLine, const ProcessOptions& options) {
  std::vector<std::string> args = parseCommandLine(commandLine);
  if (args.empty()) return SysResult<Process>::failure(EINVAL, "blank command line");
  const std::optional<std::string> program = resolveProgram(args.front());
  if (!program) return SysResult<Process>::failure(ENOENT, "program not found: " + args.front());
  const std::string folder = folderOf(*program);

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // argv points into the strings of args, which must stay alive and unchanged until posix_spawn
  // has returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  // The child starts in its program file's folder, which is why resolveProgram returns an absolute
  // path.
  int rc = ::posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str());
  // stdin is always /dev/null. stdout and stderr go to outputFd when one is given and are
  // otherwise inherited.
  if (rc == 0) rc = ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, kNullDevice, O_RDONLY, 0);
  if (rc == 0 && options.outputFd >= 0) {
    rc = ::posix_spawn_file_actions_adddup2(&setup.actions, options.outputFd, STDOUT_FILENO);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&setup.actions, options.outputFd, STDERR_FILENO);
  }
  // Nothing of ours beyond stdio reaches the program, whatever flags our fds were opened with.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  // The child starts with no signals blocked and the listed ones reset to default, whatever the
  // spawning thread has.
  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t defaulted;
  sigemptyset(&defaulted);
  for (int sig : kDefaultedSignals) sigaddset(&defaulted, sig);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&setup.attr, &noSignals);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&setup.attr, &defaulted);
  // Its own process group: a Ctrl+C meant for the host does not end the programs it started.
  if (rc == 0) rc = ::posix_spawnattr_setpgroup(&setup.attr, 0);
  // The attributes set above take effect only when their flags are set here.
  if (rc == 0) {
    rc = ::posix_spawnattr_setflags(&setup.attr,
                                    POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  if (rc != 0) return SysResult<Process>::failure(rc, std::string("cannot prepare the start: ") + std::strerror(rc));

  pid_t pid = -1;
  int affinityError = 0;
  {
    // A mask that cannot be applied is reported; the program still starts, as on Windows.
    BorrowedAffinity affinity(options.affinityMask);
    affinityError = affinity.error();
    // The affinity block ends right after the spawn, so the thread's own mask returns at once.
    rc = ::posix_spawn(&pid, program->c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  }
  // posix_spawn returns its error code instead of setting errno.
  if (rc != 0) return SysResult<Process>::failure(rc, std::strerror(rc));

  // Until it is reaped the child's pid cannot be reused, so pid-based calls here are safe.
  const int pidfd = pidfdOpen(pid);
  // Without a handle the child cannot be watched, so it is killed and reaped at once instead of
  // being left running.
  if (pidfd < 0) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return SysResult<Process>::failure(error, std::string("no process handle: ") + std::strerror(error));
  }
  Process process(pid, pidfd, reaper_);
  // The priority is set after the spawn, so the child runs briefly at normal nice. A failure is
  // recorded, not returned.
  if (options.priority != ProcessPriority::Normal) {
    const int nice = options.priority == ProcessPriority::High ? kHighNice : kLowNice;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice) != 0) process.priorityError_ = errno;
  }
  process.affinityError_ = affinityError;
  return SysResult<Process>::success(std::move(process));
}

bool isProgramRunning(std::string_view program, const std::string& procRoot) {
  // Both names are reduced by executableStem before a case-insensitive comparison; a name that
  // reduces to nothing matches no process.
  const std::string wanted = executableStem(program);
  if (wanted.empty()) return false;
  DIR* dir = ::opendir(procRoot.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (!found) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    // Only all-digit entries are processes; others, such as "self", are skipped.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const std::string exe = executableOf(procRoot + "/" + std::string(name));
    // The scan stops at the first match. Unreadable entries give an empty name and are passed
    // over.
    found = !exe.empty() && equalsIgnoreCase(executableStem(exe), wanted);
  }
  ::closedir(dir);
  return found;
}

}  // namespace vexlor::platform
