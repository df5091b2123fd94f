// The older weather offsets: the record at the aircraft into them, and client writes back into a record.
#include "sim/weather/older_offsets.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vexlor::weather::older {
namespace {

// A written wind slot whose top row is 0 gets its top placed this far above the layer kept below
// it; with no layer below, the top becomes this value itself.
constexpr int kLayerSpacingM = 914;  // the decoder's distance between layers given without altitudes
// A precipitation set with no cloud to fall from gets an overcast nimbostratus, 2500 to 7500 ft.
constexpr CloudLayer kRainCloud = {2286, 762, 0, 8, 7, 0, 0, 0, 0, 0, 0};

// Whole degrees become the offsets' x256 scale, clamped to the s16 range: 15 C gives 3840, and 200
// C (51200) is held at 32767.
std::int16_t scaledDegrees(int celsius) {
  return static_cast<std::int16_t>(std::clamp(celsius * 256, int{std::numeric_limits<std::int16_t>::min()},
                                              int{std::numeric_limits<std::int16_t>::max()}));
}
// Undoes the x256 scale, rounding to the nearest whole degree with halves away from zero: 3900
// gives 15.23, so 15, and -384 gives -1.5, so -2.
std::int16_t wholeDegrees(std::int16_t scaled) { return static_cast<std::int16_t>(std::lround(scaled / 256.0)); }

// The record keeps the gust as an increment over the wind speed, while the offsets show the
// absolute gust speed: speed 12 with gust 8 reads 20, and no gust reads 0.
std::uint16_t gustSpeed(const WindLayer& w) { return w.gust != 0 ? static_cast<std::uint16_t>(w.speed + w.gust) : 0; }

// Half-open overlap test between the written range [from, to) and the field [at, at + size); a
// write that ends exactly at `at` does not touch it.
bool touches(std::uint32_t from, std::uint32_t to, std::uint32_t at, std::uint32_t size) {
  return from < at + size && at < to;
}

// `at` must lie in the block, because the index is taken relative to kFirst; wind and temperature
// slots use this to decide whether the client emptied them.
bool allZero(const OlderRows& rows, std::uint32_t at, std::uint32_t size) {
  const auto* p = rows.block.data() + (at - kFirst);
  return std::all_of(p, p + size, [](std::uint8_t b) { return b == 0; });
}

// Rebuilds one layer table: written slots replace (or, when empty, remove) their layers, a written
// slot past the table adds a layer, the table's layers past the slots stay behind them.
template <typename Layer, typename Written, typename Get, typename Make, typename Empty>
std::vector<Layer> rebuilt(int count, int slots, const Written& slotWritten, const Get& existing, const Make& fromSlot,
                           const Empty& empty) {
  // Worked case with 5 layers and 4 slots where slot 1 is written empty: the result is e0, e2, e3,
  // e4, so later layers move down. With 2 layers where only slot 3 is written, slot 2 adds nothing
  // and the result is e0, e1, new.
  std::vector<Layer> out;
  // Only the first `slots` positions can be written; the rest of the table is handled after the
  // loop.
  for (int n = 0; n < slots; ++n) {
    if (!slotWritten(n)) {
      // An unwritten slot past the table's end has no layer and adds nothing.
      if (n < count) out.push_back(existing(n));
    } else if (!empty(n)) {
      // fromSlot starts from the existing layer, or a default one past the table, so fields the
      // offsets do not carry survive; `out` lets it see the layers already kept below it.
      out.push_back(fromSlot(n, n < count ? existing(n) : Layer{}, out));
    }
  }
  // Layers beyond the slots are kept unchanged and follow the rebuilt ones.
  for (int n = slots; n < count; ++n) out.push_back(existing(n));
  return out;
}

}  // namespace

