// The simulation variables the world knows: name, dimension, index range and shape.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "simhost/world/units.h"

namespace vexlor::world {

/// Shape of a variable's value.
enum class VarKind : uint8_t { Number, String, LatLonAlt, Xyz, InitPosition };

struct VarSpec {
  std::string_view name;  // upper case, without index
  Dim dim;
  uint16_t maxIndex;      // 0 = not indexed; else indices 1..maxIndex (index 0 is accepted too)
  VarKind kind;
};

/// Every variable of the offset table, sorted by name, plus the few the module uses outside it
/// ("IS USER SIM", "INITIAL POSITION" and the AI traffic strings).
[[nodiscard]] std::span<const VarSpec> varCatalog();

}  // namespace vexlor::world
