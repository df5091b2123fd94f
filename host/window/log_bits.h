// The log as the window code sees it: a line sink and the LogOptions word, both replaceable.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace vexlor::window {

/// LogOptions bits this library tests before optional lines.
enum LogOption : unsigned {
  kLogGeneral = 0,
  kLogWrites = 2,
  kLogExtras = 4,
  kLogIntercepted = 8,
  kLogSoundsDisplays = 9,
  kLogHidDevices = 13,
  kLogSimEvents = 14,
  kLogStartCountdown = 43,
};

/// Writes log lines (text without the time stamp) from any thread. Both members may be empty:
/// no sink writes nothing, no options source means LogOptions 1 (only bit 0).
struct LineLog {
  std::function<void(std::string_view)> sink;
  std::function<std::uint64_t()> options;

  void line(std::string_view text) const {
    if (sink) sink(text);
  }
  bool enabled(unsigned bit) const {
    const std::uint64_t word = options ? options() : 1;
    return ((word >> bit) & 1) != 0;
  }
  void lineIf(unsigned bit, std::string_view text) const {
    if (enabled(bit)) line(text);
  }
};

}  // namespace vexlor::window
