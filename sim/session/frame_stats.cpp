// Per-frame words of the OffsetArea and the frame-rate statistics of the stop report.
#include "sim/session/frame_stats.h"

#include <cmath>

namespace vexlor::sim {

std::uint16_t framePeriodWord(double frameRate) {
  // The negated test also catches NaN. At 30 fps the word is floor(1092.27 + 0.5) = 1092.
  if (!(frameRate >= 0.5)) return 0xFFFF;
  double q = std::floor(32768.0 / frameRate + 0.5);
  return q >= 65535.0 ? 0xFFFF : static_cast<std::uint16_t>(q);
}

std::uint16_t simRateWord(double simRate) {
  // Zero, negative and NaN rates all give 0. A rate of 1.0 gives 256.
  if (!(simRate > 0)) return 0;
  double q = std::floor(simRate * 256.0 + 0.5);
  return q >= 65535.0 ? 0xFFFF : static_cast<std::uint16_t>(q);
}

void FrameStats::add(double frameRate, std::uint64_t intervalUs, bool flying) {
  // Frames with a non-finite or negative rate are left out of both the weighted sum and the
  // window.
  if (!std::isfinite(frameRate) || frameRate < 0) return;
  weightedSum_ += frameRate * static_cast<double>(intervalUs);
  weightUs_ += static_cast<double>(intervalUs);
  if (!flying) return;
  windowSum_ += frameRate;
  if (++windowCount_ < kWindowFrames) return;
  // A lowest_ of 0 means no window has finished yet. reset() does not clear lowest_ or highest_.
  double average = windowSum_ / kWindowFrames + 0.05;
  if (lowest_ == 0 || average < lowest_) lowest_ = average;
  if (average > highest_) highest_ = average;
  windowSum_ = 0;
  windowCount_ = 0;
}

void FrameStats::reset() {
  weightedSum_ = 0;
  weightUs_ = 0;
  windowSum_ = 0;
  windowCount_ = 0;
}

}  // namespace vexlor::sim
