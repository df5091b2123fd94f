// The calibration arithmetic: ranges, zones, response curves, sync curves and flap detents.
#include "input/calibrate_value.h"

#include <algorithm>

namespace vexlor::input {
namespace {

// Flap detents with hysteresis: a step up by one needs the value past the lower detent's end,
// a jump over several settles on the nearer neighbour.
int flapDetent(const CalibrationSettings& s, std::int32_t v, int current) {
  // The count of detent starts at or below v, minus one and never below 0, gives the candidate
  // detent. A step up by exactly one is refused while v is still below the current detent's end,
  // and a step down by one is taken at once. A larger jump goes to detent e only if v is at least
  // halfway between the end of e-1 and the start of e. A detent without an entry in flapEnds uses
  // its start as its end.
  const int n = static_cast<int>(s.flapStarts.size());
  int count = 0;
  for (auto start : s.flapStarts) count += start <= v ? 1 : 0;
  int e = std::max(count - 1, 0);
  current = std::clamp(current, 0, n - 1);
  auto endOf = [&](int i) { return i < static_cast<int>(s.flapEnds.size()) ? s.flapEnds[static_cast<std::size_t>(i)] : s.flapStarts[static_cast<std::size_t>(i)]; };
  if (e == current + 1) {
    if (v < endOf(current)) e = current;
  } else if (e != current && e != current - 1 && e > 0) {
    const std::int64_t mid = (static_cast<std::int64_t>(endOf(e - 1)) + s.flapStarts[static_cast<std::size_t>(e)]) / 2;
    if (v < mid) e = e - 1;
  }
  return e;
}

std::int32_t flapSend(std::int64_t r) {
  // Sends 2r - 16512, limited at both ends: r = 0 gives -16383, r = 8192 gives -128, and r = 16384
  // gives 16384.
  const std::int64_t sent = 2 * r - 16512;
  if (sent < -16127) return -16383;
  if (sent > 16128) return 16384;
  return static_cast<std::int32_t>(sent);
}

// Division of 64-bit products, truncating toward zero; 0 for an empty range.
std::int64_t scaled(std::int64_t span, std::int64_t part, std::int64_t whole) { return whole == 0 ? 0 : span * part / whole; }

}  // namespace

std::int32_t CalibrateValue(const CalibrationSettings& s, int index, std::int64_t value, const CalibrationContext& ctx,
                            ValueState& state) {
  // Indices outside the table give 0 and leave state untouched.
  if (index < 0 || index >= kCalibratedInputs) return 0;
  const std::int64_t v = saturateInput(value);
  const auto& facts = inputDefinitions()[static_cast<std::size_t>(index)];
  const auto& c = s.inputs[static_cast<std::size_t>(index)];

  if (index == cal::kFlaps && s.detentsUsable()) {
    const int n = static_cast<int>(s.flapStarts.size());
    state.flapDetent = flapDetent(s, static_cast<std::int32_t>(v), state.flapDetent);
    // Detents are spread evenly. With 5 detents each step is 16383/4 = 4095, so detent 4 gives
    // 16380.
    const std::int64_t r = std::min<std::int64_t>(static_cast<std::int64_t>(state.flapDetent) * (16383 / (n - 1)), 16384);
    state.linear = static_cast<std::int32_t>(r);
    return flapSend(r);
  }

  const int k = facts.kind;
  std::int64_t omin = facts.outMin, oc = facts.outCentre, omax = facts.outMax;
  // base is where the part above the centre zone starts: the centre output for kinds 16 and up,
  // otherwise -5144.
  std::int64_t base = k >= 16 ? oc : -5144;
  const bool nrz = (c.flags & calflag::kNoReverseZone) != 0;
  // A no-reverse-zone input maps its whole range from omin, which is -16383 or 0, with no centre
  // zone.
  if (nrz) {
    omin = s.useAxisControlsForNRZ ? -16383 : 0;
    base = omin;
  } else if (index >= cal::kThrottle1 && index < cal::kThrottle1 + 4 && !ctx.optionsOpen && ctx.throttleLowerLimit != 0) {
    omin = ctx.throttleLowerLimit;
  }
  const std::int64_t imin = c.min, clo = c.centreLow, chi = c.centreHigh, imax = c.max;

  std::int64_t g;
  // One span imin..imax applies when there is no centre zone. Otherwise the ranges are imin..clo,
  // then the zone clo..chi fixed at oc, then chi..imax starting from base. Example with a single
  // span, imin -16000, imax 16000, omin -16384 and omax 16383: v = 0 gives -16384 + 32767 × 16000
  // / 32000 = -1. Equal bounds give 0 or base instead of dividing by zero.
  if (v < imin) g = omin;
  else if (v > imax) g = omax;
  else if (nrz || k == calkind::kOneSided || (k < 16 && clo == chi)) g = imax == imin ? 0 : omin + scaled(omax - omin, v - imin, imax - imin);
  else if (v > chi) g = imax == chi ? base : base + scaled(omax - base, v - chi, imax - chi);
  else if (v >= clo) g = oc;
  else if (k >= 16) g = clo == imin ? base : omin + scaled(oc - omin, v - imin, clo - imin);
  else g = omin;
  state.linear = static_cast<std::int32_t>(g);

  if (omax != 0 && (k == calkind::kOneSided || g != oc)) {
    // Slopes 16-24 select one of the sync tables; any other nonzero slope uses slopeTable's
    // interpolated curve.
    if (c.slope >= 16 && c.slope <= 24) {
      if (nrz || g >= 0) {
        const std::int64_t from = nrz ? 0 : omin;
        const std::int64_t o = nrz && s.useAxisControlsForNRZ ? std::min<std::int64_t>((g + 16384) / 2, 16383) : g;
        const std::int64_t span = omax - from;
        if (span > 0) {
          // The index is o's position in the span in 128ths, rounded, plus one, wrapped into a
          // signed byte; a negative byte becomes 127. With from 0, span 16383 and o 8192: (8191 +
          // 8192 × 128) / 16383 + 1 = 65.
          auto x = static_cast<std::int8_t>(static_cast<std::uint8_t>(((span / 2 + (std::max(o, from) - from) * 128) / span + 1) & 0xFF));
          const int at = x < 0 ? 127 : x;
          const std::int64_t r = from + span * s.sync[static_cast<std::size_t>(c.slope - 16)].table[static_cast<std::size_t>(at)] / 128;
          if (nrz && s.useAxisControlsForNRZ) {
            // g's low byte, taken as 0-255, is added back to twice the table result.
            const std::int64_t rest = g >= 0 ? g % 256 : g % 256 + 256;
            g = 2 * r + rest - 16384;
          } else {
            g = r;
          }
        }
      }
    } else {
      std::int64_t o = k == calkind::kOneSided ? (g + 16384) / 2 : g;
      const bool apply = k == calkind::kOneSided || ((g > oc || k == calkind::kCentred) && k != calkind::kMidZone);
      if (apply && c.slope != 0 && o != 0 && o < 16384) {
        std::int64_t t, f;
        // t is the table step and f the fraction within it. For o ≥ 0, t = o/256 and f is 0-255.
        // For negative o, t is chosen so that f lies in 1-256: o = -1 gives t = -1 and f = 255,
        // and o = -256 gives t = -2 and f = 256.
        if (o >= 0) {
          t = o / 256;
        } else {
          t = -((-o) / 256) - 1;  // ceil(o / 256) - 1
          if (o % 256 == 0) t = o / 256 - 1;
        }
        f = o - 256 * t;
        // Full negative deflection lands one entry below the table: that is the table's first entry.
        if (t < -64) t = -64, f = 0;
        const auto& table = slopeTable(c.slope);
        const std::int64_t u = table[static_cast<std::size_t>(t + 64)];
        // The top step interpolates toward 128.
        const std::int64_t w = t == 63 ? 128 : table[static_cast<std::size_t>(t + 65)];
        o = std::clamp<std::int64_t>(u * 256 + (w - u) * f, 1, 32767) - 16384;
        // One-sided inputs were halved into 0..16383 before the curve and are doubled back here.
        g = k != calkind::kOneSided ? o : 2 * o - 16384;
      }
    }
  }
  if (index == cal::kFlaps) {
    std::int64_t r = g;
    if (ctx.flapIncrement > 0) {
      // With a flap increment d, r snaps to a multiple of d plus d/4. For d = 2048 and r = 5000,
      // the result is 512 + 6024 - 1928 = 4608. Values under h give 0, and values within h of the
      // top give 16383.
      const std::int64_t d = ctx.flapIncrement, h = (d + 1) / 2;
      if (r < h) r = 0;
      else if (r + h < 16384) r = h / 2 + r + h - ((r + h) % d);
      else r = 16383;
    }
    return flapSend(r);
  }
  if (g == -16384) g = -16383;
  return static_cast<std::int32_t>(g);
}

}  // namespace vexlor::input
