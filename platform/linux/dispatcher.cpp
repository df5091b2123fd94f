// The dispatcher on Linux: epoll for fd readiness, an eventfd to wake the loop, a timer heap.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dispatcher.h"
#include "platform/timer_queue.h"

namespace vexlor::platform {
namespace {

// Data word of the wake-up eventfd in epoll; watch ids start at 1.
constexpr std::uint64_t kWakeKey = 0;
constexpr int kMaxEventsPerPass = 32;
// A clock other than the system clock (one a host moves by hand) is not tied to real time, so the loop
// looks at it again after this many real milliseconds instead of sleeping until a due time.
constexpr std::uint64_t kForeignClockPollMs = 2;

enum class SendState { Pending, Done, Cancelled };


struct Watch {
  int fd = -1;
  std::shared_ptr<std::function<void(unsigned)>> onReady;
};

unsigned toReadyBits(std::uint32_t events) {
  unsigned bits = 0;
  if (events & (EPOLLIN | EPOLLPRI)) bits |= kReadable;
  if (events & EPOLLOUT) bits |= kWritable;
  if (events & (EPOLLHUP | EPOLLRDHUP | EPOLLERR)) bits |= kHangup;
  return bits;
}

std::uint32_t toEpollEvents(unsigned interest) {
  std::uint32_t events = EPOLLRDHUP;
  if (interest & kReadable) events |= EPOLLIN | EPOLLPRI;
  if (interest & kWritable) events |= EPOLLOUT;
  return events;
}

}  // namespace

struct Dispatcher::State {
  explicit State(Clock& c) : clock(c), realClock(&c == &systemClock()) {}

  // Lives on the sender's stack; the sender waits until it leaves Pending. `waiter` is the
  // dispatcher whose mutex guards `state` and whose condition the sender waits on: the
  // target's for a plain thread, the sender's own when it runs a loop itself (so that it can
  // serve work sent to it meanwhile).
  struct SendSlot {
    const std::function<void()>* work = nullptr;
    SendState state = SendState::Pending;
    std::shared_ptr<State> waiter;
  };

  struct Item {
    std::function<void()> work;  // posted work
    SendSlot* slot = nullptr;    // sent work
  };

  // The dispatcher whose loop this thread last ran, for serving sends while waiting in one.
  static thread_local std::weak_ptr<State> ownLoop;
  static thread_local const State* ownLoopRaw;

  Clock& clock;
  const bool realClock;
  int epollFd = -1;
  int wakeFd = -1;
  std::atomic<std::thread::id> owner{};
  std::atomic<bool> quitting{false};

  std::mutex mutex;
  // Signalled when a send waited on here ends, and when work is sent to this dispatcher.
  std::condition_variable sendDone;
  std::vector<Item> queue;  // guarded by mutex
  // !queue.empty(), written under mutex, so a pass with nothing queued takes no lock for it. A
  // post that this misses is seen by the next pass's waitTimeoutMs, which looks under the lock.
  std::atomic<bool> queued{false};
  std::size_t queuedSends = 0;  // items of queue that are sends; guarded by mutex
  TimerQueue timers;        // guarded by mutex
  // timers.nextDueMs() as of the last change, so a pass with nothing due takes no lock for it.
  // Only ever lowered outside the owner thread, so a stale value errs towards looking.
  std::atomic<std::uint64_t> nextDueMs{UINT64_MAX};
  std::unordered_map<WatchId, Watch> watches;  // guarded by mutex
  WatchId nextWatchId = 1;  // guarded by mutex
  // The loop is in (or about to enter) epoll_wait with nothing queued, and whether a wake-up
  // was written since it went there: posters write the eventfd once per sleep, not per post.
  // Set under mutex; cleared without it once the wait is over (a poster that still sees it set
  // only writes the eventfd once more).
  std::atomic<bool> sleeping{false};
  bool wakeSent = false;    // guarded by mutex

