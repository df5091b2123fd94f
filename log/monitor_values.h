// The offset monitor's value types: names, sizes and the text each value is shown as.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vexlor::log {

inline constexpr int kMonitorTypes = 19;
inline constexpr int kAsciiZType = 14;

/// The 19 type names, by type number.
inline constexpr std::array<std::string_view, kMonitorTypes> kMonitorTypeNames{
    "S8",   "U8",   "S16",  "U16",  "S32",  "U32",    "SIF16", "UIF16", "SIF32", "UIF32",
    "SIF64", "UIF64", "FLT32", "FLT64", "AsciiZ", "SA16", "UA16",  "SA32",  "UA32"};

/// Bytes a value of the type occupies (AsciiZ: 0, it runs to its terminator).
int monitorTypeSize(int type);

/// A value's text and its number (stored as the check's float slot).
struct MonitorValue {
  std::string text;
  double number = 0;
};

/// Formats the value held in `bytes` (what the area holds from the check's offset on; bytes missing at
/// the end of the area count as 0, and an AsciiZ text ends at the end of `bytes`). `checksInUse`
/// (1-4) selects the decimals of the fraction format; `hex` applies to types 0-5. Any other type
/// number gives "<unknown>".
MonitorValue formatMonitorValue(std::span<const std::uint8_t> bytes, int type, bool hex, int checksInUse);

}  // namespace vexlor::log
