// Time source for everything that measures or waits: real in the module, fake in tests.
#pragma once

#include <atomic>
#include <cstdint>

namespace vexlor::platform {

/// A monotonic millisecond clock, injectable so timers and timeouts can be tested.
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

/// A clock that moves only when told to; safe to read from any thread.
class FakeClock final : public Clock {
 public:
  std::uint64_t nowMs() const override { return nowUs() / 1000; }
  std::uint64_t nowUs() const override { return us_.load(); }
  void advanceMs(std::uint64_t ms) { us_ += ms * 1000; }
  void advanceUs(std::uint64_t us) { us_ += us; }

 private:
  std::atomic<std::uint64_t> us_{1'000'000};
};

}  // namespace vexlor::platform
