// Turns a weather record into a METAR text in the simulator's extended syntax.
#pragma once

#include <string>

#include "sim/weather/weather_record.h"

namespace vexlor::weather {

/// Day of month and zulu time of the observation.
struct MetarTime {
  int day = 1;
  int hour = 0;
  int minute = 0;
};

inline constexpr std::size_t kMetarBuildMax = 2000;

/// Builds the METAR for `record` with heights relative to the station elevation `elevationM`.
/// Layer counts are clamped to their tables; the text never exceeds 2000 characters: a token
/// that would not fit is left out, whole, and the following ones still get their chance.
std::string buildMetar(const WeatherRecord& record, int elevationM, const MetarTime& time);

}  // namespace vexlor::weather
