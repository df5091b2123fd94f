// GPS sentences: the twelve formats, their checksums and the order they go out in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "devices/gps_values.h"

namespace vexlor::devices {

/// Sentence bits of the `Sentences` setting.
enum GpsSentence : std::uint32_t {
  kRMC = 0x1,
  kGLL = 0x2,
  kGGA = 0x4,
  kVTG = 0x8,
  kRMA = 0x10,
  kPGRMZ = 0x20,
  kGSA = 0x40,
  kGSV = 0x80,
  kPGRMM = 0x100,
  kGTEXT = 0x200,
  kAV400 = 0x400,
  kRPY = 0x800,
};

/// What a list naming none of the sentences gives: RMC, GGA and GSA.
inline constexpr std::uint32_t kDefaultSentences = kRMC | kGGA | kGSA;

/// Parses a comma-separated list; names match on their first 3 letters (5 for PGRMZ, PGRMM,
/// GTEXT and AV400), any case. A list naming none gives kDefaultSentences.
std::uint32_t parseSentences(std::string_view list);
/// The names present, in the order RMA, RMC, GGA, GLL, GSA, GSV, VTG, PGRMM, PGRMZ, AV400,
/// GTEXT, RPY, joined by commas.
std::string formatSentences(std::uint32_t bits);

/// The NMEA checksum: the XOR of every character after the leading "$".
std::uint8_t nmeaChecksum(std::string_view sentence);
/// `sentence` followed by "*%02X\r\n" with its checksum.
std::string withChecksum(std::string_view sentence);

/// Sentence formatting options of one output.
struct SentenceOptions {
  std::uint32_t sentences = kDefaultSentences;
  bool sixDecimals = true;     ///< `PosTo6Decimal`
  bool simModeIndicator = false;  ///< `SimModeIndicator`: ",S" ends RMC
};

/// Builds the sentences chosen in `options` in the order GSA, GSV, RMA, RMC, GLL, VTG, GGA,
/// PGRMZ, PGRMM, AV400, RPY, GTEXT, each ending in CR LF.
std::string buildSentences(const GpsValues& values, const SentenceOptions& options);

}  // namespace vexlor::devices
