// Weather stations, observation lookup and a small METAR decoder.
#include "simhost/world/weather.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/text.h"

namespace vexlor::world {
namespace {

// Reserved code whose observation lives in global_ rather than in a station; it applies wherever
// no station is within 50 nm.
constexpr std::string_view kGlobalStation = "GLOB";

// Station codes have three or four letters or digits.
bool isStationCode(std::string_view s) {
  if (s.size() < 3 || s.size() > 4) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string_view firstWord(std::string_view s) { return s.substr(0, s.find(' ')); }

// The observation time follows the station, after an optional NIL or COR: six digits and "Z".
bool hasTimeGroup(std::string_view rest) {
  for (int words = 0; words < 3; ++words) {
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
    auto w = firstWord(rest);
    // A time group such as "121953Z" has seven characters, six digits then "Z". At most two
    // NIL/COR words may come before it; a third word is not looked past.
    if (w.size() == 7 && w.back() == 'Z' && w.find_first_not_of("0123456789") == 6) return true;
    if (w != "NIL" && w != "COR") return false;
    rest.remove_prefix(w.size());
  }
  return false;
}


template <typename T>
bool number(std::string_view s, T& out) {
  // Succeeds only when the whole view parses, so "12KT" or an empty view are rejected rather than
  // read as 12 or 0.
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
  // An empty observation clears what clients set: the world's own weather returns. The mode is
  // not an observation: it stays, so that every change of it is reported.
  if (metar.find_first_not_of(" \t") == std::string_view::npos) {
    // Assigning a fresh Weather drops added stations and restores the built-in observations; the
    // mode is saved first and put back.
    const auto mode = mode_;
    *this = Weather();
    mode_ = mode;
    return true;
  }
  std::string_view text = metar;
  if (text.starts_with("METAR ") || text.starts_with("SPECI ")) text.remove_prefix(6);
  // The station token may carry the extended elevation field ("KSEA&A131").
  auto code = platform::toUpperAscii(firstWord(text).substr(0, firstWord(text).find('&')));
  // Example: "METAR KSEA&A131 121953Z ..." gives code "KSEA", and the time group is searched after
  // "KSEA&A131". The stored text no longer has the METAR/SPECI word.
  if (!isStationCode(code) || !hasTimeGroup(text.substr(firstWord(text).size()))) return false;
  std::string stored(text);
  if (code == kGlobalStation) {
    global_ = std::move(stored);
    return true;
  }
  for (auto& s : stations_)
    if (s.icao == code) {
      s.metar = std::move(stored);
      return true;
    }
  // An unknown code becomes a new station at the caller's position, so later nearest() and
  // ambientAt() lookups can pick it.
  stations_.push_back({code, latDeg, lonDeg, std::move(stored)});
  return true;
}

std::optional<std::string> Weather::atStation(std::string_view icao) const {
  auto code = platform::toUpperAscii(icao);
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
    // With strict <, the first of equally distant stations wins; with no stations at all the
    // global observation is returned.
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
  // The code is replaced and the rest kept: "KBFI 121953Z ..." becomes "GLOB 121953Z ...".
  return std::string(kGlobalStation) + m.substr(m.find(' '));
}

Ambient Weather::ambientAt(double latDeg, double lonDeg) const {
  // The same choice as interpolated(), without building the text: this runs every second.
  const std::string* metar = &global_;
  // Starting at 50 limits the search to stations within 50 nm; with <= a station exactly 50 nm
  // away still counts, and the last of equally close ones wins.
  double bestNm = 50;
  for (const auto& s : stations_) {
    double d = distanceNm(latDeg, lonDeg, s.latitudeDeg, s.longitudeDeg);
    if (d <= bestNm) bestNm = d, metar = &s.metar;
  }
  return decodeMetar(*metar);
}

Ambient decodeMetar(std::string_view metar) {
  // Only the surface groups matter here: the first wind, visibility, temperature and pressure
  // groups, with any "&" extension of the simulator's extended syntax ignored.
  Ambient a;
  bool wind = false, vis = false, temp = false, qnh = false;
  size_t pos = metar.find(' ');  // skip the station
  while (pos != std::string_view::npos && pos < metar.size()) {
    size_t start = pos + 1;
    pos = metar.find(' ', start);
    std::string_view w = metar.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
    w = w.substr(0, w.find('&'));
    if (w == "RMK") break;
    int n = 0;
    // Wind such as "21012G18KT": direction from the first three characters, speed from the digits
    // after them up to the first non-digit, so the gust is ignored (210° at 12 kt). "VRB05KT"
    // gives direction 0.
    if (!wind && w.size() >= 7 && w.ends_with("KT") && (number(w.substr(0, 3), n) || w.starts_with("VRB"))) {
      int speed = 0;
      if (number(w.substr(3, w.find_first_not_of("0123456789", 3) - 3), speed)) {
        a.windDirectionDeg = w.starts_with("VRB") ? 0 : n;
        a.windSpeedKt = speed;
        wind = true;
      }
    } else if (!qnh && w.size() == 5 && (w[0] == 'Q' || w[0] == 'A') && number(w.substr(1), n)) {
      // A gives inches of mercury times 100: A3002 is 30.02 inHg, times 33.8638866667 about 1016.6
      // hPa. Q gives hectopascals directly.
      a.qnhMb = w[0] == 'Q' ? n : n / 100.0 * 33.8638866667;
      qnh = true;
    } else if (!temp && w.size() >= 5 && w.find('/') != std::string_view::npos && !w.ends_with("SM")) {
      auto t = w.substr(0, w.find('/'));
      bool minus = t.starts_with('M') || t.starts_with('-');
      // A leading M or - marks a negative value: "M05/M10" gives -5 °C, as only the part before
      // the slash is read.
      if (number(minus ? t.substr(1) : t, n)) a.temperatureC = minus ? -n : n, temp = true;
    } else if (!vis && w.ends_with("SM") && number(w.substr(0, w.size() - 2), n)) {
      a.visibilityM = n * 1609.344, vis = true;
    } else if (!vis && w.ends_with("KM") && number(w.substr(0, w.size() - 2), n)) {
      a.visibilityM = n * 1000.0, vis = true;
    } else if (!vis && w.size() == 4 && number(w, n)) {
      // Four digits are metres; 9999 is mapped to 20,000 m, the same as the default.
      a.visibilityM = n == 9999 ? 20000 : n, vis = true;
    }
  }
  return a;
}

double distanceNm(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg) {
  constexpr double kRad = std::numbers::pi / 180;
  double p1 = lat1Deg * kRad, p2 = lat2Deg * kRad, dp = p2 - p1, dl = (lon2Deg - lon1Deg) * kRad;
  double h = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  // Haversine on a sphere of radius 6,371,008.8 m, divided by 1,852 m per nautical mile; min(1,
  // ...) keeps asin in its domain when rounding pushes h above 1.
  return 2 * std::asin(std::min(1.0, std::sqrt(h))) * 6371008.8 / 1852;
}

}  // namespace vexlor::world
