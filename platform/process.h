// Starting outside programs without a shell, and handles to them that cannot hit a reused pid.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/dispatcher.h"
#include "platform/sys_result.h"

namespace vexlor::platform {

/// Success or an errno value with a message.
using SysStatus = SysResult<std::monostate>;

enum class ProcessPriority { Normal, High, Low };

struct ProcessOptions {
  /// High is nice -10 (needs the privilege to raise priority; otherwise reported, the program
  /// still runs), Low is nice 19, as Windows' high and idle classes.
  ProcessPriority priority = ProcessPriority::Normal;
  /// CPUs for the program (all its threads, from its start), bit n = CPU n; 0 leaves the
  /// affinity as inherited.
  std::uint64_t affinityMask = 0;
  /// Where the program's stdout and stderr go; -1 keeps ours. Its stdin is always /dev/null.
  int outputFd = -1;
};

struct ChildReaper;

/// A started program. Holds a pidfd, so signals reach this process even after its pid has
/// been reused. Closing the handle does not end the program (as on Windows); a program still
/// running then is reaped when it ends, by the launcher's dispatcher.
class Process {
 public:
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  int pid() const { return pid_; }
  /// Outcome of ProcessOptions::affinityMask / priority: 0, or the errno of the failed call.
  int affinityError() const { return affinityError_; }
  int priorityError() const { return priorityError_; }

  /// True until the program has ended.
  bool running();
  /// Waits up to timeoutMs for the program to end; returns its exit code (128 + signal
  /// number when a signal ended it), or nothing when it is still running.
  std::optional<int> waitForExit(std::uint64_t timeoutMs);
  /// Ends the program at once (SIGKILL), as TerminateProcess does.
  [[nodiscard]] SysStatus terminate();
  /// Asks the program to close (SIGTERM): the stand-in for closing its windows.
  [[nodiscard]] SysStatus requestClose();

 private:
  friend class ProcessLauncher;
  Process(int pid, int pidfd, std::shared_ptr<ChildReaper> reaper);
  [[nodiscard]] SysStatus signal(int sig);
  void close();

  int pid_ = -1;
  int pidfd_ = -1;
  std::optional<int> exitCode_;
  int affinityError_ = 0;
  int priorityError_ = 0;
  std::shared_ptr<ChildReaper> reaper_;
};

/// Starts programs. Children whose handle is closed while they run are reaped on `reaper`'s
/// thread when they end, so none is left a zombie; the dispatcher must outlive the launcher.
class ProcessLauncher {
 public:
  explicit ProcessLauncher(Dispatcher& reaper);
  ~ProcessLauncher();
  ProcessLauncher(const ProcessLauncher&) = delete;
  ProcessLauncher& operator=(const ProcessLauncher&) = delete;

  /// Starts a Windows-style command line (see parseCommandLine) with the program's own folder
  /// as working directory, no shell, no inherited file descriptors beyond stdio and default
  /// signal handling. A program name without a slash is looked up in PATH. Fails with the
  /// errno of the step that failed (ENOENT for an unknown program, EINVAL for a blank line).
  [[nodiscard]] SysResult<Process> start(std::string_view commandLine, const ProcessOptions& options = {});

 private:
  std::shared_ptr<ChildReaper> reaper_;
};

/// True when a running process's executable has the name of `program` (folder and extension
/// ignored on both sides, letters compared without case, as RunIf entries expect). Looks
/// through `procRoot` (the /proc file system).
bool isProgramRunning(std::string_view program, const std::string& procRoot = "/proc");

}  // namespace vexlor::platform
