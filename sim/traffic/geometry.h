// Distances and bearings between the user aircraft and AI traffic, with safe arguments everywhere.
#pragma once

#include <cstdint>

namespace vexlor::sim::traffic {

/// Range in nautical miles for table choice. The longitude difference is wrapped into -180..180
/// and the arc sine's argument clamped to 1, so positions across the date line or antipodal ones
/// give finite ranges.
double rangeNm(double lat1, double lon1, double lat2, double lon2);
/// Distance in nautical miles as the zapper and the client entry measure it (same safeguards).
double zapDistanceNm(double userLat, double userLon, double lat, double lon);
/// True bearing in degrees 0..360 from the first position to the second.
double bearingDeg(double lat1, double lon1, double lat2, double lon2);
/// Smallest difference of two headings in degrees, 0..180.
double headingDifference(double a, double b);

/// 16-bit table words: heading (65536 = 360 degrees, rounded), and saturated speeds.
std::uint16_t headingWord(double degrees);
std::uint16_t unsignedWord(double value);
std::int16_t signedWord(double value);

}  // namespace vexlor::sim::traffic
