// The AI traffic texts the simulator gives: state, assigned runway and assigned parking.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vexlor::sim::traffic {

inline constexpr std::uint8_t kUnknownState = 0xFF;

/// The state code of an "AI Traffic State" text (case-insensitive), or nullopt for an unknown
/// text (the caller keeps the code it had).
std::optional<std::uint8_t> parseState(std::string_view text);
/// The text of a state code 0..18, "" for others.
std::string_view stateName(std::uint8_t code);

struct Runway {
  std::uint8_t number = 0;  ///< 1-36, or 37-44 for the compass names N, NE, E, SE, S, SW, W, NW
  std::uint8_t side = 0;    ///< 0 none, 1 L, 2 R, 3 C, 4 W
};
/// "27L" gives 27/1; "NE" gives 38/0; anything else 0/0. Numbers above 255 are not runways (0).
Runway parseRunway(std::string_view text);

struct Parking {
  std::uint8_t kind = 0;     ///< 1 ramp, 10 gate, 11 dock; 0 none
  std::uint8_t size = 0;     ///< the parking class: ramp 1-4, gate 8-10, dock 11, cargo 5, military 6/7
  std::uint16_t number = 0;
  std::uint8_t prefix = 0;   ///< compass name 1-8 (N..NW) of a one- or two-letter prefix, 0 none
};
/// "GATE 12, GATE_MEDIUM" style texts: "[prefix ]KIND number, TYPE". Unknown parts stay 0.
Parking parseParking(std::string_view text);

}  // namespace vexlor::sim::traffic
