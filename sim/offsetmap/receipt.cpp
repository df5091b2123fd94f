// Receipt: a value from the simulator becomes bytes of the OffsetArea, by the row's act and flags.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>

#include "platform/text.h"
#include "sim/offsetmap/conversion.h"
#include "sim/offsetmap/numeric.h"
#include "sim/offsetmap/offset_map.h"

namespace vexlor::sim {

namespace f = offset_flags;
using numeric::loadAs;
using numeric::r;
using numeric::storeAs;

namespace {

// Divisors for the three ratio flags in rawCopyExtras: a DENSITYRATIO, PRESSURERATIO or TEMPRATIO
// row writes the datum divided by the matching constant, as a double, to its also destination.
constexpr double kDensityRatio = 0.0023788329849332417;
constexpr double kPressureRatio = 2116.249632;
constexpr double kTemperatureRatio = 518.67;
constexpr double kTwoTo32 = numeric::kTwoTo32;
constexpr double kTwoTo64 = numeric::kTwoTo64;
// Equals 65536 / 360, the same scale Angle16 uses; only ReverseHeading16 applies it.
constexpr double kHeading16 = 182.04444444444445;
// The published radians-to-word scale uses this truncated pi; clients see its exact results.
constexpr double kPublishedPi = 3.14159265358979;
// The 8-byte Latitude form multiplies by this and 2^32 and divides by 90; the 4-byte LatLonAlt
// latitude uses it divided by 90 with no 2^32.
constexpr double kLatitudeUnits = 10001750.0;

// Fixed area positions that the receipt steps read or update through read_; each is a byte offset
// into the area.
constexpr std::uint32_t kSeasonWord = 0x0248;
constexpr std::uint32_t kDayOfYear = 0x023E;
constexpr std::uint32_t kEngineType = 0x0609;
constexpr std::uint32_t kGearRetractable = 0x060C;
// GEARFIX writes 0x3FFF into all three words while the retractable-gear byte reads 0.
constexpr std::uint32_t kGearWords[] = {0x0BEC, 0x0BF0, 0x0BF4};
constexpr std::uint32_t kLightsWord = 0x0D0C;
// Byte k holds bit k of the lights word (k = 0, 1, 2); each LightBit receipt refreshes all three.
constexpr std::uint32_t kLightBytes[] = {0x0280, 0x0281, 0x028C};
constexpr std::uint32_t kGpsFlags = 0x6004;
constexpr std::uint32_t kHeightDifference = 0x3BFC;
constexpr std::uint32_t kMagvarWord = 0x02A0;
constexpr std::uint32_t kNavFlags[] = {0x0C4D, 0x0C70};
constexpr std::uint32_t kRadialWords[] = {0x0C50, 0x0C60};
constexpr std::uint32_t kUnitsOfMeasure = 0x0C18;
constexpr std::uint32_t kOnGround = 0x0366;
constexpr std::uint32_t kCrashWord = 0x3364;
constexpr std::uint32_t kBatteryVoltage = 0x2834;
constexpr std::uint32_t kTitle = 0x3D00;
constexpr std::uint32_t kTitleLength = 256;
constexpr std::uint32_t kAtcType = 0x3160;
constexpr std::uint32_t kGroundAltitude = 0x0020;
constexpr std::uint32_t kMaxTorque = 0x08F4;
constexpr std::uint32_t kTorque = 0x0920;
constexpr std::uint32_t kSpoilersArmed = 0x0BCC;
constexpr std::uint32_t kSpoilerHandle = 0x0BD0;
constexpr std::uint32_t kWord0822 = 0x0822;
// store() captures a value when its row lands on one of these offsets and rewrites entries 1 to 3
// after every receipt.
constexpr std::uint32_t kComOffsets[] = {0x05C4, 0x05C8, 0x05CC, 0x05D0};
constexpr std::uint32_t kDme1Text = 0x0C29;
constexpr std::uint32_t kDmeTextBytes = 5;
// The four per-engine tables are indexed by engine number minus 1; recomputeEngineSwitch builds
// the switch word from the other four tables.
constexpr std::uint32_t kEngineSwitchWord[] = {0x0892, 0x092A, 0x09C2, 0x0A5A};
constexpr std::uint32_t kStarter[] = {0x3B00, 0x3A40, 0x3980, 0x38C0};
constexpr std::uint32_t kAlternator[] = {0x3B9C, 0x3ADC, 0x3A1C, 0x395C};
constexpr std::uint32_t kLeftMagneto[] = {0x3810, 0x3750, 0x3690, 0x35D0};
constexpr std::uint32_t kRightMagneto[] = {0x3814, 0x3754, 0x3694, 0x35D4};
constexpr std::uint32_t kAircraftWindX = 0x2DC8;
constexpr std::uint32_t kAircraftWindZ = 0x2DD8;
constexpr std::uint32_t kAmbientWindX = 0x3470;
constexpr std::uint32_t kAmbientWindZ = 0x3480;
// Both lines print the computed direction and speed first, then the values reported by
// hooks_.knownWind().
constexpr const char* kAircraftWindLine = "Aircraft wind: %03.0f/%.0f (Act %03.0f/%.0f)";
constexpr const char* kAmbientWindLine = "Ambient wind: %03.0f/%.0f (Act %03.0f/%.0f) %s";
constexpr const char* kAirbus = "airbus";

// The bit number may exceed 7; byte bit/8 is chosen, so bit 10 sets or clears mask 0x04 in p[1].
void setBit(std::uint8_t* p, std::uint32_t bit, bool on) {
  std::uint8_t& b = p[bit / 8];
  const auto m = static_cast<std::uint8_t>(1u << (bit % 8));
  b = on ? static_cast<std::uint8_t>(b | m) : static_cast<std::uint8_t>(b & ~m);
}

// -t that stays defined at the lowest value.
std::int64_t negated(std::int64_t t) { return t == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -t; }

// A two-byte row never shows more than 0xFFFF.
std::int64_t clampWord(std::int64_t n, std::uint32_t size) { return size == 2 && n > 0xFFFF ? 0xFFFF : n; }

// Direction of a wind vector in degrees, by quadrant (see the wind log lines).
double windDirection(double x, double z) {
  // A z of at most 0.1 in size gives 90 instead of dividing by it. Example: x = -3, z = -4 gives
  // atan(0.75) = 36.87, both negative so 216.87; x = -3, z = 4 gives 323.13.
  double d = std::fabs(z) <= 0.1 ? 90.0 : std::atan(std::fabs(x) / std::fabs(z)) * 180.0 / std::numbers::pi;
  if (x < 0 && z < 0) d += 180.0;
  else if (x < 0) d = 360.0 - d;
  else if (z < 0) d = 180.0 - d;
  return d;
}

double belowFullCircle(double d) {
  // A NaN or infinite input becomes 0 rather than reaching fmod.
  if (!std::isfinite(d)) return 0;
  d = std::fmod(d, 360.0);
  // fmod keeps the sign of d, so -30 becomes 330 and 725 becomes 5.
  return d < 0 ? d + 360.0 : d;
}

}  // namespace

// The steps run in a fixed order: decoding feeds the mirror, the height difference and the act.
// The season reads a day written by the act, postProcess sees the act's bytes, and the COM restore
// overwrites whatever the act or postProcess left at those words.
void OffsetMap::store(std::uint32_t index, std::span<const std::uint8_t> datumSpan, ReceiptSource source) {
  OffsetEntry& row = rows_[index];
  const std::uint8_t* datum = datumSpan.data();
  const DataType type = definitionInfo(row.definitionId).dataType;

  // Counters.
  ++row.receiveCount;
  // A firstReceivedTick of 0 marks a row never received; a clock reading of 0 is stored as 1 so
  // the next receipt does not count as first again.
  const bool first = row.firstReceivedTick == 0;
  if (first) {
    const auto tick = static_cast<std::uint32_t>(clock_.nowMs());
    row.firstReceivedTick = tick == 0 ? 1 : tick;
  }

  // Logging.
  std::uint64_t valueBytes = 0;
  // Only the first 8 bytes take part in change detection; a shorter datum leaves the upper bytes
  // 0, and changes past byte 8 of a longer datum do not count.
  std::memcpy(&valueBytes, datum, std::min<std::size_t>(8, datumSpan.size()));
  bool logged = false;
  if ((row.flags & f::LOGROW) || ((settings_.logOptions & log_bits::kSimConnect) && row.definitionId != 0)) {
    // SimConnect receipts are always logged once logging applies. Panel polls are logged only when
    // their value differs from the last logged poll, and only polls update that value.
    if (source == ReceiptSource::SimConnect || valueBytes != row.lastLoggedValue) {
      log_.line(receiptText(index, datumSpan, source));
      logged = true;
      if (source == ReceiptSource::PanelPoll) row.lastLoggedValue = valueBytes;
    }
  }

  // The datum as numbers: v widened to double, vi as an integer.
  double v = 0;
  std::int64_t vi = 0;
  // Any other data type leaves v and vi at 0.
  switch (type) {
    case DataType::INT32: vi = loadAs<std::int32_t>(datum); v = static_cast<double>(vi); break;
    case DataType::INT64: vi = loadAs<std::int64_t>(datum); v = static_cast<double>(vi); break;
    // For floating types vi is the truncated value, so 2.9 gives 2 and -2.9 gives -2.
    case DataType::FLOAT32: v = loadAs<float>(datum); vi = numeric::truncate64(v); break;
    case DataType::FLOAT64: v = loadAs<double>(datum); vi = numeric::truncate64(v); break;
    default: break;
  }
  const bool isInteger = type == DataType::INT32 || type == DataType::INT64;

  // Mirror.
  if (row.mirror != 0 && (type == DataType::FLOAT64 || type == DataType::FLOAT32 || (isInteger && conversionOf(row) == Conversion::RawCopy)))
    mirrors_.set(row.mirror - 1u, v);

  // Height difference.
  if (row.flags & f::DIFFA) {
    // The DIFFB side keeps only the truncated integer, while the DIFFA side keeps the full value.
    if (row.flags & f::DIFFB) diffB_ = static_cast<double>(vi);
    else diffA_ = v;
    // The difference is scaled by 256 and rounded half up: diffA 10.3 and diffB 5 give 5.3 * 256 +
    // 0.5 = 1357.3, stored as 1357.
    storeAs<std::int32_t>(read_ + kHeightDifference, numeric::truncate32((diffA_ - diffB_) * 256.0 + 0.5));
  }

  // The conversion.
  applyAct(index, datum, v, vi);

  // Season.
  if (row.flags & f::SEASON) {
    // Runs after applyAct, so a day-of-year written by this same receipt is already in the area.
    const auto day = loadAs<std::uint16_t>(read_ + kDayOfYear);
    // Days 0-79 and 355 onward give 0, 80-171 give 1, 172-263 give 2, 264-354 give 3.
    const std::uint16_t season = day < 80 ? 0 : day < 172 ? 1 : day < 264 ? 2 : day < 355 ? 3 : 0;
    storeAs<std::uint16_t>(read_ + kSeasonWord, season);
  }

  // The offset monitor.
  const bool monitored = hooks_.monitorChange(row.offset, static_cast<std::uint32_t>(row.alsoOffset),
                                              static_cast<std::uint32_t>(row.alsoOffset2));
  // The monitor adds a line only when the logging step above wrote none, so one receipt never logs
  // twice.
  if (!logged && monitored) {
    log_.line(receiptText(index, datumSpan, source));
    logged = true;
    if (source == ReceiptSource::PanelPoll) row.lastLoggedValue = valueBytes;
  }

  // Post-processing flags.
  postProcess(index);

  // COM frequencies: the simulator's values win over anything written meanwhile.
  for (std::size_t k = 0; k < 4; ++k)
    if (row.offset == kComOffsets[k]) comFrequency_[k] = loadAs<std::uint32_t>(read_ + row.offset);
  // Entries 1 to 3 are written back from the captured values on every receipt, so bytes written at
  // those words between receipts are replaced.
  for (std::size_t k = 1; k < 4; ++k) storeAs<std::uint32_t>(read_ + kComOffsets[k], comFrequency_[k]);

  // Wind lines.
  if (logged) logWind(row);

  // Engine switch word; the engine type decides every engine's form, so it recomputes all four
  // (it may arrive after the switch rows).
  if (const auto engine = static_cast<int>(row.flags & f::ENGSW); engine >= 1 && engine <= 4)
    recomputeEngineSwitch(engine);
  // size != 0 keeps a continuation bit row at the engine-type offset from triggering the recompute
  // a second time.
  if (row.offset == kEngineType && row.size != 0)
    for (int engine = 1; engine <= 4; ++engine) recomputeEngineSwitch(engine);

  // Write-back test on the first receipt.
  if (first && (settings_.logOptions & log_bits::kWriteBack) && (row.flags & f::SETTABLE) &&
      !(row.flags & (f::READONLY | f::WRITEFAILED)) && row.size != 0)
    queueInternalWrite(row.offset, mainTarget(row), row.size, true);

  // Lua watchers run once the batch is stored (they read the area).
  watchersDue_ = true;
}

// The families are tried in order, and the first one that knows the row's conversion stores it.
// applyCoded comes last, and a kind none of them knows stores nothing.
void OffsetMap::applyAct(std::uint32_t index, const std::uint8_t* datum, double v, std::int64_t vi) {
  // Each family stores the kinds it knows; None and WrittenElsewhere are never requested.
  if (applyNumber(index, datum, v) || applyScaled(index, v) || applyPosition(index, datum, v) || applyBits(index, v))
    return;
  (void)applyCoded(index, vi);
}

// Values stored as they come, or as plain numbers: copies, integers, floats, whole degrees, feet or metres.
bool OffsetMap::applyNumber(std::uint32_t index, const std::uint8_t* datum, double v) {
  OffsetEntry& row = rows_[index];
  // Every family writes through mainTarget(row); the also and also2 destinations are fetched with
  // the byte width they are about to receive.
  std::uint8_t* dst = mainTarget(row);
  const std::uint32_t datumSize = definitionInfo(row.definitionId).datumSize;
  switch (conversionOf(row)) {
    case Conversion::RawCopy:
    case Conversion::RawCopyFlaps:
      // At most the smaller of the row size and the datum size is copied; any further row bytes
      // keep their old contents.
      std::memcpy(dst, datum, std::min(row.size, datumSize));
      rawCopyExtras(index, datum, v);
      break;
    case Conversion::Integer:
      // Integer rows are written with no more than 4 bytes, even when the row is wider.
      storeInt(dst, std::min<std::uint32_t>(row.size, 4), r(v));
      rawCopyExtras(index, datum, v);
      break;
    case Conversion::Single: {
      const auto fv = static_cast<float>(v);
      std::memcpy(dst, &fv, std::min<std::uint32_t>(row.size, 4));
      rawCopyExtras(index, datum, v);
      break;
    }
    case Conversion::WholeDegrees:
      // The value is rounded through float precision first, then wrapped into the degree range by
      // numeric::wrapDegrees.
      storeInt(dst, row.size, numeric::wrapDegrees(r(static_cast<float>(v))));
      rawCopyExtras(index, datum, v);
      break;
    case Conversion::DoubleTimesFactor: {
      const double d = row.factor * v;
      std::memcpy(dst, &d, std::min<std::uint32_t>(row.size, 8));
      break;
    }
    case Conversion::FeetOrMetres: {
      float x = static_cast<float>(v);
      // With the units byte at 2 the feet value is shown in metres: 1000 becomes 304.8, stored as
      // 305.
      if (read_[kUnitsOfMeasure] == 2) x = static_cast<float>(x / 3.28084);  // metres shown
      storeInt(dst, row.size, r(x));
      break;
    }
    default:
      return false;
  }
  return true;
}

// Values scaled into integers: factors, percentages of 16384, trims and speeds.
bool OffsetMap::applyScaled(std::uint32_t index, double v) {
  OffsetEntry& row = rows_[index];
  std::uint8_t* dst = mainTarget(row);
  const double factor = row.factor;
  // Negation needs both the row's TRIMREV flag and trimReversed(); negated() keeps the lowest
  // int64 from overflowing.
  const bool negate = (row.flags & f::TRIMREV) && trimReversed();
  switch (conversionOf(row)) {
    case Conversion::ScaledSingle: {
      const auto vf = static_cast<float>(v);
      if (std::uint8_t* a2 = also2Target(row, 8)) storeAs<double>(a2, vf);
      // The product is held as a float before rounding, so the scaled value carries float
      // precision only.
      const float scaled = row.factor * vf;
      const std::int64_t t = r(scaled);
      scaledStoreTail(index, negate ? negated(t) : t, vf);
      break;
    }
    case Conversion::ScaledClamped: {
      if (std::uint8_t* a1 = alsoTarget(row, 4)) storeAs<float>(a1, static_cast<float>(v));
      // The ball clamps at the ends of its signed byte instead of wrapping round.
      const std::int64_t limit = (1ll << (8 * std::min<std::uint32_t>(row.size, 4) - 1)) - 1;
      storeInt(dst, row.size, std::clamp<std::int64_t>(r(static_cast<float>(v) * row.factor), -limit, limit));
      break;
    }
    case Conversion::ScaledWithDouble:
      // VSPEED and GTOUCH rows use also2 for their own values in scaledStoreTail, so the raw
      // double is stored only for other rows; the case then continues as ScaledTrim.
      if (!(row.flags & (f::VSPEED | f::GTOUCH)))
        if (std::uint8_t* a2 = also2Target(row, 8)) storeAs<double>(a2, v);
      [[fallthrough]];
    case Conversion::ScaledTrim: {
      const std::int64_t t = r(factor * v);
      scaledStoreTail(index, negate ? negated(t) : t, static_cast<float>(v));
      break;
    }
    case Conversion::ScaledDouble:
      if (std::uint8_t* a1 = alsoTarget(row, 8)) storeAs<double>(a1, v);
      storeInt(dst, row.size, r(factor * v));
      break;
    case Conversion::Speed512Thirds:
      if (std::uint8_t* a1 = alsoTarget(row, 4)) storeAs<float>(a1, static_cast<float>(v));
      // Example: 30 becomes 30 * 512 / 3 = 5120.
      storeInt(dst, row.size, r(v * 512.0 / 3.0));
      break;
    case Conversion::PercentSingle: {
      // Computed in float: 50 percent gives 8192, and 100 percent gives 16384.
      const float scaled = static_cast<float>(v) * 16384.0f / 100.0f;
      storeInt(dst, row.size, r(scaled));
      break;
    }
    case Conversion::Percent:
      // With PERCENT1 the double keeps the value as received; otherwise 50 is stored as 0.5.
      if (std::uint8_t* a2 = also2Target(row, 8)) storeAs<double>(a2, (row.flags & f::PERCENT1) ? v : v / 100.0);
      storeInt(dst, row.size, r(v * 16384.0 / 100.0));
      break;
    case Conversion::InversePercent:
      // Stores the complement: 25 percent is written as 75 * 163.84 = 12288.
      storeInt(dst, row.size, r((100.0 - v) * 16384.0 / 100.0));
      break;
    case Conversion::FactorSingle: {
      // Computed in float; clampWord then caps a two-byte row at 0xFFFF.
      const float scaled = static_cast<float>(v) * 16384.0f / row.factor;
      storeInt(dst, row.size, clampWord(r(scaled), row.size));
      break;
    }
    case Conversion::FactorOrTemperature: {
      if (std::uint8_t* a2 = also2Target(row, 8)) storeAs<double>(a2, v);
      std::int64_t n = 0;
      // A Celsius row clamps negative temperatures to 0. With engine type 0 it converts to Rankine
      // (1.8c + 491.67) and multiplies by 2.95; other engine types use 16384 / factor.
      if (row.flags & f::CELSIUS) {
        const double c = v < 0 ? 0.0 : v;
        n = read_[kEngineType] == 0 ? r((c * 1.8 + 491.67) * 2.95) : r(c * 16384.0 / factor);
      } else {
        n = r(v * 16384.0 / factor);
      }
      storeInt(dst, row.size, clampWord(n, row.size));
      break;
    }
    default:
      return false;
  }
  return true;
}

// Positions and angles: latitude, longitude, headings, radians and the three-double structures.
bool OffsetMap::applyPosition(std::uint32_t index, const std::uint8_t* datum, double v) {
  OffsetEntry& row = rows_[index];
  std::uint8_t* dst = mainTarget(row);
  switch (conversionOf(row)) {
    case Conversion::Latitude:
      // Example: 45 degrees stores 0.5 * kLatitudeUnits * 2^32.
      storeInt(dst, row.size, r(v * kLatitudeUnits * kTwoTo32 / 90.0));
      break;
    case Conversion::Longitude:
      // Scales a full circle to 2^64 and rounds with wrap-around, so 180 degrees lands on 2^63
      // taken modulo 2^64 instead of overflowing.
      storeInt(dst, row.size, numeric::nearestModulo64(v * kTwoTo64 / 360.0));
      break;
    case Conversion::Angle16:
      storeInt(dst, row.size, r(v * 65536.0 / 360.0));
      break;
    case Conversion::NegatedAngle16:
      storeInt(dst, row.size, r(-v * 65536.0 / 360.0));
      break;
    case Conversion::ReverseHeading16: {
      double x = v + 180.0;
      // The reciprocal heading wraps into 0-360: 270 gives 450, then 90, stored as 16384.
      if (x >= 360.0) x -= 360.0;
      storeInt(dst, row.size, r(x * kHeading16));
      break;
    }
    case Conversion::Angle32:
      storeInt(dst, row.size, r(v * kTwoTo32 / 360.0));
      break;
    case Conversion::LatLonAlt: {
      // The three doubles come straight from the 24-byte datum; v is not used for this structure.
      const double lat = loadAs<double>(datum);
      const double lon = loadAs<double>(datum + 8);
      const double alt = loadAs<double>(datum + 16);
      // The latitude always takes 4 bytes here whatever the row size, and the longitude always
      // takes 4 bytes at the also destination.
      storeInt(dst, 4, r(lat * kLatitudeUnits / 90.0));
      storeInt(alsoTarget(row, 4), 4, r(lon * kTwoTo32 / 360.0));
      const std::uint32_t altWidth = (row.flags & f::ALT16) ? 2 : 4;
      // The altitude width follows ALT16 exactly as destinationWidths computes it, so overrides
      // see the same byte count.
      storeInt(also2Target(row, altWidth), altWidth, r(alt));
      break;
    }
    case Conversion::Xyz: {
      // XYZ arrives as x, y, z and is kept as x, z, y.
      const double x = loadAs<double>(datum);
      const double y = loadAs<double>(datum + 8);
      const double z = loadAs<double>(datum + 16);
      // y and z trade places, so the kept order is x, z, y.
      const double kept[3] = {x, z, y};
      std::memcpy(dst, kept, std::min<std::uint32_t>(row.size, 24));
      // The same bytes go to the write buffer at the row's offset, so both buffers hold the kept
      // order.
      std::memcpy(write_ + row.offset, kept, std::min<std::uint32_t>(row.size, 24));
      break;
    }
    case Conversion::Radians16: {
      // The upper clamp comes before truncation and the lower one after it. A value of pi gives
      // just over 32768, which is capped to 32767.
      const double scaled = std::min(v * 32768.0 / kPublishedPi, 32767.0);
      storeInt(dst, 2, std::max<std::int64_t>(numeric::truncate64(scaled), -32768));
      break;
    }
    default:
      return false;
  }
  return true;
}

// Flags kept as single bits of shared bytes and words, and the values derived from them.
bool OffsetMap::applyBits(std::uint32_t index, double v) {
  OffsetEntry& row = rows_[index];
  std::uint8_t* dst = mainTarget(row);
  switch (conversionOf(row)) {
    case Conversion::LightBit: {
      auto lights = loadAs<std::uint16_t>(read_ + kLightsWord);
      // The sign of bitIndex is dropped here. A bit of 16 or more leaves the word unchanged, but
      // the word is still stored and the three bytes refreshed.
      const auto bit = static_cast<std::uint32_t>(std::abs(row.bitIndex));
      if (bit < 16) lights = static_cast<std::uint16_t>(v != 0 ? lights | (1u << bit) : lights & ~(1u << bit));
      storeAs<std::uint16_t>(read_ + kLightsWord, lights);
      // Each byte is 0 or 1 and copies bit k of the updated word.
      for (std::uint32_t k = 0; k < 3; ++k) read_[kLightBytes[k]] = static_cast<std::uint8_t>((lights >> k) & 1u);
      break;
    }
    case Conversion::GpsFlagBit: {
      auto word = loadAs<std::uint32_t>(read_ + kGpsFlags);
      const auto bit = static_cast<std::uint32_t>(std::abs(row.bitIndex));
      // Bits of 32 or more leave the flags word unchanged, though it is still stored back.
      if (bit < 32) word = v != 0 ? word | (1u << bit) : word & ~(1u << bit);
      storeAs<std::uint32_t>(read_ + kGpsFlags, word);
      break;
    }
    case Conversion::NavBit: {
      // A negative bitIndex inverts the sense, so the bit is set while the value is 0.
      const bool inverted = row.bitIndex < 0;
      const auto bit = static_cast<std::uint32_t>(std::abs(row.bitIndex));
      if (bit < 8) setBit(dst, bit, inverted ? v == 0 : v != 0);
      if (std::uint8_t* a1 = alsoTarget(row, 1)) {
        // The derived byte has bit 0 set only when dst has bit 7 set and bit 5 clear, bit 1 set
        // from dst bit 7, and bit 7 set when dst bit 3 is clear. Example: 0x80 gives 0x83, and
        // 0xA8 gives 0x02.
        const std::uint8_t b = dst[0];
        std::uint8_t out = 0;
        if (!(b & 0x20)) out |= 0x01;
        if (b & 0x80) out |= 0x02;
        if (!(b & 0x08)) out |= 0x80;
        if (!(b & 0x80)) out &= static_cast<std::uint8_t>(~0x01);
        *a1 = out;
      }
      // The radial words depend on bit 7 of the nav flags just changed, so they are rebuilt after
      // every nav bit.
      recomputeRadials();
      break;
    }
    case Conversion::NavRadials:
      recomputeRadials();
      break;
    case Conversion::Bit29:
    case Conversion::Bit30:
    case Conversion::Bit31:
    case Conversion::Bit32:
    case Conversion::Bit34:
    case Conversion::Bit41:
      // These bit conversions share one handler; a bitIndex outside 0-7 stores nothing.
      if (row.bitIndex >= 0 && row.bitIndex < 8) setBit(dst, static_cast<std::uint32_t>(row.bitIndex), v != 0);
      break;
    case Conversion::DirectionBit: {
      // Exit-open bits show opening-or-open on the first reading, then the direction of movement.
      const int i = row.bitIndex;
      if (i < 0 || i > 7) break;
      std::uint8_t* byte = read_ + row.offset;
      const bool set = (*byte >> i) & 1u;
      double& previous = exitPrevious_[static_cast<std::size_t>(i)];
      // A previous value of -1 counts as the first reading. A clear bit is set above 0.1, and a
      // set bit is cleared below 99.9, so only a reading of 100 or more keeps a set bit.
      if (previous == -1.0) {
        if (!set && v > 0.1) setBit(byte, static_cast<std::uint32_t>(i), true);
        else if (set && v < 99.9) setBit(byte, static_cast<std::uint32_t>(i), false);
      } else if (v > previous) {
        setBit(byte, static_cast<std::uint32_t>(i), true);
      } else if (v < previous) {
        setBit(byte, static_cast<std::uint32_t>(i), false);
      }
      previous = v;
      break;
    }
    default:
      return false;
  }
  return true;
}

// Values kept in coded forms: clock bytes and BCD frequencies.
bool OffsetMap::applyCoded(std::uint32_t index, std::int64_t vi) {
  OffsetEntry& row = rows_[index];
  std::uint8_t* dst = mainTarget(row);
  switch (conversionOf(row)) {
    case Conversion::ClockTime: {
      // vi is taken as seconds of the day: 3725 gives 1 hour, 2 minutes and 5 seconds; each part
      // is cast to one byte.
      const std::int64_t hours = vi / 3600;
      const std::int64_t minutes = (vi / 60) % 60;
      const std::int64_t seconds = vi % 60;
      dst[0] = static_cast<std::uint8_t>(hours);
      if (row.size > 1) dst[1] = static_cast<std::uint8_t>(minutes);
      // A mirrored row sends hours, minutes and seconds to the zulu mirror slots and never writes
      // dst[2].
      if (row.mirror != 0) {
        mirrors_.set(MirrorBlock::kZuluHours, static_cast<double>(hours));
        mirrors_.set(MirrorBlock::kZuluMinutes, static_cast<double>(minutes));
        mirrors_.set(MirrorBlock::kZuluSeconds, static_cast<double>(seconds));
      } else if (row.size > 2) {
        dst[2] = static_cast<std::uint8_t>(seconds);
      }
      break;
    }
    case Conversion::AdfBcd: {
      const auto bcd = static_cast<std::uint32_t>(vi);
      // The main word keeps bits 16-27 of the code. The also word packs bits 28-31 into 8-11 and
      // bits 12-15 into 0-3, so 0x13456000 gives 0x0345 and 0x0106.
      storeAs<std::uint16_t>(dst, static_cast<std::uint16_t>((bcd >> 16) & 0x0FFF));
      if (std::uint8_t* a1 = alsoTarget(row, 2))
        storeAs<std::uint16_t>(a1, static_cast<std::uint16_t>(((bcd >> 20) & 0x0F00) | ((bcd >> 12) & 0x000F)));
      break;
    }
    default:
      return false;
  }
  return true;
}

// Of the middle branches, at most one runs per row, chosen in the order written; the battery
// filter and the ATC-type check are independent of that chain.
void OffsetMap::rawCopyExtras(std::uint32_t index, const std::uint8_t* datum, double v) {
  OffsetEntry& row = rows_[index];
  const std::uint32_t datumSize = definitionInfo(row.definitionId).datumSize;
  const std::uint8_t engineType = read_[kEngineType];

  if (row.flags & f::BATTERY) {
    const double c = settings_.magicBattery;
    const double newVoltage = loadAs<double>(read_ + kBatteryVoltage);
    // Only a drop in voltage is filtered. With c = 0 the last voltage is held; otherwise the drop
    // is divided by c, so last 24, new 22 and c = 4 give 23.5. The result is queued as a write.
    if (batteryLast_ != 0 && c != 1 && newVoltage < batteryLast_) {
      const double filtered = c == 0 ? batteryLast_ : batteryLast_ - (batteryLast_ - newVoltage) / c;
      std::uint8_t bytes[8];
      storeAs<double>(bytes, filtered);
      queueInternalWrite(kBatteryVoltage, bytes, 8, false);
      batteryLast_ = filtered;
    } else {
      batteryLast_ = newVoltage;
    }
  }

  if (row.flags & f::RATIO16) {
    if (engineType != 1) {
      std::uint8_t* base = alsoTarget(row, 2);
      const std::uint16_t divisor = base ? loadAs<std::uint16_t>(base) : 0;
      // A stopped engine has a zero reference: show 0 rather than divide by it.
      const std::int64_t ratio = divisor == 0 ? 0 : r(v * 65536.0 / divisor);
      storeInt(also2Target(row, 2), 2, ratio);
    }
  } else if (row.flags & f::FRAC16) {
    if (engineType != 1 && engineType != 3) {
      // Both destinations get the same 16384-scaled fraction: 0.5 gives 8192. Engine types 1 and 3
      // skip this.
      const std::int32_t n = numeric::truncate32(static_cast<double>(r(v * 16384.0)));
      storeInt(alsoTarget(row, 2), 2, n);
      storeInt(also2Target(row, 2), 2, n);
    }
  } else if (conversionOf(row) == Conversion::RawCopyFlaps) {
    // The detent count is clamped to 1-64 before dividing, so 0 cannot reach the division; 4
    // detents give 16383 / 4 = 4095.
    const std::int64_t n = std::clamp<std::int64_t>(numeric::truncate64(v), 1, 64);
    flapDetents_ = static_cast<int>(n);
    storeInt(alsoTarget(row, 2), 2, 16383 / n);
  } else if (row.flags & f::VIS100) {
    // Metres become hundredths of a statute mile: 1609.34 gives 5280 feet, then 100. NaN, negative
    // and too-large results are stored as 0x7FFF.
    const double hundredths = v * 3.28084 / 52.8;
    std::int64_t n = std::isnan(hundredths) ? 0x7FFF : numeric::truncate64(hundredths);
    if (n < 0 || n > 0x7FFF) n = 0x7FFF;
    storeInt(alsoTarget(row, 2), 2, n);
  } else if (row.flags & (f::DENSITYRATIO | f::PRESSURERATIO | f::TEMPRATIO)) {
    const double divisor = (row.flags & f::DENSITYRATIO) ? kDensityRatio
                           : (row.flags & f::PRESSURERATIO) ? kPressureRatio
                                                            : kTemperatureRatio;
    if (std::uint8_t* a1 = alsoTarget(row, 8)) storeAs<double>(a1, v / divisor);
  } else if (row.alsoOffset != 0) {
    // memmove is used because the also destination may overlap the main bytes.
    if (std::uint8_t* a1 = alsoTarget(row, row.size)) std::memmove(a1, mainTarget(row), row.size);
  } else if (row.offset == kTitle) {
    // The title may arrive without a terminator: compare within the datum only.
    const std::size_t n = std::min<std::size_t>(datumSize, kTitleLength);
    const auto* text = reinterpret_cast<const char*>(datum);
    // strnlen stops at n, so a title with no terminator is still measured inside the datum.
    const std::size_t len = strnlen(text, n);
    const bool differs = !platform::equalsIgnoreCase({text, len}, {lastTitle_.data(), strnlen(lastTitle_.data(), lastTitle_.size())});
    if (differs) {
      lastTitle_.fill(0);
      // At most size - 1 bytes are copied after zero-filling, so lastTitle_ always ends with a
      // terminator.
      std::memcpy(lastTitle_.data(), text, std::min(len, lastTitle_.size() - 1));
      titleChanged_ = true;  // the aircraft change runs after the batch, outside the area's guard
    }
  } else if (row.alsoOffset2 != 0) {
    // Only the datum's own bytes: a 4-byte datum has no 8 bytes to copy.
    const std::uint32_t n = std::min<std::uint32_t>(8, datumSize);
    if (std::uint8_t* a2 = also2Target(row, n)) std::memcpy(a2, datum, n);
  }

  // Reads the ATC type from the area, which the copy above has just filled. airbusSeen_ is only
  // ever set here, never cleared.
  if ((row.flags & f::ATCTYPE) && !settings_.profileGivesBrakeReleaseThreshold) {
    const std::uint32_t n = std::min<std::uint32_t>(row.size, datumSize);
    const auto* text = read_ + kAtcType;
    const bool airbus = platform::startsWithIgnoreCase({reinterpret_cast<const char*>(text), n}, kAirbus);
    if (airbus) airbusSeen_ = true;
  }
}

// Receives the scaled integer t, with any negation already applied, and v for the secondary forms
// the row's flags ask for.
void OffsetMap::scaledStoreTail(std::uint32_t index, std::int64_t t, double v) {
  OffsetEntry& row = rows_[index];
  std::uint8_t* dst = mainTarget(row);
  storeInt(dst, row.size, t);
  // VSPEED and DME rows use their also destination for other forms, so only the remaining rows get
  // a copy of t there.
  if (!(row.flags & (f::VSPEED | f::DMEDIST | f::DMESPEED))) storeInt(alsoTarget(row, row.size), row.size, t);

  const bool crashed = loadAs<std::uint16_t>(read_ + kCrashWord) != 0;
  const bool airborne = loadAs<std::uint16_t>(read_ + kOnGround) == 0;

  if (row.flags & f::VSPEED) {
    // The 4-byte copy updates only while airborne and not crashed, so on the ground it keeps the
    // last airborne value.
    if (airborne && !crashed) storeInt(also2Target(row, 4), 4, t);
    const auto vf = static_cast<float>(v);
    // Negates the value and multiplies by 60, truncating toward zero after adding 0.5: -2 gives
    // 120.5, stored as 120.
    storeInt(alsoTarget(row, 2), 2, numeric::truncate64(0.5 - static_cast<double>(vf) * 60.0));
  }

  if ((row.flags & f::GTOUCH) && !crashed) {
    // The touchdown peak: follow the value in the air, keep the highest on the ground.
    if (std::uint8_t* p = also2Target(row, 2)) {
      const std::int64_t previous = loadAs<std::int16_t>(p);
      // In the air the value is followed and the latch is cleared. On the ground with the latch
      // off, a higher t replaces the peak. The latch closes at the first lower reading: 200 then
      // 300 stores 300, then 150 latches, and later ground values are ignored.
      if (airborne || (!touchdownLatch_ && t > previous)) storeInt(p, 2, t);
      touchdownLatch_ = !(airborne || (!touchdownLatch_ && t >= previous));
    }
  }

  if (row.flags & f::DMEDIST) {
    // Selects the nav slot from the DME text destination: the first DME text gives slot 0, any
    // other gives slot 1.
    const int nav = row.alsoOffset == static_cast<std::int32_t>(kDme1Text) ? 0 : 1;
    char text[kDmeTextBytes + 8] = {};
    if (t < 0) {
      std::memset(dst, 0, row.size);
      std::snprintf(text, sizeof text, "00.0");
      dmePresent_[nav] = false;
    } else {
      // t is in tenths: 57 gives "05.7" and 1234 gives "123.". 10000 and above give "999.", and a
      // negative t gives "00.0" with the main bytes zeroed.
      if (t < 1000) std::snprintf(text, sizeof text, "%02d.%c", static_cast<int>(t / 10), static_cast<char>('0' + t % 10));
      else if (t < 10000) std::snprintf(text, sizeof text, "%d.", static_cast<int>(t / 10));
      else std::snprintf(text, sizeof text, "999.");
      dmePresent_[nav] = true;
    }
    if (std::uint8_t* a1 = alsoTarget(row, kDmeTextBytes)) std::memcpy(a1, text, kDmeTextBytes);
    const float vs = static_cast<float>(row.factor * static_cast<float>(v));
    const std::uint16_t speed = loadAs<std::uint16_t>(read_ + row.offset + 2);
    // The speed word is read from two bytes past the row, and the result goes to offset + 4; a
    // speed of 0 stores 0 instead of dividing.
    storeInt(area(row.offset + 4, 2), 2, speed == 0 ? 0 : r(static_cast<double>(vs) * 36000.0 / speed));
  }

  if (row.flags & f::DMESPEED) {
    if (t < 0) {
      std::memset(dst, 0, row.size);
      t = 0;
    }
    // t is clamped to 0-9999, so the three-digit text runs from "000" to "999".
    if (t > 9999) t = 9999;
    char text[kDmeTextBytes + 8] = {};
    std::snprintf(text, sizeof text, "%03d", static_cast<int>(t / 10));
    if (std::uint8_t* a1 = alsoTarget(row, kDmeTextBytes)) std::memcpy(a1, text, kDmeTextBytes);
    const float vs = static_cast<float>(row.factor * static_cast<float>(v));
    const std::uint16_t distance = loadAs<std::uint16_t>(read_ + row.offset - 2);
    // Uses the distance word two bytes before the row; a speed of 0.9 or less stores 9999 instead
    // of dividing.
    storeInt(area(row.offset + 2, 2), 2, vs > 0.9f ? r(distance * 36000.0 / static_cast<double>(vs)) : 9999);
  }
}

void OffsetMap::postProcess(std::uint32_t index) {
  const OffsetEntry& row = rows_[index];
  // The gear words are forced only while the retractable-gear byte reads 0.
  if ((row.flags & f::GEARFIX) && read_[kGearRetractable] == 0)
    for (std::uint32_t gear : kGearWords) storeAs<std::uint32_t>(read_ + gear, 0x3FFF);

  if (row.flags & f::SPECIAL) {
    if (row.offset == kGroundAltitude) {
      // The stored ground altitude is taken as 1/256 units: 25600 gives 100.
      groundElevation_ = loadAs<std::int32_t>(read_ + kGroundAltitude) / 256.0;
    } else if (row.offset == kMaxTorque) {
      // A maximum-torque receipt sets the countdown to 2; torque receipts count it down and fill
      // 0x08F4 only once it reaches 0.
      torqueCountdown_ = 2;
    } else if (row.offset == kTorque) {
      // The torque-derived value fills 0x08F4 only while the maximum-torque row is silent.
      if (torqueCountdown_ == 0)
        storeInt(read_ + kMaxTorque, 4, r(loadAs<float>(read_ + kTorque) * 16384.0 / 600.0));
      else
        --torqueCountdown_;
    }
  }

  if (row.flags & f::SPOILER) {
    const auto value = loadAs<std::int32_t>(read_ + row.offset);
    if (row.offset == kSpoilerHandle) spoilerHandle_ = value;
    else spoilerArmed_ = value;
    // Runs only once the armed value is not negative; both spoiler rows feed the shared handle and
    // armed state.
    if (spoilerArmed_ >= 0) {
      std::int32_t p = spoilerHandle_;
      const bool armed = spoilerArmed_ != 0;
      // Unarmed with the handle below 5620 forces 0. Armed with the handle at 5620 or less forces
      // 4800 and sets armed to 1. Example: handle 3000 gives 0 unarmed and 4800 armed, while 8000
      // is kept either way.
      if (p < 5620 && !armed) {
        p = 0;
        storeAs<std::int32_t>(read_ + kSpoilerHandle, 0);
      } else {
        storeAs<std::int32_t>(read_ + kSpoilerHandle, p);
        if (p <= 5620 && armed) {
          p = 4800;
          storeAs<std::int32_t>(read_ + kSpoilersArmed, 1);
          storeAs<std::int32_t>(read_ + kSpoilerHandle, 4800);
        }
      }
      spoilerHandle_ = p;
    }
  }

  // Holds the word's value as it stands after this receipt's act.
  if (row.flags & f::HOLD822) held0822_ = loadAs<std::uint16_t>(read_ + kWord0822);
}

void OffsetMap::recomputeRadials() {
  const std::uint16_t magvar = loadAs<std::uint16_t>(read_ + kMagvarWord);
  for (std::size_t nav = 0; nav < 2; ++nav) {
    const OffsetEntry& radialRow = rows_[radialRow_[nav]];
    // A nav with no radial row or no mirror slot is skipped.
    if (radialRow_[nav] == 0 || radialRow.mirror == 0) continue;
    // Only the low 16 bits are kept, so the sum is taken modulo 2^64.
    auto word = static_cast<std::uint64_t>(r(mirrors_.get(radialRow.mirror - 1u) * 65536.0 / 360.0));
    // The magnetic variation is added only when bit 7 of that nav's flag byte is set; storeLE
    // keeps the low 16 bits of the sum.
    if (read_[kNavFlags[nav]] & 0x80) word += magvar;
    numeric::storeLE(read_ + kRadialWords[nav], 2, word);
  }
}

void OffsetMap::recomputeEngineSwitch(int engine) {
  const auto n = static_cast<std::size_t>(engine - 1);
  const bool starter = loadAs<std::uint32_t>(read_ + kStarter[n]) != 0;
  const bool alternator = loadAs<std::uint32_t>(read_ + kAlternator[n]) != 0;
  const bool left = loadAs<std::uint32_t>(read_ + kLeftMagneto[n]) != 0;
  const bool right = loadAs<std::uint32_t>(read_ + kRightMagneto[n]) != 0;
  std::uint16_t word = 0;
  // A non-zero engine type gives 1 for the starter or 2 for the alternator. Engine type 0 gives 4
  // for the starter, otherwise 2 * left + right, so both magnetos give 3.
  if (read_[kEngineType] != 0) word = starter ? 1 : alternator ? 2 : 0;
  else word = starter ? 4 : static_cast<std::uint16_t>(2 * left + right);
  storeAs<std::uint16_t>(read_ + kEngineSwitchWord[n], word);
}

void OffsetMap::logWind(const OffsetEntry& row) {
  if (!(row.flags & (f::AIRCRAFTWIND | f::AMBIENTWIND))) return;
  const KnownWind known = hooks_.knownWind();
  char text[160];
  if (row.flags & f::AIRCRAFTWIND) {
    const double x = loadAs<double>(read_ + kAircraftWindX);
    const double z = loadAs<double>(read_ + kAircraftWindZ);
    // The vector's length is turned into the logged speed by the fixed factors shown.
    const double speed = std::sqrt(x * x + z * z) * 381.0 * 3600.0 / 2315000.0;
    // The magnetic variation comes from the mirror slot of the row that covers the variation word;
    // a row without a slot adds 0.
    const int magvarSlot = rows_[index_.rowForWrite(kMagvarWord).row].mirror;
    const double magvar = magvarSlot ? mirrors_.get(magvarSlot - 1u) : 0.0;
    const double direction = belowFullCircle(windDirection(x, z) + magvar);
    std::snprintf(text, sizeof text, kAircraftWindLine, direction, speed, known.direction, known.speed);
    log_.line(text);
  }
  if (row.flags & f::AMBIENTWIND) {
    const double x = loadAs<double>(read_ + kAmbientWindX);
    const double z = loadAs<double>(read_ + kAmbientWindZ);
    // Metres per second become knots through 3600 / 1852.
    const double speed = std::sqrt(x * x + z * z) * 3600.0 / 1852.0;
    // Adds 180 before wrapping into 0-360.
    const double direction = belowFullCircle(windDirection(x, z) + 180.0);
    // Direction is compared only when the known speed is above 2, while a speed difference over 3
    // always counts as a mismatch.
    const bool mismatch =
        (known.speed > 2 && std::fabs(direction - known.direction) > 3) || std::fabs(speed - known.speed) > 3;
    std::snprintf(text, sizeof text, kAmbientWindLine, direction, speed, known.direction, known.speed,
                  mismatch ? "MISMATCH!" : "OKAY");
    log_.line(text);
  }
}

}  // namespace vexlor::sim
