// The module log (log::Log) as the platform::LogSink the subsystems take.
#pragma once

#include "log/log.h"
#include "platform/log_sink.h"

namespace vexlor::log {

/// Every line goes to the log with its time stamp; LogOptions are the log's own.
class LogLines final : public platform::LogSink {
 public:
  explicit LogLines(Log& log) : log_(log) {}
  void line(std::string_view text) override { log_.line("%.*s", static_cast<int>(text.size()), text.data()); }
  std::uint64_t options() const override { return log_.options(); }
  void setOptions(std::uint64_t options) override { log_.setOptions(options); }

 private:
  Log& log_;
};

}  // namespace vexlor::log
