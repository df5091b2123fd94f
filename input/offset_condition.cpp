// The offset condition of button and key lines.
#include "input/offset_condition.h"

#include <cctype>
#include <cstdio>

#include "platform/text.h"
#include "platform/text_scan.h"

namespace vexlor::input {
namespace {

// A character's index here is its comparison code: ! 0, = 1, < 2, > 3.
constexpr std::string_view kCompare = "!=<>";

using platform::hexDigit;

// Returns how many digits were read. Callers reject counts above their limit.
int readHex(std::string_view t, std::size_t& p, std::uint32_t& value) {
  int n = 0;
  value = 0;
  while (p < t.size() && hexDigit(t[p]) >= 0) {
    value = value * 16 + static_cast<std::uint32_t>(hexDigit(t[p++]));
    ++n;
  }
  return n;
}

}  // namespace

int parseOffsetCondition(std::string_view t, std::size_t& p, OffsetCondition& c) {
  c = OffsetCondition{};
  const char first = p < t.size() ? platform::upperAscii(t[p]) : 0;
  // A condition needs B, W or D followed by a hex digit. Anything else returns 0 with size 0 and
  // pos unchanged.
  if (!((first == 'B' || first == 'W' || first == 'D') && p + 1 < t.size() && hexDigit(t[p + 1]) >= 0)) return 0;
  c.size = first == 'B' ? 1 : first == 'W' ? 2 : 4;
  ++p;
  std::uint32_t v = 0;
  const int digits = readHex(t, p, v);
  if (digits == 0) return 1;
  // Offsets take at most 4 hex digits and masks at most 8.
  if (digits > 4) return 2;
  c.offset = static_cast<std::uint16_t>(v);
  if (p < t.size() && t[p] == '&') {
    ++p;
    const int m = readHex(t, p, c.mask);
    if (m == 0) return 3;
    if (m > 8) return 4;
  }
  // With no comparison, the default is != 0, a plain nonzero test.
  if (p < t.size() && t[p] != ' ') {
    const auto k = kCompare.find(t[p]);
    if (k == std::string_view::npos) return 5;
    c.comparison = static_cast<std::uint8_t>(k);
    ++p;
    if (p >= t.size() || t[p] == ' ') return 8;
    if (t[p] == 'x' || t[p] == 'X') {
      ++p;
      const int n = readHex(t, p, c.value);
      if (n == 0) return 6;
      if (n > 8) return 7;
    } else {
      bool negative = p < t.size() && t[p] == '-';
      if (negative || (p < t.size() && t[p] == '+')) ++p;
      const std::size_t start = p;
      std::uint32_t d = 0;
      while (p < t.size() && std::isdigit(static_cast<unsigned char>(t[p]))) d = d * 10 + static_cast<std::uint32_t>(t[p++] - '0');
      if (p == start) return 8;
      // A negative value is stored as its two's complement: -1 gives 0xFFFFFFFF.
      c.value = negative ? 0u - d : d;
    }
  }
  while (p < t.size() && t[p] == ' ') ++p;
  return 0;
}

std::string writeOffsetCondition(const OffsetCondition& c) {
  if (c.size == 0) return {};
  char text[64];
  const char size = c.size == 1 ? 'B' : c.size == 2 ? 'W' : 'D';
  const char cmp = kCompare[c.comparison & 3];
  // A mask forces the value into hex form. Otherwise it is written as unsigned decimal, which
  // reads back to the same bits.
  if (c.mask)
    std::snprintf(text, sizeof text, "%c%04X&%X%cx%X ", size, c.offset, c.mask, cmp, c.value);
  else
    std::snprintf(text, sizeof text, "%c%04X%c%u ", size, c.offset, cmp, c.value);
  return text;
}

bool offsetConditionHolds(const OffsetCondition& c, const ipc::OffsetArea* area) {
  if (c.size == 0) return true;
  // A read that would run past offset 0xFFFF, or a null area, fails the condition.
  if (area == nullptr || std::uint32_t{c.offset} + c.size > 0x10000) return false;
  std::uint8_t bytes[4] = {};
  area->loadRead(c.offset, bytes, c.size);
  std::uint32_t v = 0;
  // Bytes are little-endian: {0x34, 0x12} with size 2 gives 0x1234.
  for (int i = c.size - 1; i >= 0; --i) v = (v << 8) | bytes[i];
  if (c.mask) v &= c.mask;
  // The comparison is unsigned, and code 3 falls to the default, >.
  switch (c.comparison) {
    case 0: return v != c.value;
    case 1: return v == c.value;
    case 2: return v < c.value;
    default: return v > c.value;
  }
}

}  // namespace vexlor::input
