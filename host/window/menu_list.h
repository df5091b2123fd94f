// The menu items other DLLs add through ExGenAddMenu, with small serial identifiers.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::window {

/// The function a DLL gives: called with its value when the user picks its item.
using MenuFunction = void (*)(std::uint32_t value);

struct MenuItem {
  std::uint32_t id = 0;  ///< 1, 2, 3 ... in order of adding; never reused
  std::string text;
};

/// The `ExGenAddMenu` list. add() may come from any thread; select() runs on the
/// user-interface thread.
class MenuList {
 public:
  static constexpr std::size_t kMaxText = 63;
  static constexpr std::uint32_t kGroupMarker = 0xFADEFADE;

  /// `connected`: whether a SimConnect connection exists; `memoryOk`: whether the module may
  /// still allocate. Both default to true when empty. `onAdded` lets the simulator link add
  /// the item to the menu at once.
  struct Hooks {
    std::function<bool()> connected;
    std::function<bool()> memoryOk;
    std::function<void(const MenuItem&)> onAdded;
  };

  explicit MenuList(Hooks hooks = {}) : hooks_(std::move(hooks)) {}

  /// `ExGenAddMenu`: 1 when added; 0 for a null function or text, no connection or no memory.
  /// Texts longer than 63 characters are cut.
  int add(MenuFunction function, const char* text, std::uint32_t value);
  /// The user picked item `id` (the menu event's data): calls its function. False when no
  /// item has that id, so a stray or forged number calls nothing.
  bool select(std::uint32_t id);
  /// The items in list order, for the menu the simulator link builds.
  std::vector<MenuItem> items() const;
  /// Drops every item (when the DLLs that own the functions are unloaded).
  void clear();

 private:
  struct Node {
    MenuItem item;
    MenuFunction function = nullptr;
    std::uint32_t value = 0;
  };
  Hooks hooks_;
  mutable std::mutex mutex_;
  std::vector<Node> nodes_;
  std::uint32_t nextId_ = 1;
};

}  // namespace vexlor::window
