// The registry stand-in file and the entries the system makes for installed controllers.
#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/text.h"
#include "platform/text_scan.h"

namespace vexlor::platform {
namespace {

constexpr std::string_view kCalibrationKey =
    "SYSTEM\\CurrentControlSet\\Control\\MediaProperties\\PrivateProperties\\DirectInput\\VID_%04X&PID_%04X\\Calibration";
constexpr std::string_view kOemKey =
    "SYSTEM\\CurrentControlSet\\Control\\MediaProperties\\PrivateProperties\\Joystick\\OEM\\VID_%04X&PID_%04X";
constexpr int kMaxEntries = 100;

std::string_view hivePrefix(Hive hive) { return hive == Hive::LocalMachine ? "HKLM\\" : "HKCU\\"; }

std::string format(std::string_view pattern, unsigned a, unsigned b) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, std::string(pattern).c_str(), a, b);
  return buffer;
}

}  // namespace

RegistryFile::RegistryFile(FileSystem& files, std::string path) : files_(files), path_(std::move(path)) { load(); }

void RegistryFile::load() {
  auto read = files_.readFile(path_);
  if (!read.status.ok()) return;
  Key* current = nullptr;
  std::size_t pos = 0;
  const std::string& text = read.data;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line(trim(std::string_view(text).substr(pos, end - pos)));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string name = line.substr(1, line.size() - 2);
      current = &keys_[toLowerAscii(name)];
      current->name = name;
      continue;
    }
    const auto equals = line.find('=');
    if (current == nullptr || equals == std::string::npos) continue;
    std::string name(trim(std::string_view(line).substr(0, equals)));
    current->values[toLowerAscii(name)] = {name, line.substr(equals + 1)};
  }
}

bool RegistryFile::store() {
  std::string text = "; Registry entries of VEXLOR5 (stand-in)\n";
  for (const auto& [_, key] : keys_) {
    text += "[" + key.name + "]\n";
    for (const auto& [__, value] : key.values) text += value.name + "=" + value.text + "\n";
    text += "\n";
  }
  // The folder may not exist yet on a fresh machine.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
  return files_.replaceFile(path_, text).ok();
}

const RegistryFile::Value* RegistryFile::find(Hive hive, std::string_view key, std::string_view name) {
  auto k = keys_.find(toLowerAscii(std::string(hivePrefix(hive)) + std::string(key)));
  if (k == keys_.end()) return nullptr;
  auto v = k->second.values.find(toLowerAscii(name));
  return v == k->second.values.end() ? nullptr : &v->second;
}

bool RegistryFile::keyExists(Hive hive, std::string_view key) {
  std::lock_guard lock(mutex_);
  const std::string name = toLowerAscii(std::string(hivePrefix(hive)) + std::string(key));
  if (keys_.contains(name)) return true;
  // A key exists while it has subkeys, as the registry's do.
  auto next = keys_.lower_bound(name + "\\");
  return next != keys_.end() && next->first.starts_with(name + "\\");
}

std::optional<std::vector<std::uint8_t>> RegistryFile::readBinary(Hive hive, std::string_view key,
                                                                  std::string_view name) {
  std::lock_guard lock(mutex_);
  const Value* v = find(hive, key, name);
  if (v == nullptr || !v->text.starts_with("hex:")) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::string_view rest = std::string_view(v->text).substr(4);
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string item(rest.substr(0, comma));
    char* end = nullptr;
    const unsigned long b = std::strtoul(item.c_str(), &end, 16);
    if (end == item.c_str() || b > 0xFF) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(b));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return bytes;
}

std::optional<std::string> RegistryFile::readString(Hive hive, std::string_view key, std::string_view name) {
  std::lock_guard lock(mutex_);
  const Value* v = find(hive, key, name);
  if (v == nullptr || !v->text.starts_with("sz:")) return std::nullopt;
  return v->text.substr(3);
}

bool RegistryFile::write(Hive hive, std::string_view key, std::string_view name, std::string text) {
  std::lock_guard lock(mutex_);
  const std::string full = std::string(hivePrefix(hive)) + std::string(key);
  Key& k = keys_[toLowerAscii(full)];
  if (k.name.empty()) k.name = full;
  k.values[toLowerAscii(name)] = {std::string(name), std::move(text)};
  return store();
}

bool RegistryFile::writeBinary(Hive hive, std::string_view key, std::string_view name,
                               std::span<const std::uint8_t> bytes) {
  std::string text = "hex:";
  char item[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(item, sizeof item, "%02x", bytes[i]);
    if (i) text += ',';
    text += item;
  }
  return write(hive, key, name, std::move(text));
}

bool RegistryFile::writeString(Hive hive, std::string_view key, std::string_view name, std::string_view value) {
  // A line break would end the value early in the file.
  std::string clean(value);
  for (auto& c : clean)
    if (c == '\n' || c == '\r') c = ' ';
  return write(hive, key, name, "sz:" + clean);
}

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
    unsigned used = 0;
    for (const auto& d : all) {
      const std::string key = format(kCalibrationKey, d.vendor, d.productId);
      for (int n = 0; n < kMaxEntries; ++n) {
        const std::string entry = key + "\\" + std::to_string(n);
        if (!registry.keyExists(Hive::LocalMachine, entry)) break;
        auto id = registry.readBinary(Hive::LocalMachine, entry, "Joystick Id");
        if (id && id->size() == 4 && (*id)[0] < 16) used |= 1u << (*id)[0];
      }
    }
    return used;
  };
  for (const auto& device : devices) {
    const std::string key = format(kCalibrationKey, device.vendor, device.productId);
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
      const unsigned used = idsInUse(devices);
      std::uint32_t id = 0;
      while (id < 16 && (used & (1u << id))) ++id;
      const std::string entry = key + "\\" + std::to_string(free);
      (void)registry.writeBinary(Hive::LocalMachine, entry, "GUID", device.guid);
      const std::uint8_t idBytes[4] = {static_cast<std::uint8_t>(id), 0, 0, 0};
      (void)registry.writeBinary(Hive::LocalMachine, entry, "Joystick Id", idBytes);
    }
    const std::string oem = format(kOemKey, device.vendor, device.productId);
    if (!registry.readString(Hive::LocalMachine, oem, "OEMName") && !device.product.empty())
      (void)registry.writeString(Hive::LocalMachine, oem, "OEMName", device.product);
  }
}

}  // namespace vexlor::platform
