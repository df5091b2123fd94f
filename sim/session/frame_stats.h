// Per-frame words of the OffsetArea and the frame-rate statistics of the stop report.
#pragma once

#include <cstdint>

namespace vexlor::sim {

/// 0x0274: 32768 / frame rate, rounded; 0xFFFF when the rate is below 0.5 fps (or not a number),
/// where the quotient no longer fits 16 bits.
std::uint16_t framePeriodWord(double frameRate);
/// 0x0C1A: simulation rate x 256, rounded, held to 0-0xFFFF.
std::uint16_t simRateWord(double simRate);

/// Time-weighted frame rate since the last reset, and the lowest and highest 75-frame average
/// (each + 0.05) seen while flying with no dialog open.
class FrameStats {
 public:
  static constexpr int kWindowFrames = 75;

  /// One frame: its rate, the time since the previous frame, and whether it counts for the
  /// 75-frame averages.
  void add(double frameRate, std::uint64_t intervalUs, bool flying);
  void reset();

  [[nodiscard]] double seconds() const { return weightUs_ / 1e6; }
  [[nodiscard]] double averageRate() const { return weightUs_ > 0 ? weightedSum_ / weightUs_ : 0; }
  [[nodiscard]] double lowestAverage() const { return lowest_; }
  [[nodiscard]] double highestAverage() const { return highest_; }

 private:
  double weightedSum_ = 0;
  double weightUs_ = 0;
  double windowSum_ = 0;
  int windowCount_ = 0;
  double lowest_ = 0;
  double highest_ = 0;
};

}  // namespace vexlor::sim
