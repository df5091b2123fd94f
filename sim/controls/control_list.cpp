// Parsing of the StopThese / DontLogThese lists.
#include "sim/controls/control_list.h"

#include <charconv>

#include "platform/text_scan.h"

namespace vexlor::controls {
namespace {

using platform::trim;

// A decimal number; junk and overflow read as 0 (the item is then skipped).
uint32_t number(std::string_view s) {
  s = trim(s);
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc()) return 0;
  (void)p;
  return v;
}

}  // namespace

bool ControlList::add(uint32_t a, uint32_t b) {
  if (a == 0 || b == 0 || count_ == kMaxItems) return false;
  items_[count_++] = a <= b ? Range{a, b} : Range{b, a};
  return true;
}

ControlList ControlList::parse(std::string_view text) {
  ControlList list;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    size_t dash = item.find('-');
    uint32_t a = number(item.substr(0, dash));
    uint32_t b = dash == std::string_view::npos ? a : number(item.substr(dash + 1));
    list.add(a, b);
  }
  return list;
}

}  // namespace vexlor::controls
