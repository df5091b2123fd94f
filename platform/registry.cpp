// Where the registry stand-in file lives, and the entries the system makes for installed controllers.
#include "platform/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>


namespace vexlor::platform {
namespace {

// The calibration key of one vendor/product pair once format() fills both %04X fields; for
// example, vendor 0x1234 and product 0xABCD give "...\VID_1234&PID_ABCD\Calibration".
constexpr std::string_view kCalibrationKey =
    "SYSTEM\\CurrentControlSet\\Control\\MediaProperties\\PrivateProperties\\DirectInput\\VID_%04X&PID_%04X\\Calibration";
constexpr std::string_view kOemKey =
    "SYSTEM\\CurrentControlSet\\Control\\MediaProperties\\PrivateProperties\\Joystick\\OEM\\VID_%04X&PID_%04X";
// Numbered subkeys 0 to 99 are scanned under one calibration key. When all of them exist, no free
// slot is found and no new entry is written.
constexpr int kMaxEntries = 100;

// Fills the two fields of a pattern into a 256-byte buffer. Both key patterns, expanded with two
// 4-digit hex fields, stay well under that size.
std::string format(std::string_view pattern, unsigned a, unsigned b) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, std::string(pattern).c_str(), a, b);
  return buffer;
}

}  // namespace

// The explicit file wins, then the XDG config folder, then HOME. An unset or empty variable counts
// as absent, so with neither XDG_CONFIG_HOME nor HOME the file lands under /tmp/.config/vexlor5.
std::string defaultRegistryPath() {
  if (const char* own = std::getenv("VEXLOR_REGISTRY_FILE"); own && *own) return own;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::string(config) + "/vexlor5/registry.ini";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/vexlor5/registry.ini";
}

void registerJoysticks(Registry& registry, const std::vector<JoystickInfo>& devices) {
  // Joystick ids already handed out, across all products, as the system numbers controllers.
  auto idsInUse = [&registry](const std::vector<JoystickInfo>& all) {
    // Bit n set means Joystick Id n is taken, so the mask covers ids 0 to 15 only.
    unsigned used = 0;
    for (const auto& d : all) {
      const std::string key = format(kCalibrationKey, d.vendor, d.productId);
      // Entry numbers are read as a contiguous run, and the first missing number ends the scan of
      // that key.
      for (int n = 0; n < kMaxEntries; ++n) {
        const std::string entry = key + "\\" + std::to_string(n);
        if (!registry.keyExists(Hive::LocalMachine, entry)) break;
        auto id = registry.readBinary(Hive::LocalMachine, entry, "Joystick Id");
        // Only a 4-byte value whose first byte is below 16 marks a bit, which keeps the shift
        // inside the 32-bit mask.
        if (id && id->size() == 4 && (*id)[0] < 16) used |= 1u << (*id)[0];
      }
    }
    return used;
  };
  for (const auto& device : devices) {
    const std::string key = format(kCalibrationKey, device.vendor, device.productId);
    // free is the first missing entry number. known means an existing entry already holds this
    // device's GUID, and then no calibration entry is written.
    int free = -1;
    bool known = false;
    for (int n = 0; n < kMaxEntries; ++n) {
      const std::string entry = key + "\\" + std::to_string(n);
      if (!registry.keyExists(Hive::LocalMachine, entry)) {
        free = n;
        break;
      }
      auto guid = registry.readBinary(Hive::LocalMachine, entry, "GUID");
      if (guid && guid->size() == 16 && std::equal(guid->begin(), guid->end(), device.guid.begin())) {
        known = true;
        break;
      }
    }
    if (!known && free >= 0) {
      // The mask is recomputed for each new entry, so an id written for an earlier device in this
      // loop counts as taken. With used = 0b0101, for example, the loop stops at id 1.
      const unsigned used = idsInUse(devices);
      std::uint32_t id = 0;
      while (id < 16 && (used & (1u << id))) ++id;
      const std::string entry = key + "\\" + std::to_string(free);
      (void)registry.writeBinary(Hive::LocalMachine, entry, "GUID", device.guid);
      const std::uint8_t idBytes[4] = {static_cast<std::uint8_t>(id), 0, 0, 0};
      (void)registry.writeBinary(Hive::LocalMachine, entry, "Joystick Id", idBytes);
    }
    // The OEM name is written only when none exists and the product name is non-empty, so an
    // existing name is never replaced.
    const std::string oem = format(kOemKey, device.vendor, device.productId);
    if (!registry.readString(Hive::LocalMachine, oem, "OEMName") && !device.product.empty())
      (void)registry.writeString(Hive::LocalMachine, oem, "OEMName", device.product);
  }
}

}  // namespace vexlor::platform
