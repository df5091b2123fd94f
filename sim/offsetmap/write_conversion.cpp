// Writing: the permission test, convert-for-write of every act, bit rows, the spoiler write.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/offsetmap/conversion.h"
#include "sim/offsetmap/numeric.h"
#include "sim/offsetmap/offset_map.h"

namespace vexlor::sim {

namespace f = offset_flags;
using numeric::loadAs;

namespace {

constexpr double kTwoTo32 = numeric::kTwoTo32;
constexpr double kTwoTo64 = numeric::kTwoTo64;
// Latitude scale: the raw value is converted to degrees as W * 90 / (kLatitudeUnits * 2^32).
constexpr double kLatitudeUnits = 10001750.0;
constexpr std::uint32_t kLightsWord = 0x0D0C;
constexpr std::uint32_t kGpsFlags = 0x6004;
constexpr std::uint32_t kSpoilerHandle = 0x0BD0;
constexpr std::uint32_t kSpoilerArmControl = 66068;
constexpr std::uint32_t kSpoilerSetControl = 65786;
// The handle value treated as armed. A lower write while the read area still shows this value
// takes the disarm path.
constexpr std::uint16_t kSpoilerArmedWord = 0x4000;
// Caps how many bit rows one plan can collect: the head row plus its continuation rows.
constexpr std::uint32_t kMaxBitRows = 12;

// Light bits moved together by a write of one of the single-byte light offsets.
std::uint16_t lightMask(std::uint32_t offset) {
  switch (offset) {
    case 0x0280: return 0x00A9;  // bits 0, 3, 5, 7
    case 0x0281: return 0x0012;  // bits 1, 4
    case 0x028C: return 0x0004;  // bit 2
    default: return 0;
  }
}

// A number as the datum of a definition's type; integers by r(), saturating.
std::uint32_t encodeNumber(DataType type, double x, std::uint8_t* out) {
  switch (type) {
    case DataType::FLOAT64: numeric::storeAs<double>(out, x); return 8;
    case DataType::FLOAT32: numeric::storeAs<float>(out, static_cast<float>(x)); return 4;
    case DataType::INT32: numeric::storeAs<std::int32_t>(out, numeric::truncate32(std::isnan(x) ? 0 : x + 0.5 * (x < 0 ? -1 : 1))); return 4;
    case DataType::INT64: numeric::storeAs<std::int64_t>(out, numeric::truncate64(std::isnan(x) ? 0 : x + 0.5 * (x < 0 ? -1 : 1))); return 8;
    default: return 0;
  }
}

}  // namespace

// A forced write skips every test. Otherwise the row needs WROK without READONLY and SETTABLE
// without WRITEFAILED. WRTOK counts as WROK only when the writeAxesDirect setting is on.
bool OffsetMap::writePermitted(std::uint32_t index, bool forced) const {
  if (forced) return true;
  if (!isDatumId(index)) return false;
  std::uint64_t flags = rows_[index].flags;
  if ((flags & f::WRTOK) && settings_.writeAxesDirect) flags |= f::WROK;
  return (flags & (f::WROK | f::READONLY)) == f::WROK && (flags & (f::SETTABLE | f::WRITEFAILED)) == f::SETTABLE;
}

// Reads the row's value from the write image, limited to two bytes for WRITE2 rows. Sizes outside
// 1..8 set ok to false and return 0. For example, a two-byte 0xFFFF gives 65535, or -1 if the row
// is SIGNED.
std::int64_t OffsetMap::readW(const OffsetEntry& row, bool& ok) const {
  const std::uint32_t n = (row.flags & f::WRITE2) ? 2 : row.size;
  ok = n >= 1 && n <= 8;
  if (!ok) return 0;
  const std::uint8_t* w = targetWrite() + row.offset;
  const std::uint64_t raw = numeric::loadLE(w, n);
  // Four- and eight-byte values are whole signed integers; shorter ones are unsigned unless SIGNED.
  if ((row.flags & f::SIGNED) || n == 4 || n == 8) return numeric::signExtend(raw, n);
  return static_cast<std::int64_t>(raw);
}

// Turns what was written into the write image at a row into a plan, without sending anything. Bit
// conversions are handed to planBits, and the ADF pair is packed here. Every other conversion
// produces a number x from W or the raw bytes, which is then encoded as the definition's type.
WritePlan OffsetMap::convertForWrite(std::uint32_t index, bool forced) const {
  WritePlan plan;
  plan.row = index;
  // A refused row returns the plan with only its row index set.
  if (!isDatumId(index) || !writePermitted(index, forced)) return plan;
  const OffsetEntry& row = rows_[index];
  const std::uint8_t* w = targetWrite() + row.offset;
  const std::uint8_t* rd = targetRead();

  if (isBitConversion(conversionOf(row))) {
    planBits(index, forced, plan);
    return plan;
  }
  switch (conversionOf(row)) {
    case Conversion::AdfBcd: {
      // ADF: the main row holds the definition, its partner the extension digits.
      std::uint32_t mainIndex = index;
      std::uint32_t partnerOffset = static_cast<std::uint32_t>(row.alsoOffset);
      // A row without a definition is the partner half: its alsoOffset locates the main row, and
      // its own offset becomes the partner offset.
      if (row.definitionId == 0) {
        const RowForWrite found = index_.rowForWrite(static_cast<std::uint32_t>(row.alsoOffset));
        mainIndex = found.row;
        partnerOffset = row.offset;
      }
      const OffsetEntry& mainRow = rows_[mainIndex];
      if (conversionOf(mainRow) != Conversion::AdfBcd || mainRow.definitionId == 0) {
        plan.verdict = WriteVerdict::NoConversion;
        return plan;
      }
      // The written word counts as refreshed from the write image; the other comes from the area.
      auto word = [&](std::uint32_t offset) {
        return offset == row.offset ? loadAs<std::uint16_t>(w) : loadAs<std::uint16_t>(rd + offset);
      };
      const std::uint32_t main = word(mainRow.offset);
      const std::uint32_t ext = word(partnerOffset);
      // For example, main 0x0345 and ext 0x0102 give 0x1345, shifted to 0x13450, or-ed with 2 to
      // 0x13452, and finally 0x13452000.
      const std::uint32_t datum = ((((main & 0x0FFF) | ((ext & 0xFF00) << 4)) << 4) | (ext & 0x000F)) << 12;
      plan.verdict = WriteVerdict::Datum;
      plan.row = mainIndex;
      plan.defineId = static_cast<std::uint32_t>(mainRow.definitionId);
      plan.datumSize = 4;
      numeric::storeAs<std::uint32_t>(plan.datum.data(), datum);
      // The copy covers the row that was written, not the main row, so only those two bytes move
      // from the write image to the read image.
      plan.copyOffset = row.offset;
      plan.copySize = 2;
      return plan;
    }
    default:
      break;
  }

  const DefinitionInfo& def = definitionInfo(row.definitionId);
  // With no definition, an empty definition, or one larger than the plan's datum buffer, there is
  // nothing to send.
  if (row.definitionId == 0 || def.datumSize == 0 || def.datumSize > kMaxDatumBytes) {
    plan.verdict = WriteVerdict::NoConversion;
    return plan;
  }
  plan.defineId = static_cast<std::uint32_t>(row.definitionId);
  plan.datumSize = def.datumSize;

  bool haveW = false;
  const std::int64_t W = readW(row, haveW);
  const double F = row.factor;
  // Negation applies only to TRIMREV rows, and only while trimReversed() holds.
  const bool negate = (row.flags & f::TRIMREV) && trimReversed();
  double x = 0;

  switch (conversionOf(row)) {
    case Conversion::RawCopy: {
      const bool integer = def.dataType == DataType::INT32 || def.dataType == DataType::INT64;
      // When an integer definition is wider than the row, the extended W is encoded rather than
      // copying bytes that lie past the row. Otherwise the copy takes the smaller of the two
      // sizes.
      if (integer && haveW && row.size < def.datumSize) {
        encodeNumber(def.dataType, static_cast<double>(W), plan.datum.data());
      } else {
        std::memcpy(plan.datum.data(), w, std::min(row.size, def.datumSize));
      }
      plan.verdict = WriteVerdict::Datum;
      return plan;
    }
    case Conversion::Integer: x = static_cast<double>(W); break;
    case Conversion::Single: x = loadAs<float>(w); break;
    case Conversion::ScaledSingle: {
      const float q = static_cast<float>(W) / row.factor;
      x = negate ? -q : q;
      break;
    }
    case Conversion::ScaledWithDouble: {
      // This test reads the handle from the read area, which still holds the value before the
      // write, while W is the new value.
      if ((row.flags & f::SPOILER) && row.offset == kSpoilerHandle && W < kSpoilerArmedWord &&
          loadAs<std::uint32_t>(rd + kSpoilerHandle) == kSpoilerArmedWord) {
        // Lowering an armed handle disarms first, then sets the handle by control.
        plan.verdict = WriteVerdict::Spoiler;
        plan.controls[0] = {kSpoilerArmControl, 0};
        plan.controls[1] = {kSpoilerSetControl, static_cast<std::int32_t>(W)};
        plan.controlCount = 2;
        return plan;
      }
      const double q = static_cast<double>(W) / F;
      x = negate ? -q : q;
      break;
    }
    // For example, W = 99 with F = 2 gives 49.75.
    case Conversion::ScaledDouble: x = (static_cast<double>(W) + 0.5) / F; break;
    case Conversion::DoubleTimesFactor: x = loadAs<double>(w) / F; break;
    case Conversion::Latitude:
      x = static_cast<double>(W) * 90.0 / (kLatitudeUnits * kTwoTo32);
      // For example, W = kLatitudeUnits * 2^32 gives exactly 90, which becomes -90.
      if (x >= 90.0) x -= 180.0;
      break;
    case Conversion::Longitude:
      // W is taken as unsigned. For example, 2^63 gives 180, which becomes -180.
      x = static_cast<double>(static_cast<std::uint64_t>(W)) * 360.0 / kTwoTo64;
      if (x >= 180.0) x -= 360.0;
      break;
    case Conversion::ClockTime:
      // Only the row's own bytes: the zulu row has no seconds byte.
      x = w[0] * 3600.0 + (row.size > 1 ? w[1] * 60.0 : 0.0) + (row.size > 2 ? w[2] : 0.0);
      break;
    case Conversion::Angle16: x = static_cast<double>(W) * 360.0 / 65536.0; break;
    case Conversion::ReverseHeading16:
      // For example, W = 0 gives 180, and W = 32768 gives 360, which wraps to 0.
      x = static_cast<double>(W) * 360.0 / 65536.0 + 180.0;
      if (x >= 360.0) x -= 360.0;
      break;
    case Conversion::Angle32: x = static_cast<double>(W) * 360.0 / kTwoTo32; break;
    case Conversion::Speed512Thirds: x = static_cast<double>(W) * 3.0 / 512.0; break;  // the inverse of the receipt
    case Conversion::PercentSingle: x = static_cast<float>(W) * 100.0f / 16384.0f; break;
    case Conversion::Percent: x = static_cast<float>(W) * 100.0f / 16384.0f; break;
    // For example, W = 16384 gives 0 and W = 0 gives 100.
    case Conversion::InversePercent: x = 100.0 - static_cast<double>(W) * 100.0 / 16384.0; break;
    case Conversion::FactorSingle: x = static_cast<float>(W) * row.factor / 16384.0f; break;
    case Conversion::FactorOrTemperature: x = F * static_cast<double>(W) / 16384.0; break;
    case Conversion::Xyz: {
      // Kept as x, z, y; sent in the datum's own x, y, z order.
      const double kept[3] = {loadAs<double>(w), loadAs<double>(w + 8), loadAs<double>(w + 16)};
      const double xyz[3] = {kept[0], kept[2], kept[1]};
      std::memcpy(plan.datum.data(), xyz, 24);
      plan.verdict = WriteVerdict::Datum;
      return plan;
    }
    default:
      plan.verdict = WriteVerdict::NoConversion;  // acts without a write side
      return plan;
  }
  // Single, DoubleTimesFactor and ClockTime read the bytes directly. Every other act used W, so a
  // failed readW leaves nothing valid to send.
  if (!haveW && conversionOf(row) != Conversion::Single && conversionOf(row) != Conversion::DoubleTimesFactor && conversionOf(row) != Conversion::ClockTime) {
    plan.verdict = WriteVerdict::NoConversion;
    return plan;
  }
  // A definition type that encodeNumber cannot write, such as a string, ends here.
  if (encodeNumber(def.dataType, x, plan.datum.data()) == 0) {
    plan.verdict = WriteVerdict::NoConversion;
    return plan;
  }
  plan.verdict = WriteVerdict::Datum;
  return plan;
}

// Works out which bits changed and their new values, then walks the head row and its continuation
// rows. It records a send for each row whose bit changed, or for every row when forced. It also
// marks the row's bytes to be copied unless the row is NOCOPY.
void OffsetMap::planBits(std::uint32_t head, bool forced, WritePlan& plan) const {
  const OffsetEntry& row = rows_[head];
  const std::uint8_t* rd = targetRead();
  const std::uint8_t* wr = targetWrite();
  std::uint32_t first = head;
  std::uint32_t changed = 0;
  std::uint32_t value = 0;

  if (conversionOf(row) == Conversion::LightBit) {
    // Light rows always start the walk at the lights word's row. A single-byte light offset that
    // changed sets or clears its mask: writing 1 to 0x0281 while the read byte is 0 sets bits 1
    // and 4.
    first = lightsRow_;
    const auto before = loadAs<std::uint16_t>(rd + kLightsWord);
    std::uint16_t after = before;
    if (row.offset == kLightsWord) {
      after = loadAs<std::uint16_t>(wr + kLightsWord);
    } else if (wr[row.offset] != rd[row.offset]) {
      const std::uint16_t mask = lightMask(row.offset);
      after = wr[row.offset] ? static_cast<std::uint16_t>(before | mask) : static_cast<std::uint16_t>(before & ~mask);
    }
    changed = before ^ after;
    value = after;
  } else if (conversionOf(row) == Conversion::GpsFlagBit) {
    // changed stays 0 for the GPS flags.
    value = loadAs<std::uint32_t>(wr + kGpsFlags);  // nothing counts as changed: sent only when forced
  } else {
    // Other bit rows compare up to four bytes of the write image against the read image.
    const std::uint32_t n = std::min<std::uint32_t>(row.size, 4);
    value = static_cast<std::uint32_t>(numeric::loadLE(wr + row.offset, n));
    changed = value ^ static_cast<std::uint32_t>(numeric::loadLE(rd + row.offset, n));
  }

  plan.verdict = WriteVerdict::Bits;
  for (std::uint32_t k = 0; k < kMaxBitRows && first + k <= kLastRow; ++k) {
    const std::uint32_t at = first + k;
    const OffsetEntry& bitRow = rows_[at];
    // Only rows of size 0 that carry MOREBITS continue the group. Any other row ends it.
    if (k > 0 && !(bitRow.size == 0 && (bitRow.flags & f::MOREBITS))) break;
    // Each row's own bit: the GPS flag rows are scattered over their word.
    const auto bit = static_cast<std::uint32_t>(std::abs(bitRow.bitIndex));
    if (bit >= 32) continue;
    if (!((changed >> bit) & 1u) && !forced) continue;
    const bool on = (value >> bit) & 1u;
    // An on bit is sent as 100 for DirectionBit and 1 otherwise; an off bit is sent as 0.
    plan.bits[plan.bitCount++] = {at, on ? (conversionOf(row) == Conversion::DirectionBit ? 100.0f : 1.0f) : 0.0f};
  }
  if (!(row.flags & f::NOCOPY)) {
    plan.copyOffset = row.offset;
    plan.copySize = row.size;
  }
}

// Carries out a plan through the writer and returns whether anything was sent. A Datum plan copies
// and then sends one datum. A Bits plan sends each bit as its own datum, then copies. A Spoiler
// plan sends only controls, with no copy and no log.
bool OffsetMap::carryOut(const WritePlan& plan, SimWriter& writer) {
  auto logWrite = [&](std::uint32_t index, std::span<const std::uint8_t> datum) {
    const OffsetEntry& row = rows_[index];
    // A write is logged if the row asks for it, the write-back log option is on, or the monitor
    // watches this offset.
    if ((row.flags & f::LOGROW) || (settings_.logOptions & log_bits::kWriteBack) || hooks_.monitorWantsWriteLog(row.offset))
      log_.line(simWriteText(index, datum));
  };
  auto copy = [&] {
    // An empty copy, or one that would run past the area, is skipped. Otherwise the bytes move
    // between beginUpdate and endUpdate.
    if (plan.copySize == 0 || plan.copyOffset + plan.copySize > kAreaBytes) return;
    target_.beginUpdate();
    std::memcpy(target_.readImage().data() + plan.copyOffset, target_.writeImage().data() + plan.copyOffset,
                plan.copySize);
    target_.endUpdate();
  };

  switch (plan.verdict) {
    case WriteVerdict::NotPermitted:
    case WriteVerdict::NoConversion:
      return false;
    case WriteVerdict::Datum: {
      const auto datum = std::span<const std::uint8_t>(plan.datum.data(), plan.datumSize);
      copy();
      // The returned request id is kept on the row and later printed as Ref in the write log.
      rows_[plan.row].setDataRequestId = writer.setData(plan.defineId, plan.row, datum);
      logWrite(plan.row, datum);
      return true;
    }
    case WriteVerdict::Bits: {
      for (std::uint32_t k = 0; k < plan.bitCount; ++k) {
        const BitSend& bit = plan.bits[k];
        const OffsetEntry& row = rows_[bit.row];
        // Rows without a definition are skipped, so fewer sends than bitCount can happen.
        if (row.definitionId == 0) continue;
        // The bit goes as the definition's own type (1.0 as a float, 1 as an integer).
        std::uint8_t bytes[8] = {};
        const std::uint32_t n = encodeNumber(definitionInfo(row.definitionId).dataType, bit.value, bytes);
        if (n == 0) continue;
        const auto datum = std::span<const std::uint8_t>(bytes, n);
        rows_[bit.row].setDataRequestId = writer.setData(static_cast<std::uint32_t>(row.definitionId), bit.row, datum);
        logWrite(bit.row, datum);
      }
      copy();
      return true;
    }
    case WriteVerdict::Spoiler:
      for (std::uint32_t k = 0; k < plan.controlCount; ++k)
        writer.sendControl(plan.controls[k].control, plan.controls[k].parameter);
      return true;
  }
  return false;
}

}  // namespace vexlor::sim
