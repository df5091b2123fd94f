// The module-wide log pointer with its silent stand-in.
#include "log/module_log.h"

#include <atomic>

namespace vexlor::log {
namespace {
std::atomic<Log*> installed{nullptr};
}

Log& moduleLog() {
  static Log silent;
  Log* log = installed.load(std::memory_order_acquire);
  return log ? *log : silent;
}

void installModuleLog(Log* log) { installed.store(log, std::memory_order_release); }

}  // namespace vexlor::log
