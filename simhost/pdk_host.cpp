// The host's side of the PDK: the service provider, callback registry, time, user object, mouse rectangles.
#include "simhost/pdk_host.h"

#include <algorithm>

namespace vexlor::simhost {

void* PdkHost::QueryService(const abi::Guid& service) {
  // Each cast yields the address of that interface's base subobject, and these differ between
  // bases under multiple inheritance. An unknown GUID gives null.
  if (service == abi::kEventService) return static_cast<abi::IEventService*>(this);
  if (service == abi::kSimTimeService) return static_cast<abi::ISimTimeService*>(this);
  if (service == abi::kUserObjectService) return static_cast<abi::IUserObjectService*>(this);
  if (service == abi::kMouseRectService) return static_cast<abi::IMouseRectService*>(this);
  return nullptr;
}

void PdkHost::RegisterCallback(const abi::Guid& kind, abi::IPdkCallback* callback) {
  if (callback == nullptr) return;
  std::lock_guard lock(mutex_);
  // Duplicates are kept, so a callback registered twice for one kind runs twice per fire.
  callbacks_.push_back({kind, callback});
}

void PdkHost::UnregisterCallback(const abi::Guid& kind, abi::IPdkCallback* callback) {
  std::lock_guard lock(mutex_);
  // Removes every registration that matches both kind and callback, duplicates included.
  std::erase_if(callbacks_, [&](const Registration& r) { return r.kind == kind && r.callback == callback; });
}

void PdkHost::RegisterListener(abi::IMouseRectListener* listener) {
  std::lock_guard lock(mutex_);
  // Unlike callbacks, a listener is stored once however often it registers.
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void PdkHost::UnregisterListener(abi::IMouseRectListener* listener) {
  std::lock_guard lock(mutex_);
  std::erase(listeners_, listener);
}

bool PdkHost::ClickRect(std::uint32_t rectId, std::uint32_t action) {
  std::lock_guard lock(mutex_);
  // Each request is only recorded for clicks() to report, and it is always answered as accepted.
  clicks_.emplace_back(rectId, action);
  return true;
}

void PdkHost::setUserObject(const std::string& name, std::uint32_t modeBits) {
  // Copies char by char, so each byte becomes one wide character.
  userName_.assign(name.begin(), name.end());
  modeBits_ = modeBits;
}

std::size_t PdkHost::callbackCount() const {
  std::lock_guard lock(mutex_);
  return callbacks_.size();
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> PdkHost::clicks() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, which the caller can read after the lock is released.
  return clicks_;
}

void PdkHost::fire(const abi::Guid& kind, std::uint32_t message) {
  std::vector<abi::IPdkCallback*> targets;
  {
    std::lock_guard lock(mutex_);
    // Takes a snapshot of the matching callbacks under the lock.
    for (const auto& r : callbacks_)
      if (r.kind == kind) targets.push_back(r.callback);
  }
  // Called outside the lock: a handler may unregister itself.
  for (auto* callback : targets) callback->Invoke(message);
}

}  // namespace vexlor::simhost
