// HID devices for plug-ins: enumeration, reports and the report descriptor (hidapi on Linux).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vexlor::platform {

struct HidDeviceInfo {
  std::string path;  ///< the device node ("/dev/hidraw3"), the name a device change reports
  std::uint16_t vendor = 0, product = 0, version = 0;
  std::string manufacturer, productName, serial;
};

/// One open HID device. Report buffers start with the report id (0 when the device has none).
/// Calls return the bytes moved, or -1 on failure (then lastError() holds an errno value).
class HidDevice {
 public:
  virtual ~HidDevice() = default;
  /// Waits up to timeoutMs for an input report.
  virtual int read(std::span<std::uint8_t> into, int timeoutMs) = 0;
  virtual int write(std::span<const std::uint8_t> report) = 0;
  virtual int getInputReport(std::span<std::uint8_t> into) = 0;
  virtual int getFeatureReport(std::span<std::uint8_t> into) = 0;
  virtual int sendFeatureReport(std::span<const std::uint8_t> report) = 0;
  virtual int lastError() const = 0;
};

class HidSystem {
 public:
  virtual ~HidSystem() = default;
  /// Present devices, in the system's order.
  virtual std::vector<HidDeviceInfo> enumerate() = 0;
  /// Opens `path`; null when it cannot.
  virtual std::unique_ptr<HidDevice> open(const std::string& path) = 0;
  /// The raw report descriptor of `path` (empty when it cannot be read).
  virtual std::vector<std::uint8_t> reportDescriptor(const std::string& path) = 0;
};

/// hidapi's hidraw backend, report descriptors from sysfs; null when hidapi cannot start.
std::unique_ptr<HidSystem> openHidapi();

}  // namespace vexlor::platform
