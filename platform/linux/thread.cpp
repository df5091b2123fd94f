// The thread-start routine on Linux: pthreads named and pinned before the body runs.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/thread.h"

namespace vexlor::platform {
namespace {

// Linux keeps 16 bytes of a thread's name, the terminating zero included.
constexpr std::size_t kMaxOsNameLength = 15;
// Waits at least this long (about 30 years) mean "until stopped": a deadline that far out
// would overflow the clock's arithmetic and end the wait at once.
constexpr std::uint64_t kForeverMs = std::uint64_t{1} << 40;

// Waits on `cv` until `done()` or for ms; returns done().
template <class Done>
bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint64_t ms, Done done) {
  if (ms >= kForeverMs) {
    cv.wait(lock, done);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(ms), done);
}

// Everything the thread may touch; owned jointly so a detached thread never sees it freed.
struct Shared {
  std::string name;
  std::function<void(const StopToken&)> body;
  mutable std::mutex mutex;
  mutable std::condition_variable wake;
  bool released = false;  // the starter has applied the affinity
  bool stopRequested = false;
  bool finished = false;
};

class Token final : public StopToken {
 public:
  explicit Token(const Shared& shared) : shared_(shared) {}
  bool stopRequested() const override {
    std::lock_guard lock(shared_.mutex);
    return shared_.stopRequested;
  }
  bool waitFor(std::uint64_t ms) const override {
    std::unique_lock lock(shared_.mutex);
    return waitUntil(shared_.wake, lock, ms, [this] { return shared_.stopRequested; });
  }

 private:
  const Shared& shared_;
};

void* threadEntry(void* arg) {
  // The thread's own reference: taken over from the starter.
  std::shared_ptr<Shared> shared(std::move(*static_cast<std::shared_ptr<Shared>*>(arg)));
  delete static_cast<std::shared_ptr<Shared>*>(arg);
  if (!shared->name.empty()) {
    const std::string osName = shared->name.substr(0, kMaxOsNameLength);
    ::pthread_setname_np(::pthread_self(), osName.c_str());
  }
  {
    std::unique_lock lock(shared->mutex);
    shared->wake.wait(lock, [&] { return shared->released; });
  }
  Token token(*shared);
  {
    // What the body captured is released here, on its own thread, before "finished".
    auto body = std::move(shared->body);
    body(token);
  }
  {
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
  }
  shared->wake.notify_all();
  return nullptr;
}

std::uint64_t maskOf(const cpu_set_t& set) {
  std::uint64_t mask = 0;
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (CPU_ISSET(cpu, &set)) mask |= std::uint64_t{1} << cpu;
  }
  return mask;
}

AffinityResult applyAffinity(pthread_t handle, std::uint64_t mask) {
  AffinityResult result;
  cpu_set_t old;
  CPU_ZERO(&old);
  if (int rc = ::pthread_getaffinity_np(handle, sizeof old, &old); rc != 0) {
    result.error = rc;
    return result;
  }
  result.oldMask = maskOf(old);
  cpu_set_t wanted;
  CPU_ZERO(&wanted);
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (mask & (std::uint64_t{1} << cpu)) CPU_SET(cpu, &wanted);
  }
  if (int rc = ::pthread_setaffinity_np(handle, sizeof wanted, &wanted); rc != 0) {
    result.error = rc;
    return result;
  }
  result.applied = true;
  return result;
}

class PosixThread final : public Thread {
 public:
  PosixThread(std::shared_ptr<Shared> shared, pthread_t handle) : shared_(std::move(shared)), handle_(handle) {}

  ~PosixThread() override {
    std::lock_guard stopping(stopMutex_);
    if (!joinable_) return;
    // Never blocks: a thread still running is asked to stop and left to end on its own.
    bool done = false;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->stopRequested = true;
      done = shared_->finished;
    }
    shared_->wake.notify_all();
    if (done) {
      ::pthread_join(handle_, nullptr);
    } else {
      ::pthread_detach(handle_);
    }
  }

  const std::string& name() const override { return shared_->name; }

  bool stop(std::uint64_t graceMs) override {
    // One caller at a time may wait and then join or detach.
    std::lock_guard stopping(stopMutex_);
    std::unique_lock lock(shared_->mutex);
    shared_->stopRequested = true;
    shared_->wake.notify_all();
    if (!joinable_) return shared_->finished;
    // Waiting for itself would only burn the grace period.
    if (::pthread_equal(handle_, ::pthread_self())) return false;
    const bool ended = waitUntil(shared_->wake, lock, graceMs, [this] { return shared_->finished; });
    lock.unlock();
    if (ended) {
      ::pthread_join(handle_, nullptr);
    } else {
      ::pthread_detach(handle_);
    }
    joinable_ = false;
    return ended;
  }

  bool running() const override {
    std::lock_guard lock(shared_->mutex);
    return !shared_->finished;
  }

 private:
  std::shared_ptr<Shared> shared_;
  pthread_t handle_;
  std::mutex stopMutex_;
  bool joinable_ = true;  // guarded by stopMutex_
};

}  // namespace

int setThisThreadPriority(ThreadPriority priority) {
  constexpr int kStep = 5;
  // On Linux a nice value belongs to each thread; the main thread's id is the process id.
  errno = 0;
  const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
  if (base == -1 && errno != 0) return errno;
  int wanted = base;
  if (priority == ThreadPriority::BelowNormal) wanted = std::min(base + kStep, 19);
  if (priority == ThreadPriority::AboveNormal) wanted = std::max(base - kStep, -20);
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (now == wanted && errno == 0) return 0;
  return ::setpriority(PRIO_PROCESS, tid, wanted) == 0 ? 0 : errno;
}

std::unique_ptr<Thread> startThread(const ThreadOptions& options, std::function<void(const StopToken&)> body,
                                    const std::function<void(const AffinityResult&)>& onAffinity) {
  assert(body && "a thread needs a body");
  auto shared = std::make_shared<Shared>();
  shared->name = options.name;
  shared->body = std::move(body);
  auto* arg = new std::shared_ptr<Shared>(shared);
  pthread_t handle{};
  if (::pthread_create(&handle, nullptr, threadEntry, arg) != 0) {
    delete arg;
    return nullptr;
  }
  if (options.affinityMask != 0) {
    const AffinityResult result = applyAffinity(handle, options.affinityMask);
    if (onAffinity) onAffinity(result);
  }
  {
    std::lock_guard lock(shared->mutex);
    shared->released = true;
  }
  shared->wake.notify_all();
  return std::make_unique<PosixThread>(std::move(shared), handle);
}

}  // namespace vexlor::platform
