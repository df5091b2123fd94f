// The module's registry entries in the registry stand-in file.
#include "settings/registry_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vexlor::settings {
namespace {

constexpr std::string_view kNewFileHeader = "; Registry entries of VEXLOR5 (stand-in)\n";
constexpr std::string_view kBinaryTag = "hex:";
constexpr std::string_view kStringTag = "sz:";

// The section name is the hive prefix plus the key. For example, LocalMachine with "Software\\X"
// gives "HKLM\\Software\\X", and any other hive gets "HKCU\\".
std::string fullKey(platform::Hive hive, std::string_view key) {
  return std::string(hive == platform::Hive::LocalMachine ? "HKLM\\" : "HKCU\\").append(key);
}

// A failed read of any kind, a missing file included, yields empty text.
std::string fileText(platform::FileSystem& files, const std::string& path) {
  auto read = files.readFile(path);
  return read.status.ok() ? std::move(read.data) : std::string();
}

}  // namespace

// The file is read only here. Later reads are served from text_, and each write replaces the whole
// file with it.
RegistryFile::RegistryFile(platform::FileSystem& files, std::string path)
    : files_(files), path_(std::move(path)), text_(fileText(files_, path_)) {}

// mutex_ guards text_. readBinary and readString hold it only inside this call.
std::optional<std::string> RegistryFile::read(platform::Hive hive, std::string_view key, std::string_view name) {
  std::lock_guard lock(mutex_);
  return text_.value(fullKey(hive, key), name);
}

bool RegistryFile::keyExists(platform::Hive hive, std::string_view key) {
  std::lock_guard lock(mutex_);
  return text_.hasKey(fullKey(hive, key));
}

std::optional<std::vector<std::uint8_t>> RegistryFile::readBinary(platform::Hive hive, std::string_view key,
                                                                   std::string_view name) {
  const auto text = read(hive, key, name);
  // The value must start with the tag and then hold comma-separated hex bytes. Any item that is
  // not hex, or that is above 0xFF, rejects the whole value. "hex:0a,ff" gives {10, 255}, and
  // "hex:" alone gives an empty vector.
  if (!text || !text->starts_with(kBinaryTag)) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::string_view rest = std::string_view(*text).substr(kBinaryTag.size());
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

std::optional<std::string> RegistryFile::readString(platform::Hive hive, std::string_view key, std::string_view name) {
  const auto text = read(hive, key, name);
  if (!text || !text->starts_with(kStringTag)) return std::nullopt;
  return text->substr(kStringTag.size());
}

bool RegistryFile::write(platform::Hive hive, std::string_view key, std::string_view name, std::string_view text) {
  std::lock_guard lock(mutex_);
  // A file that is still empty gets the header line before its first entry.
  if (text_.text().empty()) text_ = RegistryText(std::string(kNewFileHeader));
  text_.setValue(fullKey(hive, key), name, text);
  // The folder may not exist yet on a fresh machine.
  std::error_code ignored;
  // Failure to create the folder is ignored here; it shows up in replaceFile's result instead.
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
  return files_.replaceFile(path_, text_.text()).ok();
}

bool RegistryFile::writeBinary(platform::Hive hive, std::string_view key, std::string_view name,
                               std::span<const std::uint8_t> bytes) {
  std::string text(kBinaryTag);
  // Four bytes hold two hex digits plus the terminator.
  char item[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(item, sizeof item, "%02x", bytes[i]);
    if (i) text += ',';
    text += item;
  }
  return write(hive, key, name, text);
}

bool RegistryFile::writeString(platform::Hive hive, std::string_view key, std::string_view name, std::string_view value) {
  // A line break would end the value early in the file.
  std::string clean(kStringTag);
  clean.append(value);
  for (auto& c : clean)
    if (c == '\n' || c == '\r') c = ' ';
  return write(hive, key, name, clean);
}

}  // namespace vexlor::settings
