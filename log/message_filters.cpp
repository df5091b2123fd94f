// The [MessageFilters] lists: parsing the quoted lists and matching messages against them.
#include "log/message_filters.h"

#include <algorithm>

#include "platform/text.h"

namespace vexlor::log {

std::vector<std::string> MessageFilters::parseList(std::string_view value) {
  // The settings engine hands the value back with its quotes; a list that was written with one more
  // enclosing pair ("" ... "") loses that pair here, as the profile reader would have taken it.
  if (value.size() >= 4 && value.starts_with("\"\"") && value.ends_with("\"\"")) value = value.substr(1, value.size() - 2);
  std::vector<std::string> texts;
  std::size_t at = 0;
  while (texts.size() < kPerGroup) {
    const auto open = value.find('"', at);
    if (open == std::string_view::npos) break;
    const auto close = value.find('"', open + 1);
    if (close == std::string_view::npos) break;
    auto text = value.substr(open + 1, std::min(close - open - 1, kTextMax));
    if (!text.empty()) texts.emplace_back(text);
    at = close + 1;
  }
  return texts;
}

void MessageFilters::setGroup(int group, std::vector<std::string> texts) {
  if (group < 0 || group >= kGroups) return;
  if (texts.size() > kPerGroup) texts.resize(kPerGroup);
  for (auto& t : texts)
    if (t.size() > kTextMax) t.resize(kTextMax);
  std::erase_if(texts, [](const std::string& t) { return t.empty(); });
  groups_[group] = std::move(texts);
}

int MessageFilters::check(std::string_view message, bool contains) const {
  for (int g = 0; g < 3; ++g)
    for (const auto& t : groups_[g])
      if (platform::startsWithIgnoreCase(message, t)) return g;
  if (contains)
    for (const auto& t : groups_[3])
      if (message.find(t) != std::string_view::npos) return 0;
  return -1;
}

}  // namespace vexlor::log