// Rows stay zero wherever the record has no layer, because the block is value-initialised; the
// first three rows come from the layer that tempLayerAt or windLayerAt picks for altitudeM.
OlderRows toOlderRows(const WeatherRecord& r, int altitudeM) {
  OlderRows rows;
  if (r.tempCount() > 0) rows.set(kDewPoint, scaledDegrees(r.temp(tempLayerAt(r, altitudeM)).dewPoint));
  if (r.windCount() > 0) {
    const auto w = r.wind(windLayerAt(r, altitudeM));
    rows.set(kGust, gustSpeed(w));
    rows.set(kTurbulence, w.turbulence);
    rows.set(kShear, w.shear);
  }
  // At most kCloudSlots layers are shown; further cloud layers are not visible through these
  // offsets.
  for (int n = 0; n < std::min(r.cloudCount(), kCloudSlots); ++n) {
    const auto c = r.cloud(n);
    const auto at = kClouds + kCloudSlot * static_cast<std::uint32_t>(n);
    rows.set(at, c.upper), rows.set(at + 2, c.lower);
    // Only the low nibble of coverage is the octa count; applyOlderRows keeps the high nibble when
    // it writes a slot back.
    rows.set(at + 4, static_cast<std::uint16_t>(c.coverage & 0x0F)), rows.set(at + 6, std::uint16_t{c.type});
    rows.set(at + 8, c.turbulence), rows.set(at + 9, c.icing), rows.set(at + 10, c.precipType);
    // The rate reads 0 whenever there is no precipitation type, whatever the record holds.
    rows.set(at + 11, static_cast<std::uint8_t>(c.precipType != 0 ? c.precipRate : 0));
  }
  const auto vis = r.surfaceVis();
  rows.set(kVisRange, vis.range), rows.set(kVisUpper, vis.upper), rows.set(kVisLower, vis.lower);
  // The pressure word is filled here, but fillOlderRows never stores it, so the simulator's own
  // row stays visible.
  rows.set(kDrift, r.get<std::int16_t>(field::kDrift));
  rows.set(kPressure, r.get<std::uint16_t>(field::kPressure));
  for (int n = 0; n < std::min(r.windCount(), kWindSlots); ++n) {
    const auto w = r.wind(n);
    const auto at = kWinds + kWindSlot * static_cast<std::uint32_t>(n);
    rows.set(at, w.upper), rows.set(at + 2, w.speed), rows.set(at + 4, w.direction), rows.set(at + 6, gustSpeed(w));
    rows.set(at + 8, w.turbulence), rows.set(at + 9, w.shear);
  }
  for (int n = 0; n < std::min(r.tempCount(), kTempSlots); ++n) {
    const auto t = r.temp(n);
    const auto at = kTemps + kTempSlot * static_cast<std::uint32_t>(n);
    rows.set(at, t.altitude), rows.set(at + 2, scaledDegrees(t.day)), rows.set(at + 4, scaledDegrees(t.dewPoint));
  }
  // The variation row belongs to the surface wind, which is the first layer.
  if (r.windCount() > 0) rows.set(kVariation, r.wind(0).variation);
  // The first cloud in table order that has a precipitation type feeds the two precipitation
  // words; if none has one, both stay 0.
  for (int n = 0; n < r.cloudCount(); ++n) {
    const auto c = r.cloud(n);
    if (c.precipType == 0) continue;
    rows.precipRate = c.precipRate, rows.precipType = c.precipType;
    break;
  }
  return rows;
}

