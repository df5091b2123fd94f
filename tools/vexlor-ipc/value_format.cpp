// Typed values of vexlor-ipc, converted strictly: a value that does not fit its type is an error.
#include "tools/vexlor-ipc/value_format.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/text_scan.h"

namespace vexlor::tools {
namespace {

// One row of the type table; its size is the fixed byte size, or 0 for str and hex, which take any
// length.
struct TypeName {
  std::string_view name;
  ValueType type;
  std::size_t size;
};
// The one table behind parseValueType and fixedSize; a new type needs a row here and cases in
// encodeValue and formatValue.
constexpr TypeName kTypes[] = {
    {"ub", ValueType::UB, 1},   {"sb", ValueType::SB, 1}, {"uw", ValueType::UW, 2},   {"sw", ValueType::SW, 2},
    {"ud", ValueType::UD, 4},   {"sd", ValueType::SD, 4}, {"dd", ValueType::DD, 8},   {"flt", ValueType::FLT, 4},
    {"dbl", ValueType::DBL, 8}, {"str", ValueType::STR, 0}, {"hex", ValueType::HEX, 0},
};

// Base 0 lets strtoll read 0x hexadecimal and, with a leading 0, octal ("010" is 8); errno catches
// overflow, and *end rejects trailing text.
std::optional<long long> parseSigned(std::string_view text) {
  const std::string s(text);
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return value;
}

std::optional<unsigned long long> parseUnsigned(std::string_view text) {
  const std::string s(text);
  // strtoull would accept "-1" and wrap it to the maximum, so a sign or a leading space is refused
  // before the call.
  if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return value;
}

// The bytes are in host byte order, the same order load reads them back in.
template <class T>
std::vector<std::uint8_t> bytesOf(T value) {
  std::vector<std::uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The caller must supply at least sizeof(T) bytes; formatValue checks this before it loads.
template <class T>
T load(const std::vector<std::uint8_t>& bytes) {
  T value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

using platform::hexDigit;

// Uppercase pairs separated by single spaces: {0x0A, 0xFF} gives "0A FF", and no bytes give "".
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char piece[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(piece, sizeof piece, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += piece;
  }
  return out;
}

}  // namespace

std::optional<ValueType> parseValueType(std::string_view name) {
  for (const auto& t : kTypes) {
    if (t.name == name) return t.type;
  }
  return std::nullopt;
}

std::size_t fixedSize(ValueType type) {
  for (const auto& t : kTypes) {
    if (t.type == type) return t.size;
  }
  return 0;
}

std::optional<std::uint32_t> parseNumber(std::string_view text) {
  const auto value = parseUnsigned(text);
  // Values above 0xFFFFFFFF are refused rather than truncated.
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::vector<std::uint8_t>> encodeValue(ValueType type, std::string_view text) {
  auto inRange = [](long long v, long long lo, long long hi) { return v >= lo && v <= hi; };
  switch (type) {
    case ValueType::UB:
    case ValueType::UW:
    case ValueType::UD: {
      const auto v = parseUnsigned(text);
      // Each unsigned width has its own ceiling, so uw 65536 is refused while ud 0xFFFFFFFF is
      // accepted.
      const unsigned long long limit = type == ValueType::UB ? 0xFFull : type == ValueType::UW ? 0xFFFFull : 0xFFFFFFFFull;
      if (!v || *v > limit) return std::nullopt;
      if (type == ValueType::UB) return bytesOf(static_cast<std::uint8_t>(*v));
      if (type == ValueType::UW) return bytesOf(static_cast<std::uint16_t>(*v));
      return bytesOf(static_cast<std::uint32_t>(*v));
    }
    case ValueType::SB: {
      const auto v = parseSigned(text);
      if (!v || !inRange(*v, INT8_MIN, INT8_MAX)) return std::nullopt;
      return bytesOf(static_cast<std::int8_t>(*v));
    }
    case ValueType::SW: {
      const auto v = parseSigned(text);
      if (!v || !inRange(*v, INT16_MIN, INT16_MAX)) return std::nullopt;
      return bytesOf(static_cast<std::int16_t>(*v));
    }
    case ValueType::SD: {
      const auto v = parseSigned(text);
      if (!v || !inRange(*v, INT32_MIN, INT32_MAX)) return std::nullopt;
      return bytesOf(static_cast<std::int32_t>(*v));
    }
    case ValueType::DD: {
      const auto v = parseSigned(text);
      // dd takes the whole int64 range; anything beyond it has already failed through errno in
      // parseSigned.
      if (!v) return std::nullopt;
      return bytesOf(static_cast<std::int64_t>(*v));
    }
    case ValueType::FLT:
    case ValueType::DBL: {
      const std::string s(text);
      if (s.empty()) return std::nullopt;
      char* end = nullptr;
      errno = 0;
      const double v = std::strtod(s.c_str(), &end);
      if (errno != 0 || *end != '\0' || !std::isfinite(v)) return std::nullopt;
      if (type == ValueType::DBL) return bytesOf(v);
      // Finite doubles too large for a float, such as 1e39, are refused; smaller ones are only
      // rounded to float precision.
      if (std::fabs(v) > std::numeric_limits<float>::max()) return std::nullopt;
      return bytesOf(static_cast<float>(v));
    }
    case ValueType::STR: {
      std::vector<std::uint8_t> bytes(text.begin(), text.end());
      // The terminating NUL is part of the written bytes, so "abc" gives 4 bytes.
      bytes.push_back(0);
      return bytes;
    }
    // Spaces and colons are skipped, and the remaining digits pair up high nibble first, so
    // "0a:ff" gives {0x0A, 0xFF}; an odd number of digits, or none at all, is refused.
    case ValueType::HEX: {
      std::vector<std::uint8_t> bytes;
      int high = -1;
      for (char c : text) {
        if (c == ' ' || c == ':') continue;
        const int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        if (high < 0) {
          high = digit;
        } else {
          bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
          high = -1;
        }
      }
      if (high >= 0 || bytes.empty()) return std::nullopt;
      return bytes;
    }
  }
  return std::nullopt;
}

std::string formatValue(ValueType type, const std::vector<std::uint8_t>& bytes) {
  // Too few bytes for the type are shown as hex; bytes beyond the type's size are ignored.
  if (bytes.size() < fixedSize(type)) return hexOf(bytes);
  switch (type) {
    case ValueType::UB: return std::to_string(load<std::uint8_t>(bytes));
    case ValueType::SB: return std::to_string(load<std::int8_t>(bytes));
    case ValueType::UW: return std::to_string(load<std::uint16_t>(bytes));
    case ValueType::SW: return std::to_string(load<std::int16_t>(bytes));
    case ValueType::UD: return std::to_string(load<std::uint32_t>(bytes));
    case ValueType::SD: return std::to_string(load<std::int32_t>(bytes));
    case ValueType::DD: return std::to_string(load<std::int64_t>(bytes));
    case ValueType::FLT:
    case ValueType::DBL: {
      const double v = type == ValueType::FLT ? load<float>(bytes) : load<double>(bytes);
      char text[64];
      // 9 and 17 significant digits are enough to give back the exact float or double.
      std::snprintf(text, sizeof text, "%.*g", type == ValueType::FLT ? 9 : 17, v);
      return text;
    }
    case ValueType::STR: {
      std::string out;
      for (std::uint8_t b : bytes) {
        // Stops at the first NUL; bytes from 0x80 upward pass through unchanged.
        if (b == 0) break;
        // Control bytes would let offset contents drive the user's terminal.
        out += (b >= 0x20 && b != 0x7F) ? static_cast<char>(b) : '?';
      }
      return out;
    }
    case ValueType::HEX: return hexOf(bytes);
  }
  return hexOf(bytes);
}

}  // namespace vexlor::tools
