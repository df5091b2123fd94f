// Spawns a program with its output on two pipes, read until both close.
#include "tests/support/process/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

extern char** environ;

namespace vexlor::testing {

std::vector<std::string> environmentWith(const std::vector<std::string>& extraEnv) {
  auto overridden = [&](std::string_view entry) {
    // The name keeps its '=' so that "PATH=" does not also match "PATHX=...". For an entry without
    // '=', find() gives npos, npos + 1 wraps to 0, and the empty name matches any extra entry, so
    // such entries are dropped whenever extraEnv is not empty.
    const auto name = entry.substr(0, entry.find('=') + 1);
    for (const auto& e : extraEnv) {
      if (e.compare(0, name.size(), name) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!overridden(*e)) env.emplace_back(*e);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  return env;
}

RunResult runProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  RunResult result;
  int out[2], err[2];
  // O_CLOEXEC keeps the pipe descriptors themselves out of the child; the copies dup2 makes on 1
  // and 2 do not carry the flag, so the child keeps those.
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envText = environmentWith(extraEnv);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // argv[0] is used as a path with no PATH search, so args must not be empty.
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  // The parent's write ends are closed below so that each pipe reaches end-of-file once the child
  // side closes its copies.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned == 0) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.stdoutText, &result.stderrText};
    int open = 2;
    // Both pipes are drained together, so a child that fills one pipe cannot stall while the other
    // is being read. poll waits with no timeout, and the loop ends when both pipes reach
    // end-of-file or a read error, or when poll fails.
    while (open > 0 && ::poll(fds, 2, -1) >= 0) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(got));
        } else {
          // A negative fd makes poll skip that slot from then on.
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, as does a failed spawn, which also leaves both texts
    // empty.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(out[0]);
  ::close(err[0]);
  return result;
}

}  // namespace vexlor::testing
