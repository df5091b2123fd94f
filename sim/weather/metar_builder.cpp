// The METAR builder: station and time, winds, visibilities, clouds, temperatures and pressure.
#include "sim/weather/metar_builder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexlor::weather {
namespace {

constexpr const char* kCloudCodes[] = {"CI", "CS", "CC", "AS", "AC", "SC", "NS", "ST", "CU", "CB"};

// Out-of-range levels are clamped rather than rejected, so a bad record still yields a letter the
// decoder accepts.
char turbulenceLetter(int t) { return "NLMHS"[std::clamp(t, 0, 4)]; }
char shearLetter(int s) { return "GMSI"[std::clamp(s, 0, 3)]; }

// Metres to hundreds of feet, rounded half away from zero so a precipitation base below the
// cloud (negative) comes back from the decoder as the same number of metres.
int hundredsOfFeet(long m) { return static_cast<int>(std::lround(static_cast<double>(m) * 0.0328084)); }

// Joins tokens with single spaces and keeps the text within kMetarBuildMax.
class Tokens {
 public:
  void add(const char* token) {
    const std::size_t n = std::strlen(token);
    const std::size_t need = n + (text_.empty() ? 0 : 1);
    // The separating space counts toward the limit; a token that does not fit is dropped whole,
    // and shorter later tokens may still fit.
    if (text_.size() + need > kMetarBuildMax) return;
    if (!text_.empty()) text_ += ' ';
    text_ += token;
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

void visibilityToken(Tokens& out, const VisLayer& v, int lower, int e) {
  // The range is in hundredths of a statute mile, so 52.8 gives feet, and dividing by 3.28084
  // gives metres; for example, 100 becomes 5280 ft, which is 1609 m.
  const int metres = static_cast<int>(v.range * 52.8 / 3.28084);
  char range[24];
  // Above four digits the range is written in whole kilometres, rounded: 12500 m becomes "13KM".
  if (metres > 9999) std::snprintf(range, sizeof range, "%dKM", (metres + 500) / 1000);
  else std::snprintf(range, sizeof range, "%04d", std::max(metres, 50));
  // A layer whose top is not above its base still gets a depth of 1.
  const int depth = v.upper > lower ? v.upper - lower : 1;
  char token[64];
  std::snprintf(token, sizeof token, "%s&B%d&D%d", range, lower - e, depth);
  out.add(token);
}

}  // namespace

std::string buildMetar(const WeatherRecord& r, int e, const MetarTime& time) {
  Tokens out;
  char token[96];
  const auto icao = r.icao();
  char code[5] = {};
  for (int i = 0; i < 4 && icao[i] != '\0'; ++i) code[i] = icao[i];
  std::snprintf(token, sizeof token, "%s %02d%02d%02dZ", code, std::clamp(time.day, 0, 99),
                std::clamp(time.hour, 0, 99), std::clamp(time.minute, 0, 99));
  out.add(token);

  // Winds.
  const int winds = r.windCount();
  if (winds == 0) out.add("00000KT");
  for (int i = 0; i < winds; ++i) {
    const auto w = r.wind(i);
    const double degrees = w.direction * 360.0 / 65536.0;
    char gust[16] = "";
    // The record holds the gust as an excess over the speed, but the token carries the total:
    // speed 15 with gust 10 is written as "G25".
    if (w.gust != 0) std::snprintf(gust, sizeof gust, "G%02d", w.speed + w.gust);
    char layer[24];
    if (i == 0) {
      std::snprintf(layer, sizeof layer, "&D%d", w.upper - e);
    } else {
      const auto below = r.wind(i - 1);
      // A layer above the first is written with an explicit base at the top of the layer below.
      // For the second layer, the first layer's extra value is added.
      const long base = below.upper + (i == 1 ? r.wind(0).extra : 0);
      std::snprintf(layer, sizeof layer, "&A%ld", base - e);
    }
    std::snprintf(token, sizeof token, "%03d%02d%sKT%s%c%c", static_cast<int>(std::lround(degrees)), w.speed, gust, layer,
                  turbulenceLetter(w.turbulence), shearLetter(w.shear));
    out.add(token);
    if (i == 0 && w.variation != 0) {
      const double half = w.variation * 360.0 / 65536.0 / 2;
      auto wrap = [](double d) { return static_cast<int>(((std::lround(d) % 360) + 360) % 360); };
      int from = wrap(degrees - half), to = wrap(degrees + half);
      if (from > to) std::swap(from, to);
      // This keeps the shorter arc. For direction 350 and a variation of 40 degrees, from=330 and
      // to=10. The first swap gives 10 and 330, a gap of 320. The second swap restores "330V010".
      if (to - from > 180) std::swap(from, to);
      std::snprintf(token, sizeof token, "%03dV%03d", from, to);
      out.add(token);
    }
  }

  // Visibilities: the surface layer, then the upper ones, each starting no lower than the one before ends.
  const auto surface = r.surfaceVis();
  visibilityToken(out, surface, surface.lower, e);
  int top = surface.upper;
  for (int i = 0; i < r.upperVisCount(); ++i) {
    const auto v = r.upperVis(i);
    // An upper layer never starts below the previous layer's top or below zero, even when the
    // record says so.
    const int lower = std::max({static_cast<int>(v.lower), 0, top});
    visibilityToken(out, v, lower, e);
    top = v.upper;
  }

  // Clouds.
  const int clouds = r.cloudCount();
  if (clouds == 0) out.add("CLR");
  for (int i = 0; i < clouds; ++i) {
    const auto c = r.cloud(i);
    const char* type = c.type >= 1 && c.type <= 10 ? kCloudCodes[c.type - 1] : "CU";
    // Thickness is written in hundreds of feet, with a minimum of 1.
    const int thickness = std::max(1, hundredsOfFeet(static_cast<long>(c.upper) - c.lower));
    const char rate = c.precipType != 0 && c.precipRate >= 1 && c.precipRate <= 5 ? "VLMHD"[c.precipRate - 1] : 'V';
    const char precip = c.precipType <= 4 ? "NRSFH"[c.precipType] : 'N';
    const char shape = c.topShape <= 2 ? "FRA"[c.topShape] : 'F';
    const char icing = c.icing <= 4 ? "NTLMS"[c.icing] : 'N';
    std::snprintf(token, sizeof token, "%c%.2s%03d&%.2s%03d%c%c%c%c%03d%c",
                  static_cast<char>('0' + std::min(c.coverage & 0x0F, 8)), type,
                  hundredsOfFeet(static_cast<long>(c.lower) - e), type, thickness, shape, turbulenceLetter(c.turbulence),
                  rate, precip, hundredsOfFeet(static_cast<std::int16_t>(c.precipBase)), icing);
    out.add(token);
  }

  // Temperatures.
  const int temps = r.tempCount();
  // A record with no temperature layers still gets a default group.
  if (temps == 0) out.add("15/07");
  for (int i = 0; i < temps; ++i) {
    const auto t = r.temp(i);
    auto degrees = [](int v, char* to, std::size_t n) {
      if (v < 0) std::snprintf(to, n, "M%02d", -v);
      else std::snprintf(to, n, "%02d", v);
    };
    char day[16], dew[16];
    degrees(t.day, day, sizeof day);
    degrees(t.dewPoint, dew, sizeof dew);
    std::snprintf(token, sizeof token, "%s/%s&A%d", day, dew, t.altitude - e);
    out.add(token);
  }

  // Pressure is stored in sixteenths of a millibar and rounded to the nearest one: 16212 gives
  // (16212+8)/16 = 1013.
  std::snprintf(token, sizeof token, "Q%04d", (r.get<std::uint16_t>(field::kPressure) + 8) / 16);
  out.add(token);
  return out.take();
}

}  // namespace vexlor::weather
