// OffsetMap set-up, definitions, the tagged-block walk, exception tracing and the stop report.
#include "sim/offsetmap/offset_map.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "sim/offsetmap/conversion.h"
#include "sim/offsetmap/numeric.h"

namespace vexlor::sim {

namespace f = offset_flags;

namespace {

// The arguments are the item's id, the definition, the item's byte position and the block length;
// the id stays 0 when fewer than 4 bytes remain for it.
constexpr const char* kBadDatumLine = "### SimConnect data: bad item (id %u) in DDEF %d at byte %u of %u, rest of block dropped";
constexpr const char* kTraceFormat = "%s %s for \"%s\"";
constexpr const char* kRxCountFormat = "%s\"%s\", RX count %u";
constexpr const char* kWriteStatusFormat = "Write %s, ";
constexpr const char* kNeverReceivedFormat = "SimVar \"%s\" never received!";

// Each POSITION row sets one bit here, one per 4 bytes from 0x0560: latitude at 0x0560 is bit 0
// and longitude at 0x0568 is bit 2. Rows at 0x05E0 or above, or below 0x0560 (the unsigned
// subtraction wraps), give a bit of 32 or more and set none.
constexpr std::uint32_t kPositionMask = 0x0584;
constexpr std::uint32_t kPositionTime = 0x0588;
constexpr std::uint32_t kFirstPositionOffset = 0x0560;
constexpr std::uint32_t kLatitudeOffset = 0x0560;
constexpr std::uint32_t kLongitudeOffset = 0x0568;
constexpr std::uint32_t kPayloadFirst = 0x1400;
constexpr std::uint32_t kPayloadLast = 0x1F7F;

// Tests only flags, so WRITEFAILED, which is set at run time, does not change the answer.
bool writableRow(const OffsetEntry& row) {
  return (row.flags & f::SETTABLE) && !(row.flags & f::READONLY) && (row.flags & (f::WROK | f::WRTOK));
}

}  // namespace

// rows_ is a copy of the static table so the run-time fields can change, and index_ is built from
// it after it is filled.
OffsetMap::OffsetMap(OffsetTarget& target, OffsetMapHooks& hooks, platform::LogSink& log, const platform::Clock& clock)
    : target_(target),
      hooks_(hooks),
      log_(log),
      clock_(clock),
      startMs_(clock.nowMs()),
      rows_(offsetRows().begin(), offsetRows().end()),
      index_(rows_),
      countDropped_(kOffsetRowCount, false),
      droppedForAddId_(kOffsetRowCount, 0) {
  assert(checkOffsetTable(rows_).empty() && "the row table must be sorted, without partial overlaps");
  // Every definition starts with its table period; setPeriod changes these copies, not
  // kDefinitions.
  for (std::int32_t d = 0; d <= kDefinitionCount; ++d) periods_[d] = kDefinitions[d].period;
  for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i) {
    const OffsetEntry& row = rows_[i];
    // Computed once here: a definition counts as requested when any of its rows is.
    if (isRequested(i)) definitionRequested_[row.definitionId] = true;
    // The NavRadials row at 0x0C50 fills slot 0; any other NavRadials row fills slot 1.
    if (conversionOf(row) == Conversion::NavRadials) radialRow_[row.offset == 0x0C50 ? 0 : 1] = i;
    // Only the head row of the 0x0D0C light bits; continuation bit rows have size 0.
    if (conversionOf(row) == Conversion::LightBit && row.offset == 0x0D0C && row.size != 0) lightsRow_ = i;
  }
  pending_.reserve(16);
  pendingBytes_.reserve(2048);
}

// --- Definitions ------------------------------------------------------------------------

bool OffsetMap::isRequested(std::uint32_t index) const {
  if (!isDatumId(index)) return false;
  const OffsetEntry& row = rows_[index];
  if (row.definitionId == 0 || (row.flags & (f::NOREQUEST | f::LVAR))) return false;
  if (!kDefinitions[row.definitionId].requested) return false;
  // Payload stations span 0x1400-0x1F7F inclusive.
  if ((settings_.logOptions & log_bits::kNoPayloadStations) && row.offset >= kPayloadFirst && row.offset <= kPayloadLast)
    return false;
  return true;
}

