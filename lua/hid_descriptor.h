// Our own HID report-descriptor parser: fields with their bit positions, report lengths, values and buttons.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vexlor::lua {

enum class HidReportType : std::uint8_t { Input = 0, Output = 1, Feature = 2 };

/// One main item's data: `count` elements of `bitSize` bits starting at `bitOffset`, counted
/// from the first byte after the report id byte.
struct HidField {
  HidReportType type = HidReportType::Input;
  std::uint8_t reportId = 0;
  std::uint16_t usagePage = 0;
  std::vector<std::uint32_t> usages;  ///< explicit usages, or empty for a range
  std::uint32_t usageMin = 0, usageMax = 0;
  std::uint32_t bitOffset = 0;
  std::uint32_t bitSize = 0;
  std::uint32_t count = 0;
  std::int32_t logicalMin = 0, logicalMax = 0, physicalMin = 0, physicalMax = 0;
  bool variable = false;  ///< one element per usage (else an array of usage indices)
  bool constant = false;  ///< padding

  /// The usage of element i (the last usage repeats for the rest, as HID says).
  std::uint32_t usageOf(std::uint32_t i) const;
};

struct HidCaps {
  /// Report lengths in bytes including the report id byte (which is 0 without report ids), as
  /// plug-ins see them; 0 when the device has no report of that type. At most 1024.
  std::uint16_t inputLength = 0, outputLength = 0, featureLength = 0;
  bool usesReportIds = false;
  std::uint32_t buttonCount = 0;  ///< input buttons of usage page 9
  std::vector<HidField> fields;

  std::uint16_t length(HidReportType type) const {
    return type == HidReportType::Input ? inputLength : type == HidReportType::Output ? outputLength : featureLength;
  }
};

/// Parses a report descriptor; nullopt when it describes no report at all. Never reads past
/// `descriptor`; bounded in fields, nesting and sizes whatever the bytes say.
std::optional<HidCaps> parseReportDescriptor(std::span<const std::uint8_t> descriptor);

/// Where a value usage sits: what `com.gethidcount` and `com.gethidvalue` report.
struct HidValueInfo {
  const HidField* field = nullptr;
  std::uint32_t firstElement = 0;  ///< the usage's first element in the field
  std::uint32_t elements = 0;      ///< its report count
};

/// The input, output or feature value usage (page, usage) in report `reportId`; the first
/// placement in any report when `reportId` is negative. Buttons (page 9) and padding are not values.
HidValueInfo findValue(const HidCaps& caps, HidReportType type, std::uint16_t page, std::uint16_t usage, int reportId);

/// The raw bits of element `element` of `info` in `report` (report id byte first); bits past the
/// report's end read as 0.
std::uint32_t rawElement(const HidValueInfo& info, std::uint32_t element, std::span<const std::uint8_t> report);

/// Up to 16 elements of the value, cut to its size, sign-extended when the logical minimum is
/// negative, less the logical minimum. Returns the number filled.
int usageValues(const HidValueInfo& info, std::span<const std::uint8_t> report, std::array<double, 16>& out);

/// Buttons (page 9, usages 1..256) on in `report`: usage u sets bit (u-1)%32 of word (u-1)/32.
std::array<std::uint32_t, 8> buttonsOn(const HidCaps& caps, HidReportType type, std::span<const std::uint8_t> report);

}  // namespace vexlor::lua
