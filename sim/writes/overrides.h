// Offset overrides (writes to 0x0024): a client holds an offset range at its own bytes for a while.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

#include "sim/offsetmap/offset_map.h"
#include "sim/writes/ports.h"

namespace vexlor::writes {

/// The override list. Receipts of rows inside an override land in its saved copy (the rows'
/// override pointers), so the range shows the client's bytes and gets the simulator's current
/// values back when the override ends. Entries live in a fixed table: a pointer handed to a row
/// stays valid until that row's pointer is cleared, which happens before the entry is reused.
/// All calls come from the user-interface thread; the lock guards the list as the countdown and
/// the writes meet.
class OffsetOverrides {
 public:
  static constexpr std::uint32_t kMaxLength = 252;
  static constexpr std::size_t kCapacity = 64;
  static constexpr int kCountdown = 12;

  enum class Outcome {
    Added,
    Refreshed,
    Removed,     ///< length 0: the override at that offset (if any) ended
    Refused,     ///< the block is shorter than it declares, or passes the area's end
    NoRoom,      ///< no free entry: nothing changed
  };

  OffsetOverrides(WriteArea& area, sim::OffsetMap& map, platform::LogSink& log);

  /// A write of `block` at 0x0024: 16-bit offset, 8-bit length (more than 252 counts as 252),
  /// then the bytes. A block shorter than 3 + length is refused.
  Outcome apply(std::span<const std::uint8_t> block);
  /// The once-per-second supervision: lowers every countdown; an entry reaching 1 lapses.
  void tick();
  /// Module stop: logs "=== Removing any offset overrides" when any exist and ends them all.
  void removeAll();
  [[nodiscard]] std::size_t count() const;
  /// Puts into `window` (the area's bytes from `offset`) the saved bytes under every override it
  /// covers, so the caller sees the values the override hides. Any thread.
  void underlying(std::uint32_t offset, std::span<std::uint8_t> window) const;

 private:
  struct Entry {
    bool used = false;
    std::uint16_t offset = 0;
    std::uint8_t length = 0;
    int countdown = 0;
    std::array<std::uint8_t, kMaxLength> held{};
    std::array<std::uint8_t, kMaxLength> saved{};  ///< the area's bytes, kept current by receipts
  };

  void endLocked(Entry& e);
  void redirect(Entry& e, bool on);

  WriteArea& area_;
  sim::OffsetMap& map_;
  platform::LogSink& log_;
  mutable std::mutex lock_;
  std::array<Entry, kCapacity> entries_{};
};

}  // namespace vexlor::writes
