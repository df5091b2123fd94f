// The METAR decoder: station, time, winds, visibilities, present weather, clouds, temperatures, pressure
// and the "@@@" upper winds, in that order, with bounded numbers and layer tables.
#include "sim/weather/metar_decoder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <vector>

namespace vexlor::weather {
namespace {

// This is the metre step added to the previous layer's top when a wind, upper visibility or
// temperature layer gives no base or depth. All decoder heights are in metres.
constexpr double kLayerStepM = 914;
// This is the depth of the surface visibility layer when its token has no &D.
constexpr double kSurfaceVisDepthM = 1829;
constexpr std::uint16_t kPrecipBaseBelow = 65079;  // -457 read as signed
// Once a value reaches this cap, digits stops adding digits to it, so an arbitrarily long digit
// run cannot overflow.
constexpr long kNumberCap = 1'000'000'000;
// RVR groups are only counted and consumed. Past this many, they are no longer recognised.
constexpr int kMaxRvr = 12;
constexpr int kMaxWeatherGroups = 10;
constexpr const char* kCloudCodes[] = {"CI", "CS", "CC", "AS", "AC", "SC", "NS", "ST", "CU", "CB"};
// The array is indexed by cloud type, 1 to 10, with index 0 for an unrecognised code. Values are
// in feet.
constexpr int kDefaultThicknessFt[] = {4000, 200, 200, 400, 500, 2500, 2000, 1000, 500, 4000, 30000};

// Present-weather codes with their precipitation kind (0: accepted without effect). Longer codes first
// where one begins another, so a greedy match takes the longer one.
struct Phenomenon {
  std::string_view code;
  int kind;
};
constexpr Phenomenon kPhenomena[] = {
    {"FZDZ", 1}, {"DZ", 1}, {"SHRA", 2}, {"FZRA", 2}, {"RA", 2}, {"UP", 2}, {"SHSN", 3}, {"DRSN", 3},
    {"SHGS", 3}, {"SN", 3}, {"SHGR", 4}, {"SHPE", 4}, {"SHPL", 4}, {"PE", 4}, {"PL", 4}, {"IC", 4},
    {"TSRA", 5}, {"TSSN", 6}, {"TSPE", 6}, {"TSGS", 6}, {"TSGR", 6}, {"TS", 7},
    {"BCFG", 0}, {"BLDU", 0}, {"BLSA", 0}, {"BLPY", 0}, {"BLSN", 0}, {"DRDU", 0}, {"DRSA", 0}, {"DS", 0},
    {"FZFG", 0}, {"FG", 0}, {"FC", 0}, {"FU", 0}, {"GS", 0}, {"GR", 0}, {"HZ", 0}, {"MIFG", 0}, {"PRFG", 0},
    {"PO", 0}, {"SG", 0}, {"SQ", 0}, {"SA", 0}, {"SS", 0}, {"VA", 0}, {"BR", 0}, {"VCFG", 0}, {"VCFC", 0},
    {"VCSH", 0}, {"VCPO", 0}, {"VCTS", 0}, {"VCBLDU", 0}, {"VCBLSA", 0}, {"VCBLSN", 0}, {"VCDS", 0}, {"VCSS", 0},
    {"SH", 0}, {"BC", 0}, {"BL", 0}, {"MI", 0}, {"PR", 0}, {"DR", 0}, {"FZ", 0}, {"VC", 0},
};

// Reads a token field by field.
struct Cursor {
  std::string_view s;
  std::size_t at = 0;

