// HID through hidapi's hidraw backend; report descriptors read from sysfs (hidapi 0.13 has no call for them).
#include <errno.h>
#include <hidapi/hidapi.h>

#include <cwchar>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/hid.h"

namespace vexlor::platform {
namespace {

// Converts a hidapi wide string to at most 127 bytes, turning each character at or above 0x80 into
// '?', so L"Pad™" becomes "Pad?"; a null pointer gives an empty string.
std::string narrow(const wchar_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (; *text != 0 && out.size() < 127; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

// Owns the handle that open() got from hidapi and closes it when destroyed; each call forwards its
// span to the matching hidapi call and passes the result through check().
class HidapiDevice final : public HidDevice {
 public:
  explicit HidapiDevice(hid_device* d) : d_(d) {}
  ~HidapiDevice() override { hid_close(d_); }
  // hidapi returns 0 when the timeout passes with no report, and check() does not treat that as a
  // failure.
  int read(std::span<std::uint8_t> into, int timeoutMs) override { return check(hid_read_timeout(d_, into.data(), into.size(), timeoutMs)); }
  int write(std::span<const std::uint8_t> report) override { return check(hid_write(d_, report.data(), report.size())); }
  int getInputReport(std::span<std::uint8_t> into) override { return check(hid_get_input_report(d_, into.data(), into.size())); }
  int getFeatureReport(std::span<std::uint8_t> into) override { return check(hid_get_feature_report(d_, into.data(), into.size())); }
  int sendFeatureReport(std::span<const std::uint8_t> report) override {
    return check(hid_send_feature_report(d_, report.data(), report.size()));
  }
  int lastError() const override { return error_; }

 private:
  // A negative result records errno, or EIO when hidapi failed without setting it; success never
  // clears error_, so it keeps the last failure.
  int check(int n) {
    if (n < 0) error_ = errno != 0 ? errno : EIO;
    return n;
  }
  hid_device* d_;
  int error_ = 0;
};

class HidapiSystem final : public HidSystem {
 public:
  ~HidapiSystem() override { hid_exit(); }
  std::vector<HidDeviceInfo> enumerate() override {
    std::vector<HidDeviceInfo> list;
    // Vendor and product 0 ask for every device; the linked list is copied in its own order and
    // freed before returning.
    hid_device_info* all = hid_enumerate(0, 0);
    for (hid_device_info* d = all; d != nullptr; d = d->next) {
      HidDeviceInfo info;
      info.path = d->path ? d->path : "";
      info.vendor = d->vendor_id;
      info.product = d->product_id;
      info.version = d->release_number;
      info.manufacturer = narrow(d->manufacturer_string);
      info.productName = narrow(d->product_string);
      info.serial = narrow(d->serial_number);
      list.push_back(std::move(info));
    }
    hid_free_enumeration(all);
    return list;
  }
  std::unique_ptr<HidDevice> open(const std::string& path) override {
    hid_device* d = hid_open_path(path.c_str());
    return d ? std::make_unique<HidapiDevice>(d) : nullptr;
  }
  // Maps a device node to its sysfs entry, e.g. "/dev/hidraw3" to
  // "/sys/class/hidraw/hidraw3/device/report_descriptor"; a path without '/', a last name not
  // starting with "hidraw" or holding "..", or an unopenable file gives an empty result, and at
  // most 4096 bytes are read.
  std::vector<std::uint8_t> reportDescriptor(const std::string& path) override {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    const std::string node = path.substr(slash + 1);
    if (node.rfind("hidraw", 0) != 0 || node.find("..") != std::string::npos) return {};
    std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
    std::vector<std::uint8_t> bytes;
    char c;
    while (bytes.size() < 4096 && in.get(c)) bytes.push_back(static_cast<std::uint8_t>(c));
    return bytes;
  }
};

}  // namespace

// hid_init must succeed before any other hidapi call; the system returned here calls hid_exit when
// destroyed.
std::unique_ptr<HidSystem> openHidapi() {
  if (hid_init() != 0) return nullptr;
  return std::make_unique<HidapiSystem>();
}

}  // namespace vexlor::platform
