// Reads a METAR text (plain or in the simulator's extended syntax) into a weather record.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sim/weather/weather_record.h"

namespace vexlor::weather {

/// Random choices of the decoder ("VRB" winds, "M1/4SM", plain cloud types); injected so runs can repeat.
class Random {
 public:
  virtual ~Random() = default;
  /// A number from 0 to bound - 1 (0 when bound is 0).
  virtual std::uint32_t below(std::uint32_t bound) = 0;
};

/// A small linear congruential generator.
class SeededRandom final : public Random {
 public:
  explicit SeededRandom(std::uint32_t seed = 1) : state_(seed) {}
  std::uint32_t below(std::uint32_t bound) override {
    state_ = state_ * 1103515245u + 12345u;
    return bound == 0 ? 0 : (state_ >> 8) % bound;
  }

 private:
  std::uint32_t state_;
};

/// A station of the module's airport list.
struct AirportPosition {
  double latitude = 0;
  double longitude = 0;
  double elevationM = 0;
};
using AirportLookup = std::function<std::optional<AirportPosition>(std::string_view icao)>;

struct DecodeOptions {
  Random* random = nullptr;            ///< required
  AirportLookup airports;              ///< may be empty
  /// Where "????" stands: the pending request's position.
  double requestLatitude = 0;
  double requestLongitude = 0;
  double requestAltitudeM = 0;
  bool keepSpurious = false;           ///< LogOptions bit 35: repeated layers are counted but kept
};

struct DecodeResult {
  bool ok = false;
  int errorAt = 0;           ///< 1-based character of the token that failed (when not ok)
  int spuriousWinds = 0;
  int spuriousTemps = 0;
  std::size_t length = 0;    ///< characters looked at
};

inline constexpr std::size_t kMetarDecodeMax = 2048;
inline constexpr std::size_t kMetarTokensMax = 1024;

/// Decodes `text` into `record` from +8 (ICAO) on: ICAO, position, elevation and weather layers.
/// Everything from +32 on is rewritten; the first 8 bytes are left alone. Numbers never overflow,
/// layer tables are never overrun, and an unreadable text leaves the record as it was.
DecodeResult decodeMetar(std::string_view text, WeatherRecord& record, const DecodeOptions& options);

}  // namespace vexlor::weather
