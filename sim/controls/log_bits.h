// The LogOptions bits the controls library tests.
#pragma once

#include <cstdint>

namespace vexlor::controls {

/// LogOptions bits tested here (bit numbers).
namespace logbit {
inline constexpr unsigned kAddedControls = 5;
inline constexpr unsigned kAxisProcessing = 7;
inline constexpr unsigned kIntercepted = 8;
inline constexpr unsigned kControlsSent = 15;
inline constexpr unsigned kSpecialWrites = 27;
inline constexpr unsigned kControlsList = 45;
inline constexpr unsigned kAxes = 60;
inline constexpr unsigned kEvents = 61;
inline constexpr unsigned kButtonsKeys = 62;
}  // namespace logbit

}  // namespace vexlor::controls
