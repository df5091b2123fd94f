// The block codec against vectors written by hand: run-length coding, both record headers, decoding.
#include <gtest/gtest.h>

#include <vector>

#include "net/codec.h"

namespace vexlor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes repeat(std::uint8_t value, std::size_t n) { return Bytes(n, value); }

struct RunCase {
  const char* name;
  Bytes in;
  Bytes coded;
};

// The vectors fix the coding. A run of 4 or more equal bytes becomes 0xAA, the value, then the run
// length minus one. One group therefore holds at most 256 bytes: 257 gives a full group plus one
// literal, and 260 gives a full group plus a group of 4 (count 3). Any 0xAA byte is always written
// as a group, even alone with count 0.
TEST(RunLength, HandWrittenVectors) {
  const RunCase cases[] = {
      {"run of 3 stays literal", repeat(5, 3), {5, 5, 5}},
      {"run of 4 is a group", repeat(5, 4), {0xAA, 5, 3}},
      {"run of 256 is one group", repeat(7, 256), {0xAA, 7, 0xFF}},
      {"run of 257 leaves one literal", repeat(7, 257), {0xAA, 7, 0xFF, 7}},
      {"run of 260 is two groups", repeat(7, 260), {0xAA, 7, 0xFF, 0xAA, 7, 3}},
      {"a lone 0xAA is a group", {1, 0xAA, 2}, {1, 0xAA, 0xAA, 0, 2}},
      {"two 0xAA", {0xAA, 0xAA}, {0xAA, 0xAA, 1}},
      {"zeros", repeat(0, 10), {0xAA, 0, 9}},
      {"incompressible", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"mixed", {1, 2, 2, 2, 2, 3}, {1, 0xAA, 2, 3, 3}},
  };
  for (const auto& c : cases) {
    // In the worst case every input byte is a lone 0xAA coded as 3 bytes, so 3 times the input
    // length plus slack always fits.
    Bytes out(c.in.size() * 3 + 3);
    const std::size_t n = runLengthEncode(c.in, out);
    out.resize(n);
    EXPECT_EQ(out, c.coded) << c.name;
    Bytes back(c.in.size());
    // Decoding returns the number of bytes it wrote, which must equal the original length.
    EXPECT_EQ(runLengthDecode(c.coded, back), c.in.size()) << c.name;
    EXPECT_EQ(back, c.in) << c.name;
  }
}

// The decoder returns SIZE_MAX on failure. {0xAA, 0, 8} expands to 9 bytes and repeat(1, 9) is 9
// literals, and neither fits in 8. A 3-byte literal run does not fit in 2 bytes, so the encoder
// returns 0.
TEST(RunLength, DecodingRefusesCutGroupsAndOverflow) {
  Bytes out(8);
  EXPECT_EQ(runLengthDecode(Bytes{1, 0xAA, 0}, out), SIZE_MAX) << "group cut short";
  EXPECT_EQ(runLengthDecode(Bytes{0xAA, 0, 8}, out), SIZE_MAX) << "9 bytes into 8";
  EXPECT_EQ(runLengthDecode(repeat(1, 9), out), SIZE_MAX);
  Bytes small(2);
  EXPECT_EQ(runLengthEncode(repeat(1, 3), small), 0u) << "coding that does not fit reports 0";
}

struct RecordCase {
  const char* name;
  std::uint32_t offset;
  Bytes data;
  std::uint8_t caps;
  Bytes wire;
};

