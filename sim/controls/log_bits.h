// Where this library's log lines go, and the LogOptions bits it tests.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace vexlor::controls {

/// LogOptions bits tested here (bit numbers).
namespace logbit {
inline constexpr unsigned kAddedControls = 5;
inline constexpr unsigned kAxisProcessing = 7;
inline constexpr unsigned kIntercepted = 8;
inline constexpr unsigned kControlsSent = 15;
inline constexpr unsigned kSpecialWrites = 27;
inline constexpr unsigned kControlsList = 45;
inline constexpr unsigned kAxes = 60;
inline constexpr unsigned kEvents = 61;
inline constexpr unsigned kButtonsKeys = 62;
}  // namespace logbit

/// The module log as this library needs it: LogOptions and one line per call. The real log
/// adapts to it; tests record lines.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual uint64_t options() const = 0;
  virtual void setOptions(uint64_t options) = 0;
  /// One finished line, without line end.
  virtual void line(std::string_view text) = 0;

  bool enabled(unsigned bit) const { return (options() >> bit) & 1; }
  /// Formats into a stack buffer (cut at 512 bytes) and writes the line; allocates nothing.
  void format(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (n < 0) return;
    line(std::string_view(buffer, n < int(sizeof buffer) ? size_t(n) : sizeof buffer - 1));
  }
};

/// A sink that drops everything, with fixed options.
class NullLogSink final : public LogSink {
 public:
  uint64_t options() const override { return options_; }
  void setOptions(uint64_t options) override { options_ = options; }
  void line(std::string_view) override {}

 private:
  uint64_t options_ = 0;
};

}  // namespace vexlor::controls
