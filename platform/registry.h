// The registry the module reads and writes, and where its per-user stand-in file lives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/joysticks.h"

namespace vexlor::platform {

enum class Hive { LocalMachine, CurrentUser };

/// Keys are paths with "\" separators, matched without regard to case, as are value names.
/// Thread-safe. Every write replaces the file atomically.
class Registry {
 public:
  virtual ~Registry() = default;
  virtual bool keyExists(Hive hive, std::string_view key) = 0;
  virtual std::optional<std::vector<std::uint8_t>> readBinary(Hive hive, std::string_view key,
                                                              std::string_view name) = 0;
  virtual std::optional<std::string> readString(Hive hive, std::string_view key, std::string_view name) = 0;
  /// Creates the key when missing; false when the file cannot be written.
  virtual bool writeBinary(Hive hive, std::string_view key, std::string_view name,
                           std::span<const std::uint8_t> bytes) = 0;
  virtual bool writeString(Hive hive, std::string_view key, std::string_view name, std::string_view value) = 0;
};

/// $VEXLOR_REGISTRY_FILE when set, else ${XDG_CONFIG_HOME:-~/.config}/vexlor5/registry.ini.
std::string defaultRegistryPath();

/// What the system does when a controller is installed: each present device gets a
/// DirectInput calibration entry (its GUID and a free "Joystick Id") under its vendor/product
/// key and the OEM name of its product, unless it has them already. Entries are never removed.
void registerJoysticks(Registry& registry, const std::vector<JoystickInfo>& devices);

}  // namespace vexlor::platform
