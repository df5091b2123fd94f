// The 0x3400 mirror and control-parameter mappings of LogOptions.
#include "log/log_options.h"

#include <array>
#include <utility>

namespace vexlor::log {
namespace {

// (word bit, LogOptions bit) pairs of the 0x3400 mirror.
constexpr std::array<std::pair<unsigned, unsigned>, 13> kMirror = {{
    {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 13}, {8, 39},
    {9, 60}, {10, 61}, {11, 62}, {12, 63},
}};

// (parameter bit, LogOptions bit) pairs of controls 1131 to 1133.
constexpr std::array<std::pair<unsigned, unsigned>, 8> kControlParameter = {{
    {0, 1}, {1, 2}, {2, 3}, {3, 62}, {4, 61}, {5, 60}, {6, 63}, {8, 4},
}};

}  // namespace

std::uint16_t toMirrorWord(std::uint64_t options) {
  std::uint16_t word = 0;
  for (const auto& [w, o] : kMirror) {
    if (options >> o & 1) word = static_cast<std::uint16_t>(word | (1u << w));
  }
  return word;
}

std::uint64_t fromMirrorWord(std::uint64_t options, std::uint16_t word) {
  for (const auto& [w, o] : kMirror) {
    const std::uint64_t bit = std::uint64_t{1} << o;
    options = (word >> w & 1) ? (options | bit) : (options & ~bit);
  }
  return options;
}

std::uint64_t controlParameterBits(std::uint32_t parameter) {
  std::uint64_t bits = 0;
  for (const auto& [p, o] : kControlParameter) {
    if (parameter >> p & 1) bits |= std::uint64_t{1} << o;
  }
  return bits;
}

}  // namespace vexlor::log
