// The offset monitor's value types: reading each type from raw bytes and formatting its text.
#include "log/monitor_values.h"

#include <cstdio>
#include <cstring>

namespace vexlor::log {
namespace {

// Little-endian, missing bytes as 0.
std::uint64_t raw(std::span<const std::uint8_t> bytes, int size) {
  // Assembles the value little-endian from at most `size` bytes, and stops early at the end of
  // `bytes`, so the missing high bytes stay zero. For example, {0x34, 0x12} with size 2 gives
  // 0x1234, and a size of 0 (AsciiZ or an unknown type) gives 0.
  std::uint64_t v = 0;
  for (int i = 0; i < size && static_cast<std::size_t>(i) < bytes.size(); ++i) v |= std::uint64_t{bytes[i]} << (8 * i);
  return v;
}

std::string fraction(double v, int checksInUse) {
  // Decimals depend on how many checks are in use: four or more give 4, three give 6, fewer give
  // 8. The 400-byte buffer leaves room for "%f" of a very large double, which can run to hundreds
  // of digits.
  const char* format = checksInUse >= 4 ? "%.4f" : checksInUse == 3 ? "%.6f" : "%.8f";
  char text[400];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

}  // namespace

int monitorTypeSize(int type) {
  // Indexed by type number in the same order as kMonitorTypeNames. A type outside 0-18 gets size
  // 0, so `raw` reads nothing for it.
  static constexpr int kSizes[kMonitorTypes] = {1, 1, 2, 2, 4, 4, 2, 2, 4, 4, 8, 8, 4, 8, 0, 2, 2, 4, 4};
  return type >= 0 && type < kMonitorTypes ? kSizes[type] : 0;
}

MonitorValue formatMonitorValue(std::span<const std::uint8_t> bytes, int type, bool hex, int checksInUse) {
  MonitorValue out;
  char text[64];
  const std::uint64_t r = raw(bytes, monitorTypeSize(type));
  auto integer = [&](std::int64_t v, bool isSigned) {
    out.number = static_cast<double>(v);
    // Hex shows only the low 32 bits as unsigned, so an S8 of -1 prints as 0xFFFFFFFF.
    if (hex) std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
    else if (isSigned) std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    else std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
    out.text = text;
  };
  auto frac = [&](double v) {
    out.number = v;
    out.text = fraction(v, checksInUse);
  };
  switch (type) {
    case 0: integer(static_cast<std::int8_t>(r), true); break;
    case 1: integer(static_cast<std::uint8_t>(r), false); break;
    case 2: integer(static_cast<std::int16_t>(r), true); break;
    case 3: integer(static_cast<std::uint16_t>(r), false); break;
    case 4: integer(static_cast<std::int32_t>(r), true); break;
    case 5: integer(static_cast<std::uint32_t>(r), false); break;
    // Fixed point with eight fraction bits: 0x0180 gives 1.5.
    case 6: frac(static_cast<std::int16_t>(r) / 256.0); break;
    case 7: frac(static_cast<std::uint16_t>(r) / 256.0); break;
    case 8: frac(static_cast<std::int32_t>(r) / 256.0); break;
    case 9: frac(static_cast<std::uint32_t>(r) / 256.0); break;
    // The high 32 bits are the integer part and the low 32 bits the fraction. A high word of 3 and
    // a low word of 0x80000000 give 3.5. For the signed type, a high word of -1 with the same low
    // word gives -0.5.
    case 10: frac(static_cast<std::int32_t>(r >> 32) + static_cast<std::uint32_t>(r) / 4294967296.0); break;
    case 11: frac(static_cast<std::uint32_t>(r >> 32) + static_cast<std::uint32_t>(r) / 4294967296.0); break;
    case 12: {
      float f;
      const auto bits = static_cast<std::uint32_t>(r);
      // memcpy reinterprets the bits as an IEEE float without breaking aliasing rules.
      std::memcpy(&f, &bits, 4);
      frac(f);
      break;
    }
    case 13: {
      double d;
      std::memcpy(&d, &r, 8);
      frac(d);
      break;
    }
    case kAsciiZType: {
      // The length is bounded by the span and counts the whole text, but at most 32 characters are
      // printed, for example [5]"hello". The number slot gets the length.
      const auto length = ::strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      std::snprintf(text, sizeof text, "[%d]\"%.32s\"", static_cast<int>(length),
                    std::string(reinterpret_cast<const char*>(bytes.data()), length).c_str());
      out.text = text;
      out.number = static_cast<double>(length);  // no number to show: the slot holds the text's length
      break;
    }
    // The integer's full range spans 360 degrees. A U16 of 0x4000 gives 90.0, and the signed types
    // reach down to -180.
    case 15: frac(static_cast<std::int16_t>(r) * 360.0 / 65536.0); break;
    case 16: frac(static_cast<std::uint16_t>(r) * 360.0 / 65536.0); break;
    case 17: frac(static_cast<std::int32_t>(r) * 360.0 / 4294967296.0); break;
    case 18: frac(static_cast<std::uint32_t>(r) * 360.0 / 4294967296.0); break;
    // Only the text is set here; the number stays 0.
    default: out.text = "<unknown>"; break;
  }
  return out;
}

}  // namespace vexlor::log
