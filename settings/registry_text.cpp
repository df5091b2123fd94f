// Reading and editing the registry stand-in's text by the INI engine's first-match rules.
#include "settings/registry_text.h"

#include "platform/text.h"
#include "platform/text_scan.h"

namespace vexlor::settings {

// Either miss gives nullopt: no section for the key, or no line in that section for the name; the
// value found is trimmed but keeps its full length.
std::optional<std::string> RegistryText::value(std::string_view key, std::string_view name) const {
  const auto lines = ini_.section(key);
  if (!lines) return std::nullopt;
  const std::size_t at = findKey(*lines, name);
  if (at == std::string::npos) return std::nullopt;
  return std::string(platform::trim(splitKeyLine((*lines)[at])->value));
}

bool RegistryText::hasKey(std::string_view key) const {
  for (const auto& name : ini_.sectionNames()) {
    if (platform::equalsIgnoreCase(name, key)) return true;
    // A longer section name counts only when the character right after the key is a backslash, so
    // "[Software\A\B]" makes "Software\A" exist but not "Software\Ab".
    if (name.size() > key.size() && name[key.size()] == '\\' && platform::startsWithIgnoreCase(name, key)) return true;
  }
  return false;
}

void RegistryText::setValue(std::string_view key, std::string_view name, std::string_view value) {
  (void)ini_.setValue(key, name, value);
}

}  // namespace vexlor::settings
