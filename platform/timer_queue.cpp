// Due-ordered timers: a min-heap of (due, id) with lazy removal.
#include "platform/timer_queue.h"

#include <algorithm>
#include <limits>

namespace vexlor::platform {
namespace {

// std heap functions build a max-heap, so "less" means "due later".
struct Later {
  template <class E>
  bool operator()(const E& a, const E& b) const {
    return a.dueMs != b.dueMs ? a.dueMs > b.dueMs : a.id > b.id;
  }
};

}  // namespace

TimerQueue::Id TimerQueue::add(std::uint64_t nowMs, std::uint64_t periodMs, std::function<void()> fire,
                               bool repeat) {
  const Id id = nextId_++;
  Timer t;
  t.periodMs = std::max(periodMs, kMinPeriodMs);
  t.repeat = repeat;
  t.dueMs = nowMs + t.periodMs;
  t.fire = std::make_shared<std::function<void()>>(std::move(fire));
  const std::uint64_t due = t.dueMs;
  timers_.emplace(id, std::move(t));
  push(due, id);
  return id;
}

bool TimerQueue::remove(Id id) {
  const bool had = timers_.erase(id) > 0;
  // Keep dead entries from piling up when timers are started and killed without firing.
  if (had && heap_.size() > 2 * timers_.size() + 16) {
    std::erase_if(heap_, [this](const Entry& e) { return !live(e); });
    std::make_heap(heap_.begin(), heap_.end(), Later{});
  }
  return had;
}

bool TimerQueue::live(const Entry& e) const {
  auto it = timers_.find(e.id);
  return it != timers_.end() && it->second.dueMs == e.dueMs;
}

void TimerQueue::push(std::uint64_t dueMs, Id id) {
  heap_.push_back(Entry{dueMs, id});
  std::push_heap(heap_.begin(), heap_.end(), Later{});
}

void TimerQueue::pop() {
  std::pop_heap(heap_.begin(), heap_.end(), Later{});
  heap_.pop_back();
}

std::uint64_t TimerQueue::nextDueMs() {
  while (!heap_.empty() && !live(heap_.front())) pop();
  return heap_.empty() ? std::numeric_limits<std::uint64_t>::max() : heap_.front().dueMs;
}

void TimerQueue::takeDue(std::uint64_t nowMs, std::vector<Due>& out) {
  // Rescheduled timers are pushed only after the scan so none fires twice in one call.
  std::size_t firstRescheduled = out.size();
  while (nextDueMs() <= nowMs) {
    const Id id = heap_.front().id;
    pop();
    auto it = timers_.find(id);
    out.push_back(Due{id, it->second.repeat, it->second.fire});
  }
  for (std::size_t i = firstRescheduled; i < out.size(); ++i) {
    auto it = timers_.find(out[i].id);
    if (it == timers_.end() || !it->second.repeat) continue;
    Timer& t = it->second;
    // Stay on the original cadence, but a timer that fell behind restarts from now.
    t.dueMs = t.dueMs + t.periodMs > nowMs ? t.dueMs + t.periodMs : nowMs + t.periodMs;
    push(t.dueMs, out[i].id);
  }
}

}  // namespace vexlor::platform