bool OffsetMap::isDefined(std::uint32_t index) const {
  if (isRequested(index)) return true;
  if (!isDatumId(index)) return false;
  const OffsetEntry& row = rows_[index];
  // LVAR rows are never defined; a NOREQUEST row is added only if writableRow accepts it.
  return row.definitionId != 0 && !(row.flags & f::LVAR) && (row.flags & f::NOREQUEST) && writableRow(row);
}

bool OffsetMap::definitionRequested(std::int32_t definitionId) const {
  return definitionId >= 1 && definitionId <= kDefinitionCount && definitionRequested_[definitionId];
}

Period OffsetMap::period(std::int32_t definitionId) const {
  // Out-of-range ids, 0 included, read as NEVER.
  return definitionId >= 1 && definitionId <= kDefinitionCount ? periods_[definitionId] : Period::NEVER;
}

void OffsetMap::setPeriod(std::int32_t definitionId, Period period) {
  if (definitionId >= 1 && definitionId <= kDefinitionCount) periods_[definitionId] = period;
}

bool OffsetMap::isPanelVariable(std::uint32_t index) const {
  return isDatumId(index) && (rows_[index].flags & f::LVAR) != 0;
}

// Linear scan: the first row at this offset with a mirror wins, and its stored slot+1 is turned
// back into the slot.
int OffsetMap::mirrorSlot(std::uint32_t offset) const {
  for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i)
    if (rows_[i].offset == offset && rows_[i].mirror != 0) return rows_[i].mirror - 1;
  return -1;
}

// --- Receipt batches ----------------------------------------------------------------------

void OffsetMap::beginBatch() {
  // Opens the area's bracket before the mirror write; endBatch closes them in reverse order. The
  // image pointers are fetched again for each batch.
  target_.beginUpdate();
  mirrors_.beginWrite();
  read_ = target_.readImage().data();
  write_ = target_.writeImage().data();
  watchersDue_ = false;
}

void OffsetMap::endBatch() {
  mirrors_.endWrite();
  target_.endUpdate();
  // Runs after endUpdate, because internal writes may call back into the area, which the bracket
  // forbids.
  flushInternalWrites();
  if (titleChanged_) {
    // Cleared before the hook runs, so a batch started from inside the hook does not report the
    // same change again.
    titleChanged_ = false;
    hooks_.aircraftChanged(std::string_view(lastTitle_.data()));
  }
  if (airbusSeen_) {
    airbusSeen_ = false;
    hooks_.zeroBrakeReleaseThreshold();
  }
  if (watchersDue_ && hooks_.hasOffsetWatchers()) hooks_.runOffsetWatchers();
}

BlockResult OffsetMap::receiveTagged(std::int32_t definitionId, std::span<const std::uint8_t> items) {
  BlockResult result;
  // Every item of one definition carries a datum of this size.
  const std::uint32_t datumSize = definitionInfo(definitionId).datumSize;
  const auto total = static_cast<std::uint32_t>(items.size());
  bool positionSeen = false;
  bool latLonSeen = false;
  beginBatch();
  std::uint32_t at = 0;
  while (at < total) {
    std::uint32_t id = 0;
    const bool haveId = total - at >= 4;
    if (haveId) std::memcpy(&id, items.data() + at, 4);
    // The id must name a real row of this definition and its datum must be all there.
    if (!haveId || !isDatumId(id) || rows_[id].definitionId != definitionId || datumSize == 0 ||
        total - at - 4 < datumSize) {
      char text[160];
      std::snprintf(text, sizeof text, kBadDatumLine, id, definitionId, at, total);
      log_.line(text);
      result.complete = false;
      break;
    }
    const OffsetEntry& row = rows_[id];
    if (row.flags & f::POSITION) {
      // The mask is cleared and the time, in seconds since construction, is stamped only at the
      // block's first POSITION item, so the mask lists the position rows of this block.
      if (!positionSeen) {
        positionSeen = true;
        numeric::storeAs<std::uint32_t>(read_ + kPositionMask, 0);
        numeric::storeAs<double>(read_ + kPositionTime, static_cast<double>(clock_.nowMs() - startMs_) / 1000.0);
      }
      const std::uint32_t bit = (row.offset - kFirstPositionOffset) / 4;
      const auto mask = numeric::loadAs<std::uint32_t>(read_ + kPositionMask);
      if (bit < 32) numeric::storeAs<std::uint32_t>(read_ + kPositionMask, mask | (1u << bit));
      if (row.offset == kLatitudeOffset || row.offset == kLongitudeOffset) latLonSeen = true;
    }
    store(id, items.subspan(at + 4, datumSize), ReceiptSource::SimConnect);
    ++result.stored;
    at += 4 + datumSize;
  }
  endBatch();
  // Called once per block, after the batch, even when both latitude and longitude arrived.
  if (latLonSeen) hooks_.positionReceived();
  return result;
}

