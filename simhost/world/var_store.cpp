// Variable store: builds one slot per catalogue variable and index.
#include "simhost/world/var_store.h"

#include <cassert>
#include <cctype>
#include <charconv>

#include "platform/text.h"

namespace vexlor::world {
namespace {


}  // namespace

VarStore::VarStore() {
  for (const auto& info : varCatalog()) {
    // Keys are upper-cased so that find() can match any spelling of a name once it upper-cases its
    // query.
    byName_[platform::toUpperAscii(info.name)] = Entry{static_cast<uint32_t>(slots_.size()), info.maxIndex};
    // All indices of one variable get adjacent slots, index 0 first, so the slot for index i is
    // first + i; an unindexed variable (maxIndex 0) still gets one slot.
    for (uint32_t i = 0; i <= info.maxIndex; ++i) slots_.push_back(Slot{&info, i, {0, 0, 0}, {}});
  }
}

std::optional<SlotId> VarStore::find(std::string_view name, uint32_t index) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  char buf[128];
  if (name.size() > sizeof buf) return std::nullopt;  // longer than any variable name
  // Upper-casing into a stack buffer lets the transparent hash look the name up without building a
  // string.
  for (size_t i = 0; i < name.size(); ++i) buf[i] = platform::upperAscii(name[i]);
  auto it = byName_.find(std::string_view(buf, name.size()));
  if (it == byName_.end() || index > it->second.maxIndex) return std::nullopt;
  return it->second.first + index;
}

std::optional<SlotId> VarStore::find(std::string_view nameWithIndex) const {
  auto colon = nameWithIndex.rfind(':');
  if (colon == std::string_view::npos) return find(nameWithIndex, 0);
  auto digits = nameWithIndex.substr(colon + 1);
  uint32_t index = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // Everything after the last colon must be decimal digits that fit uint32_t: "ENG RPM:" and "ENG
  // RPM:2a" give nullopt, while "NAME:0" is the same slot as "NAME".
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return find(nameWithIndex.substr(0, colon), index);
}

SlotId VarStore::at(std::string_view nameWithIndex) const {
  auto s = find(nameWithIndex);
  assert(s && "the world refers only to variables of its catalogue");
  return *s;
}

}  // namespace vexlor::world