// From the vectors, a long header is the type, offset and size as 4-byte little-endian words, then
// 4 zero bytes: 16 bytes in all, with type 1 for raw and 3 for coded. A short header is a 3-byte
// offset, a marker (0xFE raw, 0xFC coded) and a 2-byte size: 6 bytes. Coding is kept only when it
// is shorter, data under 4 bytes is never coded, and 0x1000000 needs more than 3 offset bytes, so
// it keeps the long header.
TEST(ServerRecord, BothHeadersRawAndCoded) {
  const RecordCase cases[] = {
      {"long header, raw", 0x02BC, {1, 2, 3, 4}, 0,
       {1, 0, 0, 0, 0xBC, 2, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}},
      {"short header, raw", 0x02BC, {1, 2, 3, 4}, kCapShortHeaders, {0xBC, 2, 0, 0xFE, 4, 0, 1, 2, 3, 4}},
      {"short header, coded", 0x5000, repeat(0, 8), kCapShortHeaders | kCapRunLength,
       {0, 0x50, 0, 0xFC, 3, 0, 0xAA, 0, 7}},
      {"long header, coded", 0x5000, repeat(0, 8), kCapRunLength,
       {3, 0, 0, 0, 0, 0x50, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0, 7}},
      {"coding not shorter: raw", 0x10, {1, 2, 3, 4}, kCapRunLength,
       {1, 0, 0, 0, 0x10, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}},
      {"under 4 bytes never coded", 0x10, repeat(0, 3), kCapRunLength | kCapShortHeaders, {0x10, 0, 0, 0xFE, 3, 0, 0, 0, 0}},
      {"extended offset keeps the long header", 0x1000000, {9}, kCapShortHeaders,
       {1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 9}},
  };
  for (const auto& c : cases) {
    // 64 bytes holds every record in the table.
    Bytes out(64);
    const std::size_t n = writeServerRecord(out, c.offset, c.data, c.caps);
    out.resize(n);
    EXPECT_EQ(out, c.wire) << c.name;

    ServerRecordReader reader(c.wire);
    ServerRecord r;
    ASSERT_TRUE(reader.next(r)) << c.name;
    EXPECT_EQ(r.offset, c.offset) << c.name;
    Bytes decoded(c.data.size());
    // A coded payload is expanded before it is compared with the original data.
    if (r.type == kRecRunLength) {
      EXPECT_EQ(runLengthDecode(r.payload, decoded), c.data.size()) << c.name;
    } else {
      decoded.assign(r.payload.begin(), r.payload.end());
    }
    EXPECT_EQ(decoded, c.data) << c.name;
    // A second next() returns false while malformed() stays false, which marks a clean end of
    // records apart from a bad one.
    EXPECT_FALSE(reader.next(r));
    EXPECT_FALSE(reader.malformed()) << c.name;
  }
}

TEST(ServerRecord, ReaderStopsAtMalformedRecords) {
  // The third case's size of 0xFFFFFFFF added to the header must be refused rather than wrap
  // around 32 bits.
  const Bytes cases[] = {
      {0xBC, 2, 0, 0xFE, 5, 0, 1, 2, 3, 4},                    // payload cut short
      {7, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // unknown type
      {1, 0, 0, 0, 0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},  // size near 2^32
      {1, 0, 0},                                              // header cut short
  };
  for (const auto& wire : cases) {
    ServerRecordReader reader(wire);
    ServerRecord r;
    EXPECT_FALSE(reader.next(r));
    EXPECT_TRUE(reader.malformed());
  }
  Bytes out(64);
  // A short header of 6 bytes plus 4 payload bytes needs 10, one more than the 9-byte span, so the
  // writer returns 0.
  EXPECT_EQ(writeServerRecord(std::span<std::uint8_t>(out.data(), 9), 0x10, Bytes{1, 2, 3, 4}, kCapShortHeaders), 0u)
      << "a record that does not fit is not written";
}

TEST(BlockHeader, SumWrapsAndHeaderRoundTrips) {
  // 0xFF times 258 is 65790, which wraps to 254 in 16 bits.
  EXPECT_EQ(sum16(repeat(0xFF, 258)), static_cast<std::uint16_t>(0xFF * 258));
  const Bytes records = {1, 2, 3};
  std::uint8_t header[kHeaderSize];
  writeHeader(header, 0x01020304, kBroadcastFlag, records);
  // From the expected bytes, the 11-byte header is the record size (4 bytes) and the time (4
  // bytes), both little-endian, then the 16-bit sum of the records (1+2+3=6) and the flags byte.
  const Bytes expected = {3, 0, 0, 0, 4, 3, 2, 1, 6, 0, 0x80};
  EXPECT_EQ(Bytes(header, header + kHeaderSize), expected);
  const auto h = readHeader(header);
  EXPECT_EQ(h.size, 3u);
  EXPECT_EQ(h.time, 0x01020304u);
  EXPECT_EQ(h.sum, 6);
  EXPECT_EQ(h.flags, kBroadcastFlag);
}

}  // namespace
}  // namespace vexlor::net
