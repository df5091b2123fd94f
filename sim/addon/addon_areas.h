// The add-on families, their client data areas and where each area's bytes land in the OffsetArea.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vexlor::sim::addon {

enum class Family : std::uint8_t { B737 = 0, B747 = 1, B777 = 2 };
inline constexpr std::size_t kFamilies = 3;

/// One inclusive source range of a data block and the offset its first byte lands at.
struct CopyRange {
  std::uint16_t first, last;
  std::uint16_t destination;
};

struct AddonArea {
  Family family;
  std::string_view name;
  std::uint32_t clientDataId;   ///< also the request id
  std::uint32_t definitionId;
  std::uint32_t size;
  std::span<const CopyRange> map;  ///< empty for a CDU screen
  std::uint16_t cduOffset;         ///< 0 for a data block
};

/// Every area in table order.
std::span<const AddonArea> addonAreas();
/// The area of a family with this request id, or null.
const AddonArea* findArea(Family family, std::uint32_t requestId);

/// Copies a received block into the image as the area's map says. Only bytes the block holds are
/// copied (a short block leaves the rest as it was); a CDU screen's 1 KB tail after the screen is
/// zeroed.
void copyBlock(const AddonArea& area, std::span<const std::uint8_t> block, std::span<std::uint8_t> image);

/// The family's number as text ("737", "747", "777").
std::string_view familyNumber(Family family);

/// Whether a family connects: setting above 0 always, below 0 never, 0 when the aircraft path
/// names "PMDG" and the family's number (case-insensitive).
bool shouldConnect(int setting, Family family, std::optional<std::string_view> aircraftPath);

}  // namespace vexlor::sim::addon
