// hidraw arrivals and removals from a udev monitor on the kernel's device events.
#include <libudev.h>

#include "platform/device_monitor.h"

namespace vexlor::platform {
namespace {

class UdevMonitor final : public DeviceMonitor {
 public:
  UdevMonitor(udev* u, udev_monitor* m) : udev_(u), monitor_(m) {}
  ~UdevMonitor() override {
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
  }
  int fd() const override { return udev_monitor_get_fd(monitor_); }
  std::vector<DeviceNodeChange> take() override {
    std::vector<DeviceNodeChange> changes;
    // The monitor's socket is non-blocking: receive returns null once nothing waits.
    while (udev_device* d = udev_monitor_receive_device(monitor_)) {
      if (auto change = nodeChangeOf(udev_device_get_action(d), udev_device_get_devnode(d)))
        changes.push_back(std::move(*change));
      udev_device_unref(d);
      if (changes.size() >= 64) break;
    }
    return changes;
  }

 private:
  udev* udev_;
  udev_monitor* monitor_;
};

}  // namespace

std::unique_ptr<DeviceMonitor> openHidrawMonitor() {
  udev* u = udev_new();
  if (u == nullptr) return nullptr;
  udev_monitor* m = udev_monitor_new_from_netlink(u, "udev");
  if (m == nullptr || udev_monitor_filter_add_match_subsystem_devtype(m, "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(m) < 0) {
    if (m) udev_monitor_unref(m);
    udev_unref(u);
    return nullptr;
  }
  return std::make_unique<UdevMonitor>(u, m);
}

}  // namespace vexlor::platform