  // Owner-thread scratch, kept between passes so a pass allocates nothing.
  std::vector<Item> spareBatch;
  std::vector<TimerQueue::Due> spareDue;

  // Called under mutex after queueing: whether the caller must write the eventfd.
  bool needsWake() {
    if (!sleeping || wakeSent) return false;
    wakeSent = true;
    return true;
  }

  void wake() const {
    const std::uint64_t one = 1;
    // EAGAIN means the counter is already non-zero: the loop will wake anyway.
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
  }

  void drainWake() const {
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(wakeFd, &count, sizeof count);
  }

  // The slot may vanish the moment its state changes, so only the waiter is touched after.
  static void finishSend(SendSlot* slot, SendState result) {
    std::shared_ptr<State> waiter = slot->waiter;
    {
      std::lock_guard lock(waiter->mutex);
      slot->state = result;
    }
    waiter->sendDone.notify_all();
  }

  // While this dispatcher's thread waits in a send to another one, it serves the work sent to
  // it, as a Windows thread does inside SendMessage; two loops sending to each other would
  // otherwise wait for ever. Posted work waits for the loop. Called with `lock` on mutex.
  void serveSendsWhileWaiting(std::unique_lock<std::mutex>& lock, const SendSlot& mine) {
    std::vector<SendSlot*> incoming;
    while (mine.state == SendState::Pending) {
      if (queuedSends == 0 || quitting.load()) {
        sendDone.wait(lock);
        continue;
      }
      for (Item& item : queue) {
        if (item.slot != nullptr) incoming.push_back(item.slot);
      }
      std::erase_if(queue, [](const Item& item) { return item.slot != nullptr; });
      queued.store(!queue.empty(), std::memory_order_relaxed);
      queuedSends = 0;
      lock.unlock();
      for (SendSlot* slot : incoming) {
        (*slot->work)();
        finishSend(slot, SendState::Done);
      }
      incoming.clear();
      lock.lock();
    }
  }

  int waitTimeoutMs(std::uint64_t maxWaitMs) {
    std::lock_guard lock(mutex);
    if (!queue.empty()) return 0;
    // A wake-up written from here on reaches this pass's epoll_wait: the eventfd is drained
    // only after it.
    sleeping.store(true, std::memory_order_relaxed);  // the mutex orders it for posters
    wakeSent = false;
    std::uint64_t wait = maxWaitMs;
    const std::uint64_t due = timers.nextDueMs();
    if (due != UINT64_MAX) {
      const std::uint64_t now = clock.nowMs();
      const std::uint64_t untilDue = due > now ? due - now : 0;
      wait = std::min(wait, realClock || untilDue == 0 ? untilDue : kForeignClockPollMs);
    }
    return wait >= static_cast<std::uint64_t>(INT_MAX) ? -1 : static_cast<int>(wait);
  }

  void handleFdEvents(const epoll_event* events, int count) {
    for (int i = 0; i < count && !quitting.load(); ++i) {
      const std::uint64_t key = events[i].data.u64;
      if (key == kWakeKey) {
        drainWake();
        continue;
      }
      std::shared_ptr<std::function<void(unsigned)>> handler;
      {
        std::lock_guard lock(mutex);
        auto it = watches.find(key);
        if (it == watches.end()) continue;  // unwatched earlier in this pass
        handler = it->second.onReady;
      }
      (*handler)(toReadyBits(events[i].events));
    }
  }

  void runQueued() {
    if (!queued.load(std::memory_order_acquire)) return;
    std::vector<Item> batch = std::move(spareBatch);
    {
      std::lock_guard lock(mutex);
      std::swap(batch, queue);
      queued.store(false, std::memory_order_relaxed);
      queuedSends = 0;
    }
    std::size_t i = 0;
    for (; i < batch.size() && !quitting.load(); ++i) {
      Item& item = batch[i];
      if (item.slot == nullptr) {
        item.work();
      } else {
        (*item.slot->work)();
        finishSend(item.slot, SendState::Done);
      }
    }
    // quit() during this batch: its senders must not wait for a loop that has stopped.
    for (; i < batch.size(); ++i) {
      if (batch[i].slot != nullptr) finishSend(batch[i].slot, SendState::Cancelled);
    }
    batch.clear();
    spareBatch = std::move(batch);
  }

