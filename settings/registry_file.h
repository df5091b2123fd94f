// The registry entries the module reads and writes, kept in the registry stand-in file.
#pragma once

#include <mutex>
#include <string>

#include "platform/file_system.h"
#include "platform/registry.h"
#include "settings/registry_text.h"

namespace vexlor::settings {

/// The registry stand-in as the module sees it: "[HKLM\key]" or "[HKCU\key]" sections, values as
/// "name=hex:0a,0b" or "name=sz:text", read and edited by RegistryText's rules, so the module,
/// the installer and the set-up scripts agree on which of two duplicates counts, and a write keeps
/// every other line. The file is read once; a missing or unreadable file is empty. Thread-safe;
/// every write replaces the file atomically.
class RegistryFile final : public platform::Registry {
 public:
  RegistryFile(platform::FileSystem& files, std::string path);
  bool keyExists(platform::Hive hive, std::string_view key) override;
  std::optional<std::vector<std::uint8_t>> readBinary(platform::Hive hive, std::string_view key,
                                                      std::string_view name) override;
  std::optional<std::string> readString(platform::Hive hive, std::string_view key, std::string_view name) override;
  bool writeBinary(platform::Hive hive, std::string_view key, std::string_view name,
                   std::span<const std::uint8_t> bytes) override;
  bool writeString(platform::Hive hive, std::string_view key, std::string_view name, std::string_view value) override;

 private:
  std::optional<std::string> read(platform::Hive hive, std::string_view key, std::string_view name);
  bool write(platform::Hive hive, std::string_view key, std::string_view name, std::string_view text);

  platform::FileSystem& files_;
  std::string path_;
  std::mutex mutex_;
  RegistryText text_;
};

}  // namespace vexlor::settings
