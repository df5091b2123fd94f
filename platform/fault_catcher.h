// Catching processor faults (bad access, arithmetic, illegal instruction) in chosen threads: the faulting thread is parked, the fault reported elsewhere.
#pragma once

#include <cstdint>
#include <functional>

namespace vexlor::platform {

/// Exception codes the faults are reported with.
inline constexpr std::uint32_t kFaultAccessViolation = 0xC0000005;    ///< bad memory access (SIGSEGV, SIGBUS)
inline constexpr std::uint32_t kFaultIntegerDivide = 0xC0000094;      ///< integer division by zero or overflow (SIGFPE)
inline constexpr std::uint32_t kFaultFloatDivide = 0xC000008E;        ///< floating-point fault (SIGFPE)
inline constexpr std::uint32_t kFaultIllegalInstruction = 0xC000001D;  ///< SIGILL

/// A fault caught in a guarded thread.
struct FaultReport {
  std::uint32_t code = 0;     ///< one of the kFault codes
  std::uint64_t address = 0;  ///< the faulting instruction's address
  void* cookie = nullptr;     ///< what the thread's FaultGuard was given
};

/// Receives the faults of the threads guarded for it. While any catcher exists a process-wide
/// handler is installed for SIGSEGV, SIGBUS, SIGFPE and SIGILL; faults in threads that are not
/// guarded go on to whatever handler was there before. A guarded thread that faults never runs
/// again: it is parked for ever with every signal blocked (whatever it was changing is left
/// half-done, so nothing of it may be touched again), and its report reaches `onFault` on a
/// watcher thread of this library.
class FaultCatcher {
 public:
  using Handler = std::function<void(const FaultReport&)>;
  /// `onFault` runs on the watcher thread, one report at a time; it must not destroy a catcher.
  explicit FaultCatcher(Handler onFault);
  /// After it returns no report reaches `onFault`; the last catcher puts the old handlers back.
  ~FaultCatcher();
  FaultCatcher(const FaultCatcher&) = delete;
  FaultCatcher& operator=(const FaultCatcher&) = delete;

  std::uint64_t id() const { return id_; }

 private:
  std::uint64_t id_;
};

/// On the thread it guards, for as long as it lives: a fault of this thread is reported to
/// `catcher` with `cookie` and parks the thread. Gives the thread an alternate signal stack, so
/// a stack overflow is caught too. Without room for another guarded thread it guards nothing.
class FaultGuard {
 public:
  FaultGuard(const FaultCatcher& catcher, void* cookie);
  ~FaultGuard();
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;

  bool active() const { return entry_ >= 0; }

 private:
  int entry_ = -1;
  void* altStack_ = nullptr;
  bool ownAltStack_ = false;
};

}  // namespace vexlor::platform
