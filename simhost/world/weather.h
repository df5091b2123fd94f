// Weather of the world: METAR observations at a few stations and a global one, and the weather mode.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/link/sim_types.h"

namespace vexlor::world {

/// One reporting station.
struct Station {
  std::string icao;
  double latitudeDeg;
  double longitudeDeg;
  std::string metar;  // the full observation, beginning with the ICAO code
};

/// Ambient values decoded from an observation.
struct Ambient {
  double windDirectionDeg = 0;
  double windSpeedKt = 0;
  double temperatureC = 15;
  double qnhMb = 1013.25;
  double visibilityM = 20000;
};

/// The stations and the global observation. Observations use the METAR syntax; setObservation
/// accepts a text that starts with a 4-letter station code or "GLOB".
class Weather {
 public:
  Weather();

  sim::WeatherMode mode() const { return mode_; }
  void setMode(sim::WeatherMode m) { mode_ = m; }

  /// Stores an observation for its station (a new station when unknown, placed at the given
  /// position) or for the whole world ("GLOB"). An optional "METAR"/"SPECI" word and the station's
  /// "&A" elevation field are allowed. An empty text restores the world's own weather (the mode
  /// stays). False, and nothing changes, when the text does not begin with a station code of 3-4
  /// letters or digits.
  [[nodiscard]] bool setObservation(std::string_view metar, double latDeg, double lonDeg);

  /// The observation of a station; nullopt when unknown.
  [[nodiscard]] std::optional<std::string> atStation(std::string_view icao) const;
  /// The observation of the nearest station.
  [[nodiscard]] std::string nearest(double latDeg, double lonDeg) const;
  /// The observation that applies at a point: the nearest station's within 50 nm, else the global one,
  /// reported under the station code "GLOB".
  [[nodiscard]] std::string interpolated(double latDeg, double lonDeg) const;

  /// Ambient values at a point (from interpolated()).
  [[nodiscard]] Ambient ambientAt(double latDeg, double lonDeg) const;

  const std::vector<Station>& stations() const { return stations_; }

 private:
  std::vector<Station> stations_;
  std::string global_;
  sim::WeatherMode mode_ = sim::WeatherMode::GLOBAL;
};

/// Decodes wind, temperature, pressure and visibility groups of an observation; missing groups keep
/// the standard values.
[[nodiscard]] Ambient decodeMetar(std::string_view metar);

/// Great-circle distance in nautical miles.
[[nodiscard]] double distanceNm(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg);

}  // namespace vexlor::world
