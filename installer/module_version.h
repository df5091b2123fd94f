// The module's version as the installer reads it from the file, without loading the module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlor::installer {

/// The version this installer carries, as text and encoded.
inline constexpr std::string_view kCarriedVersion = "5.157";
inline constexpr std::uint32_t kCarriedVersionCode = 0x51570000;

/// The version record of a module file: the ELF section ".vexlor_version" holding the lines
/// "OriginalFilename=..." and "ProductVersion=...". Nullopt when the file is no 64-bit ELF
/// file, has no such section, or the section lies outside the file.
struct VersionRecord {
  std::string originalFilename;
  std::string productVersion;
};
std::optional<VersionRecord> readVersionRecord(std::string_view file);

/// A product version encoded for comparison: the low four bits of characters 0, 2, 3 and 4 as
/// hexadecimal digits in the high 16 bits, plus a lower-case letter at 5 as 1 .. 26 in the low
/// bits; a character 4 that is no digit counts as "0" and ends the text. `shown` gets the
/// (amended) text of at most six characters. "5.157" gives 0x51570000, "5.157a" 0x51570001.
std::uint32_t encodeVersion(std::string_view productVersion, std::string* shown = nullptr);

/// The encoded version of an installed module file, or 0 when it carries none of ours (no
/// record, or an OriginalFilename not beginning with "VEXLOR", any case).
std::uint32_t installedVersion(std::string_view file, std::string* shown = nullptr);

}  // namespace vexlor::installer
