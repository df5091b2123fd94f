// The one log interface the subsystems take: finished lines and the LogOptions word.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace vexlor::platform {

/// Where a subsystem's log lines go. The module's log adapts to it (log::LogLines); other sinks
/// may record or drop the lines. Implementations take lines from any thread.
class LogSink {
 public:
  virtual ~LogSink() = default;
  /// One finished line: its text without the time stamp and without a line end.
  virtual void line(std::string_view text) = 0;
  /// The LogOptions word.
  virtual std::uint64_t options() const = 0;
  /// Replaces the LogOptions word (the log-options control does this).
  virtual void setOptions(std::uint64_t options) = 0;

  /// True when LogOptions bit `bit` is set.
  bool enabled(unsigned bit) const { return bit < 64 && ((options() >> bit) & 1) != 0; }
  /// The line, only when LogOptions bit `bit` is set.
  void lineIf(unsigned bit, std::string_view text) {
    if (enabled(bit)) line(text);
  }
  /// Formats into a stack buffer (cut at 511 bytes) and writes the line; allocates nothing.
  void format(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (n < 0) return;
    line(std::string_view(buffer, n < int(sizeof buffer) ? std::size_t(n) : sizeof buffer - 1));
  }
};

/// A sink that drops every line; it keeps the LogOptions word it is given.
class NullLogSink final : public LogSink {
 public:
  explicit NullLogSink(std::uint64_t options = 0) : options_(options) {}
  void line(std::string_view) override {}
  std::uint64_t options() const override { return options_; }
  void setOptions(std::uint64_t options) override { options_ = options; }

 private:
  std::uint64_t options_;
};

namespace detail {
/// noLog()'s sink: its LogOptions stay 0, since every holder without a log shares it.
class DiscardLog final : public LogSink {
 public:
  void line(std::string_view) override {}
  std::uint64_t options() const override { return 0; }
  void setOptions(std::uint64_t) override {}
};
}  // namespace detail

/// The shared sink of holders given no log: drops every line, LogOptions 0 whatever is set.
inline LogSink& noLog() {
  static detail::DiscardLog sink;
  return sink;
}

}  // namespace vexlor::platform
