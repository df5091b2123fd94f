// libFuzzer target for the HID report-descriptor parser and the report readers over what it found.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lua/hid_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte splits the input: descriptor first, then a report to read with it.
  if (size < 1) return 0;
  const std::size_t split = 1 + (data[0] * (size - 1)) / 256;
  const auto caps = vexlor::lua::parseReportDescriptor({data + 1, split - 1});
  if (!caps) return 0;
  const std::vector<std::uint8_t> report(data + split, data + size);
  std::array<double, 16> values{};
  for (std::uint16_t usage : {0x30, 0x31, 0x32, 0x36, 0x39}) {
    for (int type = 0; type < 3; ++type) {
      const auto info = vexlor::lua::findValue(*caps, static_cast<vexlor::lua::HidReportType>(type), 1, usage,
                                               report.empty() ? -1 : report[0]);
      (void)vexlor::lua::usageValues(info, report, values);
    }
  }
  (void)vexlor::lua::buttonsOn(*caps, vexlor::lua::HidReportType::Input, report);
  return 0;
}
