// Radio tuning by whole and fractional parts on the BCD forms the radio offsets hold.
#pragma once

#include <cstdint>

namespace vexlor::controls {

/// COM (118.000-136.975 MHz, BCD16 without the leading 1): whole MHz or 25 kHz steps, each
/// wrapping within its part of the band (the fraction never carries into the whole part).
uint16_t stepCom(uint16_t bcd, bool whole, bool up);
/// NAV (108.00-117.95 MHz): whole MHz or 50 kHz steps, wrapping likewise.
uint16_t stepNav(uint16_t bcd, bool whole, bool up);

/// ADF: main word BCD of hundreds, tens and units kHz; extension word thousands digit in the
/// high byte and tenths digit in the low byte. Band 100.0-1799.9 kHz.
struct AdfWords {
  uint16_t main = 0;
  uint16_t extension = 0;
};
/// Whole kHz steps wrap within 100-1799; tenths wrap within 0-9.
AdfWords stepAdf(AdfWords adf, bool whole, bool up);

/// Transponder (four octal digits in BCD nibbles): the high or low pair of digits as 00-77.
uint16_t stepTransponder(uint16_t bco, bool highPair, bool up);

uint16_t toBcd(uint32_t value);  // four digits
uint32_t fromBcd(uint16_t bcd);  // nibbles above 9 read as 9

}  // namespace vexlor::controls
