// The process-wide steady clock, read from CLOCK_MONOTONIC.
#include <time.h>

#include "platform/clock.h"

namespace vexlor::platform {
namespace {

class MonotonicClock final : public Clock {
 public:
  std::uint64_t nowMs() const override { return nowUs() / 1000; }
  std::uint64_t nowUs() const override {
    timespec ts{};
    // CLOCK_MONOTONIC cannot fail with a valid pointer; a zero reading would still be monotonic.
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
  }
};

}  // namespace

Clock& systemClock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace vexlor::platform