  void fireDueTimers() {
    const std::uint64_t now = clock.nowMs();
    if (now < nextDueMs.load(std::memory_order_acquire)) return;
    std::vector<TimerQueue::Due> due = std::move(spareDue);
    {
      std::lock_guard lock(mutex);
      timers.takeDue(now, due);
      nextDueMs.store(timers.nextDueMs(), std::memory_order_release);
    }
    for (auto& d : due) {
      if (quitting.load()) break;
      {
        std::lock_guard lock(mutex);
        // Killed by an earlier handler of this pass.
        if (!timers.contains(d.id)) continue;
        if (!d.repeat) timers.remove(d.id);
      }
      (*d.fire)();
    }
    due.clear();
    spareDue = std::move(due);
  }

  void cancelQueuedSends() {
    std::vector<SendSlot*> cancelled;
    {
      std::lock_guard lock(mutex);
      for (Item& item : queue) {
        if (item.slot != nullptr) cancelled.push_back(item.slot);
      }
      std::erase_if(queue, [](const Item& item) { return item.slot != nullptr; });
      queued.store(!queue.empty(), std::memory_order_relaxed);
      queuedSends = 0;
    }
    // Outside our lock: a slot's waiter may be another dispatcher.
    for (SendSlot* slot : cancelled) finishSend(slot, SendState::Cancelled);
    sendDone.notify_all();
  }
};

thread_local std::weak_ptr<Dispatcher::State> Dispatcher::State::ownLoop;
thread_local const Dispatcher::State* Dispatcher::State::ownLoopRaw = nullptr;

Dispatcher::Dispatcher(Clock& clock) : state_(std::make_shared<State>(clock)) {
  State& s = *state_;
  // Like a thread's message queue, the dispatcher belongs to the thread that made it until a
  // loop runs elsewhere: work sent before the loop starts runs inline instead of waiting forever.
  s.owner.store(std::this_thread::get_id());
  s.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  s.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  assert(s.epollFd >= 0 && s.wakeFd >= 0 && "out of file descriptors while creating a dispatcher");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeKey;
  [[maybe_unused]] int rc = ::epoll_ctl(s.epollFd, EPOLL_CTL_ADD, s.wakeFd, &ev);
  assert(rc == 0 && "cannot watch the dispatcher's own wake-up fd");
}

Dispatcher::~Dispatcher() {
  quit();
  if (state_->epollFd >= 0) ::close(state_->epollFd);
  if (state_->wakeFd >= 0) ::close(state_->wakeFd);
}

bool Dispatcher::post(std::function<void()> work) {
  State& s = *state_;
  bool wake = false;
  {
    std::lock_guard lock(s.mutex);
    if (s.quitting.load()) return false;
    s.queue.push_back(State::Item{std::move(work), nullptr});
    s.queued.store(true, std::memory_order_release);
    wake = s.needsWake();
  }
  if (wake) s.wake();
  return true;
}

bool Dispatcher::send(const std::function<void()>& work) {
  if (onOwnerThread()) {
    work();
    return true;
  }
  // Keeps the mutex and condition alive while this sender waits, even if the dispatcher goes.
  std::shared_ptr<State> keep = state_;
  State& s = *keep;
  std::shared_ptr<State> own = State::ownLoop.lock();
  if (own.get() == &s) own.reset();  // this thread's claim was taken over by another
  State::SendSlot slot;
  slot.work = &work;
  slot.waiter = own ? own : keep;
  {
    std::unique_lock lock(s.mutex);
    if (s.quitting.load()) return false;
    s.queue.push_back(State::Item{{}, &slot});
    s.queued.store(true, std::memory_order_release);
    ++s.queuedSends;
    const bool wake = s.needsWake();
    lock.unlock();
    if (wake) s.wake();
    // The target's thread may itself be waiting in a send, ready to serve this one.
    s.sendDone.notify_all();
  }
  std::unique_lock lock(slot.waiter->mutex);
  if (own) {
    own->serveSendsWhileWaiting(lock, slot);
  } else {
    s.sendDone.wait(lock, [&] { return slot.state != SendState::Pending; });
  }
  return slot.state == SendState::Done;
}

TimerId Dispatcher::startTimer(std::uint64_t periodMs, std::function<void()> fire, bool repeat) {
  State& s = *state_;
  TimerId id = 0;
  bool wake = false;
  {
    std::lock_guard lock(s.mutex);
    id = s.timers.add(s.clock.nowMs(), periodMs, std::move(fire), repeat);
    s.nextDueMs.store(s.timers.nextDueMs(), std::memory_order_release);
    // The loop may be sleeping until a later due time.
    wake = s.needsWake();
  }
  if (wake) s.wake();
  return id;
}

void Dispatcher::killTimer(TimerId id) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.timers.remove(id);
}

