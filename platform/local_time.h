// The local wall-clock time, for log time lines.
#pragma once

namespace vexlor::platform {

struct LocalTime {
  int year = 0;    ///< full year, e.g. 2026
  int month = 0;   ///< 1 to 12
  int day = 0;     ///< 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

/// The current local time of this machine.
LocalTime localTimeNow();

}  // namespace vexlor::platform
