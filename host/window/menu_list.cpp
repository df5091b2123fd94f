// The menu items other DLLs add through ExGenAddMenu, with small serial identifiers.
#include "host/window/menu_list.h"

#include <cstring>

namespace vexlor::window {

int MenuList::add(MenuFunction function, const char* text, std::uint32_t value) {
  if (function == nullptr || text == nullptr) return 0;
  // An empty hook counts as passing. A failing hook refuses the item before any id is taken.
  if (hooks_.connected && !hooks_.connected()) return 0;
  if (hooks_.memoryOk && !hooks_.memoryOk()) return 0;
  Node node;
  node.item.text.assign(text, ::strnlen(text, kMaxText));
  node.function = function;
  node.value = value;
  MenuItem added;
  {
    std::lock_guard lock(mutex_);
    // The id is taken under the lock, so concurrent adds get distinct serial numbers in list
    // order.
    node.item.id = nextId_++;
    added = node.item;
    nodes_.push_back(std::move(node));
  }
  // This runs after the lock is released, so the hook may call items() without deadlocking.
  if (hooks_.onAdded) hooks_.onAdded(added);
  return 1;
}

bool MenuList::select(std::uint32_t id) {
  MenuFunction function = nullptr;
  std::uint32_t value = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& node : nodes_) {
      if (node.item.id == id) {
        function = node.function;
        value = node.value;
        break;
      }
    }
  }
  // The function is copied out under the lock and called after it is released, so it may itself
  // add items.
  if (function == nullptr) return false;
  function(value);
  return true;
}

std::vector<MenuItem> MenuList::items() const {
  std::lock_guard lock(mutex_);
  std::vector<MenuItem> out;
  out.reserve(nodes_.size());
  for (const auto& node : nodes_) out.push_back(node.item);
  return out;
}

void MenuList::clear() {
  std::lock_guard lock(mutex_);
  // nextId_ is kept, so the ids of cleared items are never handed out again.
  nodes_.clear();
}

}  // namespace vexlor::window