  bool done() const { return at >= s.size(); }
  char peek() const { return done() ? '\0' : s[at]; }
  // The cursor advances only on a full match, so a failed take leaves the position for the next
  // alternative.
  bool take(std::string_view lit) {
    if (s.substr(at).starts_with(lit)) return at += lit.size(), true;
    return false;
  }
  bool letter(char& out) {
    if (done() || !std::isalpha(static_cast<unsigned char>(s[at]))) return false;
    out = s[at++];
    return true;
  }
  // Up to `max` digits (at least one), capped so that nothing overflows.
  bool digits(long& out, std::size_t max = std::string_view::npos) {
    std::size_t n = 0;
    long v = 0;
    while (n < max && !done() && std::isdigit(static_cast<unsigned char>(s[at]))) {
      // Digits past the cap are still consumed but ignored. For "12345678901", v reaches
      // 1234567890 at the tenth digit, and the eleventh is skipped.
      if (v < kNumberCap) v = v * 10 + (s[at] - '0');
      ++at, ++n;
    }
    if (n == 0) return false;
    out = v;
    return true;
  }
  bool signedDigits(long& out) {
    const bool minus = take("-");
    if (!digits(out)) return false;
    if (minus) out = -out;
    return true;
  }
};

// An unknown letter maps to 0, the first option.
int indexIn(char c, std::string_view letters) {
  const auto p = letters.find(c);
  return p == std::string_view::npos ? 0 : static_cast<int>(p);
}
int turbulenceOf(char c) {
  switch (c) {
    case 'O': case 'L': return 1;
    case 'M': return 2;
    case 'H': return 3;
    case 'S': return 4;
    default: return 0;
  }
}

// These conversions round and saturate, so out-of-range layers clip to the field's limits instead
// of wrapping.
std::uint16_t u16(double v) { return static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L)); }
std::int16_t s16(double v) { return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }
std::uint16_t directionOf(long degrees) {
  // This converts degrees to 65536ths of a circle, rounded. 90 gives 16384, and 360 gives 65536,
  // which wraps to 0. Values above 360 are first reduced modulo 361.
  return static_cast<std::uint16_t>(((degrees % 361) * 65536 + 180) / 360);
}
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

class Decoder {
 public:
  Decoder(const DecodeOptions& o, WeatherRecord& out) : o_(o), r_(out) {}

  DecodeResult run(std::string_view text) {
    DecodeResult result;
    // Text beyond kMetarDecodeMax is ignored, and the reported length is the truncated one.
    text = text.substr(0, std::min(text.size(), kMetarDecodeMax));
    result.length = text.size();
    split(text);
    std::size_t i = 0;
    if (i < tokens_.size() && (tokens_[i] == "METAR" || tokens_[i] == "SPECI")) ++i;
    if (i >= tokens_.size() || !station(tokens_[i])) {
      // errorAt is 1-based. It points at the rejected station token, or one past the end of the
      // text when there is none.
      result.errorAt = i < tokens_.size() ? static_cast<int>(starts_[i]) + 1 : static_cast<int>(text.size()) + 1;
      return result;
    }
    ++i;
    auto optional = [&](std::initializer_list<std::string_view> words) {
      while (i < tokens_.size() && std::find(words.begin(), words.end(), tokens_[i]) != words.end()) ++i;
    };
    optional({"NIL", "COR"});
    // A time group is at least six digits followed by Z. It is skipped without being decoded.
    if (i < tokens_.size() && tokens_[i].size() >= 7 && tokens_[i].back() == 'Z' &&
        allDigits(tokens_[i].substr(0, tokens_[i].size() - 1)))
      ++i;
    optional({"NIL", "AUTO", "COR"});

    // Stages only move forward, and a token is tried against the current stage and the later ones.
    // For example, once a cloud group has matched, a later wind group is passed over.
    int stage = 0;
    while (i < tokens_.size()) {
      if (tokens_[i] == "RMK") break;
      std::size_t used = 0;
      for (int s = stage; s <= kUpperStage && used == 0; ++s) {
        used = tryStage(s, i);
        if (used) stage = s;
      }
      i += used ? used : 1;  // a token no later step knows is passed over
    }
    finish();
    result.ok = true;
    result.spuriousWinds = spuriousWinds_;
    result.spuriousTemps = spuriousTemps_;
    return result;
  }

 private:
  static constexpr int kUpperStage = 8;

