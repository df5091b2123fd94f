// A clock that moves only when a test tells it to.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace vexlor::platform {

/// Safe to read from any thread; starts at one second so "0" never looks like a real time.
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
