// The module log (log::Log) as this library's LogSink.
#pragma once

#include "log/log.h"
#include "sim/controls/log_sink.h"

namespace vexlor::controls {

class ModuleLogSink final : public LogSink {
 public:
  explicit ModuleLogSink(log::Log& log) : log_(log) {}
  uint64_t options() const override { return log_.options(); }
  void setOptions(uint64_t options) override { log_.setOptions(options); }
  void line(std::string_view text) override { log_.line("%.*s", int(text.size()), text.data()); }

 private:
  log::Log& log_;
};

}  // namespace vexlor::controls
