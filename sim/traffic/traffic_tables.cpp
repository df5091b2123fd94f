// Traffic table entries in the read image, their change counters and the compact copies.
#include "sim/traffic/traffic_tables.h"

#include <algorithm>
#include <cstring>

namespace vexlor::sim::traffic {
namespace {

// read() uses the same offsets: id, latitude, longitude and altitude first, then heading and the
// two speeds, ident at 22, state at 37 and COM1 at 38.
void pack(const TableEntry& e, std::uint8_t* out) {
  std::memcpy(out + 0, &e.id, 4);
  std::memcpy(out + 4, &e.latitude, 4);
  std::memcpy(out + 8, &e.longitude, 4);
  std::memcpy(out + 12, &e.altitude, 4);
  std::memcpy(out + 16, &e.heading, 2);
  std::memcpy(out + 18, &e.groundSpeed, 2);
  std::memcpy(out + 20, &e.verticalSpeed, 2);
  std::memcpy(out + 22, e.ident.data(), kIdentBytes);
  out[37] = e.state;
  std::memcpy(out + 38, &e.com1, 2);
}

// The compact entry: id, position, altitude, heading and ground speed.
void packCompact(const TableEntry& e, std::uint8_t* out) {
  std::memcpy(out + 0, &e.id, 4);
  std::memcpy(out + 4, &e.latitude, 4);
  std::memcpy(out + 8, &e.longitude, 4);
  std::memcpy(out + 12, &e.altitude, 4);
  std::memcpy(out + 16, &e.heading, 2);
  std::memcpy(out + 18, &e.groundSpeed, 2);
}

}  // namespace

// Zero-fills first and copies at most kIdentBytes - 1 characters, so the last byte stays zero.
void TableEntry::setIdent(std::string_view text) {
  ident.fill(0);
  std::memcpy(ident.data(), text.data(), std::min<std::size_t>(text.size(), kIdentBytes - 1));
}

// strnlen stops at kIdentBytes, even if no zero byte is found.
std::string_view TableEntry::identText() const { return {ident.data(), strnlen(ident.data(), kIdentBytes)}; }

// Clears both tables, writes each header's usable count and its range and ident bytes, and zeroes
// the countdowns, all within one Batch.
void TrafficTables::reset(std::uint8_t airRange, std::uint8_t groundRange, std::uint8_t groundRangeOnGround,
                          std::uint8_t idOption) {
  Batch batch(*this);
  for (Table t : {Table::Air, Table::Ground}) {
    for (std::uint32_t i = 0; i < kEntries; ++i) free(t, i);
    std::uint8_t* h = image() + kPlaces[idx(t)].header;
    const std::uint16_t usable = kEntries;
    std::memcpy(h + 2, &usable, 2);
    h[kRangeLimitByte] = t == Table::Air ? airRange : groundRange;
    h[kIdOptionByte] = idOption;
    // The air table's on-ground range byte is always zero.
    h[kGroundRangeOnGroundByte] = t == Table::Ground ? groundRangeOnGround : 0;
    countdown_[idx(t)].fill(0);
  }
}

TableEntry TrafficTables::read(Table t, std::uint32_t index) const {
  const std::uint8_t* p = image() + kPlaces[idx(t)].entries + index * kEntryBytes;
  TableEntry e;
  std::memcpy(&e.id, p + 0, 4);
  std::memcpy(&e.latitude, p + 4, 4);
  std::memcpy(&e.longitude, p + 8, 4);
  std::memcpy(&e.altitude, p + 12, 4);
  std::memcpy(&e.heading, p + 16, 2);
  std::memcpy(&e.groundSpeed, p + 18, 2);
  std::memcpy(&e.verticalSpeed, p + 20, 2);
  std::memcpy(e.ident.data(), p + 22, kIdentBytes);
  e.state = p[37];
  std::memcpy(&e.com1, p + 38, 2);
  return e;
}

// Linear scan on the first 4 bytes of each entry; id 0 is refused because zero marks a free entry.
int TrafficTables::find(Table t, std::uint32_t id) const {
  if (id == 0) return -1;
  const std::uint8_t* base = image() + kPlaces[idx(t)].entries;
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    std::uint32_t v;
    std::memcpy(&v, base + i * kEntryBytes, 4);
    if (v == id) return static_cast<int>(i);
  }
  return -1;
}