bool OffsetMap::storeReceived(std::uint32_t index, std::span<const std::uint8_t> datum, ReceiptSource source) {
  if (!isDatumId(index)) return false;
  const std::uint32_t datumSize = definitionInfo(rows_[index].definitionId).datumSize;
  if (datumSize == 0 || datum.size() < datumSize) return false;
  beginBatch();
  // A longer datum is cut to the definition's size; each call is a batch of its own.
  store(index, datum.first(datumSize), source);
  endBatch();
  return true;
}

void OffsetMap::queueInternalWrite(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t size, bool forced) {
  // The record keeps an index into pendingBytes_ rather than a pointer, since the insert below may
  // move the buffer.
  pending_.push_back({offset, size, static_cast<std::uint32_t>(pendingBytes_.size()), forced});
  pendingBytes_.insert(pendingBytes_.end(), bytes, bytes + size);
}

void OffsetMap::flushInternalWrites() {
  // The writes may come back into this map (write path, receipts); work on a private list.
  if (pending_.empty()) return;
  std::vector<PendingWrite> writes;
  std::vector<std::uint8_t> bytes;
  writes.swap(pending_);
  bytes.swap(pendingBytes_);
  for (const PendingWrite& w : writes)
    hooks_.internalWrite(w.offset, std::span<const std::uint8_t>(bytes.data() + w.dataStart, w.size), w.forced);
  writes.clear();
  bytes.clear();
  // The emptied buffers are handed back only when nothing new was queued, so their capacity is
  // kept without losing newer writes.
  if (pending_.empty()) {
    pending_.swap(writes);
    pendingBytes_.swap(bytes);
  }
}

// --- Failures and reports -------------------------------------------------------------------

ExceptionTrace OffsetMap::traceException(std::uint32_t sendId) {
  ExceptionTrace trace;
  if (sendId == 0) return trace;  // rows never sent hold 0; a zero id names none of them
  // The scan stops at the end row, whose offset is kEndOffset.
  for (std::uint32_t i = kFirstRow; i < rows_.size() && rows_[i].offset < kEndOffset; ++i) {
    OffsetEntry& row = rows_[i];
    bool addData = false;
    // An AddData id is matched before a SetData id, and the first matching row in table order ends
    // the search.
    if (row.addDataRequestId == sendId) {
      trace.direction = "read";
      addData = true;
    } else if (row.writeAddRequestId == sendId) {
      trace.direction = "write";
      addData = true;
    } else if (row.setDataRequestId == sendId) {
      trace.direction = "write";
    } else {
      continue;
    }
    trace.matched = true;
    trace.row = i;
    trace.call = addData ? "AddData" : "SetData";
    const bool keep = (row.flags & f::KEEPWRITE) != 0;
    if (addData || keep) {
      // Once per definition build: repeated write failures of a KEEPWRITE row must not empty
      // the definition that other rows still need.
      if (!countDropped_[i] || droppedForAddId_[i] != row.addDataRequestId) {
        trace.dropFromDefinition = row.definitionId;
        countDropped_[i] = true;
        droppedForAddId_[i] = row.addDataRequestId;
      }
    } else {
      // A SetData failure of a row without KEEPWRITE blocks later writes through the permission
      // test instead of shrinking the definition.
      row.flags |= f::WRITEFAILED;
    }
    const std::uint64_t opts = settings_.logOptions;
    // KEEPWRITE failures are logged only when WriteBack or Exceptions logging is on.
    trace.log = (opts & log_bits::kWriteBack) || (opts & log_bits::kExceptions) || !keep;
    char text[192];
    std::snprintf(text, sizeof text, kTraceFormat, trace.direction, trace.call, row.simVarName);
    trace.text = text;
    return trace;
  }
  return trace;
}

