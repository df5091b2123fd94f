// The calibration arithmetic: a raw axis value to the value the simulator gets for one input.
#pragma once

#include <cstdint>

#include "input/calibration_config.h"

namespace vexlor::input {

/// What the arithmetic reads from the aircraft and the module.
struct CalibrationContext {
  std::int32_t throttleLowerLimit = 0;  ///< offset 0x0B00
  std::int32_t flapIncrement = 0;       ///< offset 0x3BFA
  bool optionsOpen = false;
};

/// Per-input state the arithmetic keeps.
struct ValueState {
  std::int32_t linear = 0;  ///< the piecewise-linear result before the curve
  int flapDetent = 0;       ///< the current flap detent
};

/// `CalibrateValue`: maps `value` (any 64-bit number; saturated to ±2^31-1 first) through the
/// input's range, zone and curve. The result lies in the input's output range, never -16384
/// (which becomes -16383); for Flaps it is the value as sent (2r - 16512, limited). All
/// products are computed in 64 bits.
std::int32_t CalibrateValue(const CalibrationSettings& settings, int index, std::int64_t value,
                            const CalibrationContext& context, ValueState& state);

/// Saturates a value from a client or an axis to the range whose negation is safe.
constexpr std::int32_t saturateInput(std::int64_t v) {
  return static_cast<std::int32_t>(v < -2147483647 ? -2147483647 : v > 2147483647 ? 2147483647 : v);
}

}  // namespace vexlor::input
