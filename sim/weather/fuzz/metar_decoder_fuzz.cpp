// Feeds arbitrary texts to the METAR decoder, then builds a METAR from whatever record it made.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/weather/metar_builder.h"
#include "sim/weather/metar_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexlor::weather;
  SeededRandom random(7);
  DecodeOptions options;
  options.random = &random;
  options.airports = [](std::string_view icao) -> std::optional<AirportPosition> {
    if (icao == "KSEA") return AirportPosition{47.449, 237.69, 131};
    return std::nullopt;
  };
  // The low bit of the first byte decides whether repeated wind and temperature layers are kept,
  // so one corpus drives both decoder paths.
  options.keepSpurious = size > 0 && (data[0] & 1);
  WeatherRecord record;
  const auto result = decodeMetar({reinterpret_cast<const char*>(data), size}, record, options);
  if (result.ok) {
    const auto text = buildMetar(record, 0, {});
    // A text longer than kMetarBuildMax breaks the builder's length promise, so the run stops here
    // and the fuzzer records the input.
    if (text.size() > kMetarBuildMax) __builtin_trap();
  }
  return 0;
}
