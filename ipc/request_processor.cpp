// The request walk: every record header read once, every record bounded by the real size of its memory.
#include "ipc/request_processor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/foreign_memory.h"
#include "platform/text_scan.h"

namespace vexlor::ipc {
namespace {

constexpr std::uint32_t kCombineBlockOffset = 0x0558;
constexpr std::uint32_t kCombineBlockSize = 44;
constexpr std::uint32_t kReadFlagsOffset = 0x330C;
constexpr std::uint16_t kReadDoneBit = 2;
constexpr std::uint32_t kSyncOffset = 0x3BD0;
constexpr std::uint64_t kHighestStartOffset = 0xFFFE;  // refused from here on
constexpr std::uint64_t kSlowRequestMs = 500;
constexpr std::size_t kAtomNameCapacity = 260;
constexpr std::string_view kClientIdMarker = "IPC:";

std::uint32_t load32(const std::uint8_t* at) {
  std::uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

using platform::hexDigit;

}  // namespace

std::uint32_t parseClientId(std::string_view name) {
  const std::size_t at = name.find(kClientIdMarker);
  if (at == std::string_view::npos) return 0;
  std::uint32_t id = 0;
  for (std::size_t i = at + kClientIdMarker.size(); i < name.size() && name[i] != ':'; ++i) {
    const int digit = hexDigit(name[i]);
    if (digit >= 0) id = id * 16 + static_cast<std::uint32_t>(digit);
  }
  return id;
}

std::uint32_t RequestProcessor::releaseDelayMs() const {
  return deps_.area.requestState().releaseDelayMs.load(std::memory_order_relaxed);
}

void RequestProcessor::error(std::string_view text) {
  if (deps_.log && (deps_.area.logOptions() & (kLogWrites | kLogReads))) deps_.log->line(text);
}

void RequestProcessor::logOption(std::uint64_t bit, std::string_view text) {
  if (deps_.log && (deps_.area.logOptions() & bit)) deps_.log->line(text);
}

void RequestProcessor::reportSlow(std::uint64_t startMs) {
  if (!deps_.log) return;
  const std::uint64_t elapsed = deps_.clock.nowMs() - startMs;
  if (elapsed <= kSlowRequestMs) return;
  char line[64];
  std::snprintf(line, sizeof line, kSlowRequestFormat, static_cast<int>(elapsed));
  deps_.log->line(line);
}

std::uint64_t RequestProcessor::prologue() {
  const std::uint64_t startMs = deps_.clock.nowMs();
  if (deps_.readyCheck) deps_.readyCheck();
  // A write to part of this block must combine with the current values.
  deps_.area.copyReadToWrite(kCombineBlockOffset, kCombineBlockSize);
  // The tick count as of now, after the check; only read when a stamp waits for it.
  if (deps_.area.stampPending()) deps_.area.serviceStampD008(static_cast<std::uint32_t>(deps_.clock.nowMs()));
  return startMs;
}

int RequestProcessor::ProcessRequest(std::uint32_t atom, std::uint64_t startOffset, std::uint32_t sourceTag) {
  logOption(kLogProcessRequest, kProcessRequestEntered);
  const std::uint64_t startMs = prologue();

  int result = 0;
  const auto atomId = static_cast<std::uint16_t>(atom & 0xFFFFu);
  char name[kAtomNameCapacity];
  std::size_t nameLength = 0;
  if (atomId == 0) {
    error(kErrZeroAtom);
  } else if (deps_.atoms == nullptr ||
             (nameLength = deps_.atoms->atomName(atomId, name, sizeof name)) == 0) {
    error(kErrAtomUnknown);
  } else {
    const std::string_view mappingName(name, nameLength);
    deps_.area.requestState().clientId.store(parseClientId(mappingName), std::memory_order_relaxed);
    if (startOffset >= kHighestStartOffset) {
      error(kErrOffsetTooHigh);
    } else if (deps_.mappings == nullptr) {
      error(kErrNoView);
    } else {
      const MappedView view = deps_.mappings->map(mappingName);
      if (view.status == MappedView::Status::OpenFailed) {
        char line[80];
        std::snprintf(line, sizeof line, kErrOpenMappingFormat, view.error);
        error(line);
      } else if (view.status == MappedView::Status::ViewFailed) {
        error(kErrNoView);
      } else {
        result = walk(view.data, view.size, startOffset, sourceTag, true, false, true, startMs);
        deps_.mappings->unmap(view);
      }
    }
  }

  reportSlow(startMs);
  logOption(kLogProcessRequest, kProcessRequestExited);
  return result;
}

int RequestProcessor::ProcessAttached(std::uint8_t* view, std::size_t size, bool sealed, std::uint32_t clientId,
                                      std::uint64_t startOffset, std::uint32_t sourceTag) {
  logOption(kLogProcessRequest, kProcessRequestEntered);
  const std::uint64_t startMs = prologue();
  int result = 0;
  deps_.area.requestState().clientId.store(clientId, std::memory_order_relaxed);
  if (startOffset >= kHighestStartOffset) {
    error(kErrOffsetTooHigh);
  } else {
    result = walk(view, size, startOffset, sourceTag, true, false, !sealed, startMs);
  }
  reportSlow(startMs);
  logOption(kLogProcessRequest, kProcessRequestExited);
  return result;
}

int RequestProcessor::ProcessRequest64(std::uint8_t* buffer, std::size_t length, int mode) {
  logOption(kLogProcessRequest, kProcessRequest64Entered);
  const std::uint64_t startMs = prologue();
  int result = 0;
  if (buffer != nullptr) {
    result = walk(buffer, length, mode == -1 ? 8 : 0, kTagVxlrMain, false, true, false, startMs);
  }
  reportSlow(startMs);
  logOption(kLogProcessRequest, kProcessRequest64Exited);
  return result;
}

inline bool RequestProcessor::loadHeader(const std::uint8_t* view, std::uint64_t at, std::uint32_t words,
                                         std::uint32_t* out, bool foreign) {
  if (foreign) return platform::copyFromForeign(out, view + at, words * 4u);
  for (std::uint32_t i = 0; i < words; ++i) out[i] = load32(view + at + 4u * i);
  return true;
}

// Inline: the walk calls it once per read record.
inline void RequestProcessor::serveRead(std::uint32_t field, std::uint32_t size, std::uint8_t* data,
                                        std::uint32_t tag, bool fromIpc) {
  const DecodedField decoded = decodeOffsetField(field);
  OffsetArea& area = deps_.area;
  if (decoded.kind == FieldKind::Extended) {
    if (deps_.extended != nullptr) deps_.extended->read(field, size, data);
  } else if (area.startupComplete()) {
    (void)area.ReadOffsets(decoded.offset, size, data, tag, fromIpc);
  } else if (size > 0) {
    std::memset(data, 0, size);
  }
}

// The common request, many reads, in a loop of its own, kept out of line so that its few values
// stay in registers. Whatever it does not serve (writes, extended or refused fields, a list
// that runs out) the walk serves record by record.
[[gnu::noinline]] std::uint64_t RequestProcessor::serveReadsInPlace(std::uint8_t* view, std::size_t size,
                                                                    std::uint64_t at, std::uint32_t tag, bool fromIpc,
                                                                    bool allReads64, std::uint32_t& records,
                                                                    std::uint32_t limit, bool& readFlagSet) {
  OffsetArea& area = deps_.area;
  std::uint32_t served = records;
  bool flagSet = readFlagSet;
  // Looked at once per run: a change of the log options shows from the next run on.
  const bool logged = area.readsLogged();
  for (; served < limit && at + kReadHeader32 <= size; ++served) {
    const std::uint32_t id = load32(view + at);
    const std::uint32_t field = load32(view + at + 4);
    const std::uint32_t length = load32(view + at + 8);
    if (id != kRecordRead64 && id != kRecordRead32) break;
    const std::uint64_t data = at + (id == kRecordRead64 || allReads64 ? kReadHeader64 : kReadHeader32);
    if (data + length > size || !OffsetArea::readRangeAllowed(field, length)) break;
    if (logged) {
      (void)area.ReadOffsets(field, length, view + data, tag, fromIpc);
    } else {
      area.copyOut(field, length, view + data);
    }
    if (!flagSet) {
      area.setReadBits16(kReadFlagsOffset, kReadDoneBit);
      flagSet = true;
    }
    at = data + length;
  }
  records = served;
  readFlagSet = flagSet;
  return at;
}

int RequestProcessor::walk(std::uint8_t* view, std::size_t size, std::uint64_t start, std::uint32_t tag,
                           bool fromIpc, bool allReads64, bool foreign, std::uint64_t startMs) {
  RequestState& state = deps_.area.requestState();
  state.deferredMode.store(false, std::memory_order_relaxed);
  state.requestInProgress.store(true, std::memory_order_relaxed);

  // Every header is read once into locals: the client can change its memory while we walk.
  // A client's named mapping (foreign) may also shrink under us: its bytes go through the
  // bounce buffer with guarded copies, and a fault ends the walk like a list that runs past
  // the end. A sealed one cannot shrink and is used in place.
  int result = 1;
  std::uint64_t at = start;
  std::uint32_t header[3];
  queueFullLogged_ = false;
  bool readFlagSet = false;
  // Before start-up completes reads give zeros, which the loop below does.
  const bool inPlaceReads = !foreign && deps_.area.startupComplete();
  for (std::uint32_t records = 0;; ++records) {
    if (inPlaceReads) {
      // Up to the next record at which the bounds below are looked at.
      const std::uint32_t limit =
          std::min(kMaxRecordsPerRequest, records - records % kRecordsBetweenClockChecks + kRecordsBetweenClockChecks - 1);
      at = serveReadsInPlace(view, size, at, tag, fromIpc, allReads64, records, limit, readFlagSet);
    }
    if (at + 4 > size || !loadHeader(view, at, 1, header, foreign)) {
      error(kErrPastEnd);
      result = 0;
      break;
    }
    const std::uint32_t id = header[0];
    if (id == kRecordEnd) break;
    // One request may not hold the thread that also runs the frames and the other clients.
    if (records >= kMaxRecordsPerRequest ||
        (records % kRecordsBetweenClockChecks == kRecordsBetweenClockChecks - 1 &&
         deps_.clock.nowMs() - startMs > kMaxRequestMs)) {
      error(kErrTooLong);
      result = 0;
      break;
    }
    if (id == kRecordWrite || id == kRecordRead32 || id == kRecordRead64) {
      const bool write = id == kRecordWrite;
      const std::uint32_t headerSize =
          write ? kWriteHeader : (id == kRecordRead64 || allReads64) ? kReadHeader64 : kReadHeader32;
      if (at + headerSize > size || !loadHeader(view, at, 3, header, foreign)) {
        error(kErrPastEnd);
        result = 0;
        break;
      }
      const std::uint32_t field = header[1];
      const std::uint32_t length = header[2];
      const std::uint64_t data = at + headerSize;
      if (data + length > size) {
        error(kErrPastEnd);
        result = 0;
        break;
      }
      std::uint8_t* bytes = view + data;
      if (foreign && length > 0) {
        if (length > kBounceSize) {
          at = data + length;  // longer than the offset space: refused whatever it holds
          continue;
        }
        if (!platform::copyFromForeign(bounce_.get(), bytes, length)) {
          error(kErrPastEnd);
          result = 0;
          break;
        }
        bytes = bounce_.get();
      }
      if (write) {
        serveWrite(field, length, bytes, tag, fromIpc);
      } else {
        serveRead(field, length, bytes, tag, fromIpc);
        // Nothing clears the read flag, so setting it after the first read of a walk is
        // the same as after every one, without a guarded copy per record.
        if (!readFlagSet) {
          deps_.area.setReadBits16(kReadFlagsOffset, kReadDoneBit);
          readFlagSet = true;
        }
        if (foreign && length > 0 && !platform::copyToForeign(view + data, bytes, length)) {
          error(kErrPastEnd);
          result = 0;
          break;
        }
      }
      at = data + length;
    } else {
      error(kErrUnrecognised);
      result = 0;
      break;
    }
  }

  state.deferredMode.store(false, std::memory_order_relaxed);
  state.requestInProgress.store(false, std::memory_order_relaxed);
  return result;
}


void RequestProcessor::serveWrite(std::uint32_t field, std::uint32_t size, const std::uint8_t* data,
                                  std::uint32_t tag, bool fromIpc) {
  const DecodedField decoded = decodeOffsetField(field);
  if (decoded.kind == FieldKind::Extended) {
    if (deps_.extended != nullptr) deps_.extended->write(field, size, data);
    return;
  }
  OffsetArea& area = deps_.area;
  RequestState& state = area.requestState();
  if (state.deferredMode.load(std::memory_order_relaxed)) {
    // A node the area would refuse is dropped now, as the area would drop it later.
    // So is a write of nothing, which would change nothing later either.
    if (size == 0 || !OffsetArea::writeRangeAllowed(decoded.offset, size)) return;
    if (deps_.deferred.full(size)) {
      // The queue's memory is bounded; the refusal is logged once per request.
      if (!queueFullLogged_ && deps_.log) deps_.log->line(kErrQueueFull);
      queueFullLogged_ = true;
      return;
    }
    if (deps_.deferred.push(decoded.offset, size, data)) return;
    // No memory for a node: keep the order by releasing what is queued before this write.
    deps_.deferred.drain(area);
    (void)area.WriteOffsets(decoded.offset, size, data, tag, fromIpc, false);
    return;
  }
  const bool accepted = area.WriteOffsets(decoded.offset, size, data, tag, fromIpc, false);
  // A write that covers the sync offset puts the rest of this request's writes on hold.
  if (accepted && fromIpc && decoded.offset <= kSyncOffset &&
      std::uint64_t{decoded.offset} + size > kSyncOffset) {
    std::uint8_t delay = 0;
    area.loadWrite(kSyncOffset, &delay, 1);
    state.releaseDelayMs.store(delay, std::memory_order_relaxed);
    state.deferredMode.store(true, std::memory_order_relaxed);
  }
}

}  // namespace vexlor::ipc
