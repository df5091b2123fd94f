// The add-on areas table, the four copy maps and the CDU screens.
#include "sim/addon/addon_areas.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/text.h"

namespace vexlor::sim::addon {
namespace {

// Each row copies block bytes first through last, inclusive, to destination onward. For example,
// {0x043, 0x046, 0x6C91} puts four bytes at 0x6C91-0x6C94. Source bytes 0x073 and 0x272-0x273 fall
// in no row, so they are never copied.
constexpr CopyRange kMapA[] = {
    {0x000, 0x03F, 0x6420}, {0x040, 0x041, 0x6460}, {0x042, 0x042, 0x6462}, {0x043, 0x046, 0x6C91},
    {0x047, 0x048, 0x6C95}, {0x049, 0x049, 0x6C97}, {0x04A, 0x071, 0x6463}, {0x072, 0x072, 0x648B},
    {0x074, 0x207, 0x648C}, {0x208, 0x271, 0x6C00}, {0x274, 0x29A, 0x6C6A},
};
constexpr CopyRange kMapB[] = {{0x000, 0x1FF, 0x6420}, {0x200, 0x269, 0x6C00}};
// The two rows overlap, so block bytes 0x1F7-0x1FF land both at 0x6617-0x661F and at
// 0x6C00-0x6C08.
constexpr CopyRange kMapC[] = {{0x000, 0x1FF, 0x6420}, {0x1F7, 0x2A3, 0x6C00}};
constexpr CopyRange kMapD[] = {{0x000, 0x1FF, 0x6420}, {0x1CC, 0x2BB, 0x6C00}};

// Rows with an empty map are CDU screens, copied whole to cduOffset. Ids repeat across families:
// the 747 CDU_0 and the 777 data both use 0x4E477835, as the NGX CDU_0 does. A lookup by id alone
// is therefore ambiguous.
constexpr std::array<AddonArea, 11> kAreas{{
    {Family::B737, "PMDG_NG3_Data", 0x4E473331, 0x4E473332, 668, kMapA, 0},
    {Family::B737, "PMDG_NG3_CDU_0", 0x4E473335, 0x4E473338, 1009, {}, 0x5400},
    {Family::B737, "PMDG_NG3_CDU_1", 0x4E473336, 0x4E473339, 1009, {}, 0x5800},
    {Family::B737, "PMDG_NGX_Data", 0x4E477831, 0x4E477832, 618, kMapB, 0},
    {Family::B737, "PMDG_NGX_CDU_0", 0x4E477835, 0x4E477838, 1009, {}, 0x5400},
    {Family::B737, "PMDG_NGX_CDU_1", 0x4E477836, 0x4E477839, 1009, {}, 0x5800},
    {Family::B747, "PMDG_747QOTSII_Data", 0x504D444B, 0x504D444C, 676, kMapC, 0},
    {Family::B747, "PMDG_747QOTSII_CDU_0", 0x4E477835, 0x4E477838, 1012, {}, 0x5400},
    {Family::B747, "PMDG_747QOTSII_CDU_1", 0x4E477836, 0x4E477839, 1012, {}, 0x5800},
    {Family::B747, "PMDG_747QOTSII_CDU_2", 0x4E477837, 0x4E47783A, 1012, {}, 0x5C00},
    {Family::B777, "PMDG_777X_Data", 0x4E477835, 0x4E477836, 700, kMapD, 0},
}};

constexpr std::uint32_t kCduBlock = 0x400;


}  // namespace

std::span<const AddonArea> addonAreas() { return kAreas; }

// Within one family every id in the table is distinct, so the first match is the only one.
const AddonArea* findArea(Family family, std::uint32_t requestId) {
  for (const auto& a : kAreas)
    if (a.family == family && a.clientDataId == requestId) return &a;
  return nullptr;
}

void copyBlock(const AddonArea& area, std::span<const std::uint8_t> block, std::span<std::uint8_t> image) {
  if (area.map.empty()) {
    // Worked example: a 1009-byte screen at 0x5400 gives n = 1009 and fills 0x5400-0x57F0. The
    // zeroing then clears the 15 bytes up to 0x57FF. A longer block is cut to the area's size.
    const std::size_t n = std::min<std::size_t>({block.size(), area.size, kCduBlock});
    // The whole 1 KB slot must fit in the image, or the image is left unchanged.
    if (area.cduOffset + kCduBlock > image.size()) return;
    std::memcpy(image.data() + area.cduOffset, block.data(), n);
    std::memset(image.data() + area.cduOffset + area.size, 0, kCduBlock - area.size);
    return;
  }
  for (const CopyRange& r : area.map) {
    // A row that starts past the block's end is skipped. A row the block ends inside is copied up
    // to the block's last byte. A row whose destination run would pass the image's end is skipped
    // entirely.
    if (r.first >= block.size()) continue;
    const std::size_t n = std::min<std::size_t>(r.last - r.first + 1u, block.size() - r.first);
    if (r.destination + n > image.size()) continue;
    std::memcpy(image.data() + r.destination, block.data() + r.first, n);
  }
}

std::string_view familyNumber(Family family) {
  switch (family) {
    case Family::B737: return "737";
    case Family::B747: return "747";
    case Family::B777: return "777";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

bool shouldConnect(int setting, Family family, std::optional<std::string_view> aircraftPath) {
  if (setting > 0) return true;
  if (setting < 0) return false;
  // With setting 0 the path must contain both the marker text and the family number. A path
  // holding the marker and "777" connects only the 777 family.
  return aircraftPath && platform::containsIgnoreCase(*aircraftPath, "PMDG") && platform::containsIgnoreCase(*aircraftPath, familyNumber(family));
}

}  // namespace vexlor::sim::addon
