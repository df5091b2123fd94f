// The offset condition that button and key lines may begin with: "B", "W" or "D", the offset in
// hexadecimal, an optional "&" mask, and a comparison "=", "!", "<" or ">" with a value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ipc/offset_area.h"

namespace vexlor::input {

struct OffsetCondition {
  std::uint8_t size = 0;        ///< 1, 2 or 4; 0 none
  std::uint8_t comparison = 0;  ///< 0 !=, 1 =, 2 <, 3 >
  std::uint16_t offset = 0;
  std::uint32_t mask = 0;
  std::uint32_t value = 0;
};

/// Reads a condition at `text[pos]` when one starts there (else leaves `pos` and returns 0 with
/// size 0); `pos` moves past it and the blanks after it. Returns 0 or the error number 1-8.
int parseOffsetCondition(std::string_view text, std::size_t& pos, OffsetCondition& condition);
/// The condition as written, with a trailing blank; empty for none.
std::string writeOffsetCondition(const OffsetCondition& condition);
/// True for no condition; false for one that would read past the area's end.
bool offsetConditionHolds(const OffsetCondition& condition, const ipc::OffsetArea* area);

}  // namespace vexlor::input
