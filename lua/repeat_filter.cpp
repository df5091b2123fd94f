// Repeat suppression for a plug-in's error lines.
#include "lua/repeat_filter.h"

namespace vexlor::lua {

// Counts each line equal to the last one instead of writing it, reporting the count once
// kSummaryMs has passed since the last write or count; a different line first reports the pending
// count and is then written, and finish returns that count and forgets the line.
RepeatFilter::Verdict RepeatFilter::offer(std::string_view line, std::uint64_t nowMs) {
  Verdict v;
  if (hasLast_ && line == last_) {
    ++count_;
    if (nowMs - sinceMs_ >= kSummaryMs) {
      v.repeated = count_;
      count_ = 0;
      sinceMs_ = nowMs;
    }
    return v;
  }
  v.repeated = count_;
  v.write = true;
  count_ = 0;
  last_.assign(line);
  hasLast_ = true;
  sinceMs_ = nowMs;
  return v;
}

int RepeatFilter::finish() {
  const int n = count_;
  count_ = 0;
  hasLast_ = false;
  last_.clear();
  return n;
}

}  // namespace vexlor::lua
