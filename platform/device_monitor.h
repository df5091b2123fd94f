// Arrival and removal of HID device nodes, from the system's device events (udev on Linux).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlor::platform {

struct DeviceNodeChange {
  std::string path;  ///< the device node, as HID enumeration names it ("/dev/hidraw3")
  bool arrived = false;
};

/// A source of device events that a dispatcher can watch: fd() turns readable when take() has
/// something.
class DeviceMonitor {
 public:
  virtual ~DeviceMonitor() = default;
  virtual int fd() const = 0;
  /// The changes waiting now (never blocks).
  virtual std::vector<DeviceNodeChange> take() = 0;
};

/// What one device event says: the node's arrival ("add") or removal ("remove"); nullopt for
/// any other action, or when the event names no node (either may be null).
std::optional<DeviceNodeChange> nodeChangeOf(const char* action, const char* node);

/// hidraw nodes through a udev monitor; null when udev is not available.
std::unique_ptr<DeviceMonitor> openHidrawMonitor();

}  // namespace vexlor::platform
