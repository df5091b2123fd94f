// The mirror doubles of the OffsetMap: written on the simulator thread, read as one snapshot anywhere.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "sim/offsetmap/offset_entry.h"

namespace vexlor::sim {

/// One consistent copy of every mirror value.
struct MirrorSnapshot {
  std::array<double, kMirrorCount> bySlot{};  ///< indexed by OffsetEntry::mirror - 1
  double zuluHours = 0;
  double zuluMinutes = 0;
  double zuluSeconds = 0;
};

/// A sequence lock over the mirror values: one writer (the thread that runs receipts), any
/// number of readers that never block it. The writer brackets a batch of changes with
/// beginWrite/endWrite so a reader sees all of a frame or none of it.
class MirrorBlock {
 public:
  static constexpr std::size_t kZuluHours = kMirrorCount;
  static constexpr std::size_t kZuluMinutes = kMirrorCount + 1;
  static constexpr std::size_t kZuluSeconds = kMirrorCount + 2;
  static constexpr std::size_t kValueCount = kMirrorCount + 3;

  void beginWrite() {
    sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
  }
  void endWrite() { sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  /// Writer only, between beginWrite and endWrite.
  void set(std::size_t index, double value) { values_[index].store(value, std::memory_order_relaxed); }
  /// Writer only: its own last value.
  [[nodiscard]] double get(std::size_t index) const { return values_[index].load(std::memory_order_relaxed); }

  /// Any thread. Retries while the writer is inside a batch.
  [[nodiscard]] MirrorSnapshot snapshot() const {
    MirrorSnapshot s;
    for (;;) {
      const std::uint32_t before = sequence_.load(std::memory_order_acquire);
      if (before & 1u) continue;
      for (std::size_t i = 0; i < kMirrorCount; ++i) s.bySlot[i] = values_[i].load(std::memory_order_relaxed);
      s.zuluHours = values_[kZuluHours].load(std::memory_order_relaxed);
      s.zuluMinutes = values_[kZuluMinutes].load(std::memory_order_relaxed);
      s.zuluSeconds = values_[kZuluSeconds].load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (sequence_.load(std::memory_order_relaxed) == before) return s;
    }
  }

 private:
  std::atomic<std::uint32_t> sequence_{0};
  std::array<std::atomic<double>, kValueCount> values_{};
};

}  // namespace vexlor::sim
