// The OffsetMap's data definitions 1-25: datum type, request period and datum size of each.
#pragma once

#include <array>
#include <cstdint>

#include "sim/link/sim_types.h"

namespace vexlor::sim {

struct DefinitionInfo {
  DataType dataType = DataType::INVALID;
  Period period = Period::NEVER;  ///< as in the table; the session may change it at run time
  std::uint32_t datumSize = 0;    ///< bytes after the 4-byte datum id of a tagged item
  bool requested = true;          ///< false only for definition 25
};

inline constexpr std::int32_t kDefinitionCount = 25;

/// Indexed by definition number; entry 0 is unused (not a simulator variable).
inline constexpr std::array<DefinitionInfo, kDefinitionCount + 1> kDefinitions = {{
    {},
    {DataType::FLOAT32, Period::ONCE, 4},
    {DataType::FLOAT64, Period::ONCE, 8},
    {DataType::INT32, Period::SECOND, 4},
    {DataType::INT64, Period::SECOND, 8},
    {DataType::FLOAT32, Period::SECOND, 4},
    {DataType::FLOAT64, Period::SECOND, 8},
    {DataType::INT32, Period::VISUAL_FRAME, 4},
    {DataType::INT64, Period::VISUAL_FRAME, 8},
    {DataType::FLOAT32, Period::VISUAL_FRAME, 4},
    {DataType::FLOAT64, Period::VISUAL_FRAME, 8},
    {DataType::INT32, Period::SIM_FRAME, 4},
    {DataType::INT64, Period::SIM_FRAME, 8},
    {DataType::FLOAT32, Period::SIM_FRAME, 4},
    {DataType::FLOAT64, Period::SIM_FRAME, 8},
    {DataType::STRING8, Period::SECOND, 8},
    {DataType::STRING32, Period::SECOND, 32},
    {DataType::STRING64, Period::SECOND, 64},
    {DataType::STRING128, Period::SECOND, 128},
    {DataType::STRING256, Period::SECOND, 256},
    {DataType::STRING260, Period::SECOND, 260},
    {DataType::LATLONALT, Period::VISUAL_FRAME, 24},
    {DataType::FLOAT64, Period::VISUAL_FRAME, 8},
    {DataType::XYZ, Period::SIM_FRAME, 24},
    {DataType::XYZ, Period::NEVER, 24},  // the session sets SIM_FRAME after connecting
    {DataType::INT32, Period::NEVER, 4, false},
}};

/// The definition's entry, or the empty entry 0 for numbers outside 1-25.
constexpr const DefinitionInfo& definitionInfo(std::int32_t definitionId) {
  return definitionId >= 1 && definitionId <= kDefinitionCount ? kDefinitions[definitionId] : kDefinitions[0];
}

}  // namespace vexlor::sim
