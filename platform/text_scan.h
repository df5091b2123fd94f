// Scanning settings-style text, beside text.h's case rules: one idea of blanks (the INI engine's),
// trimming, hex digits.
#pragma once

#include <string_view>

namespace vexlor::platform {

/// The blanks ignored around settings names and values (the INI engine's rule): space, tab and a
/// stray carriage return. Line feeds are never inside a line, so they are not blanks.
constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

/// `text` without any of `chars` at either end.
constexpr std::string_view trimAny(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

/// `text` without blanks at either end.
constexpr std::string_view trim(std::string_view text) { return trimAny(text, " \t\r"); }

/// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace vexlor::platform
