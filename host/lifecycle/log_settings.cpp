// The mapping between the [General] logging keys and LogOptions.
#include "host/lifecycle/log_settings.h"

#include <array>
#include <utility>

#include "settings/ini_text.h"
#include "log/log_options.h"
#include "platform/text.h"

namespace vexlor::host {

namespace key = settings::key;
using settings::GeneralSettings;
using settings::parseNumber;
using settings::parseYesNo;
namespace {

using log::LogBit;

// Matched as a prefix in any case, so a `Debug` value such as "MARLIN,x" also counts as marlin.
constexpr std::string_view kMarlin = "marlin";
constexpr std::string_view kLogYes = "Yes";
constexpr std::string_view kLogAll = "All";

// Both logOptionsFrom and storeLogOptions walk this one table, so a switch listed here is read
// from its key and written back to it.
constexpr std::array<std::pair<std::string_view, LogBit>, 7> kSwitches = {{
    {key::kLogWeather, LogBit::Weather},
    {key::kLogWrites, LogBit::Writes},
    {key::kLogReads, LogBit::Reads},
    {key::kLogEvents, LogBit::Events},
    {key::kLogAxes, LogBit::Axes},
    {key::kLogButtonsKeys, LogBit::ButtonsKeys},
    {key::kLogLua, LogBit::Lua},
}};

// Bits 5 to 59: the debugging data and test switches that need `Debug`=marlin.
constexpr std::uint64_t kDebugAndTestBits = ((std::uint64_t{1} << 60) - 1) & ~std::uint64_t{0x1F};
// A LogExtras number n lands here as (n << 4) masked to these bits: n = 3 sets bits 4 and 5, and
// bits of n above 27 are dropped.
constexpr std::uint64_t kExtrasBits = 0xFFFFFFF0;  // bits 4 to 31

}  // namespace

bool isDebugMarlin(std::string_view debug) { return platform::startsWithIgnoreCase(debug, kMarlin); }

// The order of steps matters: `Log` sets a base, the individual switches then override it,
// TestOptions replaces the test range, and LogExtras is applied last.
std::uint64_t logOptionsFrom(const GeneralSettings& general) {
  std::uint64_t options = log::kDefaultLogOptions;
  const std::string& logValue = general.text(key::kLog);
  if (platform::startsWithIgnoreCase(logValue, kLogAll)) {
    options |= log::kAllLogBits;
  } else if (platform::startsWithIgnoreCase(logValue, kLogYes)) {
    options |= log::bitMask(LogBit::General);
  }
  for (const auto& [name, bit] : kSwitches) {
    if (!general.present(name)) continue;
    // The bit's current state is passed in as the fallback, so a switch key with an unreadable
    // value keeps what `Log` gave it.
    const bool on = parseYesNo(general.text(name), (options & log::bitMask(bit)) != 0);
    options = on ? (options | log::bitMask(bit)) : (options & ~log::bitMask(bit));
  }
  // The test range is always cleared first, so whatever bits `Log` set there are replaced by what
  // TestOptions yields, even when TestOptions is absent.
  options = (options & ~log::kTestBits) | log::testOptionBits(static_cast<std::uint64_t>(general.number(key::kTestOptions)));
  if (general.present(key::kLogExtras)) {
    options |= log::bitMask(LogBit::Extras);
    if (isDebugMarlin(general.text(key::kDebug))) {
      const auto n = static_cast<std::uint64_t>(parseNumber(general.text(key::kLogExtras)));
      options |= (n << 4) & kExtrasBits;
    } else {
      // This also removes the test bits set from TestOptions just above; bit 4, set two lines
      // earlier, stays.
      options &= ~kDebugAndTestBits;
    }
  }
  return options;
}

void storeLogOptions(GeneralSettings& general, std::uint64_t options) {
  for (const auto& [name, bit] : kSwitches) general.setFlag(name, (options & log::bitMask(bit)) != 0);
  // `Log` is dropped so that, on the next read, the per-switch keys alone decide these bits.
  general.clear(key::kLog);
  // This is the reverse of the read: LogExtras=3 read with marlin gives bits 4 and 5, which come
  // back here as 3 and are stored as the number 3; bit 4 alone gives 1 and is stored as "Yes".
  const std::uint64_t extras = (options & kExtrasBits) >> 4;
  if (extras == 0) {
    general.clear(key::kLogExtras);
  } else if (extras == 1) {
    general.setText(key::kLogExtras, std::string(kLogYes));
  } else {
    general.setNumber(key::kLogExtras, static_cast<std::int64_t>(extras));
  }
  // The test range is stored shifted down by 32 bits.
  general.setNumber(key::kTestOptions, static_cast<std::int64_t>((options & log::kTestBits) >> 32));
}

}  // namespace vexlor::host
