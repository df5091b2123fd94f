// One row of the OffsetMap: the tie between an OffsetArea range and a simulator variable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vexlor::sim {

/// Behaviour flags of a row, by bit, under the names clients' documents use.
namespace offset_flags {
inline constexpr std::uint64_t ENGSW = 0x7;  ///< engine number 1-4 in bits 0-2
inline constexpr std::uint64_t READONLY = 1ull << 3;
inline constexpr std::uint64_t NOREQUEST = 1ull << 4;
inline constexpr std::uint64_t SIGNED = 1ull << 5;
inline constexpr std::uint64_t SPECIAL = 1ull << 6;
inline constexpr std::uint64_t LOGROW = 1ull << 7;
inline constexpr std::uint64_t WRITEFAILED = 1ull << 8;
inline constexpr std::uint64_t WROK = 1ull << 9;
inline constexpr std::uint64_t RATIO16 = 1ull << 10;
inline constexpr std::uint64_t MOREBITS = 1ull << 11;
inline constexpr std::uint64_t DENSITYRATIO = 1ull << 12;
inline constexpr std::uint64_t PRESSURERATIO = 1ull << 13;
inline constexpr std::uint64_t TEMPRATIO = 1ull << 14;
inline constexpr std::uint64_t BRAKEROW = 1ull << 15;  ///< marks the two brake rows; no behaviour
inline constexpr std::uint64_t ALT16 = 1ull << 16;
inline constexpr std::uint64_t VIS100 = 1ull << 17;
inline constexpr std::uint64_t SETTABLE = 1ull << 18;
inline constexpr std::uint64_t VSPEED = 1ull << 19;
inline constexpr std::uint64_t DMEDIST = 1ull << 20;
inline constexpr std::uint64_t DMESPEED = 1ull << 21;
inline constexpr std::uint64_t AXIS = 1ull << 22;
inline constexpr std::uint64_t TRIMREV = 1ull << 23;
inline constexpr std::uint64_t BATTERY = 1ull << 24;
inline constexpr std::uint64_t WRTOK = 1ull << 25;
inline constexpr std::uint64_t WRITE2 = 1ull << 26;
inline constexpr std::uint64_t PERCENT1 = 1ull << 27;
inline constexpr std::uint64_t GEARFIX = 1ull << 28;
inline constexpr std::uint64_t FRAC16 = 1ull << 29;
inline constexpr std::uint64_t CELSIUS = 1ull << 30;
inline constexpr std::uint64_t DIFFA = 1ull << 32;
inline constexpr std::uint64_t DIFFB = 1ull << 33;
inline constexpr std::uint64_t SPOILER = 1ull << 34;
inline constexpr std::uint64_t WINDROW = 1ull << 35;  ///< marks the two ambient-wind rows; no behaviour
inline constexpr std::uint64_t HOLD822 = 1ull << 36;
inline constexpr std::uint64_t AIRCRAFTWIND = 1ull << 37;
inline constexpr std::uint64_t AMBIENTWIND = 1ull << 38;
inline constexpr std::uint64_t NOCOPY = 1ull << 40;
inline constexpr std::uint64_t SEASON = 1ull << 41;
inline constexpr std::uint64_t LVAR = 1ull << 42;
inline constexpr std::uint64_t GTOUCH = 1ull << 46;
inline constexpr std::uint64_t POSITION = 1ull << 47;
inline constexpr std::uint64_t KEEPWRITE = 1ull << 48;
inline constexpr std::uint64_t ATCTYPE = 1ull << 49;
inline constexpr std::uint64_t ADFSTANDBY = 1ull << 50;  ///< marks the two ADF standby rows; no behaviour
}  // namespace offset_flags

/// One OffsetMap row. The static fields come first, in their published order; the run-time
/// fields start zero and are kept per row by the OffsetMap that owns a mutable copy.
struct OffsetEntry {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;        ///< 0 for continuation bit rows
  std::int32_t bitIndex = 0;     ///< -n means bit n with inverted sense
  std::int32_t definitionId = 0; ///< 0-25; 0 = not a simulator variable
  std::int32_t act = 0;          ///< conversion kind 0-41
  std::uint64_t flags = 0;
  const char* unitsName = "";
  const char* simVarName = "";   ///< for LVAR rows the local variable name without "L:"
  float epsilon = 0;
  /// Mirror slot + 1 (0 = none). A slot in the OffsetMap's mirror block stands in for the
  /// program variable, so readers on other threads get one consistent snapshot.
  std::uint16_t mirror = 0;
  std::int32_t alsoOffset = 0;
  float factor = 0;
  std::int32_t alsoOffset2 = 0;

  // Run-time fields.
  std::uint32_t addDataRequestId = 0;
  std::uint32_t writeAddRequestId = 0;  ///< matched when tracing exceptions; never filled
  std::uint32_t setDataRequestId = 0;
  std::uint32_t firstReceivedTick = 0;
  std::uint32_t receiveCount = 0;
  std::uint64_t lastLoggedValue = 0;    ///< the 8 value bytes of the last logged panel read
  std::int32_t panelVarIndex = 0;
  std::uint8_t* targetOverride = nullptr;
  std::uint8_t* alsoOverride = nullptr;
  std::uint8_t* also2Override = nullptr;
};

/// Row 0, rows 1-1233, the end row and the all-zero row.
inline constexpr std::size_t kOffsetRowCount = 1236;
inline constexpr std::uint32_t kFirstRow = 1;
inline constexpr std::uint32_t kLastRow = 1233;
inline constexpr std::uint32_t kEndRow = 1234;
inline constexpr std::uint32_t kEndOffset = 0x10000;
/// Rows with a mirror.
inline constexpr std::size_t kMirrorCount = 23;

/// The static table, in table order: a row's index is its datum identifier.
std::span<const OffsetEntry, kOffsetRowCount> offsetRows();

}  // namespace vexlor::sim
