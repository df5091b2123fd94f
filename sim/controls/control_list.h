// StopThese / DontLogThese: up to 64 control numbers or ranges, tested without allocating.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexlor::controls {

class ControlList {
 public:
  static constexpr size_t kMaxItems = 64;

  /// Parses "a,b-c,...": decimal numbers or ranges in either order; items reading as 0 are
  /// skipped, items past the 64th are ignored, a malformed item is skipped.
  static ControlList parse(std::string_view text);

  /// Adds one range (low and high in either order); false when full or 0.
  bool add(uint32_t a, uint32_t b);
  bool contains(uint32_t control) const {
    for (size_t i = 0; i < count_; ++i)
      if (control >= items_[i].low && control <= items_[i].high) return true;
    return false;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  template <class Fn>
  void forEachRange(Fn fn) const {
    for (size_t i = 0; i < count_; ++i) fn(items_[i].low, items_[i].high);
  }

 private:
  struct Range {
    uint32_t low, high;
  };
  std::array<Range, kMaxItems> items_{};
  size_t count_ = 0;
};

}  // namespace vexlor::controls
