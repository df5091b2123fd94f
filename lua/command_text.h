// Plug-in command texts ("Lua", "LuaKill", "Lua Set" ... a name and an optional number), as in [Auto].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlor::lua {

/// The seven actions of the Lua controls, numbered as their control's low word.
enum class LuaAction : std::uint16_t { Run = 0, Kill, Set, Clear, Toggle, Debug, Value };

struct LuaCommand {
  LuaAction action = LuaAction::Run;
  std::string name;                  ///< at most 27 characters, spaces trimmed
  std::optional<std::int32_t> number;  ///< after ","
};

/// Parses a command text; nullopt when it does not begin with "Lua" followed by a known form.
std::optional<LuaCommand> parseLuaCommand(std::string_view text);

/// The settings number syntax: decimal, or hexadecimal after "x"; junk ends the number.
std::int32_t parseSettingsNumber(std::string_view text);

}  // namespace vexlor::lua
