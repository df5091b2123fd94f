// Plug-in command texts ("Lua", "LuaKill", "Lua Set" ... a name and an optional number), as in [Auto].
#include "lua/command_text.h"

#include <cctype>

#include "platform/text.h"
#include "platform/text_scan.h"

namespace vexlor::lua {
namespace {

// Longer names are cut to 27 characters and trimmed again.
constexpr std::size_t kMaxName = 27;
// Ordered as LuaAction from Kill on: word i gives action i + 1.
constexpr const char* kWords[] = {"Kill", "Set", "Clear", "Toggle", "Debug", "Value"};

using platform::startsWithIgnoreCase;

// Spaces, control characters and ':' end a word.
bool separator(char c) { return static_cast<unsigned char>(c) < '!' || c == ':'; }

using platform::trim;

}  // namespace

std::int32_t parseSettingsNumber(std::string_view text) {
  text = trim(text);
  bool negative = false;
  // Sign first, then an optional x for hexadecimal: "-x1F" gives -31, "12ab" gives 12, and empty
  // text gives 0.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && (text[0] == 'x' || text[0] == 'X')) {
    base = 16;
    text.remove_prefix(1);
  }
  std::uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    // Unsigned, so overflow wraps modulo 2^32.
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

std::optional<LuaCommand> parseLuaCommand(std::string_view text) {
  if (!startsWithIgnoreCase(text, "Lua")) return std::nullopt;
  std::string_view rest = text.substr(3);
  LuaCommand command;
  bool found = false;
  for (std::size_t i = 0; i < std::size(kWords) && !found; ++i) {
    std::string_view candidate = rest;
    // One optional space may come between "Lua" and a word.
    if (!candidate.empty() && candidate[0] == ' ') candidate.remove_prefix(1);
    const std::string_view word = kWords[i];
    // The word must be followed by a separator, which is consumed: "LuaKill:Gear" gives Kill with
    // name Gear, but "LuaKiller" matches no word.
    if (startsWithIgnoreCase(candidate, word) && candidate.size() > word.size() && separator(candidate[word.size()])) {
      command.action = static_cast<LuaAction>(i + 1);
      rest = candidate.substr(word.size() + 1);
      found = true;
    }
  }
  if (!found) {
    // A plain run needs a separator right after "Lua": "Lua Gear,5" runs Gear with number 5, while
    // "LuaGear" is rejected.
    if (rest.empty() || !separator(rest[0])) return std::nullopt;
    rest.remove_prefix(1);
  }
  // The name runs to the first comma; the text after it is the number.
  const auto comma = rest.find(',');
  std::string_view name = trim(rest.substr(0, comma));
  if (name.size() > kMaxName) name = trim(name.substr(0, kMaxName));
  if (name.empty()) return std::nullopt;
  command.name = std::string(name);
  if (comma != std::string_view::npos) command.number = parseSettingsNumber(rest.substr(comma + 1));
  return command;
}

}  // namespace vexlor::lua
