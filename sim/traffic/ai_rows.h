// The variables requested for each AI object and where each lands in the object's slot record.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "sim/link/sim_types.h"

namespace vexlor::sim::traffic {

/// How a received string is interpreted after it is stored.
enum class RowKind : std::uint8_t { Plain, OnGround, State, Runway, Parking };

/// One AI variable row. Its datum id (tag) is its index + 1.
struct AiRow {
  std::uint16_t position;  ///< byte position in the slot record
  std::uint16_t size;      ///< bytes the slot keeps (strings: characters, a terminator follows)
  DataType type;
  std::string_view variable;
  std::string_view units;
  float epsilon;
  RowKind kind;
};

inline constexpr std::uint32_t kSlotBytes = 490;
inline constexpr std::uint32_t kRowCount = 26;
/// The first ten rows are the basic ones: each owns one flag bit (bit tag - 1).
inline constexpr std::uint32_t kBasicRows = 10;
inline constexpr std::uint32_t kBasicMask = (1u << kBasicRows) - 1;
/// Tags of the rows the rest of the traffic code refers to.
namespace tag {
inline constexpr std::uint32_t kOnGround = 1, kSlew = 2, kLatitude = 3, kLongitude = 4, kAltitude = 5,
                               kGroundAltitude = 6, kPitch = 7, kBank = 8, kHeading = 9, kGroundSpeed = 10,
                               kVerticalSpeed = 11, kAirspeed = 12, kCom1 = 13, kFlight = 14, kAtcId = 15,
                               kAirline = 16, kAtcType = 17, kAtcModel = 18, kTitle = 19, kUserSim = 20,
                               kTransponder = 21, kState = 22, kRunway = 23, kFrom = 24, kTo = 25, kParking = 26;
}
/// The first of the five AI traffic string rows (state .. parking).
inline constexpr std::uint32_t kFirstStringTag = tag::kState;

/// The rows in tag order.
std::span<const AiRow> aiRows();
/// The row of a tag 1..26, or null.
const AiRow* aiRow(std::uint32_t tag);

}  // namespace vexlor::sim::traffic