void OffsetMap::stopReport() {
  const std::uint64_t opts = settings_.logOptions;
  const bool simLog = opts & log_bits::kSimConnect;
  const bool writeBack = opts & log_bits::kWriteBack;
  const bool writeStatus = opts & log_bits::kWriteStatus;
  // Nothing is reported unless one of the three logging options is on.
  if (!simLog && !writeBack && !writeStatus) return;
  char text[256];
  for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i) {
    const OffsetEntry& row = rows_[i];
    if (row.definitionId == 0 || row.receiveCount == 0) continue;
    const bool settable = row.flags & f::SETTABLE;
    const bool failed = row.flags & f::WRITEFAILED;
    // Without SimConnect logging, only settable rows whose writes have not failed are listed.
    if (!simLog && !(settable && !failed)) continue;
    char prefix[32] = "";
    if ((writeBack && settable && !(row.flags & f::READONLY)) || (writeStatus && (row.flags & (f::WROK | f::WRTOK))))
      std::snprintf(prefix, sizeof prefix, kWriteStatusFormat, failed ? "failed" : "okay!");
    std::snprintf(text, sizeof text, kRxCountFormat, prefix, row.simVarName, row.receiveCount);
    log_.line(text);
  }
  // WriteStatus alone does not list the rows that never arrived.
  if (!simLog && !writeBack) return;
  for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i) {
    const OffsetEntry& row = rows_[i];
    if (row.definitionId == 0 || row.receiveCount != 0) continue;
    std::snprintf(text, sizeof text, kNeverReceivedFormat, row.simVarName);
    log_.line(text);
  }
}

// --- Destinations ---------------------------------------------------------------------------

std::uint8_t* OffsetMap::area(std::uint32_t offset, std::uint32_t width) {
  // Offset 0 is never a destination, and the whole width must fit the 64 KB area: offset 0xFFFE
  // with width 4 ends at 0x10002 and gives null.
  if (offset == 0 || offset + width > kAreaBytes) return nullptr;
  return read_ + offset;
}

std::uint8_t* OffsetMap::mainTarget(const OffsetEntry& row) {
  // No bounds test here; the row's offset comes from the table checked at construction.
  return row.targetOverride ? row.targetOverride : read_ + row.offset;
}

// An override copy holds exactly the destination's width: never write past it.
std::uint8_t* OffsetMap::alsoTarget(const OffsetEntry& row, std::uint32_t width) {
  if (row.alsoOffset == 0) return nullptr;
  // An override shorter than the width gives null, so nothing is stored rather than writing past
  // the copy.
  if (row.alsoOverride) return width <= destinationWidths(row).also ? row.alsoOverride : nullptr;
  return area(static_cast<std::uint32_t>(row.alsoOffset), width);
}

std::uint8_t* OffsetMap::also2Target(const OffsetEntry& row, std::uint32_t width) {
  if (row.alsoOffset2 == 0) return nullptr;
  if (row.also2Override) return width <= destinationWidths(row).also2 ? row.also2Override : nullptr;
  return area(static_cast<std::uint32_t>(row.alsoOffset2), width);
}

void OffsetMap::storeInt(std::uint8_t* at, std::uint32_t size, std::int64_t n) {
  // A null destination is skipped, so the results of alsoTarget and also2Target can be passed
  // straight in.
  if (at != nullptr) numeric::storeLE(at, size, static_cast<std::uint64_t>(n));
}

}  // namespace vexlor::sim
