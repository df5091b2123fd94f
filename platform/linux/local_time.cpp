// Local wall-clock time from the C library's time zone rules.
#include "platform/local_time.h"

#include <ctime>

namespace vexlor::platform {

LocalTime localTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace vexlor::platform
