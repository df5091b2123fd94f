// The OffsetArea's read and write paths, the sequence lock that keeps copies whole, and the exports' helpers.
#include "ipc/offset_area.h"

#include <cassert>
#include <cstring>

namespace vexlor::ipc {
namespace {

constexpr std::uint32_t kOffset7B91 = 0x7B91;
constexpr std::uint32_t kOffset11D4 = 0x11D4;
// The offset and the delay that serviceStampD008 uses.
constexpr std::uint32_t kStampOffset = 0xD008;
constexpr std::uint32_t kStampDelayMs = 220;
// An inclusive range whose writes get no log line unless setLogRCwindow is on.
constexpr std::uint32_t kRcWindowFirst = 0x8400;
constexpr std::uint32_t kRcWindowLast = 0x84FF;
// An inclusive range whose reads are logged under kLogWeatherReads, whatever their tag.
constexpr std::uint32_t kWeatherFirst = 0xCC00;
constexpr std::uint32_t kWeatherLast = 0xCFFF;

bool fitsArea(std::uint32_t offset, std::uint32_t size) {
  // The sum is widened to 64 bits so it cannot wrap. For example, offset 0xFFFFFFFF with size 2
  // would wrap to 1 in 32 bits.
  return std::uint64_t{offset} + size <= kAreaSize;
}

}  // namespace

OffsetArea::OffsetArea() {
  std::memset(readImage_, 0, sizeof readImage_);
  std::memset(writeImage_, 0, sizeof writeImage_);
  std::memset(side_, 0, sizeof side_);
}

void OffsetArea::beginWrite() const {
  writerLock_.lock();
  // The count goes odd while a write runs. The release fence keeps the odd count ahead of the
  // copies that follow, so a reader whose copy overlaps them finds the count changed.
  sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
}

void OffsetArea::endWrite() const {
  // The count returns to even, so each write moves it by 2 (4, 5, 6). The release store publishes
  // every copied byte with the new value.
  sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  writerLock_.unlock();
}

void OffsetArea::logRead(std::uint32_t offset, std::uint32_t size, const void* destination,
                         std::uint32_t sourceTag, bool fromIpc) const {
  const std::uint64_t options = logOptions();
  // Reads with the internal tag never log under kLogReads or kLogIpcAccess. Reads in the inclusive
  // range still log under kLogWeatherReads.
  const bool logged =
      (sourceTag != kTagInternal && ((options & kLogReads) || (fromIpc && (options & kLogIpcAccess)))) ||
      ((options & kLogWeatherReads) && offset >= kWeatherFirst && offset <= kWeatherLast);
  if (logged && accessLog_ != nullptr) {
    accessLog_->readLine({offset, size, static_cast<const std::uint8_t*>(destination), sourceTag,
                          requestState_.clientId.load(std::memory_order_relaxed),
                          requestState_.releaseDelayMs.load(std::memory_order_relaxed)});
  }
}

bool OffsetArea::WriteOffsets(std::uint32_t offset, std::uint32_t size, const void* source,
                              std::uint32_t sourceTag, bool fromIpc, bool extra) {
  if (!writeRangeAllowed(offset, size) || (source == nullptr && size > 0)) return false;
  // Comes after the bounds and null checks, so a zero-size write with a null source is accepted.
  // It changes nothing, logs nothing and never reaches the hook.
  if (size == 0) return true;
  const auto* bytes = static_cast<const std::uint8_t*>(source);
  const bool internal = sourceTag == kTagInternal;

  const std::uint64_t options = logOptions();
  // Writes with the internal tag never log. IPC writes log under either IPC bit as well as
  // kLogWrites.
  bool logged = !internal && ((options & kLogWrites) || (fromIpc && (options & (kLogIpcAccess | kLogIpcWrites))));
  if (offset >= kRcWindowFirst && offset <= kRcWindowLast && !logRCwindow_.load(std::memory_order_relaxed)) {
    logged = false;
  }

  // Writes with the internal tag are never offered to the interceptions. An intercepted write
  // changes neither image but is still logged, and it skips the hook.
  const bool intercepted = !internal && interceptor_ != nullptr && interceptor_->intercept(offset, bytes, size, sourceTag);
  if (!intercepted) {
    // Only the start offset picks the side buffer; readRangeAllowed has already kept the write
    // inside its 128 bytes.
    std::uint8_t* to = inSide(offset) ? side_ + (offset - kSideBufferStart) : writeImage_ + offset;
    beginWrite();
    std::memcpy(to, bytes, size);
    endWrite();
    // Recorded only for writes starting exactly at 0x7B91. A longer write that covers it from a
    // lower offset is not recorded.
    if (offset == kOffset7B91 && noActionOn7B91_.load(std::memory_order_relaxed)) {
      lastSeen7B91_.store(bytes[0], std::memory_order_relaxed);
    }
  }

  if (logged && accessLog_ != nullptr) {
    accessLog_->writeLine({offset, size, bytes, sourceTag, requestState_.clientId.load(std::memory_order_relaxed),
                           requestState_.releaseDelayMs.load(std::memory_order_relaxed)});
  }

  if (!intercepted) {
    // A hook call that consumes nothing would otherwise spin here for ever.
    std::uint32_t remaining = size;
    std::uint32_t next = offset;
    // The default hook consumes everything and returns 0, so it runs one pass. A replacement hook
    // may continue at the returned offset.
    while (next != 0 && remaining != 0) {
      const std::uint32_t before = remaining;
      next = hook_->process(next, remaining, internal, extra);
      if (remaining >= before) break;
    }
  }
  return true;
}

bool OffsetArea::writeOwn(std::uint32_t offset, std::uint32_t size, const void* source, int flag) {
  // For example, flag -1 gives tag 0xFADE with the extra flag set, flag 1 gives 0xFADE without it,
  // and flag 0 gives 128. The 0xFADE writes skip interception and logging.
  const std::uint32_t tag = flag == 0 ? kTagInProcess : kTagInternal;
  return WriteOffsets(offset, size, source, tag, false, flag < 0);
}

void OffsetArea::storeRead(std::uint32_t offset, const void* source, std::uint32_t size) {
  // The assert is compiled out under NDEBUG, so release builds copy without a bounds check.
  assert(fitsArea(offset, size) && "read-image store outside the area");
  beginWrite();
  std::memcpy(readImage_ + offset, source, size);
  endWrite();
}

void OffsetArea::storeWrite(std::uint32_t offset, const void* source, std::uint32_t size) {
  assert(fitsArea(offset, size) && "write-image store outside the area");
  beginWrite();
  std::memcpy(writeImage_ + offset, source, size);
  endWrite();
}

void OffsetArea::loadRead(std::uint32_t offset, void* destination, std::uint32_t size) const {
  assert(fitsArea(offset, size) && "read-image load outside the area");
  // Reads the read image directly, even for side-buffer offsets, unlike copyOut.
  guardedCopyOut(readImage_ + offset, destination, size);
}

void OffsetArea::loadWrite(std::uint32_t offset, void* destination, std::uint32_t size) const {
  assert(fitsArea(offset, size) && "write-image load outside the area");
  guardedCopyOut(writeImage_ + offset, destination, size);
}

void OffsetArea::loadSide(std::uint32_t index, void* destination, std::uint32_t size) const {
  assert(std::uint64_t{index} + size <= kSideBufferSize && "side-buffer load outside the buffer");
  guardedCopyOut(side_ + index, destination, size);
}

void OffsetArea::copyWriteToRead(std::uint32_t offset, std::uint32_t size) {
  assert(fitsArea(offset, size) && "copy outside the area");
  // The default hook calls this inside WriteOffsets after its endWrite. The non-recursive writer
  // lock is therefore never held twice.
  beginWrite();
  std::memcpy(readImage_ + offset, writeImage_ + offset, size);
  endWrite();
}

void OffsetArea::copyReadToWrite(std::uint32_t offset, std::uint32_t size) {
  assert(fitsArea(offset, size) && "copy outside the area");
  // Usually both images already agree (every request copies the combine block); then no
  // writer lock is taken.
  if (guardedLook([&] { return std::memcmp(writeImage_ + offset, readImage_ + offset, size) == 0; })) return;
  beginWrite();
  std::memcpy(writeImage_ + offset, readImage_ + offset, size);
  endWrite();
}

void OffsetArea::setReadBits16(std::uint32_t offset, std::uint16_t bits) {
  assert(fitsArea(offset, 2) && "word outside the area");
  // Usually the bits are already set; then no writer lock is taken.
  std::uint16_t current;
  // This first look is only a shortcut. The word is read again under the lock, because another
  // writer may change it between the two.
  guardedCopyOut(readImage_ + offset, &current, 2);
  if ((current & bits) == bits) return;
  beginWrite();
  std::uint16_t word;
  // memcpy is used because the offset may be unaligned for a 16-bit word.
  std::memcpy(&word, readImage_ + offset, 2);
  word = static_cast<std::uint16_t>(word | bits);
  std::memcpy(readImage_ + offset, &word, 2);
  endWrite();
}

std::uint8_t* OffsetArea::GetAddr(std::uint32_t offset) {
  // This check comes before the bounds check. The returned pointer leads to the separate private
  // value, not into the read image.
  if (offset == kOffset11D4) return reinterpret_cast<std::uint8_t*>(&private11D4_);
  // kAreaSize itself already gives null; callers must keep accesses through the pointer inside the
  // image.
  if (offset >= kAreaSize) return nullptr;
  return readImage_ + offset;
}

void OffsetArea::requestStampD008(std::uint32_t tickMs) {
  // 0 means "no stamp pending", so a request at tick 0 is taken as tick 1.
  stampRequestMs_.store(tickMs == 0 ? 1 : tickMs, std::memory_order_relaxed);
}

void OffsetArea::serviceStampD008(std::uint32_t tickMs) {
  std::uint32_t requested = stampRequestMs_.load(std::memory_order_relaxed);
  // Unsigned subtraction survives tick wraparound. For example, request 0xFFFFFF00 and tick 0xDC
  // differ by 476, which is at least 220, so the stamp is due.
  if (requested == 0 || tickMs - requested < kStampDelayMs) return;
  // Only one of the walk and the tick may write the stamp for one request.
  if (!stampRequestMs_.compare_exchange_strong(requested, 0)) return;
  beginWrite();
  std::uint32_t old;
  std::memcpy(&old, readImage_ + kStampOffset, 4);
  // The stamp always changes. For example, old 5000 at tick 5000 gives 5001.
  const std::uint32_t stamp = tickMs == old ? tickMs + 1 : tickMs;
  std::memcpy(readImage_ + kStampOffset, &stamp, 4);
  endWrite();
}

void OffsetArea::setWriteHook(OffsetWriteHook* hook) { hook_ = hook != nullptr ? hook : &defaultHook_; }

std::uint32_t OffsetArea::DefaultHook::process(std::uint32_t offset, std::uint32_t& remaining, bool, bool) {
  // Side-buffer bytes are already where readers look.
  if (!inSide(offset) && fitsArea(offset, remaining)) area_.copyWriteToRead(offset, remaining);
  remaining = 0;
  return 0;
}

}  // namespace vexlor::ipc
