// The one conversion from Lua numbers to integers, defined for every double (NaN, infinities, huge values).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vexlor::lua {

/// Truncates toward zero; NaN gives 0 and values beyond the 64-bit range give its nearest end.
inline std::int64_t toInt64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

/// The low 32 bits of toInt64.
inline std::uint32_t low32(double value) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(toInt64(value))); }

/// toInt64 limited to the int32 range (for counts, flags, joysticks and similar small numbers).
inline std::int32_t toInt32(double value) {
  const std::int64_t v = toInt64(value);
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace vexlor::lua
