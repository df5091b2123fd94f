// The meaning of one device event, apart from the system's event source.
#include "platform/device_monitor.h"

#include <cstring>

namespace vexlor::platform {

std::optional<DeviceNodeChange> nodeChangeOf(const char* action, const char* node) {
  if (action == nullptr || node == nullptr || *node == '\0') return std::nullopt;
  if (std::strcmp(action, "add") == 0) return DeviceNodeChange{node, true};
  if (std::strcmp(action, "remove") == 0) return DeviceNodeChange{node, false};
  return std::nullopt;
}

}  // namespace vexlor::platform
