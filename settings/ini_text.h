// The INI engine: Windows profile semantics on the text of a hand-edited file, changing only what it must.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace vexlor::settings {

using platform::equalsIgnoreCase;

/// Values are taken up to this many characters, as the profile calls do.
inline constexpr std::size_t kMaxValueLength = 254;

/// A "key=value" line split by the lookup rules: the key is the text before the first "=" with
/// surrounding spaces ignored; the value starts after "=" with leading spaces skipped.
struct KeyLine {
  std::string_view key;
  std::string_view value;
  std::size_t valueOffset = 0;  ///< where the value starts within the line
};

/// Splits a line (without its line end); nullopt when it holds no "=".
std::optional<KeyLine> splitKeyLine(std::string_view line);

/// The lines of one section, without line ends; blank lines inside the section are kept so a
/// rewrite can put them back, blank lines after its last entry belong to the gap before the next.
using SectionLines = std::vector<std::string>;

/// The first line in `lines` whose key matches (case-insensitive); npos when none.
std::size_t findKey(const SectionLines& lines, std::string_view key);

/// Edits the whole text of a profile file. Every edit keeps all bytes it does not mean to change;
/// new lines use the file's own line end ("\r\n" for a file that has none yet). Sections and keys
/// match case-insensitively and the first match wins.
class IniText {
 public:
  IniText() = default;
  explicit IniText(std::string text);

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

  /// The value of the first matching key in the first matching section, cut to kMaxValueLength.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  /// The section's lines; nullopt when the section does not exist.
  std::optional<SectionLines> section(std::string_view section) const;
  /// The names of every section, in file order.
  std::vector<std::string> sectionNames() const;

  /// Sets a value: an existing line keeps its place and its key spelling; a new key goes after
  /// the section's last entry; a missing section is added at the end. Returns true if changed.
  bool setValue(std::string_view section, std::string_view key, std::string_view value);
  /// Removes the first matching key line. Returns true if a line was removed.
  bool removeKey(std::string_view section, std::string_view key);
  /// Replaces the section's lines (the header and the gap after it stay). Returns true if changed.
  bool replaceSection(std::string_view section, const SectionLines& lines);
  /// Removes the section with its header and lines. Returns true if it existed.
  bool deleteSection(std::string_view section);

 private:
  struct Span {
    std::size_t header = 0;     ///< start of the "[name]" line
    std::size_t bodyBegin = 0;  ///< start of the first line after the header
    std::size_t bodyEnd = 0;    ///< end of the last non-blank line's line end
    std::size_t end = 0;        ///< start of the next section header, or the text's end
  };
  std::optional<Span> find(std::string_view section) const;
  std::string_view newline() const;
  /// Adds "[section]" and its lines at the end of the text.
  void appendSection(std::string_view section, std::string_view body);

  std::string text_;
};

}  // namespace vexlor::settings
