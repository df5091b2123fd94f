// Held references to running processes (ours or found by name): pidfd-based, never a reused pid.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace vexlor::platform {

/// A process held by a pidfd. Signals go through the pidfd, so they reach this process or
/// nobody; the module's own process is never signalled.
class ProcessRef {
 public:
  virtual ~ProcessRef() = default;
  virtual int pid() const = 0;
  /// The kernel's start time of the process (clock ticks since boot): with the pid, its identity.
  virtual std::uint64_t startTime() const = 0;
  virtual bool running() = 0;
  /// SIGTERM: the stand-in for closing its windows.
  virtual bool requestClose() = 0;
  /// SIGKILL.
  virtual bool kill() = 0;
};

/// Wraps a started program.
std::shared_ptr<ProcessRef> holdStarted(Process process);

/// The first running process whose executable's file name starts with `name`'s file part up to
/// its first dot (case ignored), held by a pidfd opened after the scan and checked against the
/// start time the scan saw, so a pid reused in between is never taken. Our own process is
/// skipped. Null when none.
std::shared_ptr<ProcessRef> findProcessByName(std::string_view name, const std::string& procRoot = "/proc");

/// Holds process `pid` when its start time is still `startTime` (a desktop's window owner).
std::shared_ptr<ProcessRef> holdProcess(int pid, std::uint64_t startTime);

/// The start time of `pid`, or nullopt when it does not exist.
std::optional<std::uint64_t> processStartTime(int pid, const std::string& procRoot = "/proc");

}  // namespace vexlor::platform
