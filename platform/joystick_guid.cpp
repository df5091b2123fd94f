// The stable identifier of a game controller, from what the device itself reports.
#include "platform/joysticks.h"

#include <cstdio>
#include <string_view>

namespace vexlor::platform {
namespace {

std::uint64_t fnv1a(std::string_view text, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

}  // namespace

// Hashes "vvvv:pppp:" (lowercase hex) plus "serial:<serial>" or, with no serial, "path:<path>";
// bytes 0-7 are FNV-1a of that text, little-endian, and bytes 8-15 a second pass seeded from the
// first.
Guid stableJoystickGuid(std::uint16_t vendor, std::uint16_t product, const std::string& serial,
                        const std::string& path) {
  char head[16];
  std::snprintf(head, sizeof head, "%04x:%04x:", vendor, product);
  const std::string text = std::string(head) + (serial.empty() ? "path:" + path : "serial:" + serial);
  const std::uint64_t a = fnv1a(text, 0xCBF29CE484222325ull);
  const std::uint64_t b = fnv1a(text, a ^ 0x9E3779B97F4A7C15ull);
  Guid g{};
  for (int i = 0; i < 8; ++i) {
    g[i] = static_cast<std::uint8_t>(a >> (8 * i));
    g[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
  }
  // In this byte order byte 7 is the high byte of Data3, so its top nibble carries the version;
  // byte 8 gets the top bits 10.
  g[7] = static_cast<std::uint8_t>((g[7] & 0x0F) | 0x50);  // a name-based GUID, version 5 style
  g[8] = static_cast<std::uint8_t>((g[8] & 0x3F) | 0x80);
  return g;
}

}  // namespace vexlor::platform
