// A log sink for tests: keeps every line, from any thread, with a LogOptions word tests set.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log_sink.h"

namespace vexlor::platform {

class RecordingLog final : public LogSink {
 public:
  explicit RecordingLog(std::uint64_t options = 0) : options_(options) {}
  void line(std::string_view text) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(text);
  }
  std::uint64_t options() const override {
    std::lock_guard lock(mutex_);
    return options_;
  }
  void setOptions(std::uint64_t options) override {
    std::lock_guard lock(mutex_);
    options_ = options;
  }
  /// Sets LogOptions bit `bit`.
  void enable(unsigned bit) { setOptions(options() | (std::uint64_t{1} << bit)); }

  /// A copy, so the caller may look at it while other threads keep logging.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  /// True when some line contains `part`.
  bool contains(std::string_view part) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::uint64_t options_;
  std::vector<std::string> lines_;
};

}  // namespace vexlor::platform
