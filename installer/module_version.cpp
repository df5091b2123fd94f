// The module's version as the installer reads it from the file, without loading the module.
#include "installer/module_version.h"

#include <elf.h>

#include <cstring>

#include "platform/text.h"

namespace vexlor::installer {
namespace {

constexpr std::string_view kSectionName = ".vexlor_version";

// Checking offset first keeps file.size() - offset from wrapping, so a short or truncated file
// gives false instead of a read past the end.
template <typename T>
bool load(std::string_view file, std::uint64_t offset, T& out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, file.data() + offset, sizeof(T));
  return true;
}

// The first line of the form "key=value" wins. The key must be followed directly by '=', so
// "ProductVersionX=1" doesn't match, and a missing key gives an empty string.
std::string valueOf(std::string_view record, std::string_view key) {
  std::size_t pos = 0;
  while (pos < record.size()) {
    std::size_t end = record.find('\n', pos);
    if (end == std::string_view::npos) end = record.size();
    std::string_view line = record.substr(pos, end - pos);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
      return std::string(line.substr(key.size() + 1));
    pos = end + 1;
  }
  return {};
}

}  // namespace

std::optional<VersionRecord> readVersionRecord(std::string_view file) {
  Elf64_Ehdr header{};
  // Rejects a file that is too short for a header, lacks the ELF magic, is not 64-bit, has an
  // unexpected section header size, or has a name table index past the section count.
  if (!load(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shstrndx >= header.e_shnum)
    return std::nullopt;
  Elf64_Shdr names{};
  if (!load(file, header.e_shoff + std::uint64_t{header.e_shstrndx} * sizeof(Elf64_Shdr), names)) return std::nullopt;
  for (std::uint16_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section{};
    if (!load(file, header.e_shoff + std::uint64_t{i} * sizeof(Elf64_Shdr), section)) return std::nullopt;
    // A name lying outside the name table or the file skips only that section; it doesn't fail the
    // whole read.
    if (section.sh_name >= names.sh_size || names.sh_offset > file.size() ||
        names.sh_offset + section.sh_name >= file.size())
      continue;
    const char* name = file.data() + names.sh_offset + section.sh_name;
    const std::size_t room = file.size() - (names.sh_offset + section.sh_name);
    // strnlen is bounded by the bytes left in the file, so an unterminated name at its end is not
    // read past.
    if (std::string_view(name, strnlen(name, room)) != kSectionName) continue;
    // The first section with this name decides the result: if its bytes aren't in the file, the
    // result is nullopt and no further sections are searched.
    if (section.sh_type == SHT_NOBITS || section.sh_offset > file.size() ||
        section.sh_size > file.size() - section.sh_offset)
      return std::nullopt;
    std::string_view record = file.substr(section.sh_offset, section.sh_size);
    // Bytes after the first NUL, such as padding, are ignored.
    record = record.substr(0, record.find('\0'));
    return VersionRecord{valueOf(record, "OriginalFilename"), valueOf(record, "ProductVersion")};
  }
  return std::nullopt;
}

std::uint32_t encodeVersion(std::string_view productVersion, std::string* shown) {
  // Worked example: "5.15" is padded to six characters. Character 4 is NUL, so it becomes '0' and
  // the text "5.150" gives 0x51500000. Character 1 is never read.
  std::string text(productVersion.substr(0, 6));
  text.resize(6, '\0');
  if (!std::isdigit(static_cast<unsigned char>(text[4]))) {
    text[4] = '0';
    text.resize(5);
  }
  auto nibble = [](char c) { return static_cast<std::uint32_t>(static_cast<unsigned char>(c) & 0x0F); };
  std::uint32_t value = nibble(text[0]) << 28 | nibble(text[2]) << 24 | nibble(text[3]) << 20 | nibble(text[4]) << 16;
  if (text.size() > 5 && text[5] >= 'a' && text[5] <= 'z') value += static_cast<std::uint32_t>(text[5] - 'a' + 1);
  if (shown) *shown = std::string(text.c_str());
  return value;
}

std::uint32_t installedVersion(std::string_view file, std::string* shown) {
  const auto record = readVersionRecord(file);
  // shown is left untouched whenever 0 is returned.
  if (!record || record->productVersion.empty()) return 0;
  const std::string& name = record->originalFilename;
  if (!platform::startsWithIgnoreCase(name, "VEXLOR")) return 0;
  return encodeVersion(record->productVersion, shown);
}

}  // namespace vexlor::installer
