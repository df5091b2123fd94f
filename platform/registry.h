// The registry entries the module reads and writes, kept in a small per-user file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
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

/// The registry stand-in: an INI-like text file, one "[HKLM\key]" or "[HKCU\key]" section per
/// key, values as "name=hex:0a,0b" or "name=sz:text". A missing or unreadable file is empty.
class RegistryFile final : public Registry {
 public:
  RegistryFile(FileSystem& files, std::string path);
  bool keyExists(Hive hive, std::string_view key) override;
  std::optional<std::vector<std::uint8_t>> readBinary(Hive hive, std::string_view key,
                                                      std::string_view name) override;
  std::optional<std::string> readString(Hive hive, std::string_view key, std::string_view name) override;
  bool writeBinary(Hive hive, std::string_view key, std::string_view name,
                   std::span<const std::uint8_t> bytes) override;
  bool writeString(Hive hive, std::string_view key, std::string_view name, std::string_view value) override;

 private:
  struct Value {
    std::string name;
    std::string text;  // as stored: "hex:..." or "sz:..."
  };
  struct Key {
    std::string name;
    std::map<std::string, Value> values;  // lower-case name -> value
  };
  void load();
  bool store();
  const Value* find(Hive hive, std::string_view key, std::string_view name);
  bool write(Hive hive, std::string_view key, std::string_view name, std::string text);

  FileSystem& files_;
  std::string path_;
  std::mutex mutex_;
  std::map<std::string, Key> keys_;  // lower-case "HKLM\key" -> key
};

/// $VEXLOR_REGISTRY_FILE when set, else ${XDG_CONFIG_HOME:-~/.config}/vexlor5/registry.ini.
std::string defaultRegistryPath();

/// What the system does when a controller is installed: each present device gets a
/// DirectInput calibration entry (its GUID and a free "Joystick Id") under its vendor/product
/// key and the OEM name of its product, unless it has them already. Entries are never removed.
void registerJoysticks(Registry& registry, const std::vector<JoystickInfo>& devices);

}  // namespace vexlor::platform
