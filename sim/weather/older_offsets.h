// The older single-value weather offsets (0x0E94-0x0F09, their write copy 0x0F1C-0x0F8B and the
// precipitation words 0x04D2 and 0x04D4): filled from the weather at the aircraft, and client
// writes turned back into a weather record.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "sim/weather/weather_record.h"

namespace vexlor::weather::older {

// The layout. Altitudes are metres above mean sea level, directions x 65536 / 360 (true),
// temperatures degrees C x 256, visibility hundredths of a statute mile, pressure millibars x 16.
// The block from 0x0E9A is written through its copy 0x82 bytes higher (a client's write into
// 0x0E9A-0x0F09 is moved there), so its readers and writers use the same offsets.
//
// | offset | type        | value                                                                |
// |--------|-------------|----------------------------------------------------------------------|
// | 0x0E94 | s16         | dew point at the aircraft's altitude (read only)                     |
// | 0x0E96 | u16         | gust speed at the aircraft's altitude, knots, 0 = no gusts (read only) |
// | 0x0E98 | u8, u8      | turbulence (0-4) and wind shear (0-3) there (read only)              |
// | 0x0E9A | 3 x 12      | cloud layers 1-3: ceiling u16, base u16, coverage u16 (octas 0-8),   |
// |        |             | type u16 (1-10), turbulence u8, icing u8, precipitation type u8      |
// |        |             | (0-4), precipitation rate u8 (1-5, 0 without precipitation)          |
// | 0x0EBE | u16         | surface visibility range                                             |
// | 0x0EC0 | u16, s16    | top and base of the surface visibility layer                         |
// | 0x0EC4 | s16         | pressure drift, millibars x 16                                       |
// | 0x0EC6 | u16         | pressure (the simulator's own row; written through 0x0F48)           |
// | 0x0EC8 | 4 x 10      | wind layers 1-4, the first at the surface: top u16, speed u16 (whole |
// |        |             | knots), direction u16, gust speed u16 (0 = none), turbulence u8,     |
// |        |             | shear u8                                                             |
// | 0x0EF0 | 4 x 6       | temperature layers 1-4: altitude u16, day temperature s16, dew point |
// |        |             | s16                                                                  |
// | 0x0F08 | u16         | surface wind variation (direction units)                             |
// | 0x04D2 | u16         | precipitation rate (1-5; 0 = none) of the lowest precipitating cloud |
// | 0x04D4 | u16         | precipitation type: 0 none, 1 rain, 2 snow, 3 freezing rain, 4 hail  |
//
// Layers past the record's own read as zeros. A written slot replaces its layer whole; a slot
// written all zero (a cloud: coverage 0) removes it; a slot past the record's layers adds one.
inline constexpr std::uint32_t kFirst = 0x0E94;
inline constexpr std::uint32_t kEnd = 0x0F0A;
inline constexpr std::uint32_t kDewPoint = 0x0E94;
inline constexpr std::uint32_t kGust = 0x0E96;
inline constexpr std::uint32_t kTurbulence = 0x0E98;
inline constexpr std::uint32_t kShear = 0x0E99;
inline constexpr std::uint32_t kWritable = 0x0E9A;
inline constexpr std::uint32_t kClouds = 0x0E9A;
inline constexpr std::uint32_t kVisRange = 0x0EBE;
inline constexpr std::uint32_t kVisUpper = 0x0EC0;
inline constexpr std::uint32_t kVisLower = 0x0EC2;
inline constexpr std::uint32_t kDrift = 0x0EC4;
inline constexpr std::uint32_t kPressure = 0x0EC6;
inline constexpr std::uint32_t kWinds = 0x0EC8;
inline constexpr std::uint32_t kTemps = 0x0EF0;
inline constexpr std::uint32_t kVariation = 0x0F08;
inline constexpr int kCloudSlots = 3;
inline constexpr int kWindSlots = 4;
inline constexpr int kTempSlots = 4;
inline constexpr std::uint32_t kCloudSlot = 12;
inline constexpr std::uint32_t kWindSlot = 10;
inline constexpr std::uint32_t kTempSlot = 6;
/// Where clients write the block: 0x0F1C-0x0F8B; the copy begins at 0x0F1A with the read-only bytes.
inline constexpr std::uint32_t kCopyBy = 0x82;
inline constexpr std::uint32_t kPrecipRate = 0x04D2;
inline constexpr std::uint32_t kPrecipType = 0x04D4;
inline constexpr std::uint32_t kPrecipEnd = 0x04D6;

/// The older offsets as values: the block 0x0E94-0x0F09 and the two precipitation words.
struct OlderRows {
  std::array<std::uint8_t, kEnd - kFirst> block{};
  std::uint16_t precipRate = 0;
  std::uint16_t precipType = 0;

  template <typename T>
  T get(std::uint32_t offset) const;
  template <typename T>
  void set(std::uint32_t offset, T v);
};

/// The older offsets for the weather at the aircraft `r`, the aircraft being `altitudeM` metres up.
/// The pressure word is the record's; the caller leaves the simulator's own row in its place.
OlderRows toOlderRows(const WeatherRecord& r, int altitudeM);

/// Changes `r` by what a client wrote: `rows` are the older offsets as the client sees them after
/// its write; [from, to) is the written range, in the numbering of the table above.
void applyOlderRows(const OlderRows& rows, std::uint32_t from, std::uint32_t to, WeatherRecord& r);

template <typename T>
T OlderRows::get(std::uint32_t offset) const {
  T v;
  std::memcpy(&v, block.data() + (offset - kFirst), sizeof v);
  return v;
}
template <typename T>
void OlderRows::set(std::uint32_t offset, T v) {
  std::memcpy(block.data() + (offset - kFirst), &v, sizeof v);
}

}  // namespace vexlor::weather::older
