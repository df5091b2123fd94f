// Offset overrides: add, refresh, remove, lapse, and the receipt redirection of covered rows.
#include "sim/writes/overrides.h"

#include <algorithm>
#include <cstring>

#include "sim/offsetmap/offset_table.h"

namespace vexlor::writes {

namespace {
constexpr const char* kRemovingLine = "=== Removing any offset overrides";

// True only when the whole [first, first + width) lies inside [start, start + length). The sums
// are 64-bit, and width 0 never matches. For example, first 0x100 with width 4 against start 0x100
// and length 3 is false.
bool inside(std::uint32_t first, std::uint32_t width, std::uint32_t start, std::uint32_t length) {
  return width != 0 && first >= start && std::uint64_t{first} + width <= std::uint64_t{start} + length;
}
}  // namespace

OffsetOverrides::OffsetOverrides(WriteArea& area, sim::OffsetMap& map, platform::LogSink& log)
    : area_(area), map_(map), log_(log) {}

// Points each fully covered row destination at the matching byte of e.saved, or nulls it when
// turning off. Rows that only partly overlap are left alone.
void OffsetOverrides::redirect(Entry& e, bool on) {
  const std::uint32_t start = e.offset;
  const std::uint32_t length = e.length;
  auto target = [&](std::uint32_t at) { return on ? e.saved.data() + (at - start) : nullptr; };
  for (std::uint32_t i = sim::kFirstRow; i <= sim::kLastRow; ++i) {
    sim::OffsetEntry& row = map_.mutableRow(i);
    const sim::DestinationWidths w = sim::destinationWidths(row);
    if (inside(row.offset, w.main, start, length)) row.targetOverride = target(row.offset);
    if (row.alsoOffset > 0 && inside(static_cast<std::uint32_t>(row.alsoOffset), w.also, start, length)) {
      row.alsoOverride = on ? target(static_cast<std::uint32_t>(row.alsoOffset)) : nullptr;
    }
    if (row.alsoOffset2 > 0 && inside(static_cast<std::uint32_t>(row.alsoOffset2), w.also2, start, length)) {
      row.also2Override = on ? target(static_cast<std::uint32_t>(row.alsoOffset2)) : nullptr;
    }
  }
}

// Removes the redirection first, then puts saved (the bytes from before the override, plus
// anything redirected into them) back into the read image. The caller holds lock_.
void OffsetOverrides::endLocked(Entry& e) {
  redirect(e, false);
  area_.storeRead(e.offset, e.saved.data(), e.length);
  e.used = false;
}

// Block layout: offset low byte, offset high byte, length, then data. For example, {0x34, 0x12,
// 0x02, a, b} means offset 0x1234 with 2 bytes.
OffsetOverrides::Outcome OffsetOverrides::apply(std::span<const std::uint8_t> block) {
  if (block.size() < 3) return Outcome::Refused;
  const std::uint32_t offset = block[0] | (std::uint32_t{block[1]} << 8);
  const std::uint32_t length = std::min<std::uint32_t>(block[2], kMaxLength);
  // A declared length the write did not supply would hold whatever the write image had.
  if (block.size() < 3 + length) return Outcome::Refused;
  if (offset + length > sim::kAreaBytes) return Outcome::Refused;
  const std::uint8_t* bytes = block.data() + 3;

  std::lock_guard<std::mutex> guard(lock_);
  // Length 0 ends every entry at this offset, whatever its length.
  if (length == 0) {
    for (Entry& e : entries_)
      if (e.used && e.offset == offset) endLocked(e);
    return Outcome::Removed;
  }
  // Same offset and length: held and the read image take the new bytes and the countdown restarts.
  // saved stays as it was.
  for (Entry& e : entries_) {
    if (e.used && e.offset == offset && e.length == length) {
      std::memcpy(e.held.data(), bytes, length);
      area_.storeRead(offset, bytes, length);
      e.countdown = kCountdown;
      return Outcome::Refreshed;
    }
  }
  // A free slot is found before any overlap is ended. NoRoom therefore leaves all entries intact,
  // and an entry freed below is not used for this one.
  Entry* slot = nullptr;
  for (Entry& e : entries_) {
    if (!e.used) {
      slot = &e;
      break;
    }
  }
  if (slot == nullptr) return Outcome::NoRoom;
  for (Entry& e : entries_) {
    if (e.used && e.offset < offset + length && offset < std::uint32_t{e.offset} + e.length) endLocked(e);
  }
  Entry& e = *slot;
  e.used = true;
  e.offset = static_cast<std::uint16_t>(offset);
  e.length = static_cast<std::uint8_t>(length);
  e.countdown = kCountdown;
  // The previous read-image bytes are saved before the override's bytes replace them.
  area_.loadRead(offset, e.saved.data(), length);
  std::memcpy(e.held.data(), bytes, length);
  area_.storeRead(offset, bytes, length);
  redirect(e, true);
  return Outcome::Added;
}

void OffsetOverrides::tick() {
  std::lock_guard<std::mutex> guard(lock_);
  for (Entry& e : entries_) {
    if (!e.used) continue;
    // The entry ends once the decremented countdown is <= 1. A countdown of 3 ends on the second
    // tick.
    if (--e.countdown <= 1) endLocked(e);
  }
}

void OffsetOverrides::removeAll() {
  std::lock_guard<std::mutex> guard(lock_);
  bool logged = false;
  for (Entry& e : entries_) {
    if (!e.used) continue;
    if (!logged) {
      log_.line(kRemovingLine);
      logged = true;
    }
    endLocked(e);
  }
}

std::size_t OffsetOverrides::count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.used; }));
}

// Fills only the window bytes covered by entries, taking them from saved. For an entry at 0x100 of
// length 4 and a window at 0x102 of size 4, window[0] and window[1] get saved[2] and saved[3].
void OffsetOverrides::underlying(std::uint32_t offset, std::span<std::uint8_t> window) const {
  std::lock_guard<std::mutex> guard(lock_);
  const std::uint64_t end = std::uint64_t(offset) + window.size();
  for (const Entry& e : entries_) {
    if (!e.used) continue;
    const std::uint64_t first = std::max<std::uint64_t>(e.offset, offset);
    const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t(e.offset) + e.length, end);
    for (std::uint64_t at = first; at < last; ++at) window[at - offset] = e.saved[at - e.offset];
  }
}

}  // namespace vexlor::writes
