// Offset controls: set, bit, increment/decrement, cyclic and float operations on OffsetArea values.
#pragma once

#include <cstdint>

#include "ipc/offset_area.h"
#include "platform/log_sink.h"
#include "sim/controls/log_bits.h"

namespace vexlor::controls {

/// Operation field (bits 26-30) of an offset control.
namespace offsetop {
inline constexpr uint32_t kMask = 0x7C000000;
inline constexpr uint32_t kSet = 0x00000000;
inline constexpr uint32_t kSetBits = 0x04000000;
inline constexpr uint32_t kClearBits = 0x08000000;
inline constexpr uint32_t kToggleBits = 0x0C000000;
inline constexpr uint32_t kUnsignedInc = 0x10000000;
inline constexpr uint32_t kUnsignedDec = 0x20000000;
inline constexpr uint32_t kSignedInc = 0x30000000;
inline constexpr uint32_t kSignedDec = 0x40000000;
inline constexpr uint32_t kCyclicInc = 0x50000000;
inline constexpr uint32_t kCyclicDec = 0x60000000;
inline constexpr uint32_t kFloat32Set = 0x70000000;
inline constexpr uint32_t kFloat64Set = 0x74000000;
inline constexpr uint32_t kFloat32Inc = 0x78000000;
inline constexpr uint32_t kFloat64Inc = 0x7C000000;
}  // namespace offsetop

enum class OffsetControlStatus {
  Done,
  BadControl,  ///< size bits 0 on an integer operation, or an unknown operation
  BadOffset,   ///< below 0x10 or past the end of the area
  WriteRefused,
};

/// Carries out an offset control on the value at `offset`: read with ReadOffsets, written back
/// through WriteOffsets as the module's own write (tag 0xFADE), so write processing applies.
/// Increment/decrement parameters: step in bits 0-15, limit in bits 16-31 (signed for the
/// signed operations). Cyclic decrement stays within 0..limit (wrapping modulo limit + 1).
[[nodiscard]] OffsetControlStatus applyOffsetControl(ipc::OffsetArea& area, uint32_t control, uint32_t offset,
                                                     int32_t parameter, platform::LogSink& log);

/// Byte count an offset control touches (1, 2, 4 or 8); 0 for an invalid control.
uint32_t offsetControlSize(uint32_t control);

}  // namespace vexlor::controls
