// Datum encoding shared by implementations of the client API: a value to the bytes of its data type.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "sim/link/sim_types.h"

namespace vexlor::sim {

/// Writes the datum of type `t` for a value into out[0, dataTypeSize(t)). Numbers go to integers by
/// truncation toward zero, clamped to the type's range (NaN becomes 0); strings are cut to the field
/// less one byte and zero-filled; LATLONALT and XYZ take v[0..2]. Returns the byte count written.
inline uint32_t encodeDatum(DataType t, const double* v, std::string_view text, std::byte* out) {
  const uint32_t n = dataTypeSize(t);
  auto put = [&](const auto& x) { std::memcpy(out, &x, sizeof x); };
  auto clampTo = [](double d, double lo, double hi) {
    if (std::isnan(d)) return 0.0;
    return std::trunc(std::clamp(d, lo, hi));
  };
  switch (t) {
    case DataType::INT32: put(static_cast<int32_t>(clampTo(v[0], INT32_MIN, INT32_MAX))); break;
    // Values up to 2^63 only: the largest double below that bound is exactly representable.
    case DataType::INT64: put(static_cast<int64_t>(clampTo(v[0], -9223372036854775808.0, 9223372036854774784.0))); break;
    case DataType::FLOAT32: put(static_cast<float>(v[0])); break;
    case DataType::FLOAT64: put(v[0]); break;
    case DataType::LATLONALT:
    case DataType::XYZ: std::memcpy(out, v, 24); break;
    default:
      if (t >= DataType::STRING8 && t <= DataType::STRING260) {
        size_t len = std::min<size_t>(text.size(), n - 1);
        std::memcpy(out, text.data(), len);
        std::memset(out + len, 0, n - len);
      } else {
        std::memset(out, 0, n);
      }
  }
  return n;
}

/// Reads a datum of type `t` (a number, or the three doubles of LATLONALT/XYZ) from in[0, size).
/// Returns false when `size` is too small for the type.
inline bool decodeDatum(DataType t, const std::byte* in, uint32_t size, double* v) {
  if (size < dataTypeSize(t)) return false;
  switch (t) {
    case DataType::INT32: { int32_t x; std::memcpy(&x, in, 4); v[0] = x; return true; }
    case DataType::INT64: { int64_t x; std::memcpy(&x, in, 8); v[0] = static_cast<double>(x); return true; }
    case DataType::FLOAT32: { float x; std::memcpy(&x, in, 4); v[0] = x; return true; }
    case DataType::FLOAT64: std::memcpy(v, in, 8); return true;
    case DataType::LATLONALT:
    case DataType::XYZ: std::memcpy(v, in, 24); return true;
    default: return false;
  }
}

/// True for the fixed-length string types.
constexpr bool isStringType(DataType t) { return t >= DataType::STRING8 && t <= DataType::STRING260; }

/// True when a numeric datum moved enough to be sent again under CHANGED: any difference when the
/// epsilon is 0, otherwise a difference above the epsilon (both in the datum's units).
inline bool movedBeyond(double last, double now, float epsilon) {
  if (epsilon <= 0) return last != now && !(std::isnan(last) && std::isnan(now));
  return std::fabs(now - last) > epsilon || std::isnan(now) != std::isnan(last);
}

}  // namespace vexlor::sim