void applyOlderRows(const OlderRows& rows, std::uint32_t from, std::uint32_t to, WeatherRecord& r) {
  // `from` and `to` use the read-block numbering, so a write into the copy must already be shifted
  // down by kCopyBy.
  auto written = [&](std::uint32_t at, std::uint32_t size) { return touches(from, to, at, size); };

  // Cloud layers are rebuilt only when at least one byte of the three slots was written.
  if (written(kClouds, kCloudSlot * kCloudSlots)) {
    const auto clouds = rebuilt<CloudLayer>(
        r.cloudCount(), kCloudSlots, [&](int n) { return written(kClouds + kCloudSlot * static_cast<std::uint32_t>(n), kCloudSlot); },
        [&](int n) { return r.cloud(n); },
        [&](int n, CloudLayer c, const std::vector<CloudLayer>&) {
          const auto at = kClouds + kCloudSlot * static_cast<std::uint32_t>(n);
          c.upper = rows.get<std::uint16_t>(at), c.lower = rows.get<std::uint16_t>(at + 2);
          // Octas above 8 are held at 8, and the high nibble of the existing coverage is kept.
          c.coverage = static_cast<std::uint8_t>((c.coverage & 0xF0) | std::min<std::uint16_t>(rows.get<std::uint16_t>(at + 4), 8));
          c.type = static_cast<std::uint8_t>(std::min<std::uint16_t>(rows.get<std::uint16_t>(at + 6), 10));
          c.turbulence = std::min<std::uint8_t>(rows.get<std::uint8_t>(at + 8), 4);
          c.icing = std::min<std::uint8_t>(rows.get<std::uint8_t>(at + 9), 4);
          c.precipType = std::min<std::uint8_t>(rows.get<std::uint8_t>(at + 10), 4);
          // With a precipitation type the rate is forced into 1 to 5; without one it is 0.
          c.precipRate = c.precipType != 0 ? std::clamp<std::uint8_t>(rows.get<std::uint8_t>(at + 11), 1, 5) : 0;
          return c;
        },
        [&](int n) { return rows.get<std::uint16_t>(kClouds + kCloudSlot * static_cast<std::uint32_t>(n) + 4) == 0; });
    // Layers past kMaxClouds are dropped; the count is written after the layers so it matches what
    // was stored.
    const int count = std::min<int>(static_cast<int>(clouds.size()), kMaxClouds);
    for (int n = 0; n < count; ++n) r.setCloud(n, clouds[static_cast<std::size_t>(n)]);
    r.set<std::int32_t>(field::kCloudCount, count);
  }

  // Covers the range, top and base words, which lie just before the drift row.
  if (written(kVisRange, kDrift - kVisRange)) {
    auto v = r.surfaceVis();
    v.range = std::max<std::uint16_t>(rows.get<std::uint16_t>(kVisRange), 1);  // no visibility at all is 1, as read
    v.upper = rows.get<std::uint16_t>(kVisUpper);
    v.lower = rows.get<std::int16_t>(kVisLower);
    r.setVis(field::kSurfaceVis, v);
  }
  if (written(kDrift, 2)) r.set(field::kDrift, rows.get<std::int16_t>(kDrift));
  if (written(kPressure, 2)) r.set(field::kPressure, rows.get<std::uint16_t>(kPressure));

  // The surface variation belongs to the first wind slot.
  auto windWritten = [&](int n) {
    // Writing only the variation still marks slot 0 as written, so the whole slot 0 is rebuilt
    // from its rows.
    return written(kWinds + kWindSlot * static_cast<std::uint32_t>(n), kWindSlot) || (n == 0 && written(kVariation, 2));
  };
  if (written(kWinds, kWindSlot * kWindSlots) || written(kVariation, 2)) {
    const auto winds = rebuilt<WindLayer>(
        r.windCount(), kWindSlots, windWritten, [&](int n) { return r.wind(n); },
        [&](int n, WindLayer w, const std::vector<WindLayer>& below) {
          const auto at = kWinds + kWindSlot * static_cast<std::uint32_t>(n);
          w.upper = rows.get<std::uint16_t>(at);
          // Example: a kept layer below with top 1000 and a written top of 0 give a top of 1914.
          if (w.upper == 0) w.upper = static_cast<std::uint16_t>((below.empty() ? 0 : below.back().upper) + kLayerSpacingM);
          w.speed = rows.get<std::uint16_t>(at + 2);
          // The offsets carry whole knots only, so any fractional speed is dropped.
          w.speedFraction = 0;
          w.direction = rows.get<std::uint16_t>(at + 4);
          const auto gust = rows.get<std::uint16_t>(at + 6);
          // The gust row is converted back to an increment: speed 15 with a gust row of 22 gives
          // 7, and a gust row of 10 (not above the speed) gives no gust.
          w.gust = gust > w.speed ? static_cast<std::uint16_t>(gust - w.speed) : 0;
          w.turbulence = std::min<std::uint8_t>(rows.get<std::uint8_t>(at + 8), 4);
          w.shear = std::min<std::uint8_t>(rows.get<std::uint8_t>(at + 9), 3);
          // Only the first layer kept receives the variation row, even when an earlier slot was
          // removed.
          if (below.empty()) w.variation = rows.get<std::uint16_t>(kVariation);
          return w;
        },
        [&](int n) { return allZero(rows, kWinds + kWindSlot * static_cast<std::uint32_t>(n), kWindSlot); });
    const int count = std::min<int>(static_cast<int>(winds.size()), kMaxWinds);
    for (int n = 0; n < count; ++n) r.setWind(n, winds[static_cast<std::size_t>(n)]);
    r.set<std::int32_t>(field::kWindCount, count);
  }

  if (written(kTemps, kTempSlot * kTempSlots)) {
    const auto temps = rebuilt<TempLayer>(
        r.tempCount(), kTempSlots, [&](int n) { return written(kTemps + kTempSlot * static_cast<std::uint32_t>(n), kTempSlot); },
        [&](int n) { return r.temp(n); },
        [&](int n, TempLayer t, const std::vector<TempLayer>&) {
          const auto at = kTemps + kTempSlot * static_cast<std::uint32_t>(n);
          t.altitude = rows.get<std::uint16_t>(at);
          // Temperatures round to whole degrees, so fractions of a degree written through the x256
          // scale are lost.
          t.day = wholeDegrees(rows.get<std::int16_t>(at + 2));
          t.dewPoint = wholeDegrees(rows.get<std::int16_t>(at + 4));
          return t;
        },
        [&](int n) { return allZero(rows, kTemps + kTempSlot * static_cast<std::uint32_t>(n), kTempSlot); });
    const int count = std::min<int>(static_cast<int>(temps.size()), kMaxTemps);
    for (int n = 0; n < count; ++n) r.setTemp(n, temps[static_cast<std::size_t>(n)]);
    r.set<std::int32_t>(field::kTempCount, count);
  }

  // The precipitation words are applied after the cloud slots, so in the same write they take
  // precedence over a slot's precipitation bytes.
  if (touches(from, to, kPrecipRate, kPrecipEnd - kPrecipRate)) {
    const auto type = static_cast<std::uint8_t>(std::min<std::uint16_t>(rows.precipType, 4));
    const auto rate = static_cast<std::uint8_t>(type != 0 ? std::clamp<std::uint16_t>(rows.precipRate, 1, 5) : 0);
    int target = -1;
    for (int n = 0; n < r.cloudCount(); ++n) {
      auto c = r.cloud(n);
      if (c.precipType != 0 && target < 0) target = n;
      // A type of 0 clears precipitation from every cloud layer.
      if (type == 0) c.precipType = 0, c.precipRate = 0, r.setCloud(n, c);
    }
    if (type != 0) {
      // Only when the record has no cloud at all is the overcast rain cloud added as the sole
      // layer.
      if (target < 0 && r.cloudCount() == 0) {
        r.setCloud(0, kRainCloud);
        r.set<std::int32_t>(field::kCloudCount, 1);
      }
      // When clouds exist but none precipitates, the first cloud in table order receives the
      // precipitation; other clouds that already precipitate keep their own values.
      if (target < 0) target = 0;
      auto c = r.cloud(target);
      c.precipType = type, c.precipRate = rate;
      r.setCloud(target, c);
    }
  }
}

}  // namespace vexlor::weather::older
