// A plain game-controller layer for tests: devices are added, changed and removed by the test.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/joysticks.h"

namespace vexlor::input::testing {

// Devices live in shared_ptrs, while each opened Handle keeps only a weak_ptr, so removing a
// device makes its open handles fail their reads instead of keeping the device alive; the device
// list, known_ and every handle read share one mutex.
class FakeJoysticks final : public platform::JoystickSystem {
 public:
  struct Device {
    platform::JoystickInfo info;
    platform::JoyState state;
    bool readable = true;  ///< false: opens but every read fails
  };

  /// Adds a device; its GUID comes from vendor, product and serial or path as the real layer's.
  platform::JoystickInfo& add(std::uint16_t vendor, std::uint16_t product, std::string name, std::string path,
                              int buttons = 12) {
    std::lock_guard lock(mutex_);
    auto d = std::make_shared<Device>();
    d->info.vendor = vendor;
    d->info.productId = product;
    d->info.product = std::move(name);
    d->info.path = std::move(path);
    d->info.buttons = buttons;
    d->info.axes = 6;
    d->info.hats = 1;
    d->info.guid = platform::stableJoystickGuid(vendor, product, "", d->info.path);
    d->state.lX = d->state.lY = d->state.lZ = d->state.lRx = d->state.lRy = d->state.lRz = 32767;
    devices_.push_back(d);
    // The reference stays valid only until remove() drops the device, and edits made through it
    // skip the mutex; change() is the locked way to alter a device.
    return d->info;
  }
  void remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Drops every device with this path, and handles already open on it read false from then on.
    std::erase_if(devices_, [&](const auto& d) { return d->info.path == path; });
  }
  /// Changes a device's state (any thread).
  template <class F>
  void change(const std::string& path, F&& f) {
    std::lock_guard lock(mutex_);
    // f runs under the mutex, once per device with the path, so it must not call back into this
    // object, because the mutex is not recursive.
    for (auto& d : devices_)
      if (d->info.path == path) f(*d);
  }
  int opens() const { return opens_; }

  std::vector<platform::JoystickInfo> devices() override {
    std::lock_guard lock(mutex_);
    std::vector<platform::JoystickInfo> out;
    for (auto& d : devices_) out.push_back(d->info);
    return out;
  }

  std::unique_ptr<platform::JoystickDevice> open(const platform::Guid& guid) override {
    std::lock_guard lock(mutex_);
    for (auto& d : devices_) {
      if (d->info.guid != guid) continue;
      ++opens_;
      return std::make_unique<Handle>(this, std::weak_ptr<Device>(d));
    }
    return nullptr;
  }

  // Reports the difference between the paths seen at the last poll and those present now, removals
  // first and arrivals second: with A known, removing A and adding B yields {false, A}, {true, B}.
  // A device added and removed between two polls is never reported, and neither is a changed
  // device that keeps its path.
  std::vector<platform::DeviceChange> poll() override {
    std::lock_guard lock(mutex_);
    std::vector<platform::DeviceChange> changes;
    for (auto& [path, info] : known_)
      if (std::none_of(devices_.begin(), devices_.end(), [&](auto& d) { return d->info.path == path; }))
        changes.push_back({false, info});
    for (auto& d : devices_)
      if (!known_.contains(d->info.path)) changes.push_back({true, d->info});
    known_.clear();
    for (auto& d : devices_) known_[d->info.path] = d->info;
    // The first poll only records the devices present and returns nothing, so devices there from
    // the start are not reported as arrivals.
    if (!primed_) changes.clear();
    primed_ = true;
    return changes;
  }

 private:
  class Handle final : public platform::JoystickDevice {
   public:
    Handle(FakeJoysticks* owner, std::weak_ptr<Device> d) : owner_(owner), d_(std::move(d)) {}
    // The second argument is ignored; the state is copied only while the device still exists and
    // is readable.
    bool read(platform::JoyState& state, bool) override {
      std::lock_guard lock(owner_->mutex_);
      auto d = d_.lock();
      if (!d || !d->readable) return false;
      state = d->state;
      return true;
    }

   private:
    // Not owned: each handle must be destroyed before the FakeJoysticks it came from.
    FakeJoysticks* owner_;
    std::weak_ptr<Device> d_;
  };

  std::mutex mutex_;
  std::vector<std::shared_ptr<Device>> devices_;
  std::map<std::string, platform::JoystickInfo> known_;
  bool primed_ = false;
  int opens_ = 0;
};

}  // namespace vexlor::input::testing
