// LogOptions from and back to the logging keys of [General].
#pragma once

#include <cstdint>
#include <string_view>

#include "settings/general_settings.h"

namespace vexlor::host {

/// True when `Debug` holds "marlin" (first six characters, any case).
bool isDebugMarlin(std::string_view debug);

/// LogOptions as the keys set them, starting from the default (bit 0):
/// `Log`=Yes sets bit 0 and `Log`=All every bit but the test switches; LogWeather, LogWrites,
/// LogReads, LogEvents, LogAxes, LogButtonsKeys, LogLua set bits 1, 2, 3, 61, 60, 62, 63;
/// TestOptions fills bits 32-59; any `LogExtras` sets bit 4, and with `Debug`=marlin a number n
/// sets bit k + 4 for each bit k of n. Without marlin, `LogExtras` clears the debugging and test
/// bits 5 to 59 (the user's own switches, bits 0-4 and 60-63, stay).
std::uint64_t logOptionsFrom(const settings::GeneralSettings& general);

/// Puts LogOptions back into the logging keys (a confirmed options page): each switch "Yes" while
/// on and absent while off; `LogExtras` "Yes" for bit 4 alone, the number for higher debug bits.
void storeLogOptions(settings::GeneralSettings& general, std::uint64_t options);

}  // namespace vexlor::host
