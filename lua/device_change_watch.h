// Device-node arrivals and removals turned into the device-change handling of the open devices.
#pragma once

#include <functional>
#include <memory>

#include "platform/device_monitor.h"
#include "platform/dispatcher.h"

namespace vexlor::lua {

class ComDevices;

/// Watches a device monitor on the user-interface thread, as the server window takes the
/// device-change message there: each arrival or removal is handed to `ComDevices::deviceChange`
/// (connection 3 or 2, `event.comconnect` traps marked) while `handled()` says so, that is
/// while AutoScanDevices is Yes or LogOptions bit 13 or 25 is on. Events are taken (and so
/// dropped) while it says no. Stops watching when it goes.
class DeviceChangeWatch {
 public:
  /// Null `monitor`: nothing is watched.
  DeviceChangeWatch(platform::Dispatcher& ui, std::unique_ptr<platform::DeviceMonitor> monitor, ComDevices& devices,
                    std::function<bool()> handled);
  ~DeviceChangeWatch();
  DeviceChangeWatch(const DeviceChangeWatch&) = delete;
  DeviceChangeWatch& operator=(const DeviceChangeWatch&) = delete;

  bool watching() const { return watch_ != 0; }
  /// Takes what the monitor has now and hands it on (what the fd's readiness runs).
  void takeChanges();

 private:
  platform::Dispatcher& ui_;
  std::unique_ptr<platform::DeviceMonitor> monitor_;
  ComDevices& devices_;
  std::function<bool()> handled_;
  platform::WatchId watch_ = 0;
};

}  // namespace vexlor::lua
