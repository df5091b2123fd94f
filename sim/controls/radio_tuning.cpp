// Radio tuning arithmetic.
#include "sim/controls/radio_tuning.h"

#include <algorithm>

namespace vexlor::controls {
namespace {

uint32_t wrapStep(uint32_t value, uint32_t low, uint32_t high, bool up) {
  // An out-of-range value restarts at low rather than being clamped.
  if (value < low || value > high) return low;
  if (up) return value == high ? low : value + 1;
  return value == low ? high : value - 1;
}

}  // namespace

uint16_t toBcd(uint32_t value) {
  uint16_t r = 0;
  // Only the four lowest decimal digits survive: 12345 gives 0x2345.
  for (int shift = 0; shift < 16; shift += 4, value /= 10) r |= uint16_t((value % 10) << shift);
  return r;
}

uint32_t fromBcd(uint16_t bcd) {
  uint32_t r = 0;
  for (int shift = 12; shift >= 0; shift -= 4) r = r * 10 + std::min<uint32_t>((bcd >> shift) & 0xF, 9);
  return r;
}

uint16_t stepCom(uint16_t bcd, bool whole, bool up) {
  uint32_t digits = fromBcd(bcd);
  uint32_t mhz = digits / 100, frac = digits % 100;
  if (whole) {
    mhz = wrapStep(mhz, 18, 36, up);
  } else {
    // Two shown digits stand for 25 kHz channels: .02 is .025, .07 is .075.
    uint32_t khz = frac * 10 + (frac % 5 == 2 ? 5 : 0);
    khz = khz / 25 * 25;
    // Wraps within 0-975 without touching the MHz part: 975 up gives 0, 0 down gives 975.
    khz = up ? (khz + 25) % 1000 : (khz + 1000 - 25) % 1000;
    // Integer division drops the last kHz digit again: 975 stores 97.
    frac = khz / 10;
  }
  return toBcd(mhz * 100 + frac);
}

uint16_t stepNav(uint16_t bcd, bool whole, bool up) {
  uint32_t digits = fromBcd(bcd);
  uint32_t mhz = digits / 100, frac = digits % 100 / 5 * 5;
  // On the fraction path, adding 95 modulo 100 steps down by 5 with wrap: 00 gives 95.
  if (whole) mhz = wrapStep(mhz, 8, 17, up);
  else frac = up ? (frac + 5) % 100 : (frac + 95) % 100;
  return toBcd(mhz * 100 + frac);
}

AdfWords stepAdf(AdfWords adf, bool whole, bool up) {
  // Extension 0x0105 with main 0x0350 gives 1350 kHz and tenths 5.
  uint32_t khz = ((adf.extension >> 8) & 0xF) % 10 * 1000 + fromBcd(adf.main) % 1000;
  uint32_t tenths = std::min<uint32_t>(adf.extension & 0xF, 9);
  if (whole) khz = wrapStep(khz, 100, 1799, up);
  else tenths = wrapStep(tenths, 0, 9, up);
  // Covers the tenths path, which leaves an out-of-band kHz value untouched.
  if (khz < 100 || khz > 1799) khz = 100;
  return {toBcd(khz % 1000), uint16_t((khz / 1000) << 8 | tenths)};
}

uint16_t stepTransponder(uint16_t bco, bool highPair, bool up) {
  int shift = highPair ? 8 : 0;
  uint32_t pair = (bco >> shift) & 0xFF;
  // The pair is read as a two-digit octal number with digits above 7 read as 7: 0x75 gives 61, and
  // 77 stepped up wraps to 00.
  uint32_t n = std::min<uint32_t>(pair >> 4, 7) * 8 + std::min<uint32_t>(pair & 0xF, 7);
  n = up ? (n + 1) % 64 : (n + 63) % 64;
  uint32_t encoded = (n / 8) << 4 | (n % 8);
  return uint16_t((bco & ~(0xFF << shift)) | (encoded << shift));
}

}  // namespace vexlor::controls
