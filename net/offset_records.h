// The ranges one client reads, and the delta block built from them: only changed spans are sent.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vexlor::net {

/// Where the send pass reads the current bytes of a range (the OffsetArea, or any image of it).
class AreaSource {
 public:
  virtual ~AreaSource() = default;
  virtual void read(std::uint32_t offset, std::uint8_t* destination, std::uint32_t size) const = 0;
};

/// A span of more than this many unchanged bytes splits a changed range in two.
inline constexpr std::uint32_t kMaxSentGap = 16;
/// A client's own writes at and above this offset are not echoed back to it.
inline constexpr std::uint32_t kNoEchoFrom = 0x4000;
/// Caps on what one client may ask to read.
inline constexpr std::size_t kMaxOffsetRecords = 2048;
inline constexpr std::size_t kMaxRecordBytes = 0x40000;

struct OffsetRecord {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  bool force = true;                  ///< send whole at the next pass (new or to be resent)
  std::vector<std::uint8_t> lastSent; ///< the bytes the client has, `length` long
};

/// The offset records of one client.
class ClientReads {
 public:
  enum class AddResult { Added, Merged, Covered, Refused };

  /// Adds a read of [offset, offset + size), in pieces of at most `pieceMax` bytes. An
  /// existing record that holds the range satisfies it; one it extends is merged while the
  /// merged length stays within `pieceMax`. Refused (nothing added) past the caps or for an
  /// empty range. The caller has checked the range lies in the area.
  AddResult add(std::uint32_t offset, std::uint32_t size, std::uint32_t pieceMax);
  /// The client wrote these bytes itself: at and above kNoEchoFrom its copies take them, so
  /// they are not sent back.
  void noteOwnWrite(std::uint32_t offset, std::span<const std::uint8_t> data);
  /// Every record is sent whole at the next pass (a client that asks afresh).
  void forceAll();
  void clear();

  const std::vector<OffsetRecord>& records() const { return records_; }
  std::vector<OffsetRecord>& records() { return records_; }
  std::size_t totalBytes() const { return totalBytes_; }
  /// Where the next block starts, so a client with more than a block's worth gets all of it.
  std::size_t& resumeAt() { return resumeAt_; }

 private:
  std::vector<OffsetRecord> records_;
  std::size_t totalBytes_ = 0;
  std::size_t resumeAt_ = 0;
};

/// Writes into `out` the records of one block for `reads`: forced records whole, others only
/// where the source differs from what was sent (split where more than 16 unchanged bytes
/// follow; ranges under 5 bytes whole). Coded per `caps`. What is written counts as sent.
/// `scratch` must hold the longest record. Returns the bytes written (0: nothing changed).
std::size_t buildDeltaRecords(ClientReads& reads, const AreaSource& source, std::uint8_t caps,
                              std::span<std::uint8_t> out, std::span<std::uint8_t> scratch);

}  // namespace vexlor::net
