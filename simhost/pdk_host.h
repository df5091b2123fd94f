// The host's side of the PDK: the service provider, callback registry, time, user object, mouse rectangles.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "abi/pdk_abi.h"

namespace vexlor::simhost {

// One object implements every service. QueryService hands out pointers to its bases, so it has to
// outlive whoever holds them.
class PdkHost final : public abi::IServiceProvider,
                      public abi::IEventService,
                      public abi::ISimTimeService,
                      public abi::IUserObjectService,
                      public abi::IMouseRectService {
 public:
  PdkHost() = default;
  // Not copyable, because callers keep pointers into this object and its registrations.
  PdkHost(const PdkHost&) = delete;
  PdkHost& operator=(const PdkHost&) = delete;

  // Services as the module sees them.
  void* QueryService(const abi::Guid& service) override;
  void RegisterCallback(const abi::Guid& kind, abi::IPdkCallback* callback) override;
  void UnregisterCallback(const abi::Guid& kind, abi::IPdkCallback* callback) override;
  // Time and rate are plain doubles, set by the host's drive methods and read without the mutex.
  double GetSimTime() override { return simTime_; }
  double GetSimRate() override { return simRate_; }
  // Stays null, not an empty string, until setUserObject gives a non-empty name.
  const wchar_t* GetName() override { return userName_.empty() ? nullptr : userName_.c_str(); }
  std::uint32_t GetModeBits() override { return modeBits_; }
  void RegisterListener(abi::IMouseRectListener* listener) override;
  void UnregisterListener(abi::IMouseRectListener* listener) override;
  bool ClickRect(std::uint32_t rectId, std::uint32_t action) override;

  // The host's drive, on its user-interface thread.
  void fireFrame() { fire(abi::kFrameCallback, 0); }
  // Each fire method invokes the callbacks registered for its kind; only fireMessage passes a
  // nonzero message.
  void fireOneSecond() { fire(abi::kOneSecondCallback, 0); }
  void fireMessage(std::uint32_t message) { fire(abi::kMessageCallback, message); }
  // This value is what GetSimTime returns, and PanelsHost answers token reads with it.
  void setSimTime(double seconds) { simTime_ = seconds; }
  void setSimRate(double rate) { simRate_ = rate; }
  void setUserObject(const std::string& name, std::uint32_t modeBits);
  std::size_t callbackCount() const;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> clicks() const;

 private:
  // A callback may be registered under several kinds, and each pairing is its own entry.
  struct Registration {
    abi::Guid kind;
    abi::IPdkCallback* callback;
  };
  void fire(const abi::Guid& kind, std::uint32_t message);

  // Guards callbacks_, listeners_ and clicks_; the time, rate, name and mode bits are not under
  // it.
  mutable std::mutex mutex_;
  std::vector<Registration> callbacks_;
  std::vector<abi::IMouseRectListener*> listeners_;
  // Holds the rect id and action of each ClickRect call, in call order; nothing here clears it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> clicks_;
  double simTime_ = 0;
  double simRate_ = 1;
  std::wstring userName_;
  std::uint32_t modeBits_ = 0;
};

}  // namespace vexlor::simhost
