// Axes written by clients (0x0BB2, 0x0BB6, 0x0BBA): the AxisCalibration shaping and the hand-over
// of client-written axes, levers and brakes to calibration (DirectAxesToCalibs).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log_sink.h"

namespace vexlor::input {

class Calibration;

/// The square-law shaping of the elevator, aileron and rudder values clients write.
class ClientAxisShaping {
 public:
  enum class Axis { Aileron = 0, Elevator = 1, Rudder = 2 };
  enum class Mode { Off, Yes, Set };

  /// `AxisCalibration` ("Yes", "SET", else off) and the [AxisCalibration] section's lines.
  void configure(std::string_view setting, const std::vector<std::string>& section);
  bool on() const { return mode_ != Mode::Off; }
  /// The shaped value of `x`, with the sign of x; a new largest |x| becomes the maximum (logged
  /// through `log` when given). With no maximum yet, 0 stays 0.
  std::int32_t shape(Axis axis, std::int32_t x, platform::LogSink* log = nullptr);
  /// The current maximum and coefficients (the options page).
  struct Shape {
    std::int32_t max = 0;
    int slope = 0;
    double a = 0, b = 0;
  };
  Shape shapeOf(Axis axis) const;

 private:
  void recompute(Shape& s);
  mutable std::mutex lock_;
  Mode mode_ = Mode::Off;
  std::array<Shape, 3> shapes_{};
};

/// Where client-written axes go once shaped: calibration input and value, or nothing.
struct ClientAxisFeed {
  int input = 0;  ///< calibration input 1-8
  std::int32_t value = 0;
};

/// The calibration input a client write at `offset` feeds with DirectAxesToCalibs (elevator 2,
/// aileron 1 and rudder 3 negated; levers 4-6; brakes 7 and 8 only while `parkingBrake` is 0);
/// nullopt for other offsets.
std::optional<ClientAxisFeed> clientAxisFeed(std::uint32_t offset, std::int16_t written, std::int16_t parkingBrake);

}  // namespace vexlor::input
