// The network block format: the 11-byte header and its sum, server records and run-length coding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vexlor::net {

inline constexpr std::size_t kHeaderSize = 11;
/// The largest block either side sends or accepts, header included.
inline constexpr std::size_t kMaxBlock = 0x7F00;
inline constexpr std::uint8_t kBroadcastFlag = 0x80;

/// Record types a client sends.
inline constexpr std::uint32_t kRecRead = 1;
inline constexpr std::uint32_t kRecWrite = 2;
inline constexpr std::uint32_t kRecReadNoData = 0x1001;
inline constexpr std::uint32_t kRecReadRunLength = 0x3001;
inline constexpr std::uint32_t kRecReadShortHeaders = 0x7001;
inline constexpr std::uint32_t kRecIdentify = 0x1002;
inline constexpr std::uint32_t kRecExtraData = 0xED;
inline constexpr std::uint32_t kRecSpecial = 0xABAC;
/// Record types the server sends.
inline constexpr std::uint32_t kRecRaw = 1;
inline constexpr std::uint32_t kRecRunLength = 3;

inline constexpr std::size_t kLongRecordHeader = 16;
inline constexpr std::size_t kShortRecordHeader = 6;
/// Offsets from here on always take the 16-byte header.
inline constexpr std::uint32_t kShortHeaderLimit = 0x1000000;

/// Client capability bits.
inline constexpr std::uint8_t kCapRunLength = 1;
inline constexpr std::uint8_t kCapShortHeaders = 2;
inline constexpr std::uint8_t kCapGpsOut = 4;
inline constexpr std::uint8_t kCapRemoteZid = 8;

struct BlockHeader {
  std::uint32_t size = 0;  ///< record bytes after the header
  std::uint32_t time = 0;
  std::uint16_t sum = 0;
  std::uint8_t flags = 0;
};

inline std::uint32_t load32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline void store32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

/// The 16-bit wrapping sum of bytes.
std::uint16_t sum16(std::span<const std::uint8_t> bytes);

/// Reads a header from at least kHeaderSize bytes.
BlockHeader readHeader(const std::uint8_t* p);
/// Writes a header; `records` are the bytes after it, summed into the header.
void writeHeader(std::uint8_t* p, std::uint32_t time, std::uint8_t flags, std::span<const std::uint8_t> records);

/// Run-length codes `in` into `out`; returns the coded length, or 0 when it would not fit in
/// `out` (the caller then sends raw bytes).
std::size_t runLengthEncode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
/// Decodes into `out`; returns the decoded length, or SIZE_MAX when the input is malformed
/// (a group cut short) or would not fit.
std::size_t runLengthDecode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

/// Appends one server record for `data` at `offset` to `out`, coded per `caps` (run-length
/// only for 4 bytes or more and only when shorter; short headers below kShortHeaderLimit).
/// Returns the bytes written, or 0 when it does not fit in `out`.
std::size_t writeServerRecord(std::span<std::uint8_t> out, std::uint32_t offset, std::span<const std::uint8_t> data,
                              std::uint8_t caps);

/// One record decoded from a server block.
struct ServerRecord {
  std::uint32_t type = 0;  ///< kRecRaw or kRecRunLength
  std::uint32_t offset = 0;
  std::span<const std::uint8_t> payload;  ///< raw or coded bytes as sent
};

/// Walks server records in `records`; `next` returns false at the end or when a record is
/// malformed (`malformed()` tells which).
class ServerRecordReader {
 public:
  explicit ServerRecordReader(std::span<const std::uint8_t> records) : rest_(records) {}
  bool next(ServerRecord& record);
  bool malformed() const { return malformed_; }

 private:
  std::span<const std::uint8_t> rest_;
  bool malformed_ = false;
};

}  // namespace vexlor::net
