// The module-wide value syntax of the settings file: Yes/No, numbers and lists of numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vexlor::settings {

/// Yes/No: "Yes" (first three characters, any case) is true, "No" (first two) is false, and
/// anything else leaves `current`.
bool parseYesNo(std::string_view text, bool current);

/// The "Yes" or "No" text written back for a flag.
std::string_view yesNoText(bool value);

/// A number in the module-wide syntax. Leading spaces are skipped and the number ends at the
/// first "," or ";" or "-{". "x"/"X" and hexadecimal digits is hexadecimal; "J"n["B"m] is
/// n * 256 + m; anything else is decimal with an optional sign. A second part may follow:
/// "/"b gives (a & 0xFFFF) + b * 65536, "+"b gives (a & 0xFF) + b * 256, b decimal or "x" hex.
/// Junk reads as 0 (conversion stops at the first character that does not fit); a value that
/// overflows 64 bits reads as 0 rather than wrapping.
std::int64_t parseNumber(std::string_view text);

/// One item of a list: a number or a range, low <= high.
struct NumberRange {
  std::int64_t low = 0;
  std::int64_t high = 0;
  friend bool operator==(const NumberRange&, const NumberRange&) = default;
};

inline constexpr std::size_t kMaxListItems = 64;

/// A list such as `DontLogThese`: items separated by ",", each a decimal number or two joined by
/// "-" (either order). Items that read as 0 are skipped; at most kMaxListItems items are kept.
std::vector<NumberRange> parseNumberList(std::string_view text);

/// True when `value` lies in one of the list's ranges.
bool listContains(const std::vector<NumberRange>& list, std::int64_t value);

}  // namespace vexlor::settings
