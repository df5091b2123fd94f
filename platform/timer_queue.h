// Due-ordered timers for a dispatcher: the heap and the firing rules, free of any OS call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vexlor::platform {

/// Timers kept in due order (ties by creation order). Not thread-safe: the owner locks.
class TimerQueue {
 public:
  using Id = std::uint64_t;
  using Fire = std::shared_ptr<std::function<void()>>;

  /// Periods below this are raised to it, so that a period of 0 cannot keep the loop busy
  /// without end. (Windows raises them to 10 ms; the simulator stand-in needs frames faster.)
  static constexpr std::uint64_t kMinPeriodMs = 1;

  /// Adds a timer first due at nowMs + period. Ids start at 1 and are never reused.
  Id add(std::uint64_t nowMs, std::uint64_t periodMs, std::function<void()> fire, bool repeat);
  /// Forgets a timer; unknown ids are ignored. Returns whether it was there.
  bool remove(Id id);
  bool contains(Id id) const { return timers_.contains(id); }
  bool empty() const { return timers_.empty(); }
  std::size_t size() const { return timers_.size(); }

  /// Due time of the earliest live timer, or UINT64_MAX when there is none.
  std::uint64_t nextDueMs();

  /// One due timer taken out for firing.
  struct Due {
    Id id = 0;
    bool repeat = true;
    Fire fire;
  };
  /// Moves every timer due at nowMs into `out` in due order and reschedules the repeating
  /// ones (each fires at most once per call: a late timer does not catch up). The caller
  /// fires each entry that it still `contains(id)` when its turn comes, and `remove`s a
  /// one-shot entry just before firing it, so a kill from an earlier handler still counts.
  void takeDue(std::uint64_t nowMs, std::vector<Due>& out);

 private:
  struct Timer {
    std::uint64_t periodMs = 0;
    bool repeat = true;
    std::uint64_t dueMs = 0;
    Fire fire;
  };
  struct Entry {
    std::uint64_t dueMs;
    Id id;
  };
  // Heap entries are dropped lazily: an entry counts only while it matches its timer's dueMs.
  bool live(const Entry& e) const;
  void push(std::uint64_t dueMs, Id id);
  void pop();

  std::unordered_map<Id, Timer> timers_;
  std::vector<Entry> heap_;
  Id nextId_ = 1;
};

}  // namespace vexlor::platform
