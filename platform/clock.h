// Time source for everything that measures or waits, injectable so waits can be driven by hand.
#pragma once

#include <cstdint>

namespace vexlor::platform {

/// A monotonic millisecond clock; timers and timeouts take it, never the system clock directly.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Milliseconds since an arbitrary fixed start; never goes backwards.
  virtual std::uint64_t nowMs() const = 0;
  /// Microseconds on the same base, for frame intervals.
  virtual std::uint64_t nowUs() const = 0;
};

/// The process-wide steady clock.
Clock& systemClock();

}  // namespace vexlor::platform
