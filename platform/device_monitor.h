// Arrival and removal of HID device nodes, from the system's device events (udev on Linux).
#pragma once

#include <memory>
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

/// hidraw nodes through a udev monitor; null when udev is not available.
std::unique_ptr<DeviceMonitor> openHidrawMonitor();

}  // namespace vexlor::platform
