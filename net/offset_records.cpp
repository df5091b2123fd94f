// The ranges one client reads and the delta records built from them.
#include "net/offset_records.h"

#include <algorithm>
#include <cstring>

#include "net/codec.h"

namespace vexlor::net {
namespace {

// Shorter records are resent whole on any change: a 4-byte record with one changed byte sends all
// 4.
constexpr std::uint32_t kWholeBelow = 5;

}  // namespace

// Splits the range into pieces: add(100, 10, 4) tries [100,104), [104,108), [108,110). Added
// outranks Merged, which outranks Covered; Refused returns at once, keeping pieces added before
// it.
ClientReads::AddResult ClientReads::add(std::uint32_t offset, std::uint32_t size, std::uint32_t pieceMax) {
  if (size == 0 || pieceMax == 0) return AddResult::Refused;
  AddResult result = AddResult::Covered;
  for (std::uint32_t at = offset; at < offset + size;) {
    const std::uint32_t piece = std::min(pieceMax, offset + size - at);
    const std::uint32_t end = at + piece;
    bool done = false;
    for (auto& r : records_) {
      const std::uint32_t rEnd = r.offset + r.length;
      if (at >= r.offset && end <= rEnd) {
        done = true;
        break;
      }
      // Overlapping or touching: grow the record when the union stays within a piece.
      if (at <= rEnd && end >= r.offset) {
        // With pieceMax 16, a record [96,100) and a piece [100,104) touch, so the record grows to
        // [96,104); old bytes keep their place, new ones start at zero, and force sends it whole.
        const std::uint32_t lo = std::min(at, r.offset), hi = std::max(end, rEnd);
        if (hi - lo <= pieceMax && totalBytes_ + (hi - lo - r.length) <= kMaxRecordBytes) {
          std::vector<std::uint8_t> grown(hi - lo, 0);
          std::memcpy(grown.data() + (r.offset - lo), r.lastSent.data(), r.length);
          totalBytes_ += (hi - lo) - r.length;
          r.offset = lo;
          r.length = hi - lo;
          r.lastSent = std::move(grown);
          r.force = true;
          done = true;
          if (result == AddResult::Covered) result = AddResult::Merged;
          break;
        }
      }
    }
    if (!done) {
      // totalBytes_ is the sum of all record lengths, so the byte cap holds across calls.
      if (records_.size() >= kMaxOffsetRecords || totalBytes_ + piece > kMaxRecordBytes) return AddResult::Refused;
      OffsetRecord r;
      r.offset = at;
      r.length = piece;
      r.lastSent.assign(piece, 0);
      records_.push_back(std::move(r));
      totalBytes_ += piece;
      result = AddResult::Added;
    }
    at = end;
  }
  return result;
}

void ClientReads::noteOwnWrite(std::uint32_t offset, std::span<const std::uint8_t> data) {
  // Bounds are 64-bit so offset + size cannot wrap. A 32-byte write at 0x3FF0 updates only
  // [0x4000,0x4010) in lastSent, so the delta pass sees no change there, while the part below
  // kNoEchoFrom is still sent back.
  const std::uint64_t lo = std::max<std::uint64_t>(offset, kNoEchoFrom);
  const std::uint64_t hi = std::uint64_t(offset) + data.size();
  if (lo >= hi) return;
  for (auto& r : records_) {
    const std::uint64_t a = std::max<std::uint64_t>(lo, r.offset), b = std::min<std::uint64_t>(hi, r.offset + r.length);
    if (a >= b) continue;
    std::memcpy(r.lastSent.data() + (a - r.offset), data.data() + (a - offset), b - a);
  }
}

void ClientReads::forceAll() {
  for (auto& r : records_) r.force = true;
}

void ClientReads::clear() {
  records_.clear();
  totalBytes_ = 0;
  // Also restarts the round-robin at the first record.
  resumeAt_ = 0;
}

std::size_t buildDeltaRecords(ClientReads& reads, const AreaSource& source, std::uint8_t caps,
                              std::span<std::uint8_t> out, std::span<std::uint8_t> scratch) {
  auto& records = reads.records();
  const std::size_t count = records.size();
  if (count == 0) return 0;
  std::size_t& resume = reads.resumeAt();
  // Records are visited round-robin from resume, so when one block cannot hold everything, later
  // blocks reach the rest.
  if (resume >= count) resume = 0;
  std::size_t used = 0;
  for (std::size_t seen = 0; seen < count; ++seen) {
    const std::size_t index = (resume + seen) % count;
    OffsetRecord& r = records[index];
    // scratch takes the current bytes of one record at a time, so it must be as long as the
    // longest record.
    std::uint8_t* now = scratch.data();
    source.read(r.offset, now, r.length);
    std::uint8_t* sent = r.lastSent.data();
    // lastSent changes only when the record fit, so a span that did not go out still differs at
    // the next pass.
    auto emit = [&](std::uint32_t from, std::uint32_t to) {
      const std::size_t n = writeServerRecord(out.subspan(used), r.offset + from,
                                              std::span<const std::uint8_t>(now + from, to - from), caps);
      if (n == 0) return false;
      used += n;
      std::memcpy(sent + from, now + from, to - from);
      return true;
    };
    bool full = false;
    if (r.force) {
      if (emit(0, r.length)) {
        // A forced record that does not fit keeps force and ends the block here.
        r.force = false;
      } else {
        full = true;
      }
    } else {
      std::uint32_t i = 0;
      while (i < r.length && now[i] == sent[i]) ++i;
      if (i < r.length) {
        if (r.length < kWholeBelow) {
          full = !emit(0, r.length);
        } else {
          while (i < r.length && !full) {
            // The span ends where more than kMaxSentGap unchanged bytes follow.
            std::uint32_t lastChanged = i;
            std::uint32_t k = i + 1;
            // Changes at 0 and 17 (16 unchanged between) give one record [0,18); changes at 0 and
            // 18 give [0,1) and a second span starting at 18.
            while (k < r.length && k - lastChanged <= kMaxSentGap + 1) {
              if (now[k] != sent[k]) lastChanged = k;
              ++k;
            }
            if (!emit(i, lastChanged + 1)) {
              full = true;
              break;
            }
            i = k;
            while (i < r.length && now[i] == sent[i]) ++i;
          }
        }
      }
    }
    if (full) {
      // The next call starts at this record; spans of it already emitted are in lastSent, so only
      // the rest still differs. When every record fits, resume stays where it was.
      resume = index;
      return used;
    }
  }
  return used;
}

}  // namespace vexlor::net