// Reuses the entry that already holds this id, else the first free entry. Otherwise it displaces
// the entry with the largest recorded range, but only when the new range is strictly smaller.
// Returns the index, or -1.
int TrafficTables::put(Table t, const TableEntry& entry, double range) {
  Batch batch(*this);
  int at = find(t, entry.id);
  if (at < 0) {
    const std::uint8_t* base = image() + kPlaces[idx(t)].entries;
    int farthest = -1;
    for (std::uint32_t i = 0; i < kEntries; ++i) {
      std::uint32_t v;
      std::memcpy(&v, base + i * kEntryBytes, 4);
      if (v == 0) {
        at = static_cast<int>(i);
        break;
      }
      if (farthest < 0 || ranges_[idx(t)][i] > ranges_[idx(t)][farthest]) farthest = static_cast<int>(i);
    }
    if (at < 0) {
      // Example: in a full table whose farthest entry is at 30 nm, a new object at 30 nm is
      // refused and one at 12 nm replaces it.
      if (farthest < 0 || !(range < ranges_[idx(t)][farthest])) return -1;
      at = farthest;
      countdown_[idx(t)][at] = 0;
    }
  }
  ranges_[idx(t)][at] = range;
  store(t, static_cast<std::uint32_t>(at), entry);
  return at;
}

void TrafficTables::store(Table t, std::uint32_t index, const TableEntry& e) {
  const auto& place = kPlaces[idx(t)];
  std::uint8_t bytes[kEntryBytes];
  pack(e, bytes);
  std::uint8_t* p = image() + place.entries + index * kEntryBytes;
  // Identical bytes skip every write and counter bump, so the change counters move only on real
  // changes.
  if (std::memcmp(p, bytes, kEntryBytes) == 0) return;
  std::memcpy(p, bytes, kEntryBytes);
  packCompact(e, image() + place.compact + index * kCompactBytes);
  // The per-entry change byte at header offset 8 + index wraps after 255.
  ++image()[place.header + 8 + index];
  bumpTable(t);
  setInUse(t);
}

void TrafficTables::free(Table t, std::uint32_t index) {
  Batch batch(*this);
  freeLocked(t, index);
}

void TrafficTables::freeLocked(Table t, std::uint32_t index) {
  if (index >= kEntries) return;
  const auto& place = kPlaces[idx(t)];
  std::uint8_t* p = image() + place.entries + index * kEntryBytes;
  // An entry counts as used if any byte is nonzero, not only its id.
  const bool wasUsed = std::any_of(p, p + kEntryBytes, [](std::uint8_t b) { return b != 0; });
  countdown_[idx(t)][index] = 0;
  ranges_[idx(t)][index] = 0;
  // The countdown and range are cleared even when the entry was already empty.
  if (!wasUsed) return;
  std::memset(p, 0, kEntryBytes);
  std::memset(image() + place.compact + index * kCompactBytes, 0, kCompactBytes);
  ++image()[place.header + 8 + index];
  bumpTable(t);
  setInUse(t);
}

bool TrafficTables::freeId(Table t, std::uint32_t id) {
  const int at = find(t, id);
  if (at < 0) return false;
  free(t, static_cast<std::uint32_t>(at));
  return true;
}

// Only nonzero countdowns move, once per call, and an entry is freed when its countdown reaches
// zero.
void TrafficTables::ageClientEntries() {
  Batch batch(*this);
  for (Table t : {Table::Air, Table::Ground})
    for (std::uint32_t i = 0; i < kEntries; ++i) {
      auto& c = countdown_[idx(t)][i];
      if (c != 0 && --c == 0) free(t, i);
    }
}

std::uint8_t TrafficTables::headerByte(Table t, std::uint32_t at) const { return image()[kPlaces[idx(t)].header + at]; }

std::uint16_t TrafficTables::changeCounter(Table t) const {
  std::uint16_t v;
  std::memcpy(&v, image() + kPlaces[idx(t)].header, 2);
  return v;
}

std::uint16_t TrafficTables::inUse(Table t) const {
  std::uint16_t v;
  std::memcpy(&v, image() + kPlaces[idx(t)].header + 4, 2);
  return v;
}

void TrafficTables::bumpTable(Table t) {
  std::uint8_t* h = image() + kPlaces[idx(t)].header;
  std::uint16_t v;
  std::memcpy(&v, h, 2);
  // The 16-bit table counter wraps from 65535 to 0.
  ++v;
  std::memcpy(h, &v, 2);
}

// Stores one past the highest occupied index rather than a count; for example, only index 7 in use
// gives 8.
void TrafficTables::setInUse(Table t) {
  const std::uint8_t* base = image() + kPlaces[idx(t)].entries;
  std::uint16_t used = 0;
  for (std::uint32_t i = kEntries; i-- > 0;) {
    std::uint32_t v;
    std::memcpy(&v, base + i * kEntryBytes, 4);
    if (v != 0) {
      used = static_cast<std::uint16_t>(i + 1);
      break;
    }
  }
  std::memcpy(image() + kPlaces[idx(t)].header + 4, &used, 2);
}

}  // namespace vexlor::sim::traffic
