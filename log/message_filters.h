// The [MessageFilters] lists: texts that stop, or force the form of, messages shown from the OffsetArea.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::log {

/// Four groups of up to eight texts of at most 16 characters: 0 "Suppress", 1 "SingleLine",
/// 2 "MultiLine", 3 "SuppressContains".
class MessageFilters {
 public:
  static constexpr int kGroups = 4;
  static constexpr std::size_t kPerGroup = 8;
  static constexpr std::size_t kTextMax = 16;

  /// The section's keys, in group order.
  static constexpr std::array<std::string_view, kGroups> kKeys{"Suppress", "SingleLine", "MultiLine",
                                                               "SuppressContains"};

  /// Reads the four keys through `read` (the value as the settings file holds it, or nullopt).
  template <typename Read>
  static MessageFilters fromSection(Read&& read) {
    MessageFilters f;
    for (int g = 0; g < kGroups; ++g)
      if (auto value = read(kKeys[g])) f.setGroup(g, parseList(*value));
    return f;
  }

  /// A list of texts, each in double quotes, separated by commas. One enclosing pair of quotes
  /// around the whole list (as a profile reader would have left it) is taken off first. Each text
  /// runs from a quote to the next; the next text is looked for after the closing quote. Texts are
  /// cut to 16 characters, at most eight are kept, and empty ones are dropped (they would match
  /// every message). An unclosed last quote ends the list.
  static std::vector<std::string> parseList(std::string_view value);

  void setGroup(int group, std::vector<std::string> texts);
  const std::vector<std::string>& group(int group) const { return groups_[group]; }

  /// The first of groups 0, 1, 2 with a text that matches the start of `message` without regard to
  /// letter case; else, with `contains`, 0 when a group-3 text occurs anywhere in it; else -1.
  int check(std::string_view message, bool contains) const;

 private:
  std::array<std::vector<std::string>, kGroups> groups_;
};

}  // namespace vexlor::log
