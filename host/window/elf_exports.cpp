// The functions a shared object exports, read from its dynamic symbol table without loading it.
#include "host/window/elf_exports.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace vexlor::window {
namespace {

// Values from the ELF standard for a 64-bit little-endian image and for the dynamic symbol section
// type, plus the fixed ELF64 sizes of the file header, a section header and a symbol entry.
constexpr std::uint8_t kElfClass64 = 2;
constexpr std::uint8_t kElfDataLittle = 1;
constexpr std::uint32_t kSectionDynsym = 11;
constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kSectionHeaderSize = 64;
constexpr std::size_t kSymbolSize = 24;
constexpr std::uint8_t kBindGlobal = 1;
constexpr std::uint8_t kBindWeak = 2;

template <class T>
std::optional<T> read(std::string_view image, std::uint64_t offset) {
  // The check subtracts instead of adding, so offset plus size cannot overflow. memcpy reads the
  // value without needing the bytes to be aligned.
  if (offset > image.size() || image.size() - offset < sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, image.data() + offset, sizeof(T));
  return value;  // the host is little-endian, as the only images accepted
}

struct Section {
  std::uint32_t type = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t link = 0;
};

// Reads entry `index` of the header table at `table`: type at +4, file offset at +24, size at +32
// and link at +40. The section's bytes must lie inside the image, so callers can slice them
// without checking again.
std::optional<Section> section(std::string_view image, std::uint64_t table, std::uint16_t count, std::uint16_t index) {
  if (index >= count) return std::nullopt;
  const std::uint64_t at = table + std::uint64_t{index} * kSectionHeaderSize;
  auto type = read<std::uint32_t>(image, at + 4);
  auto offset = read<std::uint64_t>(image, at + 24);
  auto size = read<std::uint64_t>(image, at + 32);
  auto link = read<std::uint32_t>(image, at + 40);
  if (!type || !offset || !size || !link) return std::nullopt;
  if (*offset > image.size() || *size > image.size() - *offset) return std::nullopt;
  return Section{*type, *offset, *size, *link};
}

}  // namespace

std::vector<std::string> elfDynamicExports(std::string_view image) {
  std::vector<std::string> names;
  if (image.size() < kHeaderSize || image.substr(0, 4) != "\x7f" "ELF" ||
      static_cast<std::uint8_t>(image[4]) != kElfClass64 || static_cast<std::uint8_t>(image[5]) != kElfDataLittle)
    return names;
  // These are e_shoff, e_shentsize and e_shnum. An entry size other than 64 rejects the file, and
  // the whole table must fit after its offset.
  const auto table = read<std::uint64_t>(image, 0x28);
  const auto entrySize = read<std::uint16_t>(image, 0x3A);
  const auto count = read<std::uint16_t>(image, 0x3C);
  if (!table || !entrySize || !count || *entrySize != kSectionHeaderSize) return names;
  if (*table > image.size() || std::uint64_t{*count} * kSectionHeaderSize > image.size() - *table) return names;

  for (std::uint16_t i = 0; i < *count; ++i) {
    const auto symbols = section(image, *table, *count, i);
    if (!symbols || symbols->type != kSectionDynsym) continue;
    // The link field of the symbol section names its string table. A bad link ends the scan with
    // an empty list, because nothing has been collected yet.
    const auto strings = section(image, *table, *count, static_cast<std::uint16_t>(symbols->link));
    if (!strings) return names;
    const std::string_view text = image.substr(strings->offset, strings->size);
    // Only whole 24-byte entries are read, so a trailing partial entry is ignored. The bound
    // cannot overflow because section() kept offset plus size inside the image.
    for (std::uint64_t at = symbols->offset; at + kSymbolSize <= symbols->offset + symbols->size; at += kSymbolSize) {
      const auto name = read<std::uint32_t>(image, at);
      const auto info = read<std::uint8_t>(image, at + 4);
      const auto shndx = read<std::uint16_t>(image, at + 6);
      // Section index 0 means undefined, so imports and the leading null symbol are skipped.
      if (!name || !info || !shndx || *shndx == 0) continue;
      // The binding is the high nibble of st_info, so local symbols are dropped here.
      const std::uint8_t bind = *info >> 4;
      if (bind != kBindGlobal && bind != kBindWeak) continue;
      if (*name >= text.size()) continue;
      const std::string_view rest = text.substr(*name);
      const auto end = rest.find('\0');
      // A name with no terminator inside the string table, or an empty name, is skipped.
      if (end == std::string_view::npos || end == 0) continue;
      names.emplace_back(rest.substr(0, end));
    }
    // Only the first dynamic symbol section is read.
    break;
  }
  return names;
}

bool exportsAll(const std::vector<std::string>& exports, const std::vector<std::string_view>& names) {
  return std::all_of(names.begin(), names.end(), [&](std::string_view n) {
    return std::find(exports.begin(), exports.end(), n) != exports.end();
  });
}

}  // namespace vexlor::window
