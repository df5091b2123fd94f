// Copies to and from memory another process owns, surviving the bus error of a shrunk object.
#include "platform/foreign_memory.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

namespace vexlor::platform {
namespace {

// Volatile, and fenced around the copy: the compiler sees nothing in memcpy that reads it and
// would otherwise drop the store that arms the guard, leaving the handler without a buffer.
thread_local sigjmp_buf* volatile activeCopy = nullptr;
struct sigaction previousHandler {};
std::once_flag installOnce;

void onBusError(int signal, siginfo_t* info, void* context) {
  if (sigjmp_buf* jump = activeCopy) {
    activeCopy = nullptr;
    siglongjmp(*jump, 1);
  }
  // Not one of ours: behave as before we were installed.
  if (previousHandler.sa_flags & SA_SIGINFO) {
    if (previousHandler.sa_sigaction != nullptr) previousHandler.sa_sigaction(signal, info, context);
    return;
  }
  if (previousHandler.sa_handler == SIG_IGN) return;
  if (previousHandler.sa_handler == SIG_DFL) {
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
    return;
  }
  previousHandler.sa_handler(signal);
}

void install() {
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &previousHandler);
}

// Only a plain byte copy runs while armed: no lock is held and nothing allocates, so leaving
// it by a jump is safe. The handler runs with SA_NODEFER and an empty mask, so the jump leaves
// the signal mask as it was and sigsetjmp need not save it (saving costs a system call).
bool guardedCopy(void* destination, const void* source, std::size_t n) {
  if (n == 0) return true;
  std::call_once(installOnce, install);
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return false;
  }
  activeCopy = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(destination, source, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  activeCopy = nullptr;
  return true;
}

}  // namespace

bool copyFromForeign(void* destination, const void* source, std::size_t n) {
  return guardedCopy(destination, source, n);
}

bool copyToForeign(void* destination, const void* source, std::size_t n) {
  return guardedCopy(destination, source, n);
}

}  // namespace vexlor::platform
