// The OffsetMap's log texts: a receipt ("SimRead", "PanelRd") and a simulator write ("SimWrite[...]").
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "sim/offsetmap/numeric.h"
#include "sim/offsetmap/offset_map.h"

namespace vexlor::sim {

namespace {

// The receipt is two lines: the source label, the offset as four hex digits, the variable name and
// any partner offsets, then a CRLF and a twelve-space indent before the value text.
constexpr const char* kReceiptFormat = "%s: %04X=\"%s\"%s\r\n            %s";
constexpr const char* kSimRead = "SimRead";
constexpr const char* kPanelRead = "PanelRd";
constexpr const char* kAlsoFormat = " [also %04X]";
constexpr const char* kInt32Format = "INT32: %d (0x%08X)";
constexpr const char* kInt64Format = "INT64: %" PRId64 " (0x%016" PRIX64 ")";
constexpr const char* kFloat32Format = "FLT32: %.12g";
constexpr const char* kFloat64Format = "FLT64: %.12g";
constexpr const char* kStringFormat = "STR%d: \"%.*s\"";
constexpr const char* kLatLonAltFormat = "FLT64 Lat=%.10g, Lon=%.10g, Alt=%.10g";
constexpr const char* kXyzFormat = "FLT64 X/P=%.10g, Z/B=%.10g, Y/H=%.10g";
// Used for any type without its own format: the first bytes are shown as an int, a float and a
// double, plus the first four bytes in hex.
constexpr const char* kOtherFormat = "INT32=%d, FLT32=%.8g, FLT64=%.8g, Other=[%02X, %02X %02X %02X]";
constexpr const char* kSimWriteFormat = "SimWrite[%d]: %04X=\"%s\", DDef=%08X, Ref=%d, Size=%d [";
constexpr const char* kDoubleTail = "dbl=%.6f]";
constexpr const char* kFloatTail = "flt=%.6f, int=%d, 0x%08X]";
constexpr const char* kShortTail = "short int=%d, 0x%04X]";

}  // namespace

// Builds the receipt line for one row. It looks up the row's definition, formats the datum by the
// definition's data type into a value text, appends up to two partner offsets, and wraps
// everything in the receipt format.
std::string OffsetMap::receiptText(std::uint32_t index, std::span<const std::uint8_t> datum,
                                   ReceiptSource source) const {
  const OffsetEntry& row = rows_[index];
  const DefinitionInfo& def = definitionInfo(row.definitionId);
  // Every read below stays inside the datum; a short one reads as zeros.
  std::uint8_t bytes[kMaxDatumBytes] = {};
  std::memcpy(bytes, datum.data(), std::min<std::size_t>(datum.size(), sizeof bytes));

  char value[400];
  using numeric::loadAs;
  switch (def.dataType) {
    case DataType::INT32: {
      const auto n = loadAs<std::int32_t>(bytes);
      std::snprintf(value, sizeof value, kInt32Format, n, static_cast<std::uint32_t>(n));
      break;
    }
    case DataType::INT64: {
      const auto n = loadAs<std::int64_t>(bytes);
      std::snprintf(value, sizeof value, kInt64Format, n, static_cast<std::uint64_t>(n));
      break;
    }
    case DataType::FLOAT32: std::snprintf(value, sizeof value, kFloat32Format, loadAs<float>(bytes)); break;
    case DataType::FLOAT64: std::snprintf(value, sizeof value, kFloat64Format, loadAs<double>(bytes)); break;
    // A lat/lon/alt datum is three doubles at bytes 0, 8 and 16.
    case DataType::LATLONALT:
      std::snprintf(value, sizeof value, kLatLonAltFormat, loadAs<double>(bytes), loadAs<double>(bytes + 8),
                    loadAs<double>(bytes + 16));
      break;
    // The labels go X, Z, Y, so the doubles are taken from bytes 0, 16 and 8; the datum itself
    // holds x, y, z.
    case DataType::XYZ:
      std::snprintf(value, sizeof value, kXyzFormat, loadAs<double>(bytes), loadAs<double>(bytes + 16),
                    loadAs<double>(bytes + 8));
      break;
    default:
      // The precision is the shorter of the definition's size and the received size, cut again at
      // the first zero byte, so the text needs no terminator. For example, a STRING8 datum holding
      // "AB" and then zeros prints STR8: "AB".
      if (def.dataType >= DataType::STRING8 && def.dataType <= DataType::STRING260) {
        const auto n = static_cast<int>(std::min<std::size_t>(def.datumSize, datum.size()));
        const auto* text = reinterpret_cast<const char*>(bytes);
        std::snprintf(value, sizeof value, kStringFormat, static_cast<int>(def.datumSize),
                      static_cast<int>(strnlen(text, static_cast<std::size_t>(n))), text);
      } else {
        std::snprintf(value, sizeof value, kOtherFormat, loadAs<std::int32_t>(bytes), loadAs<float>(bytes),
                      loadAs<double>(bytes), bytes[0], bytes[1], bytes[2], bytes[3]);
      }
  }

  // Each partner text " [also XXXX]" is 12 characters, so two of them plus the terminator fit in
  // 32. An offset of zero means there is no partner.
  char also[32] = "";
  std::size_t used = 0;
  for (std::int32_t a : {row.alsoOffset, row.alsoOffset2})
    if (a != 0) used += static_cast<std::size_t>(std::snprintf(also + used, sizeof also - used, kAlsoFormat, a));

  char text[600];
  // Only the SimConnect source is labelled SimRead; every other source is labelled PanelRd.
  std::snprintf(text, sizeof text, kReceiptFormat, source == ReceiptSource::SimConnect ? kSimRead : kPanelRead,
                row.offset, row.simVarName, also, value);
  return text;
}

// Formats the write header (row index, offset, name, definition, the request id stored by the last
// send, and the size), then a tail chosen by datum size, closing the bracket the header opened.
std::string OffsetMap::simWriteText(std::uint32_t index, std::span<const std::uint8_t> datum) const {
  const OffsetEntry& row = rows_[index];
  char text[256];
  int used = std::snprintf(text, sizeof text, kSimWriteFormat, static_cast<int>(index), row.offset, row.simVarName,
                           static_cast<std::uint32_t>(row.definitionId), static_cast<int>(row.setDataRequestId),
                           static_cast<int>(datum.size()));
  // snprintf returns the length it would have written. Clamping that length keeps the tail pointer
  // inside the buffer even when the header was cut short, and leaves room of at least one byte.
  used = std::clamp(used, 0, static_cast<int>(sizeof text) - 1);
  char* tail = text + used;
  const std::size_t room = sizeof text - static_cast<std::size_t>(used);
  using numeric::loadAs;
  // Sizes 8, 4 and 2 are shown as a double, a float with its int reading, and a short. Any other
  // size is shown as up to 16 hex bytes.
  if (datum.size() == 8) {
    std::snprintf(tail, room, kDoubleTail, loadAs<double>(datum.data()));
  } else if (datum.size() == 4) {
    const auto n = loadAs<std::int32_t>(datum.data());
    std::snprintf(tail, room, kFloatTail, loadAs<float>(datum.data()), n, static_cast<std::uint32_t>(n));
  } else if (datum.size() == 2) {
    const auto n = loadAs<std::int16_t>(datum.data());
    std::snprintf(tail, room, kShortTail, n, static_cast<std::uint16_t>(n));
  } else {
    std::size_t at = 0;
    const std::size_t count = std::min<std::size_t>(datum.size(), 16);
    // Each byte takes three characters. The test at + 4 < room keeps space for those three and the
    // terminator, so the list stops before it would be truncated.
    for (std::size_t k = 0; k < count && at + 4 < room; ++k) at += static_cast<std::size_t>(std::snprintf(tail + at, room - at, "%02X ", datum[k]));
    // The trailing space after the last byte becomes the closing bracket. An empty datum gets a
    // bare "]".
    if (at > 0) tail[at - 1] = ']';
    else std::snprintf(tail, room, "]");
  }
  return text;
}

}  // namespace vexlor::sim
