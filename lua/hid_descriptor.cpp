// The report-descriptor parser: short items, global state with push/pop, per-report bit positions.
#include "lua/hid_descriptor.h"

#include <algorithm>
#include <map>

namespace vexlor::lua {
namespace {

// Parser limits: fields kept, usages kept per main item, push depth, and the clamp on Report
// Count.
constexpr std::size_t kMaxFields = 512;
constexpr std::size_t kMaxUsages = 256;
constexpr std::size_t kMaxStack = 16;
constexpr std::uint32_t kMaxReportBits = 1023 * 8;  // a report of 1024 bytes with its id byte
constexpr std::uint32_t kMaxCount = 4096;

// Global item state carried from one main item to the next and saved and restored whole by push
// and pop, report id included.
struct Globals {
  std::uint16_t usagePage = 0;
  std::int32_t logicalMin = 0, logicalMax = 0, physicalMin = 0, physicalMax = 0;
  std::uint32_t reportSize = 0, reportCount = 0;
  std::uint8_t reportId = 0;
};

// Local item state, reset after each main item.
struct Locals {
  std::vector<std::uint32_t> usages;
  std::uint32_t usageMin = 0, usageMax = 0;
  bool hasMin = false, hasMax = false;
};

// Little-endian, so size 0 gives 0.
std::uint32_t unsignedData(const std::uint8_t* p, int size) {
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

// Sign extension follows the item's data size: one byte 0xFF gives -1, while two bytes 0xFF 0x00
// give 255.
std::int32_t signedData(const std::uint8_t* p, int size) {
  const std::uint32_t v = unsignedData(p, size);
  if (size == 1) return static_cast<std::int8_t>(v);
  if (size == 2) return static_cast<std::int16_t>(v);
  return static_cast<std::int32_t>(v);
}

// A usage with its page: 4-byte usages carry the page in their high half.
std::uint32_t fullUsage(std::uint32_t data, int size, std::uint16_t page) {
  // Example: page 1 with the one-byte usage 0x30 gives 0x00010030.
  return size == 4 ? data : (static_cast<std::uint32_t>(page) << 16) | (data & 0xFFFF);
}

}  // namespace

// In an explicit list, an index past the end reuses the last usage. In a range, the result is
// clamped at usageMax: min 0x90001, max 0x90008, i = 10 gives 0x90008.
std::uint32_t HidField::usageOf(std::uint32_t i) const {
  if (!usages.empty()) return usages[std::min<std::size_t>(i, usages.size() - 1)];
  const std::uint64_t u = static_cast<std::uint64_t>(usageMin) + i;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(u, usageMax));
}

std::optional<HidCaps> parseReportDescriptor(std::span<const std::uint8_t> d) {
  HidCaps caps;
  Globals g;
  std::vector<Globals> stack;
  Locals local;
  // Each (type, report id) pair has its own running bit offset, so fields of different reports do
  // not shift each other.
  std::map<std::pair<int, int>, std::uint32_t> bits;  // (type, report id) -> bits so far
  std::size_t i = 0;
  while (i < d.size()) {
    const std::uint8_t prefix = d[i];
    // Layout: the data size is at d[i+1] and a tag byte follows it. A long item cut short before
    // its tag ends the parse.
    if (prefix == 0xFE) {  // long item: skipped whole
      if (i + 2 >= d.size()) break;
      i += 3 + static_cast<std::size_t>(d[i + 1]);
      continue;
    }
    // Size code 3 means four data bytes. An item running past the end stops parsing, and
    // everything already parsed is kept.
    int size = prefix & 3;
    if (size == 3) size = 4;
    if (i + 1 + static_cast<std::size_t>(size) > d.size()) break;
    const std::uint8_t* data = d.data() + i + 1;
    const int type = (prefix >> 2) & 3;
    const int tag = prefix >> 4;
    i += 1 + static_cast<std::size_t>(size);
    const std::uint32_t u = unsignedData(data, size);
    // Tags 8, 9 and 0xB make fields; other main items, such as collections, only reset the local
    // state below.
    if (type == 0) {  // main
      if (tag == 0x8 || tag == 0x9 || tag == 0xB) {
        const HidReportType rt = tag == 0x8 ? HidReportType::Input : tag == 0x9 ? HidReportType::Output : HidReportType::Feature;
        // The offset entry is created even when the field is then rejected.
        std::uint32_t& at = bits[{static_cast<int>(rt), g.reportId}];
        const std::uint64_t total = static_cast<std::uint64_t>(g.reportSize) * g.reportCount;
        // A rejected field still moves the offset at the end of this block, so later fields of the
        // same report stay at their bit positions.
        if (caps.fields.size() < kMaxFields && g.reportSize >= 1 && g.reportSize <= 32 && g.reportCount > 0 &&
            at + total <= kMaxReportBits) {
          HidField f;
          f.type = rt;
          f.reportId = g.reportId;
          f.usagePage = g.usagePage;
          if (!local.usages.empty()) {
            f.usages = local.usages;
          } else {
            f.usageMin = local.usageMin;
            // A range whose maximum is below its minimum collapses to the minimum alone.
            f.usageMax = std::max(local.usageMax, local.usageMin);
          }
          f.bitOffset = at;
          f.bitSize = g.reportSize;
          f.count = g.reportCount;
          f.logicalMin = g.logicalMin;
          f.logicalMax = g.logicalMax;
          // A maximum below the minimum was meant unsigned (e.g. 0..255 in one byte).
          if (f.logicalMax < f.logicalMin && g.reportSize < 32) f.logicalMax = static_cast<std::int32_t>(static_cast<std::uint32_t>(f.logicalMax) & ((1u << g.reportSize) - 1));
          f.physicalMin = g.physicalMin;
          f.physicalMax = g.physicalMax;
          // Bit 0 of the main item's data is Constant and bit 1 is Variable.
          f.constant = (u & 1) != 0;
          f.variable = (u & 2) != 0;
          if (rt == HidReportType::Input && !f.constant) {
            // Page 9 is the Button page. A range adds usageMax - usageMin + 1, which cannot wrap
            // because of the maximum set at 552.
            if ((f.usageOf(0) >> 16) == 9) {
              const std::uint32_t added = f.usages.empty() ? std::min<std::uint32_t>(f.usageMax - f.usageMin + 1, 0xFFFF)
                                                           : static_cast<std::uint32_t>(f.usages.size());
              caps.buttonCount = std::min<std::uint32_t>(caps.buttonCount + added, 0xFFFF);
            }
          }
          caps.fields.push_back(std::move(f));
        }
        // Clamping at kMaxReportBits + 1 keeps the offset from wrapping and makes the size check
        // fail for every later field of this report, even one of zero bits.
        at = static_cast<std::uint32_t>(std::min<std::uint64_t>(at + total, kMaxReportBits + 1));
      }
      local = Locals{};  // every main item ends the local state
    } else if (type == 1) {  // global
      switch (tag) {
        case 0x0: g.usagePage = static_cast<std::uint16_t>(u); break;
        case 0x1: g.logicalMin = signedData(data, size); break;
        case 0x2: g.logicalMax = signedData(data, size); break;
        case 0x3: g.physicalMin = signedData(data, size); break;
        case 0x4: g.physicalMax = signedData(data, size); break;
        case 0x7: g.reportSize = u; break;
        case 0x8:
          g.reportId = static_cast<std::uint8_t>(u);
          caps.usesReportIds = true;
          break;
        // Report Count is clamped to 4096; Report Size is not, and fields with sizes outside 1..32
        // are rejected at the main item.
        case 0x9: g.reportCount = std::min(u, kMaxCount); break;
        case 0xA:
          // A push past depth 16 is ignored, and so is a pop with an empty stack.
          if (stack.size() < kMaxStack) stack.push_back(g);
          break;
        case 0xB:
          if (!stack.empty()) {
            g = stack.back();
            stack.pop_back();
          }
          break;
        default: break;
      }
    } else if (type == 2) {  // local
      switch (tag) {
        case 0x0:
          // Usages past the 256th of one main item are dropped.
          if (local.usages.size() < kMaxUsages) local.usages.push_back(fullUsage(u, size, g.usagePage));
          break;
        case 0x1:
          local.usageMin = fullUsage(u, size, g.usagePage);
          local.hasMin = true;
          break;
        case 0x2:
          local.usageMax = fullUsage(u, size, g.usagePage);
          local.hasMax = true;
          break;
        default: break;
      }
    }
  }
  // Lengths per type: the longest report plus its id byte.
  for (const auto& [key, total] : bits) {
    // The bits are rounded up to bytes and one byte is added for the report id, even when ids are
    // not used; 12 bits give 3 bytes. Each type takes the maximum over its report ids, capped at
    // 1024.
    const auto bytes = static_cast<std::uint16_t>(std::min<std::uint32_t>((std::min(total, kMaxReportBits) + 7) / 8 + 1, 1024));
    const auto rt = static_cast<HidReportType>(key.first);
    std::uint16_t& length = rt == HidReportType::Input ? caps.inputLength : rt == HidReportType::Output ? caps.outputLength : caps.featureLength;
    length = std::max(length, bytes);
  }
  // A descriptor with no kept field gives nullopt.
  if (caps.fields.empty()) return std::nullopt;
  return caps;
}

// Only non-constant variable fields of the type match, and Button-page fields are skipped. A
// negative reportId accepts any report. A miss returns an info with a null field.
HidValueInfo findValue(const HidCaps& caps, HidReportType type, std::uint16_t page, std::uint16_t usage, int reportId) {
  const std::uint32_t wanted = (static_cast<std::uint32_t>(page) << 16) | usage;
  for (const HidField& f : caps.fields) {
    if (f.type != type || f.constant || !f.variable) continue;
    if (reportId >= 0 && f.reportId != reportId) continue;
    if ((f.usageOf(0) >> 16) == 9) continue;
    if (!f.usages.empty()) {
      for (std::uint32_t k = 0; k < f.usages.size() && k < f.count; ++k) {
        if (f.usages[k] != wanted) continue;
        const bool last = k + 1 == f.usages.size();
        // When the match is the last listed usage, it covers all remaining elements, as usageOf
        // repeats it. With usages X, Y and count 4, Y gives element 1 with 3 elements.
        return {&f, k, last ? f.count - k : 1};
      }
    } else if (wanted >= f.usageMin && wanted <= f.usageMax && wanted - f.usageMin < f.count) {
      const std::uint32_t k = wanted - f.usageMin;
      const bool last = wanted == f.usageMax;
      return {&f, k, last ? f.count - k : 1};
    }
  }
  return {};
}

// The 8 skips the report's first byte, the id byte, which the buffer is taken to start with. Bits
// are read least significant first, and bits past the buffer's end read as 0. Example: bitOffset 4
// and size 8 read report bits 12..19.
std::uint32_t rawElement(const HidValueInfo& info, std::uint32_t element, std::span<const std::uint8_t> report) {
  const HidField& f = *info.field;
  const std::uint64_t start = 8 + f.bitOffset + static_cast<std::uint64_t>(info.firstElement + element) * f.bitSize;
  std::uint32_t v = 0;
  for (std::uint32_t b = 0; b < f.bitSize; ++b) {
    const std::uint64_t bit = start + b;
    if (bit / 8 >= report.size()) break;
    if ((report[bit / 8] >> (bit % 8)) & 1) v |= 1u << b;
  }
  return v;
}

// At most 16 elements are read. Sign extension happens only when logicalMin is negative, and each
// value is returned as its distance from logicalMin. Example: size 8, minimum -127, raw 0x81 gives
// -127, stored as 0; raw 0x7F stores 254.
int usageValues(const HidValueInfo& info, std::span<const std::uint8_t> report, std::array<double, 16>& out) {
  out.fill(0);
  if (info.field == nullptr) return 0;
  const HidField& f = *info.field;
  const int n = static_cast<int>(std::min<std::uint32_t>(info.elements, 16));
  for (int e = 0; e < n; ++e) {
    std::int64_t v = rawElement(info, static_cast<std::uint32_t>(e), report);
    if (f.logicalMin < 0 && f.bitSize < 32 && (v >> (f.bitSize - 1)) & 1) v -= std::int64_t{1} << f.bitSize;
    if (f.logicalMin < 0 && f.bitSize == 32) v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    out[static_cast<std::size_t>(e)] = static_cast<double>(v - f.logicalMin);
  }
  return n;
}

// Buttons 1..256 map onto 8 words, usage 1 to bit 0 of word 0 and usage 33 to bit 0 of word 1. The
// report id is report[0], and it filters fields only when the descriptor uses ids.
std::array<std::uint32_t, 8> buttonsOn(const HidCaps& caps, HidReportType type, std::span<const std::uint8_t> report) {
  std::array<std::uint32_t, 8> words{};
  const int reportId = report.empty() ? 0 : report[0];
  auto set = [&](std::uint32_t usage) {
    if ((usage >> 16) != 9) return;
    const std::uint32_t u = usage & 0xFFFF;
    if (u < 1 || u > 256) return;
    words[(u - 1) / 32] |= 1u << ((u - 1) % 32);
  };
  for (const HidField& f : caps.fields) {
    if (f.type != type || f.constant || (caps.usesReportIds && f.reportId != reportId)) continue;
    const bool buttonPage = (f.usageOf(0) >> 16) == 9;
    if (!buttonPage) continue;
    const HidValueInfo info{&f, 0, f.count};
    // At most 1024 elements are read per field. In an array field a zero value means no button,
    // and values outside the logical range are ignored.
    for (std::uint32_t e = 0; e < f.count && e < 1024; ++e) {
      const std::uint32_t v = rawElement(info, e, report);
      if (f.variable) {
        if (v != 0) set(f.usageOf(e));
      } else if (v != 0 && static_cast<std::int64_t>(v) >= f.logicalMin && static_cast<std::int64_t>(v) <= f.logicalMax) {
        // An array element holds a usage index: the first usage plus (value - logical minimum).
        set(f.usageOf(static_cast<std::uint32_t>(static_cast<std::int64_t>(v) - f.logicalMin)));
      }
    }
  }
  return words;
}

}  // namespace vexlor::lua
