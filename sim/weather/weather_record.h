// The 1 KB weather record of the weather areas at 0xC000-0xCFFF: field positions and typed access.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace vexlor::weather {

// The four 1 KB areas fill 0xC000-0xCFFF; area n starts at kAreasStart + n * kAreaSize, so
// kReadArea (3) starts at 0xCC00.
inline constexpr std::uint32_t kAreasStart = 0xC000;
inline constexpr std::uint32_t kAreaSize = 0x400;
// Matches the end of the upper visibility table: 912 + 12 * 8 = 1008. The remaining 16 bytes of
// the area are outside any field.
inline constexpr std::uint32_t kRecordUsed = 1008;
inline constexpr int kAircraftArea = 0;
inline constexpr int kGlobalArea = 1;
inline constexpr int kWriteArea = 2;
inline constexpr int kReadArea = 3;

/// Field positions in the record.
namespace field {
inline constexpr std::uint32_t kCommand = 0;
inline constexpr std::uint32_t kFlags = 2;
inline constexpr std::uint32_t kSignature = 4;
inline constexpr std::uint32_t kIcao = 8;
inline constexpr std::uint32_t kDynamics = 12;
inline constexpr std::uint32_t kTransition = 14;
inline constexpr std::uint32_t kLatitude = 16;
inline constexpr std::uint32_t kLongitude = 24;
inline constexpr std::uint32_t kElevation = 32;
inline constexpr std::uint32_t kStamp = 36;
inline constexpr std::uint32_t kPressure = 40;
inline constexpr std::uint32_t kDrift = 42;
inline constexpr std::uint32_t kSurfaceVis = 44;
inline constexpr std::uint32_t kTempCount = 52;
inline constexpr std::uint32_t kTemps = 56;
inline constexpr std::uint32_t kWindCount = 248;
inline constexpr std::uint32_t kWinds = 252;
inline constexpr std::uint32_t kCloudCount = 636;
inline constexpr std::uint32_t kClouds = 640;
inline constexpr std::uint32_t kSentFlag = 902;
inline constexpr std::uint32_t kSentTime = 904;
inline constexpr std::uint32_t kUpperVisCount = 908;
inline constexpr std::uint32_t kUpperVis = 912;
}  // namespace field

inline constexpr int kMaxTemps = 24;
inline constexpr int kMaxWinds = 24;
inline constexpr int kMaxClouds = 16;
inline constexpr int kMaxUpperVis = 12;
inline constexpr std::uint32_t kTempSize = 8;
inline constexpr std::uint32_t kWindSize = 16;
inline constexpr std::uint32_t kCloudSize = 16;
inline constexpr std::uint32_t kVisSize = 8;

struct VisLayer {
  std::uint16_t upper = 0;
  std::int16_t lower = 0;
  std::uint16_t range = 0;  ///< hundredths of a statute mile
};
struct TempLayer {
  std::uint16_t altitude = 0;
  std::int16_t day = 0;
  std::int16_t nightVariation = 0;
  std::int16_t dewPoint = 0;
};
struct WindLayer {
  std::uint16_t upper = 0;
  std::uint16_t speed = 0;
  std::uint16_t gust = 0;
  std::uint16_t direction = 0;  ///< x 360 / 65536
  std::uint8_t turbulence = 0;
  std::uint8_t shear = 0;
  std::uint16_t variation = 0;
  std::uint16_t speedFraction = 0;
  std::uint16_t extra = 0;  ///< layer 0 only: altitude addition for layer 1
};
struct CloudLayer {
  std::uint16_t upper = 0;
  std::uint16_t lower = 0;
  std::uint16_t deviation = 0;
  std::uint8_t coverage = 0;
  std::uint8_t type = 0;
  std::uint8_t turbulence = 0;
  std::uint8_t icing = 0;
  std::uint16_t precipBase = 0;
  std::uint8_t precipType = 0;
  std::uint8_t precipRate = 0;
  std::uint8_t topShape = 0;
};

/// One record (the whole 1 KB area) with little-endian typed access. Layer counts read through
/// the count accessors are clamped to their tables, whatever a client wrote.
class WeatherRecord {
 public:
  std::array<std::uint8_t, kAreaSize> bytes{};

  // Copies sizeof(T) raw bytes in host byte order, with no bounds check. The caller keeps at +
  // sizeof(T) within the 1024 bytes.
  template <typename T>
  T get(std::uint32_t at) const {
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
  }
  template <typename T>
  void set(std::uint32_t at, T v) {
    std::memcpy(bytes.data() + at, &v, sizeof v);
  }

  std::string_view icao() const { return {reinterpret_cast<const char*>(bytes.data() + field::kIcao), 4}; }
  // Truncates to 4 characters and pads with spaces, so "EG" is stored as "EG  ". icao() returns
  // those 4 bytes unchanged, padding included.
  void setIcao(std::string_view code) {
    char four[4] = {' ', ' ', ' ', ' '};
    std::memcpy(four, code.data(), std::min<std::size_t>(code.size(), 4));
    std::memcpy(bytes.data() + field::kIcao, four, 4);
  }

