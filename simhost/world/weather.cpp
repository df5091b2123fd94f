// Weather stations, observation lookup and a small METAR decoder.
#include "simhost/world/weather.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace vexlor::world {
namespace {

constexpr std::string_view kGlobalStation = "GLOB";

bool isStationCode(std::string_view s) {
  if (s.size() != 4) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string_view firstWord(std::string_view s) { return s.substr(0, s.find(' ')); }

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

template <typename T>
bool number(std::string_view s, T& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

Weather::Weather()
    : stations_{
          {"KSEA", 47.4490, -122.3093, "KSEA 121953Z 18008KT 10SM FEW035 BKN250 14/08 A3002"},
          {"KBFI", 47.5300, -122.3020, "KBFI 121953Z 17007KT 10SM SCT040 14/07 A3001"},
          {"KPAE", 47.9063, -122.2816, "KPAE 121953Z 20010KT 9SM BKN030 13/08 A3000"},
          {"KTIW", 47.2679, -122.5781, "KTIW 121955Z 19006KT 10SM FEW030 14/09 A3002"},
          {"KOLM", 46.9694, -122.9025, "KOLM 121954Z 21012G18KT 8SM OVC025 12/09 A2998"},
          {"CYVR", 49.1939, -123.1844, "CYVR 121900Z 27010KT 15SM FEW040 13/07 Q1016"},
      },
      global_("GLOB 121953Z 27010KT 9999 SCT030 15/10 Q1013") {}

bool Weather::setObservation(std::string_view metar, double latDeg, double lonDeg) {
  auto code = upper(firstWord(metar));
  if (!isStationCode(code) || metar.size() <= code.size()) return false;
  std::string text = code + std::string(metar.substr(code.size()));
  if (code == kGlobalStation) {
    global_ = std::move(text);
    return true;
  }
  for (auto& s : stations_)
    if (s.icao == code) {
      s.metar = std::move(text);
      return true;
    }
  stations_.push_back({code, latDeg, lonDeg, std::move(text)});
  return true;
}

std::optional<std::string> Weather::atStation(std::string_view icao) const {
  auto code = upper(icao);
  if (code == kGlobalStation) return global_;
  for (const auto& s : stations_)
    if (s.icao == code) return s.metar;
  return std::nullopt;
}

std::string Weather::nearest(double latDeg, double lonDeg) const {
  const Station* best = nullptr;
  double bestNm = std::numeric_limits<double>::max();
  for (const auto& s : stations_) {
    double d = distanceNm(latDeg, lonDeg, s.latitudeDeg, s.longitudeDeg);
    if (d < bestNm) bestNm = d, best = &s;
  }
  return best ? best->metar : global_;
}

std::string Weather::interpolated(double latDeg, double lonDeg) const {
  std::string m = global_;
  for (const auto& s : stations_)
    if (distanceNm(latDeg, lonDeg, s.latitudeDeg, s.longitudeDeg) <= 50) {
      m = nearest(latDeg, lonDeg);
      break;
    }
  return std::string(kGlobalStation) + m.substr(m.find(' '));
}

Ambient Weather::ambientAt(double latDeg, double lonDeg) const { return decodeMetar(interpolated(latDeg, lonDeg)); }

Ambient decodeMetar(std::string_view metar) {
  Ambient a;
  size_t pos = 0;
  while (pos < metar.size()) {
    size_t end = metar.find(' ', pos);
    if (end == std::string_view::npos) end = metar.size();
    std::string_view w = metar.substr(pos, end - pos);
    pos = end + 1;
    int n = 0;
    if (w.size() >= 7 && w.ends_with("KT") && number(w.substr(0, 3), n)) {
      a.windDirectionDeg = n;
      int speed = 0;
      if (number(w.substr(3, 2), speed)) a.windSpeedKt = speed;
    } else if (w.size() == 5 && (w[0] == 'Q' || w[0] == 'A') && number(w.substr(1), n)) {
      a.qnhMb = w[0] == 'Q' ? n : n / 100.0 * 33.8638866667;
    } else if (w.size() >= 5 && w.find('/') != std::string_view::npos && w.find("SM") == std::string_view::npos) {
      auto t = w.substr(0, w.find('/'));
      bool minus = t.starts_with('M');
      if (number(minus ? t.substr(1) : t, n)) a.temperatureC = minus ? -n : n;
    } else if (w.ends_with("SM") && number(w.substr(0, w.size() - 2), n)) {
      a.visibilityM = n * 1609.344;
    } else if (w.size() == 4 && number(w, n) && pos > 0) {
      a.visibilityM = n == 9999 ? 20000 : n;
    }
  }
  return a;
}

double distanceNm(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg) {
  constexpr double kRad = 3.14159265358979323846 / 180;
  double p1 = lat1Deg * kRad, p2 = lat2Deg * kRad, dp = p2 - p1, dl = (lon2Deg - lon1Deg) * kRad;
  double h = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  return 2 * std::asin(std::min(1.0, std::sqrt(h))) * 6371008.8 / 1852;
}

}  // namespace vexlor::world
