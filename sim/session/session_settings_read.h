// Reading the session's [General] values from the settings file's text values.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sim/session/session_settings.h"

namespace vexlor::sim {

/// The [General] value of a key as text, or nullopt when the file does not have it.
using GeneralLookup = std::function<std::optional<std::string>(std::string_view key)>;

/// The session's settings: each key in the module-wide syntax (numbers, Yes/No), held to its range;
/// keys the file does not have keep the defaults of SessionSettings. LogOptions comes from the log.
SessionSettings readSessionSettings(const GeneralLookup& value, std::uint64_t logOptions);

}  // namespace vexlor::sim
