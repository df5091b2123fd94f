// The simulator's plug-in development kit as the module sees it: a service provider and its services.
#pragma once

#include <cstdint>

#include "abi/panels_abi.h"

namespace vexlor::abi {

/// Asked of slot 712 of `Panels` to obtain the service provider.
inline constexpr Guid kPdkServiceProvider{0x4B31D75B, 0x44CA, 0x4AAA, {0x97, 0xF4, 0x30, 0xAC, 0xD2, 0x3F, 0x14, 0xE7}};

/// Callback kinds the module registers.
inline constexpr Guid kOneSecondCallback{0xAF64E7C8, 0x81DF, 0x46DD, {0x8F, 0x46, 0x8E, 0x40, 0x9E, 0x42, 0xEF, 0x6F}};
inline constexpr Guid kFrameCallback{0xC98B247B, 0xC8EA, 0x4F70, {0x8E, 0xD7, 0x2D, 0xFB, 0x19, 0x17, 0x51, 0xE3}};
inline constexpr Guid kCustomRenderCallback{0x24F5B477, 0xCFCB, 0x4AC1, {0x8F, 0xEE, 0xDD, 0x60, 0x14, 0xF8, 0xE9, 0x16}};
inline constexpr Guid kMessageCallback{0x5DAFFF1B, 0x8E70, 0x47E9, {0x87, 0x2B, 0x9F, 0x71, 0x7B, 0x11, 0x28, 0xBB}};

/// Services the module queries from the provider; identifiers of this host's own.
inline constexpr Guid kEventService{0x7A1C0001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
inline constexpr Guid kSimTimeService{0x7A1C0001, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};
inline constexpr Guid kUserObjectService{0x7A1C0001, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 3}};
inline constexpr Guid kMouseRectService{0x7A1C0001, 0x0004, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 4}};

/// PDK message numbers delivered to message callbacks.
enum PdkMessage : std::uint32_t { kLoadingComplete = 407 };

/// One registered callback. `message` is the PDK message number for message callbacks, 0 else.
class IPdkCallback {
 public:
  virtual void Invoke(std::uint32_t message) = 0;

 protected:
  ~IPdkCallback() = default;
};

class IEventService {
 public:
  virtual void RegisterCallback(const Guid& kind, IPdkCallback* callback) = 0;
  virtual void UnregisterCallback(const Guid& kind, IPdkCallback* callback) = 0;

 protected:
  ~IEventService() = default;
};

class ISimTimeService {
 public:
  /// Simulation time in seconds since the flight started.
  virtual double GetSimTime() = 0;
  /// How fast simulated time runs against real time (1 normal, 0.5 half, 4 four times).
  virtual double GetSimRate() = 0;

 protected:
  ~ISimTimeService() = default;
};

class IUserObjectService {
 public:
  /// The user object's name, or null while there is none. Valid until the next frame.
  virtual const wchar_t* GetName() = 0;
  /// Mode bits: bit 0 PAUSE … bit 12 INSTANT_REPLAY.
  virtual std::uint32_t GetModeBits() = 0;

 protected:
  ~IUserObjectService() = default;
};

class IMouseRectListener {
 public:
  virtual void MouseRectEvent(std::uint32_t rectId, std::uint32_t action) = 0;

 protected:
  ~IMouseRectListener() = default;
};

class IMouseRectService {
 public:
  virtual void RegisterListener(IMouseRectListener* listener) = 0;
  virtual void UnregisterListener(IMouseRectListener* listener) = 0;
  /// Performs click type `action` on gauge rectangle `rectId`; false when there is none.
  virtual bool ClickRect(std::uint32_t rectId, std::uint32_t action) = 0;

 protected:
  ~IMouseRectService() = default;
};

class IServiceProvider {
 public:
  /// The service with that identifier, or null.
  virtual void* QueryService(const Guid& service) = 0;

 protected:
  ~IServiceProvider() = default;
};

}  // namespace vexlor::abi
