// A notice sink for tests: keeps every notice, from any thread, for later inspection.
#pragma once

#include <mutex>
#include <vector>

#include "platform/notice.h"

namespace vexlor::platform {

class RecordingNoticeSink final : public NoticeSink {
 public:
  void notify(const Notice& notice) override {
    std::lock_guard lock(mutex_);
    notices_.push_back(notice);
  }
  /// A copy, so the caller may look at it while other threads keep notifying.
  std::vector<Notice> notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  std::size_t count(NoticeKind kind) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Notice& notice : notices_) n += notice.kind == kind ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Notice> notices_;
};

}  // namespace vexlor::platform
