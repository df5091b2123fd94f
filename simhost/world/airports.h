// The airports the world knows, for facility lists.
#pragma once

#include <span>
#include <string_view>

namespace vexlor::world {

struct Airport {
  std::string_view icao;
  double latitudeDeg;
  double longitudeDeg;
  double altitudeM;
};

/// A small fixed set of airports around the default start position.
[[nodiscard]] std::span<const Airport> knownAirports();

}  // namespace vexlor::world
