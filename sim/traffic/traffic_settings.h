// The settings of the AI traffic tables, the zapper and the traffic limiter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vexlor::sim::traffic {

/// One zapper set: range (nm), bearing half-width (degrees) and elevation-angle limit (degrees).
struct ZapRange {
  double rangeNm;
  double halfWidthDeg;
  double elevationDeg;
};

struct TrafficSettings {
  std::uint32_t slotCount = 500;     ///< AI objects tracked at once
  bool extendedData = false;         ///< TrafficDataInTwoParts: the five AI strings as a second definition
  bool airportData = true;           ///< ProvideAIairports: No leaves out departure and destination
  bool useEpsilon = true;            ///< UseEpsilon
  std::uint8_t idOption = 1;         ///< TCASid: 1 airline+flight, 2/4 type+model, 3 title, 5 model
  std::uint8_t airRange = 0;         ///< TCASrange: airborne, ground, ground while the user is on the ground (nm, 0 none)
  std::uint8_t groundRange = 0;
  std::uint8_t groundRangeOnGround = 0;
  ZapRange zapAir{2.5, 10, 25};      ///< ZapAirRange
  ZapRange zapGround{0.5, 5, 10};    ///< ZapGroundRange
  double zapCylinderAltDiff = 0;     ///< ZapCylinderAltDiff (ft)
  bool zapSound = false;             ///< ZapSound
  bool autoDelete = false;           ///< AutodeleteAI
  // [Traffic Limiter]
  std::uint16_t limit = 0;           ///< TrafficLimit, 0 = none
  std::uint8_t targetFrameRate = 0;  ///< TargetFrameRate
  std::uint8_t groundPreference = 50;
  std::uint8_t plannedAirportsPreference = 50;
  std::uint8_t airportPreference = 50;
  std::uint8_t nearerPreference = 50;
};

/// Looks a key up in a section; nullopt when absent.
using SettingLookup = std::function<std::optional<std::string>(std::string_view section, std::string_view key)>;

/// Reads [General] and [Traffic Limiter]; bad or missing values keep their defaults, out-of-range
/// ones are held to their limits (preferences 0-100, bytes 0-255).
TrafficSettings readTrafficSettings(const SettingLookup& lookup);

}  // namespace vexlor::sim::traffic
