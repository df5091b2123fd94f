// The device monitor's events handed to the open devices on the user-interface thread.
#include "lua/device_change_watch.h"

#include "lua/com_devices.h"

namespace vexlor::lua {

DeviceChangeWatch::DeviceChangeWatch(platform::Dispatcher& ui, std::unique_ptr<platform::DeviceMonitor> monitor,
                                     ComDevices& devices, std::function<bool()> handled)
    : ui_(ui), monitor_(std::move(monitor)), devices_(devices), handled_(std::move(handled)) {
  // The callback captures this, so the watch must be removed before the object goes; the
  // destructor does that whenever watch_ is nonzero.
  if (monitor_) watch_ = ui_.watchFd(monitor_->fd(), platform::kReadable, [this](unsigned) { takeChanges(); });
}

DeviceChangeWatch::~DeviceChangeWatch() {
  if (watch_ != 0) ui_.unwatchFd(watch_);
}

void DeviceChangeWatch::takeChanges() {
  if (!monitor_) return;
  // An empty handled_ counts as yes. The answer is read once before the loop, so one batch of
  // changes is either all delivered or all drained.
  const bool handled = !handled_ || handled_();
  for (const auto& change : monitor_->take())
    if (handled) devices_.deviceChange(change.path, change.arrived);
}

}  // namespace vexlor::lua
