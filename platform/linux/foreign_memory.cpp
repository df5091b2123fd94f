// Copies to and from memory another process owns, surviving the bus error of a shrunk object.
#include "platform/foreign_memory.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

namespace vexlor::platform {
namespace {

thread_local sigjmp_buf* activeCopy = nullptr;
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
// it by a jump is safe.
bool guardedCopy(void* destination, const void* source, std::size_t n) {
  if (n == 0) return true;
  std::call_once(installOnce, install);
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) != 0) return false;
  activeCopy = &jump;
  std::memcpy(destination, source, n);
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