  // These counts are clamped rather than validated. A stored -5 reads as 0, and 300 reads as 24
  // (kMaxTemps), so loops bounded by them stay inside their tables.
  int tempCount() const { return clampCount(field::kTempCount, kMaxTemps); }
  int windCount() const { return clampCount(field::kWindCount, kMaxWinds); }
  int cloudCount() const { return clampCount(field::kCloudCount, kMaxClouds); }
  int upperVisCount() const { return clampCount(field::kUpperVisCount, kMaxUpperVis); }

  VisLayer vis(std::uint32_t at) const { return {get<std::uint16_t>(at), get<std::int16_t>(at + 2), get<std::uint16_t>(at + 4)}; }
  // Writes 6 bytes of data and zeroes the 2-byte pad at at + 6, which vis() never reads.
  void setVis(std::uint32_t at, const VisLayer& v) {
    set(at, v.upper), set(at + 2, v.lower), set(at + 4, v.range), set<std::uint16_t>(at + 6, 0);
  }
  VisLayer surfaceVis() const { return vis(field::kSurfaceVis); }
  // The index i is not checked here. Keep it below upperVisCount().
  VisLayer upperVis(int i) const { return vis(field::kUpperVis + kVisSize * static_cast<std::uint32_t>(i)); }

  TempLayer temp(int i) const {
    const auto at = field::kTemps + kTempSize * static_cast<std::uint32_t>(i);
    return {get<std::uint16_t>(at), get<std::int16_t>(at + 2), get<std::int16_t>(at + 4), get<std::int16_t>(at + 6)};
  }
  void setTemp(int i, const TempLayer& t) {
    const auto at = field::kTemps + kTempSize * static_cast<std::uint32_t>(i);
    set(at, t.altitude), set(at + 2, t.day), set(at + 4, t.nightVariation), set(at + 6, t.dewPoint);
  }
  // Bytes at + 8 and at + 9 are single-byte turbulence and shear. All other members are 16-bit.
  WindLayer wind(int i) const {
    const auto at = field::kWinds + kWindSize * static_cast<std::uint32_t>(i);
    return {get<std::uint16_t>(at),     get<std::uint16_t>(at + 2), get<std::uint16_t>(at + 4),
            get<std::uint16_t>(at + 6), bytes[at + 8],              bytes[at + 9],
            get<std::uint16_t>(at + 10), get<std::uint16_t>(at + 12), get<std::uint16_t>(at + 14)};
  }
  void setWind(int i, const WindLayer& w) {
    const auto at = field::kWinds + kWindSize * static_cast<std::uint32_t>(i);
    set(at, w.upper), set(at + 2, w.speed), set(at + 4, w.gust), set(at + 6, w.direction);
    bytes[at + 8] = w.turbulence, bytes[at + 9] = w.shear;
    set(at + 10, w.variation), set(at + 12, w.speedFraction), set(at + 14, w.extra);
  }
  CloudLayer cloud(int i) const {
    const auto at = field::kClouds + kCloudSize * static_cast<std::uint32_t>(i);
    return {get<std::uint16_t>(at), get<std::uint16_t>(at + 2), get<std::uint16_t>(at + 4), bytes[at + 6], bytes[at + 7],
            bytes[at + 8], bytes[at + 9], get<std::uint16_t>(at + 10), bytes[at + 12], bytes[at + 13], bytes[at + 14]};
  }
  // Byte at + 15 is zeroed so every write fills all 16 bytes of the layer.
  void setCloud(int i, const CloudLayer& c) {
    const auto at = field::kClouds + kCloudSize * static_cast<std::uint32_t>(i);
    set(at, c.upper), set(at + 2, c.lower), set(at + 4, c.deviation);
    bytes[at + 6] = c.coverage, bytes[at + 7] = c.type, bytes[at + 8] = c.turbulence, bytes[at + 9] = c.icing;
    set(at + 10, c.precipBase);
    bytes[at + 12] = c.precipType, bytes[at + 13] = c.precipRate, bytes[at + 14] = c.topShape, bytes[at + 15] = 0;
  }

 private:
  // Reads the 4-byte count as int32 and limits it to [0, max].
  int clampCount(std::uint32_t at, int max) const { return std::clamp(get<std::int32_t>(at), 0, max); }
};

/// The temperature layer that holds `metres`: the highest one starting at or below it (0 when none does).
inline int tempLayerAt(const WeatherRecord& r, int metres) {
  // Keeps the last index whose altitude is <= metres. For altitudes 0, 500 and 2000 with metres
  // 1000, the result is 1. The result is 0 when no layer qualifies, and also when only layer 0
  // does.
  int at = 0;
  for (int i = 0; i < r.tempCount(); ++i)
    if (r.temp(i).altitude <= metres) at = i;
  return at;
}

/// The wind layer that holds `metres`: the lowest one reaching up to it, else the top one.
inline int windLayerAt(const WeatherRecord& r, int metres) {
  // Walks downward, so the last hit is the lowest index with upper >= metres. For uppers 1000,
  // 3000 and 9000: metres 2000 gives 1, and metres 10000 matches nothing and stays at the top
  // index, 2.
  int at = r.windCount() - 1;
  for (int i = r.windCount() - 1; i >= 0; --i)
    if (r.wind(i).upper >= metres) at = i;
  return at;
}

}  // namespace vexlor::weather
