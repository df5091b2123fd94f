// The Project Magenta command queues: values waiting for the shared words that those programs read and reset.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "sim/writes/ports.h"

namespace vexlor::writes {

/// Queues 1-7 of eight 32-bit slots (queue 0 is not served). Values arrive from any thread
/// (the executor's PM commands); the periodic check runs on the user-interface thread.
class PmQueues {
 public:
  static constexpr int kQueues = 8;
  static constexpr int kSlots = 8;
  static constexpr int kGiveUpCounts = 10;

  PmQueues(WriteArea& area, platform::LogSink& log);

  /// Puts a value into queue 1-7; returns the slot index, or -1 (bad queue, zero value, full).
  int enqueue(int queue, std::uint32_t value);
  /// One periodic check: each queue's first waiting value is delivered when its word allows.
  void check();
  [[nodiscard]] int waiting(int queue) const;

 private:
  struct Queue {
    std::array<std::uint32_t, kSlots> slots{};
    int readPos = 0;
    int waitCount = 0;
    bool highMarker = false;
  };
  bool deliver(int queue, Queue& q, std::uint32_t value);

  WriteArea& area_;
  platform::LogSink& log_;
  mutable std::mutex lock_;
  std::array<Queue, kQueues> queues_{};
};

}  // namespace vexlor::writes
