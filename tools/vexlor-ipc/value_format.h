// Value types of vexlor-ipc: parsing typed values into bytes and showing bytes as a type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::tools {

/// ub sb uw sw ud sd dd flt dbl str hex.
enum class ValueType { UB, SB, UW, SW, UD, SD, DD, FLT, DBL, STR, HEX };

[[nodiscard]] std::optional<ValueType> parseValueType(std::string_view name);
/// Bytes of a fixed-size type, 0 for str and hex.
[[nodiscard]] std::size_t fixedSize(ValueType type);
/// An offset or size: decimal, or hexadecimal with 0x. Nothing else is accepted.
[[nodiscard]] std::optional<std::uint32_t> parseNumber(std::string_view text);
/// The bytes to write for a value; nullopt when the text is not a value of the type (or out of
/// range). str gives the text and a terminating NUL; hex takes pairs of hex digits.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encodeValue(ValueType type, std::string_view text);
/// Shows bytes read as the type; bytes shorter than the type are shown as hex.
[[nodiscard]] std::string formatValue(ValueType type, const std::vector<std::uint8_t>& bytes);

}  // namespace vexlor::tools
