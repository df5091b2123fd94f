// printf-style formatting into a string sized to its text, for log lines holding paths and names.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace vexlor::log {

/// The text `format` makes of the arguments, however long (a fixed buffer would cut a long path).
/// An invalid format gives an empty text.
inline std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n));
    std::vsnprintf(out.data(), out.size() + 1, format, again);
  }
  va_end(again);
  return out;
}

}  // namespace vexlor::log
