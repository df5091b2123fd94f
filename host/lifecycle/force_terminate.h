// The end of the process a user can ask for when the module is unloaded ([General] ForceTerminateTime).
#pragma once

#include <cstdint>
#include <functional>

namespace vexlor::host {

/// At process detach: with a time above 0, waits that long and then ends the process with exit
/// code 0, so a simulator that would hang while closing is ended all the same. 0 does nothing.
inline void forceTerminateAfterDetach(std::int64_t delayMs, const std::function<void(std::int64_t)>& sleepMs,
                                      const std::function<void(int)>& endProcess) {
  if (delayMs <= 0) return;
  sleepMs(delayMs);
  endProcess(0);
}

}  // namespace vexlor::host
