// The alternate copy of the message display's mirror range (0x3380-0x33FF) that network clients read
// while the display shows a text that never was at 0x3380 (a plug-in's text or question).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

namespace vexlor::log {

/// Written on the user-interface thread, read by the network server on any thread. Readers pay
/// one atomic load while the copy is inactive.
class DisplayMirror {
 public:
  static constexpr std::uint32_t kFirst = 0x3380;
  static constexpr std::uint32_t kSize = 128;

  /// The text shown (cut to 127 bytes, zero-padded) becomes what clients read at 0x3380.
  void show(std::string_view text) {
    std::lock_guard guard(lock_);
    bytes_.fill(0);
    std::memcpy(bytes_.data(), text.data(), std::min<std::size_t>(text.size(), kSize - 1));
    active_.store(true);
  }
  /// The display was cleared while the copy was in use: clients read an empty text.
  void blank() {
    if (!active_.load()) return;
    std::lock_guard guard(lock_);
    bytes_.fill(0);
  }
  /// A text written at 0x3380 is shown: clients read the area again.
  void release() { active_.store(false); }
  bool active() const { return active_.load(); }
  /// Puts the copy over `destination` (bytes of the area from `offset`); false when inactive.
  bool overlay(std::uint32_t offset, std::uint8_t* destination, std::uint32_t size) const {
    if (!active_.load()) return false;
    const std::uint64_t end = std::uint64_t(offset) + size;
    if (end <= kFirst || offset >= kFirst + kSize) return false;
    const std::uint32_t first = std::max(offset, kFirst);
    const std::uint32_t last = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, kFirst + kSize));
    std::lock_guard guard(lock_);
    std::memcpy(destination + (first - offset), bytes_.data() + (first - kFirst), last - first);
    return true;
  }

 private:
  std::atomic<bool> active_{false};
  mutable std::mutex lock_;
  std::array<std::uint8_t, kSize> bytes_{};
};

}  // namespace vexlor::log