  // Tokens are views into the text, with starts_ holding each one's offset. Tokens beyond
  // kMetarTokensMax are never read.
  void split(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && tokens_.size() < kMetarTokensMax) {
      while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
      if (at >= text.size()) break;
      std::size_t end = at;
      while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
      tokens_.push_back(text.substr(at, end - at));
      starts_.push_back(at);
      at = end;
    }
  }

  bool station(std::string_view token) {
    Cursor c{token};
    // The station code ends at the first '&' and must be 1 to 4 letters, digits or '?'.
    auto code = token.substr(0, std::min(token.find('&'), token.size()));
    if (code.empty() || code.size() > 4) return false;
    for (char ch : code)
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '?') return false;
    c.at = code.size();
    long elevation = 0;
    const bool hasElevation = c.take("&A") && c.signedDigits(elevation);
    if (code == "????") {
      r_.setIcao("    ");
      r_.set(field::kLatitude, o_.requestLatitude);
      r_.set(field::kLongitude, o_.requestLongitude);
      s_ = o_.requestAltitudeM;
    } else {
      r_.setIcao(code);
      if (code != "GLOB" && o_.airports) {
        if (auto a = o_.airports(code)) {
          r_.set(field::kLatitude, a->latitude);
          // Airport longitudes above 180 are stored as negative: 237.69 becomes -122.31.
          r_.set(field::kLongitude, a->longitude > 180 ? a->longitude - 360 : a->longitude);
          if (!hasElevation) s_ = a->elevationM;
        }
      }
    }
    // An explicit &A elevation overrides both the airport's and the request's.
    if (hasElevation) s_ = static_cast<double>(elevation);
    return true;
  }

  // Returns the number of tokens consumed, or 0 when the token does not belong to stage s.
  std::size_t tryStage(int s, std::size_t i) {
    const auto t = tokens_[i];
    switch (s) {
      case 0: return wind(t) || variation(t) ? 1 : 0;
      case 1: return t == "CAVOK" ? 1 : 0;
      case 2: return visibility(i);
      case 3: return rvr(t) ? 1 : 0;
      case 4: return presentWeather(t) ? 1 : 0;
      case 5: return cloud(t) ? 1 : 0;
      case 6: return temperature(t) ? 1 : 0;
      case 7: return pressure(t) ? 1 : 0;
      case kUpperStage: return upperWinds(i);
      default: return 0;
    }
  }

  // --- winds
  bool wind(std::string_view t) {
    Cursor c{t};
    long dir = 0, speed = 0, gust = 0;
    const bool variable = c.take("VRB");
    if (!variable && !c.digits(dir, 3)) return false;
    // A numeric direction must be exactly three digits.
    if (!variable && c.at != 3) return false;
    if (!c.digits(speed, 3)) return false;
    if (c.take("G") && !c.digits(gust, 3)) return false;
    double factor;
    // Speeds are converted to knots: 10 MPS is 19.44 kt.
    if (c.take("KT")) factor = 1;
    else if (c.take("MPS")) factor = 1.9438462;
    else if (c.take("KMH")) factor = 0.5399577;
    else return false;
    long depth = 0, base = 0;
    bool hasDepth = false, hasBase = false;
    // A wind token carries either a depth or a base, never both.
    if (c.take("&D")) hasDepth = c.signedDigits(depth);
    else if (c.take("&A")) hasBase = c.signedDigits(base);
    char letter = 0;
    const int turbulence = c.letter(letter) ? turbulenceOf(letter) : 0;
    const int shear = c.letter(letter) ? indexIn(letter, "GMSI") : 0;

    WindLayer w;
    const double knots = speed * factor;
    w.speed = u16(std::floor(knots));
    // The fractional knot is kept in 65536ths: 19.438 kt gives speed 19 and a fraction of about
    // 28735.
    w.speedFraction = static_cast<std::uint16_t>(std::clamp((knots - std::floor(knots)) * 65536.0, 0.0, 65535.0));
    const double gustKnots = gust * factor;
    w.gust = gustKnots > knots ? u16(gustKnots - knots) : 0;
    if (variable) {
      // VRB gets a random direction and a random spread under 180 degrees from the supplied
      // generator.
      w.direction = directionOf(o_.random->below(360));
      w.variation = static_cast<std::uint16_t>(o_.random->below(180) * 65536 / 360);
    } else {
      w.direction = directionOf(dir);
    }
    w.turbulence = static_cast<std::uint8_t>(turbulence);
    w.shear = static_cast<std::uint8_t>(shear);

    const int n = static_cast<int>(winds_.size());
    // This is the base of the layer below the new one. The first two layers are both based at the
    // station elevation.
    const double previousBase = n == 0 ? s_ : n == 1 ? s_ : winds_[n - 2].upper;
    double ownBase = n == 0 ? s_ : winds_[n - 1].upper;
    if (hasBase && n > 0) ownBase = s_ + base;
    if (n > 0) {
      const auto& before = winds_[n - 1];
      const double apart = std::abs(ownBase - previousBase);
      const int turn = std::abs(static_cast<int>(w.direction) - static_cast<int>(before.direction));
      // A layer counts as a repeat when it is within 20 m of the previous one, or within 250 m
      // with under 910/65536 of a turn (about 5 degrees) and under 5 kt of speed change.
      const bool repeated = apart < 20 || (apart < 250 && std::min(turn, 65536 - turn) < 910 &&
                                           std::abs(static_cast<int>(w.speed) - static_cast<int>(before.speed)) < 5);
      if (repeated) {
        ++spuriousWinds_;
        if (!o_.keepSpurious) return true;
      }
    }
    // When the table is full, the token is still consumed, but the layer is dropped.
    if (n >= kMaxWinds) return true;
    if (n == 0) {
      w.upper = u16(hasDepth ? s_ + depth : s_ + kLayerStepM);
    } else {
      // An &A base on a later layer moves the top of the layer below it to that base.
      if (hasBase) winds_[n - 1].upper = u16(s_ + base);
      w.upper = u16(winds_[n - 1].upper + kLayerStepM);
    }
    winds_.push_back(w);
    return true;
  }

  bool variation(std::string_view t) {
    // Only the form "dddVddd" is accepted, and only after a wind. The spread always goes to the
    // first layer.
    if (winds_.empty() || t.size() != 7 || t[3] != 'V' || !allDigits(t.substr(0, 3)) || !allDigits(t.substr(4))) return false;
    const long from = std::stol(std::string(t.substr(0, 3))), to = std::stol(std::string(t.substr(4)));
    winds_[0].variation = u16(std::abs(to - from) * 65536.0 / 360.0);
    return true;
  }

  // --- visibility
  std::size_t visibility(std::size_t i) {
    // visCount_ includes the surface layer, so up to kMaxUpperVis upper layers fit after it.
    if (visCount_ > kMaxUpperVis) return 0;
    const auto t = tokens_[i];
    double range = -1;  // hundredths of a statute mile
    std::size_t used = 1;
    Cursor c{t};
    long a = 0, b = 0;
    if (c.take("M1/4SM")) {
      // "Less than a quarter mile" becomes a random range below 25 hundredths.
      range = o_.random->below(25);
    } else if (c.digits(a)) {
      if (c.take("KM")) {
        // One kilometre is 3280.84 ft, which divided by 52.8 gives about 62.14 hundredths of a
        // mile.
        range = a * 3280.84 / 52.8;
      } else if (c.take("SM")) {
        range = a * 100.0;
      } else if (c.take("/")) {
        if (!c.digits(b) || b == 0 || !c.take("SM")) return 0;
        range = 100.0 * a / b;
      } else if (c.done() && t.size() < 4 && i + 1 < tokens_.size()) {
        // A whole number followed by a fraction token: "1 1/2SM".
        Cursor f{tokens_[i + 1]};
        long n = 0, d = 0;
        if (!f.digits(n) || !f.take("/") || !f.digits(d) || d == 0 || !f.take("SM")) return 0;
        range = 100.0 * (a + static_cast<double>(n) / d);
        c = f;
        used = 2;
      } else if (c.at >= 4 && (c.done() || c.peek() == '&')) {
        range = a * 0.06213712;
      } else {
        return 0;
      }
    } else {
      return 0;
    }
    long base = 0, depth = 0;
    // The base must come before the depth; the reverse order leaves the depth unread.
    const bool hasBase = c.take("&B") && c.signedDigits(base);
    const bool hasDepth = c.take("&D") && c.signedDigits(depth);
    VisLayer v;
    v.range = u16(std::min(range, 65535.0));
    const bool surface = visCount_ == 0;
    // Without &B, the surface layer starts at the station elevation, and each upper layer starts
    // at the previous layer's top.
    const double lower = hasBase ? s_ + base : surface ? s_ : visTop_;
    const double upper = lower + (hasDepth ? depth : surface ? kSurfaceVisDepthM : kLayerStepM);
    v.lower = s16(lower);
    v.upper = u16(upper);
    visTop_ = upper;
    if (surface) r_.setVis(field::kSurfaceVis, v);
    else r_.setVis(field::kUpperVis + kVisSize * static_cast<std::uint32_t>(visCount_ - 1), v);
    ++visCount_;
    return used;
  }

  bool rvr(std::string_view t) {
    if (rvrCount_ >= kMaxRvr || t.size() < 4 || t[0] != 'R' || !std::isdigit(static_cast<unsigned char>(t[1])) ||
        t.find('/') == std::string_view::npos || !t.ends_with("FT"))
      return false;
    ++rvrCount_;
    return true;
  }

  // --- present weather
  bool presentWeather(std::string_view t) {
    // The whole group is split into known codes by longest match. For example, "+TSRA" gives
    // intensity 1 and kind 5, matching "TSRA" rather than "TS". Any unknown remainder rejects the
    // group.
    if (weatherGroups_ >= kMaxWeatherGroups) return false;
    int intensity = 0;
    if (t.starts_with('+')) intensity = 1, t.remove_prefix(1);
    else if (t.starts_with('-')) intensity = -1, t.remove_prefix(1);
    if (t.empty()) return false;
    std::vector<int> kinds;
    while (!t.empty()) {
      const Phenomenon* best = nullptr;
      for (const auto& p : kPhenomena)
        if (t.starts_with(p.code) && (!best || p.code.size() > best->code.size())) best = &p;
      if (!best) return false;
      if (best->kind != 0) kinds.push_back(best->kind);
      t.remove_prefix(best->code.size());
    }
    ++weatherGroups_;
    // A group with neither a sign nor a precipitation kind leaves the earlier intensity in place.
    // An unsigned group with precipitation keeps it too.
    if (intensity != 0 || !kinds.empty()) intensity_ = intensity != 0 ? intensity : intensity_;
    for (int k : kinds)
      if (kinds_.size() < 32) kinds_.push_back(k);
    return true;
  }

  // --- clouds
  bool cloud(std::string_view t) {
    // These tokens are accepted without adding a layer.
    if (t == "CLR" || t == "SKC" || t == "NCD") return true;
    if (t.size() == 5 && t.starts_with("VV") && allDigits(t.substr(2))) return true;
    for (std::string_view skip : {"FEW///", "SCT///", "BKN///", "FEW000", "SCT000", "BKN000"})
      if (t == skip) return true;
    // Digit, two letters and digit is the extended cloud form, which is what buildMetar writes.
    if (t.size() >= 4 && std::isdigit(static_cast<unsigned char>(t[0])) && std::isalpha(static_cast<unsigned char>(t[1])) &&
        std::isalpha(static_cast<unsigned char>(t[2])) && std::isdigit(static_cast<unsigned char>(t[3])))
      return extendedCloud(t);
    static constexpr std::pair<std::string_view, int> kPlain[] = {{"FEW", 2}, {"SCT", 4}, {"BKN", 6}, {"OVC", 8}};
    for (const auto& [word, coverage] : kPlain) {
      if (!t.starts_with(word)) continue;
      Cursor c{t, 3};
      long hundreds = 0;
      // A plain layer needs exactly three height digits after the coverage word.
      if (c.at + 3 > t.size() || !allDigits(t.substr(3, 3)) || !c.digits(hundreds, 3)) return false;
      addPlainCloud(coverage, hundreds, c.take("CB") ? 2 : c.take("TCU") ? 1 : 0);
      return true;
    }
    return false;
  }

  void addPlainCloud(int coverage, long hundreds, int form /*0 plain, 1 TCU, 2 CB*/) {
    if (clouds_.size() >= kMaxClouds) return;
    CloudLayer c;
    c.coverage = static_cast<std::uint8_t>(coverage);
    const double base = std::round(hundreds * 100 / 3.28084);
    int thicknessFt;
    // Bases above 15000 ft become type 1 with 200 ft of thickness, whatever the CB or TCU suffix
    // says.
    if (hundreds > 150) c.type = 1, thicknessFt = 200;
    else if (form == 2) c.type = 10, thicknessFt = 20000;
    else if (form == 1) c.type = 9, thicknessFt = 10000;
    else c.type = o_.random->below(2) ? 9 : 8, thicknessFt = 4000;
    // The collected precipitation goes only to the first plain cloud layer. kinds_ is cleared
    // afterwards, so later layers get none.
    if (!precipitationTaken_) {
      precipitationTaken_ = true;
      for (auto k = kinds_.rbegin(); k != kinds_.rend(); ++k) {
        const int kind = *k;
        // A bare thunderstorm kind turns the layer into type 10 but adds no precipitation.
        if (kind == 7) {
          c.type = 10, thicknessFt = 20000;
          continue;
        }
        const bool snowy = kind == 3 || kind == 4 || kind == 6;
        // The precipitation type ends up as 1 or 2, whichever is higher. The builder writes these
        // as 'R' and 'S'.
        c.precipType = std::max<std::uint8_t>(c.precipType, snowy ? 2 : 1);
        const int baseRate = kind == 1 ? 2 : kind == 4 ? 4 : 3;
        // For example, -SN gives 3-2=1, plain DZ gives 2, +DZ gives 3 and +RA gives 5. The
        // strongest kind wins.
        const int rate = intensity_ < 0 ? baseRate - (snowy ? 2 : 1) : intensity_ == 0 ? baseRate : kind == 1 ? 3 : 5;
        c.precipRate = static_cast<std::uint8_t>(std::max<int>(c.precipRate, std::max(rate, 1)));
        c.precipBase = kPrecipBaseBelow;
      }
      kinds_.clear();
    }
    c.lower = u16(base);
    c.upper = u16(base + thicknessFt / 3.28084);
    clouds_.push_back(c);
  }

  bool extendedCloud(std::string_view t) {
    // When the cloud table is full, the token is still consumed, but the layer is dropped.
    if (clouds_.size() >= kMaxClouds) return true;
    Cursor c{t};
    CloudLayer layer;
    layer.coverage = static_cast<std::uint8_t>(t[0] - '0');
    c.at = 1;
    const auto code = t.substr(1, 2);
    c.at = 3;
    for (int k = 0; k < 10; ++k)
      if (code == kCloudCodes[k]) layer.type = static_cast<std::uint8_t>(k + 1);
    long hundreds = 0, hundredsThick = 0;
    (void)c.digits(hundreds, 3);
    // The base is in hundreds of feet above the station. Adding s_ makes it absolute, which is why
    // the builder subtracts the elevation it is given.
    const double base = std::round(hundreds / 0.0328084) + s_;
    double thickness = 0;
    // Thickness and precipitation base are in hundreds of feet, as the builder writes them: a
    // text this module built reads back to the layer it came from.
    if (c.take("&")) {
      while (std::isalpha(static_cast<unsigned char>(c.peek()))) ++c.at;
      if (c.digits(hundredsThick)) thickness = std::round(hundredsThick * 100 / 3.28084);
    }
    // A missing or tiny thickness falls back to the type's default: CU (9) gets 500 ft, about 152
    // m.
    if (thickness <= 10) thickness = kDefaultThicknessFt[layer.type] / 3.28084;
    char letter = 0;
    if (c.letter(letter)) layer.topShape = static_cast<std::uint8_t>(indexIn(letter, "FRA"));
    if (c.letter(letter)) layer.turbulence = static_cast<std::uint8_t>(turbulenceOf(letter));
    int rate = 0;
    if (c.letter(letter)) rate = letter == 'V' ? 1 : letter == 'L' ? 2 : letter == 'M' ? 3 : letter == 'H' ? 4 : letter == 'D' ? 5 : 0;
    if (c.letter(letter)) layer.precipType = static_cast<std::uint8_t>(indexIn(letter, "NRSFH"));
    // A rate is kept only when a precipitation type is also given.
    if (layer.precipType != 0) layer.precipRate = static_cast<std::uint8_t>(rate);
    long precipBase = 0;
    if (c.signedDigits(precipBase))
      layer.precipBase = static_cast<std::uint16_t>(s16(precipBase * 100 / 3.28084));
    if (c.letter(letter)) layer.icing = static_cast<std::uint8_t>(indexIn(letter, "NTLMS"));
    layer.lower = u16(base);
    layer.upper = u16(base + thickness);
    clouds_.push_back(layer);
    return true;
  }

  // --- temperatures and pressure
  bool temperature(std::string_view t) {
    Cursor c{t};
    auto degrees = [&](long& out) {
      // A below-zero reading may be marked with either 'M' or '-'.
      const bool minus = c.take("M") || c.take("-");
      if (!c.digits(out, 3)) return false;
      if (minus) out = -out;
      return true;
    };
    long day = 0, dew = 0, altitude = 0;
    if (!degrees(day) || !c.take("/") || !degrees(dew)) return false;
    const bool hasAltitude = c.take("&A") && c.signedDigits(altitude);
    // Trailing text other than a valid &A altitude rejects the token.
    if (!c.done() && !hasAltitude) return false;
    TempLayer layer;
    layer.day = static_cast<std::int16_t>(day);
    layer.dewPoint = static_cast<std::int16_t>(dew);
    // Without &A, the first layer sits at the station, and each later layer one step above the
    // previous one.
    const double at = hasAltitude ? s_ + altitude : temps_.empty() ? s_ : temps_.back().altitude + kLayerStepM;
    if (!temps_.empty()) {
      const auto& before = temps_.back();
      const double above = at - before.altitude;
      if (above < 20 || (above < 250 && std::abs(day - before.day) < 3 && std::abs(dew - before.dewPoint) < 3)) {
        ++spuriousTemps_;
        if (!o_.keepSpurious) return true;
      }
    }
    // When the table is full, the token is still consumed, but the layer is dropped.
    if (temps_.size() >= kMaxTemps) return true;
    layer.altitude = u16(at);
    temps_.push_back(layer);
    return true;
  }

  bool pressure(std::string_view t) {
    Cursor c{t};
    long v = 0;
    if (c.take("Q")) {
      // Q is in whole millibars, stored times 16: Q1013 gives 16208.
      if (!c.digits(v, 4) || !c.done()) return false;
      pressure_ = u16(v * 16.0);
      return true;
    }
    if (c.take("A")) {
      if (!c.digits(v, 4) || !c.done()) return false;
      // A values below 2000 are taken as millibars. Otherwise they are hundredths of an inch:
      // A2992 gives 16212.
      pressure_ = v < 2000 ? u16(v * 16.0) : u16(v * 0.01 * 1013.25 * 16 / 29.92);
      return true;
    }
    return false;
  }

  std::size_t upperWinds(std::size_t i) {
    // Upper-wind groups are read only after exactly one surface wind.
    if (tokens_[i] != "@@@" || winds_.size() != 1) return 0;
    std::size_t used = 1;
    // Each group is five tokens ending in "|". It holds height in hundreds of feet, an unused
    // token, direction and speed in knots.
    while (i + used + 4 < tokens_.size() + 0 && tokens_[i + used + 4] == "|") {
      const auto group = &tokens_[i + used];
      if (!allDigits(group[0]) || !allDigits(group[2]) || !allDigits(group[3])) break;
      if (winds_.size() < kMaxWinds) {
        Cursor a{group[0]}, d{group[2]}, s{group[3]};
        long hundreds = 0, dir = 0, speed = 0;
        (void)a.digits(hundreds), (void)d.digits(dir), (void)s.digits(speed);
        WindLayer w;
        w.upper = u16(hundreds * 100 / 3.28084);
        w.direction = directionOf(dir);
        w.speed = u16(speed);
        winds_.push_back(w);
      }
      used += 5;
    }
    return used;
  }

  void finish() {
    // Elevation is stored in 65536ths of a metre, limited to ±30000 m so the result fits an int32.
    r_.set<std::int32_t>(field::kElevation, static_cast<std::int32_t>(std::clamp(s_, -30000.0, 30000.0) * 65536));
    r_.set(field::kPressure, pressure_);
    r_.set<std::int16_t>(field::kDrift, 0);
    r_.set<std::int32_t>(field::kTempCount, static_cast<std::int32_t>(temps_.size()));
    for (std::size_t k = 0; k < temps_.size(); ++k) r_.setTemp(static_cast<int>(k), temps_[k]);
    r_.set<std::int32_t>(field::kWindCount, static_cast<std::int32_t>(winds_.size()));
    for (std::size_t k = 0; k < winds_.size(); ++k) r_.setWind(static_cast<int>(k), winds_[k]);
    r_.set<std::int32_t>(field::kCloudCount, static_cast<std::int32_t>(clouds_.size()));
    for (std::size_t k = 0; k < clouds_.size(); ++k) r_.setCloud(static_cast<int>(k), clouds_[k]);
    // The surface layer is excluded from the upper-visibility count.
    r_.set<std::int32_t>(field::kUpperVisCount, std::max(0, visCount_ - 1));
  }

  const DecodeOptions& o_;
  WeatherRecord& r_;
  std::vector<std::string_view> tokens_;
  std::vector<std::size_t> starts_;
  // The station elevation in metres. Default bases and depths are measured from it.
  double s_ = 0;
  std::vector<WindLayer> winds_;
  std::vector<TempLayer> temps_;
  std::vector<CloudLayer> clouds_;
  int visCount_ = 0;
  // The top of the last visibility layer, where an upper layer without &B starts.
  double visTop_ = 0;
  int rvrCount_ = 0;
  int weatherGroups_ = 0;
  int intensity_ = 0;
  std::vector<int> kinds_;
  bool precipitationTaken_ = false;
  std::uint16_t pressure_ = 16212;  // 1013.25 mb x 16
  int spuriousWinds_ = 0;
  int spuriousTemps_ = 0;
};

}  // namespace

DecodeResult decodeMetar(std::string_view text, WeatherRecord& record, const DecodeOptions& options) {
  // Decoded into a copy, so that a rejected text leaves the record untouched.
  WeatherRecord out;
  // Only the bytes before field::kElevation are carried over from the caller. From kElevation
  // onward, finish writes the fields afresh.
  std::copy(record.bytes.begin(), record.bytes.begin() + field::kElevation, out.bytes.begin());
  Decoder decoder(options, out);
  const auto result = decoder.run(text);
  // The caller's record changes only when decoding succeeds.
  if (result.ok) record = out;
  return result;
}

}  // namespace vexlor::weather