WatchId Dispatcher::watchFd(int fd, unsigned interest, std::function<void(unsigned bits)> onReady) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  const WatchId id = s.nextWatchId;
  epoll_event ev{};
  ev.events = toEpollEvents(interest);
  ev.data.u64 = id;
  if (::epoll_ctl(s.epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
  ++s.nextWatchId;
  s.watches.emplace(id, Watch{fd, std::make_shared<std::function<void(unsigned)>>(std::move(onReady))});
  return id;
}

void Dispatcher::unwatchFd(WatchId id) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  auto it = s.watches.find(id);
  if (it == s.watches.end()) return;
  const int fd = it->second.fd;
  s.watches.erase(it);
  // The fd may have been closed and its number given to a newer watch: leave that one alone.
  for (const auto& [otherId, w] : s.watches) {
    if (w.fd == fd) return;
  }
  ::epoll_ctl(s.epollFd, EPOLL_CTL_DEL, fd, nullptr);
}

void Dispatcher::setWatchInterest(WatchId id, unsigned interest) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  auto it = s.watches.find(id);
  if (it == s.watches.end()) return;
  epoll_event ev{};
  ev.events = toEpollEvents(interest);
  ev.data.u64 = id;
  ::epoll_ctl(s.epollFd, EPOLL_CTL_MOD, it->second.fd, &ev);
}

void Dispatcher::run() {
  while (!state_->quitting.load()) runOnce(UINT64_MAX);
}

void Dispatcher::runOnce(std::uint64_t maxWaitMs) {
  State& s = *state_;
  if (s.quitting.load()) return;
  const std::thread::id self = std::this_thread::get_id();
  if (s.owner.load(std::memory_order_relaxed) != self) s.owner.store(self);
  if (State::ownLoopRaw != &s || State::ownLoop.expired()) {
    State::ownLoopRaw = &s;
    State::ownLoop = state_;
  }
  const int timeout = s.waitTimeoutMs(maxWaitMs);
  // On the stack, so a handler that runs a nested loop does not overwrite this pass's events.
  epoll_event events[kMaxEventsPerPass];
  int count = ::epoll_wait(s.epollFd, events, kMaxEventsPerPass, timeout);
  s.sleeping.store(false, std::memory_order_relaxed);
  if (count < 0) count = 0;  // EINTR: just run what is ready
  s.handleFdEvents(events, count);
  if (s.quitting.load()) return;
  s.runQueued();
  if (s.quitting.load()) return;
  s.fireDueTimers();
}

void Dispatcher::quit() {
  State& s = *state_;
  s.quitting.store(true);
  s.cancelQueuedSends();
  s.wake();
}

bool Dispatcher::onOwnerThread() const { return state_->owner.load() == std::this_thread::get_id(); }

Clock& Dispatcher::clock() const { return state_->clock; }

}  // namespace vexlor::platform
