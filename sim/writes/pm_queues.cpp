// Project Magenta queues: enqueue from any thread, deliver into the shared words on the periodic check.
#include "sim/writes/pm_queues.h"

namespace vexlor::writes {

namespace {

// Queue 0 is never served, so its entry is a placeholder. Queues 1-5 name 16-bit words and queues
// 6-7 name 32-bit bit masks, because deliver treats queue 6 and above as masks.
constexpr std::uint32_t kWordOffsets[PmQueues::kQueues] = {0, 0x542C, 0x542A, 0x5428, 0x04F2, 0x04F4, 0x5418, 0x5424};
constexpr const char* kSentWordLine = "PM sent from Q: %04X set to 0x%04X";
constexpr const char* kSentBitsLine = "PM sent from Q: %04X bits set: 0x%08X";
constexpr const char* kHeldLine = "PM Q for %04X held waiting, value already: 0x%04X";

}  // namespace

PmQueues::PmQueues(WriteArea& area, platform::LogSink& log) : area_(area), log_(log) {}

int PmQueues::enqueue(int queue, std::uint32_t value) {
  // A zero value is refused because a zero slot means empty. Queue 0 and out-of-range queues are
  // refused too.
  if (queue < 1 || queue >= kQueues || value == 0) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  Queue& q = queues_[queue];
  // The search for a free slot starts at readPos and wraps. For example, with readPos 5 and every
  // slot empty, the value lands in slot 5.
  for (int k = 0; k < kSlots; ++k) {
    const int slot = (q.readPos + k) % kSlots;
    if (q.slots[slot] == 0) {
      q.slots[slot] = value;
      return slot;
    }
  }
  // All eight slots already hold values.
  return -1;
}

int PmQueues::waiting(int queue) const {
  if (queue < 0 || queue >= kQueues) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  int n = 0;
  for (std::uint32_t v : queues_[queue].slots) n += v != 0;
  return n;
}

// Runs under check's lock. It returns true only when the value was written into the queue's word,
// and false when the value must wait.
bool PmQueues::deliver(int queue, Queue& q, std::uint32_t value) {
  const std::uint32_t at = kWordOffsets[queue];
  const bool log = log_.enabled(62);
  if (queue >= 6) {
    std::uint32_t mask = 0;
    area_.loadRead(at, &mask, 4);
    // Any of the value's bits still set means the reader has not taken the last ones yet. For
    // example, mask 0x0004 holds the value 0x0006, but takes 0x0003 to become 0x0007.
    if (mask & value) {
      if (log) log_.format(kHeldLine, at, mask);
      return false;
    }
    mask |= value;
    area_.storeRead(at, &mask, 4);
    if (log) log_.format(kSentBitsLine, at, value);
    return true;
  }
  std::uint16_t word = 0;
  area_.loadRead(at, &word, 2);
  bool ok = false;
  // Queues 1-3 need a clear word, or seven failed checks. Queues 4-5 also take a word whose value
  // mod 100 is below 10 after three failures (1003 qualifies), or any word after seven.
  if (queue <= 3) {
    ok = word == 0 || q.waitCount >= 7;
  } else {
    ok = word == 0 || (word % 100 < 10 && q.waitCount > 2) || q.waitCount > 6;
  }
  if (!ok) {
    if (log) log_.format(kHeldLine, at, word);
    return false;
  }
  // The marker flips on every delivery, so two equal values still give different words. For
  // example, value 5 on queue 1 gives 0x1005 and then 0x2005; on queue 4 it gives 1005 and then
  // 2005.
  const std::uint32_t marker = queue <= 3 ? (q.highMarker ? 0x2000u : 0x1000u) : (q.highMarker ? 2000u : 1000u);
  q.highMarker = !q.highMarker;
  word = static_cast<std::uint16_t>(value + marker);
  area_.storeRead(at, &word, 2);
  if (log) log_.format(kSentWordLine, at, word);
  return true;
}

void PmQueues::check() {
  std::lock_guard<std::mutex> guard(lock_);
  for (int queue = 1; queue < kQueues; ++queue) {
    Queue& q = queues_[queue];
    int slot = -1;
    // Only the first waiting value from readPos is tried, so each queue delivers at most one value
    // per check.
    for (int k = 0; k < kSlots; ++k) {
      const int at = (q.readPos + k) % kSlots;
      if (q.slots[at] != 0) {
        slot = at;
        break;
      }
    }
    if (slot < 0) continue;
    if (deliver(queue, q, q.slots[slot])) {
      q.slots[slot] = 0;
      q.readPos = (slot + 1) % kSlots;
      q.waitCount = 0;
      continue;
    }
    // Word queues always deliver by the seventh failure (queues 1-3 at waitCount 7, queues 4-5
    // above 6), so only bit queues 6-7 can reach eleven failures and lose all their waiting
    // values.
    if (++q.waitCount > kGiveUpCounts) {
      q.slots.fill(0);
      q.waitCount = 0;
    }
  }
}

}  // namespace vexlor::writes
