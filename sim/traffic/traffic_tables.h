// The two traffic tables in the OffsetArea (airborne at 0xF000, ground at 0xE000) and their
// compact forms (0xD840, 0xD040): entries, change counters and the header's settings bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "sim/offsetmap/offset_map.h"

namespace vexlor::sim::traffic {

enum class Table : std::uint8_t { Air = 0, Ground = 1 };

inline constexpr std::uint32_t kEntries = 96;
inline constexpr std::uint32_t kEntryBytes = 40;
inline constexpr std::uint32_t kCompactBytes = 20;
inline constexpr std::uint32_t kIdentBytes = 15;  // 14 characters and a terminator

/// Where each table lives.
struct TablePlace {
  std::uint32_t header, entries, compact;
};
inline constexpr TablePlace kPlaces[2] = {{0xF000, 0xF080, 0xD840}, {0xE000, 0xE080, 0xD040}};
/// Header bytes after the counters, which clients may write (0xF069.., 0xE069..).
inline constexpr std::uint32_t kRangeLimitByte = 0x69;        ///< nm, 0 = no limit
inline constexpr std::uint32_t kIdOptionByte = 0x6A;          ///< identification text option 1-5
inline constexpr std::uint32_t kGroundRangeOnGroundByte = 0x6B;  ///< ground table: limit while the user is on the ground

/// One 40-byte entry as clients see it.
struct TableEntry {
  std::uint32_t id = 0;  ///< the negated object id; 0 = free
  float latitude = 0, longitude = 0, altitude = 0;
  std::uint16_t heading = 0, groundSpeed = 0;
  std::int16_t verticalSpeed = 0;
  std::array<char, kIdentBytes> ident{};
  std::uint8_t state = 0;
  std::uint16_t com1 = 0;

  void setIdent(std::string_view text);
  std::string_view identText() const;
};

/// The tables over the read image. Each change is one update of the target (readers never see an
/// entry half written); callers must not hold an update of their own around these calls.
class TrafficTables {
 public:
  explicit TrafficTables(OffsetTarget& area) : area_(area) {}

  /// Frees every entry (each change counted) and writes the headers' usable-entry words and
  /// settings bytes.
  void reset(std::uint8_t airRange, std::uint8_t groundRange, std::uint8_t groundRangeOnGround, std::uint8_t idOption);

  TableEntry read(Table t, std::uint32_t index) const;
  /// Index of the entry with this id, or -1.
  int find(Table t, std::uint32_t id) const;
  /// Writes the entry for its id: its existing entry, else the first free one, else (table
  /// full) the farthest one when `range` is nearer. Returns the index, or -1 when there was no room.
  int put(Table t, const TableEntry& entry, double range);
  /// Frees one entry; no-op for a free one.
  void free(Table t, std::uint32_t index);
  /// Frees the entry of an id; false when there is none.
  bool freeId(Table t, std::uint32_t id);
  double range(Table t, std::uint32_t index) const { return ranges_[idx(t)][index]; }

  /// Client-inserted entries (0x1F80) and their countdowns.
  bool clientInserted(Table t, std::uint32_t index) const { return countdown_[idx(t)][index] != 0; }
  void markClient(Table t, std::uint32_t index, std::uint8_t countdown) { countdown_[idx(t)][index] = countdown; }
  /// Lowers every client countdown by one and frees entries reaching 0.
  void ageClientEntries();

  std::uint8_t headerByte(Table t, std::uint32_t at) const;
  std::uint16_t changeCounter(Table t) const;
  std::uint16_t inUse(Table t) const;

 private:
  static std::size_t idx(Table t) { return static_cast<std::size_t>(t); }
  std::uint8_t* image() { return area_.readImage().data(); }
  const std::uint8_t* image() const { return area_.readImage().data(); }
  void store(Table t, std::uint32_t index, const TableEntry& e);
  void bumpTable(Table t);
  void setInUse(Table t);
  void freeLocked(Table t, std::uint32_t index);
  /// One update of the target, nested calls joining the outermost.
  class Batch {
   public:
    explicit Batch(TrafficTables& t) : t_(t) {
      if (t_.depth_++ == 0) t_.area_.beginUpdate();
    }
    ~Batch() {
      if (--t_.depth_ == 0) t_.area_.endUpdate();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    TrafficTables& t_;
  };
  int depth_ = 0;

  OffsetTarget& area_;
  std::array<std::array<double, kEntries>, 2> ranges_{};
  std::array<std::array<std::uint8_t, kEntries>, 2> countdown_{};
};

}  // namespace vexlor::sim::traffic
