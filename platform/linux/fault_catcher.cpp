// Catching processor faults in guarded threads on Linux: one signal handler for the process, a table of guarded threads, a pipe to a watcher thread.
//
// The handler runs in a thread whose state may be half-changed (allocator, locks, a Lua state):
// it only reads the lock-free table, writes one fixed-size record to a pipe and parks the thread.
#include "platform/fault_catcher.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <map>
#include <mutex>
#include <new>
#include <thread>

namespace vexlor::platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = 4;
constexpr int kEntries = 512;  // every plug-in slot, and threads parked or left detached
constexpr std::size_t kAltStackSize = 128 * 1024;

// One guarded thread: `tid` 0 free, -1 being filled, else the thread's id.
struct Entry {
  std::atomic<pid_t> tid{0};
  std::atomic<std::uint64_t> catcher{0};
  std::atomic<void*> cookie{nullptr};
};

// What the handler sends the watcher; catcher 0 asks the watcher to end.
struct Record {
  std::uint64_t catcher;
  void* cookie;
  std::uint32_t code;
  std::uint64_t address;
};
static_assert(sizeof(Record) <= PIPE_BUF, "records are written whole");

Entry gEntries[kEntries];
struct sigaction gOld[kSignalCount];
std::atomic<int> gPipeRead{-1}, gPipeWrite{-1};

// Never destroyed: catchers may outlive the static objects of this file (a module torn down
// by the exit handlers after them).
struct State {
  std::mutex lifeLock;  // installing, watcher start and stop; held across the watcher's join
  int catchers = 0;     // under lifeLock
  std::thread watcher;  // under lifeLock
  std::uint64_t nextId = 1;  // under lifeLock
  std::mutex registryLock;  // held while a report is handled, so a catcher never ends during one
  std::map<std::uint64_t, FaultCatcher::Handler> handlers;  // under registryLock
};
State& state() {
  // In static storage rather than on the heap: a module unloaded with it leaks nothing.
  alignas(State) static unsigned char storage[sizeof(State)];
  static State* s = new (storage) State;
  return *s;
}

pid_t currentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

int slotOf(int signal) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kSignals[i] == signal) return i;
  return 0;
}

std::uint32_t codeOf(int signal, const siginfo_t* info) {
  switch (signal) {
    case SIGFPE:
      return info != nullptr && (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF) ? kFaultIntegerDivide
                                                                                           : kFaultFloatDivide;
    case SIGILL: return kFaultIllegalInstruction;
    default: return kFaultAccessViolation;
  }
}

std::uint64_t instructionOf(void* context, const siginfo_t* info) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  if (uc != nullptr) return static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  if (uc != nullptr) return static_cast<std::uint64_t>(uc->uc_mcontext.pc);
#endif
  return info != nullptr ? reinterpret_cast<std::uint64_t>(info->si_addr) : 0;
}

// A fault of a thread nobody guards: what was there before us handles it.
void chain(int signal, siginfo_t* info, void* context) {
  const struct sigaction& old = gOld[slotOf(signal)];
  if (old.sa_flags & SA_SIGINFO) {
    if (old.sa_sigaction != nullptr) old.sa_sigaction(signal, info, context);
    return;
  }
  if (old.sa_handler == SIG_IGN) return;
  if (old.sa_handler == SIG_DFL) {
    // Default action: a real fault happens again on return and ends the process as it would have.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(signal, &dfl, nullptr);
    if (info == nullptr || info->si_code <= 0) ::raise(signal);
    return;
  }
  old.sa_handler(signal);
}

void onFault(int signal, siginfo_t* info, void* context) {
  const pid_t tid = currentTid();
  int entry = -1;
  for (int i = 0; i < kEntries && entry < 0; ++i)
    if (gEntries[i].tid.load(std::memory_order_acquire) == tid) entry = i;
  if (entry < 0) {
    chain(signal, info, context);
    return;
  }
  Record record{gEntries[entry].catcher.load(), gEntries[entry].cookie.load(), codeOf(signal, info),
                instructionOf(context, info)};
  const int fd = gPipeWrite.load();
  if (fd >= 0) {
    ssize_t n;
    do {
      n = ::write(fd, &record, sizeof record);
    } while (n < 0 && errno == EINTR);
  }
  // Parked for ever: nothing this thread was doing may go on.
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
  for (;;) ::pause();
}

bool readWhole(int fd, void* to, std::size_t size) {
  auto* p = static_cast<char*>(to);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void watch(int fd) {
  Record record{};
  while (readWhole(fd, &record, sizeof record) && record.catcher != 0) {
    std::lock_guard guard(state().registryLock);
    auto found = state().handlers.find(record.catcher);
    if (found == state().handlers.end()) continue;  // its catcher has gone: nobody to tell
    found->second(FaultReport{record.code, record.address, record.cookie});
  }
}

bool openPipe() {
  if (gPipeRead.load() >= 0) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  // The handler must never block on a full pipe.
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  gPipeRead.store(fds[0]);
  gPipeWrite.store(fds[1]);
  return true;
}

void installHandlers() {
  struct sigaction action {};
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &gOld[i]);
}

void restoreHandlers() {
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &gOld[i], nullptr);
}

void stopWatcher() {
  const Record stop{0, nullptr, 0, 0};
  const int fd = gPipeWrite.load();
  for (;;) {
    const ssize_t n = ::write(fd, &stop, sizeof stop);
    if (n == static_cast<ssize_t>(sizeof stop)) break;
    if (n < 0 && errno != EINTR && errno != EAGAIN) break;
    pollfd p{fd, POLLOUT, 0};
    (void)::poll(&p, 1, 100);
  }
  state().watcher.join();
}

}  // namespace

FaultCatcher::FaultCatcher(Handler onFault) {
  State& s = state();
  std::lock_guard life(s.lifeLock);
  id_ = s.nextId++;
  {
    std::lock_guard guard(s.registryLock);
    s.handlers.emplace(id_, std::move(onFault));
  }
  if (s.catchers++ == 0 && openPipe()) {
    s.watcher = std::thread(watch, gPipeRead.load());
    installHandlers();
  }
}

FaultCatcher::~FaultCatcher() {
  State& s = state();
  std::lock_guard life(s.lifeLock);
  {
    std::lock_guard guard(s.registryLock);
    s.handlers.erase(id_);
  }
  if (--s.catchers == 0 && s.watcher.joinable()) {
    restoreHandlers();
    stopWatcher();
  }
}

FaultGuard::FaultGuard(const FaultCatcher& catcher, void* cookie) {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    void* memory = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
      stack_t own{};
      own.ss_sp = memory;
      own.ss_size = kAltStackSize;
      if (::sigaltstack(&own, nullptr) == 0) {
        altStack_ = memory;
        ownAltStack_ = true;
      } else {
        ::munmap(memory, kAltStackSize);
      }
    }
  }
  for (int i = 0; i < kEntries && entry_ < 0; ++i) {
    pid_t expected = 0;
    if (!gEntries[i].tid.compare_exchange_strong(expected, -1)) continue;
    gEntries[i].catcher.store(catcher.id());
    gEntries[i].cookie.store(cookie);
    gEntries[i].tid.store(currentTid(), std::memory_order_release);
    entry_ = i;
  }
}

FaultGuard::~FaultGuard() {
  if (entry_ >= 0) gEntries[entry_].tid.store(0, std::memory_order_release);
  if (ownAltStack_) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(altStack_, kAltStackSize);
  }
}

}  // namespace vexlor::platform
