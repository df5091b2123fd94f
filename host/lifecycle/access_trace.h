// Routes the OffsetArea's read and write traces into the log.
#pragma once

#include <span>

#include "ipc/offset_area.h"
#include "log/log.h"

namespace vexlor::host {

// Both the read and the write callbacks go to the same Log trace; only the write flag tells them
// apart.
class AccessTrace final : public ipc::AccessLog {
 public:
  explicit AccessTrace(log::Log& log) : log_(log) {}
  void readLine(const ipc::AccessLine& line) override { trace(line, false); }
  void writeLine(const ipc::AccessLine& line) override { trace(line, true); }

 private:
  void trace(const ipc::AccessLine& line, bool write) {
    // A null data pointer is passed as an empty span, so its size is never used with it.
    log_.trace(line.offset, std::span<const std::uint8_t>(line.data, line.data ? line.size : 0), write, line.sourceTag,
               static_cast<int>(line.clientId), static_cast<int>(line.releaseDelay));
  }
  log::Log& log_;
};

}  // namespace vexlor::host
