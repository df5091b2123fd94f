// Game controllers: the attached devices, their states and their arrivals and removals.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexlor::platform {

/// A 16-byte identifier in the Windows GUID byte order (Data1..Data3 little-endian as stored).
using Guid = std::array<std::uint8_t, 16>;

inline bool isNullGuid(const Guid& g) {
  for (auto b : g)
    if (b != 0) return false;
  return true;
}

/// Top-level HID usages (usage page × 256 + usage) the scan looks at.
inline constexpr std::uint16_t kUsageJoystick = 0x104;
inline constexpr std::uint16_t kUsageGamePad = 0x105;

/// One attached game controller as the device layer reports it.
struct JoystickInfo {
  std::string path;          ///< the device's path; "virtual:..." for a software device
  std::string product;       ///< product string, may be empty
  std::string manufacturer;  ///< may be empty
  std::string serial;        ///< may be empty
  std::uint16_t vendor = 0;
  std::uint16_t productId = 0;
  std::uint16_t version = 0;
  std::uint16_t usage = kUsageJoystick;
  /// Stable for the same physical device across replugging and restarts: derived from vendor,
  /// product and serial number, or from the path when there is no serial number.
  Guid guid{};
  int axes = 0;
  int buttons = 0;
  int hats = 0;
};

/// The standard joystick record: six axes, two sliders, four POVs (hundredths of degrees, all
/// bits set when centred) and 32 buttons (top bit set when pressed). 80 bytes.
struct JoyState {
  std::int32_t lX = 0, lY = 0, lZ = 0, lRx = 0, lRy = 0, lRz = 0;
  std::int32_t rglSlider[2] = {0, 0};
  std::uint32_t rgdwPOV[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  std::uint8_t rgbButtons[32] = {};
};
static_assert(sizeof(JoyState) == 80);

/// An opened controller. read() may be called from any one thread at a time per device.
class JoystickDevice {
 public:
  virtual ~JoystickDevice() = default;
  /// Fills `state` with the current values; false when the device is gone or cannot be read.
  /// Axes read 0..65535 (centre 32767) in both modes: the kernel's input layer gives no
  /// uncalibrated values of its own.
  virtual bool read(JoyState& state, bool raw) = 0;
};

/// A device arriving or leaving.
struct DeviceChange {
  bool arrived = false;
  JoystickInfo device;  ///< for a removal, what was known of it (the path at least)
};

/// The game-controller layer.
class JoystickSystem {
 public:
  virtual ~JoystickSystem() = default;
  /// The controllers present now.
  virtual std::vector<JoystickInfo> devices() = 0;
  /// Opens the present device with `guid`; null when there is none or it cannot be opened.
  virtual std::unique_ptr<JoystickDevice> open(const Guid& guid) = 0;
  /// Arrivals and removals since the last call (the first call reports nothing).
  virtual std::vector<DeviceChange> poll() = 0;
};

/// The stable identifier of a device from what it reports (see JoystickInfo::guid).
Guid stableJoystickGuid(std::uint16_t vendor, std::uint16_t product, const std::string& serial,
                        const std::string& path);

/// The real controllers of this machine, through SDL2's joystick API; null when SDL's joystick
/// subsystem cannot start. Several may exist at once (SDL counts its users).
std::unique_ptr<JoystickSystem> openSdlJoysticks();

}  // namespace vexlor::platform
