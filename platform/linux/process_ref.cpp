// Process references by pidfd: start-time checked lookups by name, signals that cannot hit a reused pid.
#include "platform/process_ref.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/text.h"

namespace vexlor::platform {
namespace {

// Local copies of the pidfd syscalls, with the extra arguments set to zero or null.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSignal(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

// The file part of a path (either slash) up to its first dot.
std::string_view stem(std::string_view path) {
  // Example: "C:\Tools\gps.tool.exe" keeps "gps.tool.exe" after the last backslash, then "gps" up
  // to the first dot.
  const auto slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const auto dot = path.find('.');
  return dot == std::string_view::npos ? path : path.substr(0, dot);
}

std::string executableName(const std::string& procDir) {
  char buf[4096];
  // Falls back to argv[0] from cmdline when the exe link cannot be read, as for processes of other
  // users. Either way, only the part after the last slash is kept.
  const ssize_t n = ::readlink((procDir + "/exe").c_str(), buf, sizeof buf - 1);
  std::string exe;
  if (n > 0) {
    exe.assign(buf, static_cast<std::size_t>(n));
  } else {
    std::ifstream cmdline(procDir + "/cmdline", std::ios::binary);
    std::getline(cmdline, exe, '\0');
  }
  const auto slash = exe.find_last_of('/');
  return slash == std::string::npos ? exe : exe.substr(slash + 1);
}

class PidfdRef final : public ProcessRef {
 public:
  PidfdRef(int pid, int pidfd, std::uint64_t start) : pid_(pid), pidfd_(pidfd), start_(start) {}
  // The ref owns its pidfd and closes it; the process is never waited for here.
  ~PidfdRef() override { ::close(pidfd_); }
  int pid() const override { return pid_; }
  std::uint64_t startTime() const override { return start_; }
  bool running() override {
    pollfd p{pidfd_, POLLIN, 0};
    // A poll error also returns false, so running then reports the process as ended.
    return ::poll(&p, 1, 0) == 0;  // readable once the process has ended
  }
  bool requestClose() override { return signal(SIGTERM); }
  bool kill() override { return signal(SIGKILL); }

 private:
  bool signal(int sig) {
    // A ref to this very process never signals it.
    if (pid_ == ::getpid()) return false;
    return pidfdSignal(pidfd_, sig) == 0;
  }
  int pid_, pidfd_;
  std::uint64_t start_;
};

// A started child: the Process object keeps reaping it; the pidfd is our own duplicate.
class StartedRef final : public ProcessRef {
 public:
  StartedRef(Process p, std::uint64_t start) : process_(std::move(p)), start_(start) {}
  int pid() const override { return process_.pid(); }
  std::uint64_t startTime() const override { return start_; }
  bool running() override { return process_.running(); }
  bool requestClose() override { return static_cast<bool>(process_.requestClose()); }
  bool kill() override { return static_cast<bool>(process_.terminate()); }

 private:
  Process process_;
  std::uint64_t start_;
};

}  // namespace

std::optional<std::uint64_t> processStartTime(int pid, const std::string& procRoot) {
  std::ifstream in(procRoot + "/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // The command name may hold spaces and parentheses: fields count from the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // close + 2 skips the ')' and the space after it, so the first field read is the state, field 3
  // of the stat line.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // Twenty fields are read, numbers 3 through 22. The last one, left in field, is the start time
  // in clock ticks since boot. A short line gives nullopt.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return std::nullopt;
  }
  try {
    return std::stoull(field);
  } catch (...) {
    return std::nullopt;
  }
}

std::shared_ptr<ProcessRef> holdStarted(Process process) {
  // A start time that cannot be read is stored as 0.
  const auto start = processStartTime(process.pid()).value_or(0);
  return std::make_shared<StartedRef>(std::move(process), start);
}

std::shared_ptr<ProcessRef> holdProcess(int pid, std::uint64_t startTime) {
  // Refused for pids of zero or below and for this process.
  if (pid <= 0 || pid == ::getpid()) return nullptr;
  const int fd = pidfdOpen(pid);
  if (fd < 0) return nullptr;
  // Checked after the pidfd is open: if the start time still matches, the pidfd is that process.
  if (processStartTime(pid) != startTime) {
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<PidfdRef>(pid, fd, startTime);
}

std::shared_ptr<ProcessRef> findProcessByName(std::string_view name, const std::string& procRoot) {
  const std::string_view wanted = stem(name);
  if (wanted.empty()) return nullptr;
  DIR* dir = ::opendir(procRoot.c_str());
  if (dir == nullptr) return nullptr;
  std::shared_ptr<ProcessRef> found;
  const int self = ::getpid();
  while (!found) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view dname = entry->d_name;
    if (dname.empty() || !std::all_of(dname.begin(), dname.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    // The all-digit check above keeps stoi from throwing on text.
    const int pid = std::stoi(std::string(dname));
    if (pid == self) continue;
    const std::string exe = executableName(procRoot + "/" + std::string(dname));
    // A case-insensitive prefix match: wanted "gps" also accepts "gpsd" or "GPS-logger".
    if (exe.size() < wanted.size() || !equalsIgnoreCase(std::string_view(exe).substr(0, wanted.size()), wanted)) continue;
    const auto start = processStartTime(pid, procRoot);
    if (!start) continue;
    // holdProcess reads the start time again after opening the pidfd. A process that ended or
    // changed in between gives null, and the scan goes on.
    found = holdProcess(pid, *start);
  }
  ::closedir(dir);
  return found;
}

}  // namespace vexlor::platform
