// The registry stand-in's text, read and edited by the same rules wherever it is used (the module,
// the installer, the set-up scripts): the INI engine's, where the first match wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/ini_text.h"

namespace vexlor::settings {

/// One "[key path]" section per registry key, one "name=value" line per value. Keys and names
/// match without regard to case; of a key or name given twice, the first is used and written, and
/// an edit keeps every other line, later duplicates included.
class RegistryText {
 public:
  explicit RegistryText(std::string text) : ini_(std::move(text)) {}

  /// The whole value of the first matching name in the first matching key (not cut to the
  /// profile length: binary values run long); nullopt when the key or the name is missing.
  std::optional<std::string> value(std::string_view key, std::string_view name) const;
  /// True when the key has a section, or a subkey has one (as registry keys exist while they have
  /// subkeys).
  bool hasKey(std::string_view key) const;
  /// Sets a value where the reading rules find it; a missing value or key is added.
  void setValue(std::string_view key, std::string_view name, std::string_view value);

  const std::string& text() const { return ini_.text(); }

 private:
  IniText ini_;
};

}  // namespace vexlor::settings
