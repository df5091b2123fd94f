// Great-circle ranges, bearings and the saturating 16-bit conversions of the traffic tables.
#include "sim/traffic/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vexlor::sim::traffic {
namespace {

constexpr double kDeg = std::numbers::pi / 180;

// Brings a longitude difference into -180..180, so 350 becomes -10; non-finite input gives 0.
double wrapLongitude(double d) {
  if (!std::isfinite(d)) return 0;
  d = std::fmod(d, 360.0);
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}
// A NaN argument is taken as 1, so a bad distance comes out as pi times 3437.75, about 10800 nm,
// instead of NaN.
double safeAsin(double x) { return std::asin(std::clamp(std::isfinite(x) ? x : 1.0, -1.0, 1.0)); }

}  // namespace

// Degree differences, with longitude scaled by the cosine of the mean latitude, become nautical
// miles at 60 per degree; the arc sine then converts that chord into an arc.
double rangeNm(double lat1, double lon1, double lat2, double lon2) {
  const double dlat = lat2 - lat1;
  const double dlon = wrapLongitude(lon2 - lon1) * std::cos((lat1 + lat2) / 2 * kDeg);
  return 2 * safeAsin(std::sqrt(dlat * dlat + dlon * dlon) * 60 / 6875.5) * 3437.75;
}

double zapDistanceNm(double userLat, double userLon, double lat, double lon) {
  const double dlat = lat - userLat;
  // The cosine of half the absolute latitude sum equals rangeNm's cosine of the mean latitude,
  // because cosine is even.
  const double dlon = wrapLongitude(lon - userLon) * std::cos(std::fabs(lat + userLat) * std::numbers::pi / 360);
  return 2 * 3437.75 * safeAsin(60 * std::sqrt(dlat * dlat + dlon * dlon) / 6875.5);
}

double bearingDeg(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kDeg, p2 = lat2 * kDeg, dl = wrapLongitude(lon2 - lon1) * kDeg;
  const double y = std::sin(dl) * std::cos(p2);
  const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
  double b = std::atan2(y, x) / kDeg;
  if (b < 0) b += 360;
  return b;
}

double headingDifference(double a, double b) {
  // Example: headings 350 and 10 give 340, which is reported as 20.
  double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}

std::uint16_t headingWord(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  double d = std::fmod(degrees, 360.0);
  if (d < 0) d += 360;
  // Example: 359.999 degrees rounds to 65536, which the mask turns into 0.
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(std::lround(d * 65536.0 / 360.0)) & 0xFFFF);
}

std::uint16_t unsignedWord(double value) {
  // NaN, zero and negative values all give 0.
  if (!(value > 0)) return 0;
  return static_cast<std::uint16_t>(std::min(std::round(value), 65535.0));
}

std::int16_t signedWord(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::round(value), -32768.0, 32767.0));
}

}  // namespace vexlor::sim::traffic
