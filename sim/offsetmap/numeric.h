// Number conversions of the OffsetMap that are defined for every input, NaN and infinities included.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vexlor::sim::numeric {

inline constexpr double kTwoTo63 = 9223372036854775808.0;
inline constexpr double kTwoTo64 = 18446744073709551616.0;
inline constexpr double kTwoTo32 = 4294967296.0;

/// Truncation toward zero into 64 bits: NaN gives 0, values past the range give its ends.
inline std::int64_t truncate64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (x <= -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

/// r(x): x + 0.5 truncated toward zero, as the conversions define it.
inline std::int64_t r(double x) { return truncate64(x + 0.5); }

/// Truncation into 32 bits with the same rules.
inline std::int32_t truncate32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}

/// A whole number of degrees brought into 0-359.
inline std::int64_t wrapDegrees(std::int64_t n) {
  const std::int64_t m = n % 360;
  return m < 0 ? m + 360 : m;
}

/// The 64-bit pattern nearest x, modulo 2^64 (so 2^63 has the pattern of -2^63). Infinite and
/// NaN inputs give 0.
inline std::int64_t nearestModulo64(double x) {
  if (!std::isfinite(x)) return 0;
  double m = std::fmod(std::nearbyint(x), kTwoTo64);  // exact for doubles
  if (m >= kTwoTo63) m -= kTwoTo64;
  if (m < -kTwoTo63) m += kTwoTo64;
  if (m >= kTwoTo63) return std::numeric_limits<std::int64_t>::min();  // only 2^63 itself
  return static_cast<std::int64_t>(m);
}

/// Little-endian load/store of `size` (1-8) bytes.
inline std::uint64_t loadLE(const std::uint8_t* p, std::uint32_t size) {
  std::uint64_t v = 0;
  for (std::uint32_t i = 0; i < size && i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}
inline void storeLE(std::uint8_t* p, std::uint32_t size, std::uint64_t v) {
  for (std::uint32_t i = 0; i < size && i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

/// Sign extension of the low `size` bytes.
inline std::int64_t signExtend(std::uint64_t v, std::uint32_t size) {
  if (size == 0 || size >= 8) return static_cast<std::int64_t>(v);
  const std::uint64_t sign = 1ull << (size * 8 - 1);
  const std::uint64_t mask = (sign << 1) - 1;
  v &= mask;
  return static_cast<std::int64_t>((v ^ sign) - sign);
}

template <typename T>
inline T loadAs(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void storeAs(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace vexlor::sim::numeric
