// Per-frame bookkeeping of the PDK frame handler: interval, frame rate, user object and mode lines.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/log_sink.h"

namespace vexlor::host {

/// What the frame handler learned from the PDK this frame.
struct FrameSample {
  std::uint64_t nowUs = 0;
  std::optional<std::string> userObjectName;
  std::optional<std::uint32_t> modeBits;
};

/// Feeds on one sample per frame and writes the log lines of changes through `log`.
class FrameWatch {
 public:
  explicit FrameWatch(platform::LogSink& log) : log_(log) {}

  /// Returns the interval since the previous frame in microseconds (0 on the first frame).
  std::uint64_t onFrame(const FrameSample& sample);

  /// The rate of the last 8 frames: their number over the time they took, so a stall shows
  /// in full; 0 before any measurable interval.
  double frameRate() const;
  /// True when more than 165 ms passed since the six-per-second work last ran; marks it run.
  bool sixPerSecondDue(std::uint64_t nowUs);

  /// The "### Mode..." line for a change from `before` (nullopt: none yet) to `after`.
  static std::string modeLine(std::optional<std::uint32_t> before, std::uint32_t after);

 private:
  platform::LogSink& log_;
  std::uint64_t lastUs_ = 0;
  std::uint64_t lastSixPerSecondUs_ = 0;
  bool userObjectLogged_ = false;
  std::optional<std::uint32_t> lastModeBits_;
  std::array<std::uint64_t, 8> intervals_{};
  std::size_t rateCount_ = 0;
  std::size_t rateNext_ = 0;
};

}  // namespace vexlor::host
