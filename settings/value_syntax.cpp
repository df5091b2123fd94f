// Parsing of Yes/No values, numbers and number lists as the settings file writes them.
#include "settings/value_syntax.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/text.h"
#include "platform/text_scan.h"

namespace vexlor::settings {
namespace {

using platform::hexDigit;
using platform::startsWithIgnoreCase;
using platform::upperAscii;

/// Cuts the text at the number terminators "," ";" and "-{".
std::string_view untilTerminator(std::string_view text) {
  // "12-{a}" ends at "12", while a "-" not followed by "{" stays, so "-5" keeps its sign.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',' || text[i] == ';') return text.substr(0, i);
    if (text[i] == '-' && i + 1 < text.size() && text[i + 1] == '{') return text.substr(0, i);
  }
  return text;
}

/// A scanner over one number's text; `overflow` is set when any part does not fit.
struct Scanner {
  std::string_view text;
  std::size_t pos = 0;
  bool overflow = false;

  bool at(char c) const { return pos < text.size() && text[pos] == c; }
  bool atNoCase(char c) const { return pos < text.size() && upperAscii(text[pos]) == c; }

  // Reads hex digits until the first non-digit. A value above max >> 4 would lose its top bits on
  // the shift, so 17 significant digits set overflow.
  std::uint64_t hex() {
    std::uint64_t value = 0;
    int digit;
    while (pos < text.size() && (digit = hexDigit(text[pos])) >= 0) {
      if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) overflow = true;
      value = (value << 4) | static_cast<std::uint64_t>(digit);
      ++pos;
    }
    return value;
  }

  // A "+" is consumed without making the value negative. A magnitude above the int64 maximum sets
  // overflow and gives 0, so even the int64 minimum reads as 0.
  std::int64_t decimal() {
    bool negative = false;
    if (at('-') || at('+')) negative = text[pos++] == '-';
    std::uint64_t value = 0;
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(text[pos] - '0');
      if (value > limit) overflow = true;
      ++pos;
    }
    if (overflow) return 0;
    const auto signedValue = static_cast<std::int64_t>(value);
    return negative ? -signedValue : signedValue;
  }

  /// Decimal or "x" hexadecimal: the form the second part of a compound takes.
  std::int64_t plain() {
    if (atNoCase('X')) {
      ++pos;
      return static_cast<std::int64_t>(hex());
    }
    return decimal();
  }

  // "J2B3" gives 2 * 256 + 3 = 515; a missing "B" part leaves the button at 0, and an overflowing
  // product or sum sets overflow.
  std::int64_t first() {
    if (atNoCase('J')) {
      ++pos;
      const std::int64_t joystick = decimal();
      std::int64_t button = 0;
      if (atNoCase('B')) {
        ++pos;
        button = decimal();
      }
      std::int64_t value = 0;
      if (__builtin_mul_overflow(joystick, 256, &value) || __builtin_add_overflow(value, button, &value)) {
        overflow = true;
      }
      return value;
    }
    return plain();
  }
};

}  // namespace

// Only the prefix is checked: "yessir" is true, "Nope" is false, and "" keeps `current`.
bool parseYesNo(std::string_view text, bool current) {
  if (startsWithIgnoreCase(text, "Yes")) return true;
  if (startsWithIgnoreCase(text, "No")) return false;
  return current;
}

std::string_view yesNoText(bool value) { return value ? "Yes" : "No"; }

std::int64_t parseNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  Scanner scan{untilTerminator(text)};
  std::int64_t value = scan.first();
  // "5/2" gives (5 & 0xFFFF) + (2 << 16) = 131077.
  if (scan.at('/')) {
    ++scan.pos;
    const std::int64_t high = scan.plain();
    value = static_cast<std::int64_t>((static_cast<std::uint64_t>(value) & 0xFFFF) + (static_cast<std::uint64_t>(high) << 16));
  } else if (scan.at('+')) {
    ++scan.pos;
    const std::int64_t high = scan.plain();
    value = static_cast<std::int64_t>((static_cast<std::uint64_t>(value) & 0xFF) + (static_cast<std::uint64_t>(high) << 8));
  }
  // An overflow in either part zeroes the whole number.
  return scan.overflow ? 0 : value;
}

std::vector<NumberRange> parseNumberList(std::string_view text) {
  std::vector<NumberRange> items;
  // Only kept items count toward kMaxListItems; skipped zero items do not use up a place.
  while (!text.empty() && items.size() < kMaxListItems) {
    const std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    // Text after the last comma ends the loop, so a trailing comma adds nothing.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);

    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    Scanner scan{untilTerminator(item)};
    const std::int64_t first = scan.decimal();
    std::int64_t second = first;
    // Spaces are skipped only after "-", so "3 -1" stops at the space and reads as the single
    // number 3.
    if (scan.at('-')) {
      ++scan.pos;
      while (scan.at(' ')) ++scan.pos;
      const std::size_t before = scan.pos;
      second = scan.decimal();
      // With no digits after "-", as in "5-", the item is the single number 5.
      if (scan.pos == before) second = first;
    }
    // "0" and "0-0" are dropped, but "0-4" is kept as 0 to 4.
    if (scan.overflow || (first == 0 && second == 0)) continue;
    // Ends are ordered, so "3-1" becomes low 1 and high 3.
    items.push_back(NumberRange{std::min(first, second), std::max(first, second)});
  }
  return items;
}

// Both ends are inclusive: a range 1 to 3 contains 1, 2 and 3.
bool listContains(const std::vector<NumberRange>& list, std::int64_t value) {
  return std::any_of(list.begin(), list.end(),
                     [value](const NumberRange& r) { return value >= r.low && value <= r.high; });
}

}  // namespace vexlor::settings
