// The network block format: header sums, run-length coding and the two server record headers.
#include "net/codec.h"

#include <cstring>

namespace vexlor::net {
namespace {

// Marks a three-byte group: the mark, the value, then the count of copies minus one.
constexpr std::uint8_t kRunMark = 0xAA;
// Shorter runs go out as literal bytes, since a group costs three bytes; three 0x07s stay 07 07
// 07.
constexpr std::size_t kMinRun = 4;
constexpr std::size_t kMaxGroup = 256;  // the value plus 255 further copies

}  // namespace

// Adds in 32 bits and keeps the low 16, so the sum wraps: 300 bytes of 0xFF add to 76500, stored
// as 10964.
std::uint16_t sum16(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (auto b : bytes) sum += b;
  return static_cast<std::uint16_t>(sum);
}

// Fields are little-endian: size in bytes 0-3, time 4-7, sum 8-9, flags 10, filling the
// kHeaderSize bytes the caller must supply.
BlockHeader readHeader(const std::uint8_t* p) {
  BlockHeader h;
  h.size = load32(p);
  h.time = load32(p + 4);
  h.sum = static_cast<std::uint16_t>(p[8] | p[9] << 8);
  h.flags = p[10];
  return h;
}

// Same layout as readHeader; size counts only the record bytes, not the 11-byte header, and the
// sum covers just those bytes.
void writeHeader(std::uint8_t* p, std::uint32_t time, std::uint8_t flags, std::span<const std::uint8_t> records) {
  store32(p, static_cast<std::uint32_t>(records.size()));
  store32(p + 4, time);
  const auto sum = sum16(records);
  p[8] = static_cast<std::uint8_t>(sum);
  p[9] = static_cast<std::uint8_t>(sum >> 8);
  p[10] = flags;
}

// Example: 07 07 07 07 07 01 codes to AA 07 04 01, four bytes for six. A lone 0xAA grows to AA AA
// 00, so the output can be longer than the input; when 0 comes back, `out` may still hold a
// partial coding.
std::size_t runLengthEncode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  std::size_t o = 0;
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    const std::uint8_t v = in[i];
    std::size_t run = 1;
    while (i + run < n && in[i + run] == v && run < kMaxGroup) ++run;
    // A mark byte must travel inside a group so the decoder never takes it for the start of one.
    if (run >= kMinRun || v == kRunMark) {
      // A 0xAA always goes as a group, however short its run.
      if (o + 3 > out.size()) return 0;
      out[o++] = kRunMark;
      out[o++] = v;
      // run is at most kMaxGroup, so run - 1 fits a byte; a longer stretch of the same value
      // continues as the next group.
      out[o++] = static_cast<std::uint8_t>(run - 1);
      i += run;
    } else {
      if (o + run > out.size()) return 0;
      for (std::size_t k = 0; k < run; ++k) out[o++] = v;
      i += run;
    }
  }
  return o;
}

// Any byte but the mark is copied literally; a mark takes three bytes and expands to count + 1
// copies. An empty input decodes to length 0.
std::size_t runLengthDecode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  std::size_t o = 0;
  for (std::size_t i = 0; i < in.size();) {
    if (in[i] != kRunMark) {
      if (o >= out.size()) return SIZE_MAX;
      out[o++] = in[i++];
      continue;
    }
    if (i + 3 > in.size()) return SIZE_MAX;
    const std::size_t count = std::size_t(in[i + 2]) + 1;
    if (o + count > out.size()) return SIZE_MAX;
    std::memset(out.data() + o, in[i + 1], count);
    o += count;
    i += 3;
  }
  return o;
}

std::size_t writeServerRecord(std::span<std::uint8_t> out, std::uint32_t offset, std::span<const std::uint8_t> data,
                              std::uint8_t caps) {
  // Short headers carry the offset in 24 bits, so they need the client's capability bit and an
  // offset below 2^24.
  const bool shortHeader = (caps & kCapShortHeaders) != 0 && offset < kShortHeaderLimit;
  const std::size_t header = shortHeader ? kShortRecordHeader : kLongRecordHeader;
  if (out.size() < header) return 0;
  std::uint32_t type = kRecRaw;
  std::size_t payload = data.size();
  if ((caps & kCapRunLength) != 0 && data.size() >= kMinRun) {
    // Coded straight into place; only a strictly shorter coding is kept.
    const std::size_t room = std::min(out.size() - header, data.size() - 1);
    const std::size_t coded = runLengthEncode(data, out.subspan(header, room));
    if (coded != 0) {
      type = kRecRunLength;
      payload = coded;
    }
  }
  if (header + payload > out.size()) return 0;
  // A rejected coding may have left bytes in the payload area; the raw copy overwrites them.
  if (type == kRecRaw && !data.empty()) std::memcpy(out.data() + header, data.data(), data.size());
  std::uint8_t* p = out.data();
  if (shortHeader) {
    p[0] = static_cast<std::uint8_t>(offset);
    p[1] = static_cast<std::uint8_t>(offset >> 8);
    p[2] = static_cast<std::uint8_t>(offset >> 16);
    // The type is stored inverted: raw (1) becomes 0xFE and run-length (3) 0xFC, the bytes the
    // reader uses to tell a short header from a long one.
    p[3] = static_cast<std::uint8_t>(~type);
    p[4] = static_cast<std::uint8_t>(payload);
    p[5] = static_cast<std::uint8_t>(payload >> 8);
  } else {
    store32(p, type);
    store32(p + 4, offset);
    store32(p + 8, static_cast<std::uint32_t>(payload));
    // The long header's last four bytes are written as zero.
    store32(p + 12, 0);
  }
  return header + payload;
}

// Once a record is malformed, every later call returns false without looking at rest_ again.
bool ServerRecordReader::next(ServerRecord& record) {
  if (rest_.empty() || malformed_) return false;
  const std::uint8_t* p = rest_.data();
  std::size_t header = 0;
  std::size_t payload = 0;
  // A short header's fourth byte is 0xFE or 0xFC; a long header's is the type's top byte, 0.
  if (rest_.size() >= kShortRecordHeader && (p[3] == 0xFE || p[3] == 0xFC)) {
    header = kShortRecordHeader;
    record.offset = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    record.type = static_cast<std::uint8_t>(~p[3]);
    payload = std::size_t(p[4]) | std::size_t(p[5]) << 8;
  } else if (rest_.size() >= kLongRecordHeader) {
    header = kLongRecordHeader;
    record.type = load32(p);
    record.offset = load32(p + 4);
    payload = load32(p + 8);
  } else {
    malformed_ = true;
    return false;
  }
  // rest_ holds at least `header` bytes here, so the subtraction cannot wrap; any type but raw or
  // run-length ends the walk.
  if ((record.type != kRecRaw && record.type != kRecRunLength) || payload > rest_.size() - header) {
    malformed_ = true;
    return false;
  }
  // payload points into the caller's buffer and is valid only while that buffer is.
  record.payload = rest_.subspan(header, payload);
  rest_ = rest_.subspan(header + payload);
  return true;
}

}  // namespace vexlor::net
