// Received blocks and records: framing, the bounded record walk, and the delta records sent back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/client_records.h"
#include "net/codec.h"
#include "net/framing.h"
#include "net/offset_records.h"

namespace vexlor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends v as 4 little-endian bytes.
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A block with a hand-computed header; `sizeField` and `sum` may lie.
Bytes block(const Bytes& records, std::int64_t sizeField = -1, int sum = -1, std::uint8_t flags = 0) {
  // When sizeField is negative, the true record length is written. When sum is negative, the byte
  // sum of the records is used, kept to its low 16 bits. 77 stands in the time field.
  Bytes b;
  put32(b, sizeField < 0 ? static_cast<std::uint32_t>(records.size()) : static_cast<std::uint32_t>(sizeField));
  put32(b, 77);
  unsigned s = 0;
  for (auto c : records) s += c;
  if (sum >= 0) s = static_cast<unsigned>(sum);
  b.push_back(static_cast<std::uint8_t>(s));
  b.push_back(static_cast<std::uint8_t>(s >> 8));
  b.push_back(flags);
  b.insert(b.end(), records.begin(), records.end());
  return b;
}

Bytes cat(const Bytes& a, const Bytes& b) {
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

using Outcome = BlockAssembler::Outcome;

// One framing scenario: the reads are committed in order, then next() is called once per expected
// outcome.
struct FramingCase {
  const char* name;
  std::vector<Bytes> reads;         // each read's bytes
  std::vector<Outcome> outcomes;    // what next() gives after the last read, in order
  std::vector<std::size_t> sizes;   // record sizes of the blocks given
  // The corrected value expected on every Block the case yields.
  bool corrected = false;
};

TEST(Framing, Table) {
  const Bytes a = block({1, 2, 3, 4, 5, 6, 7});
  const Bytes b = block({9, 9});
  const Bytes ab = cat(a, b);
  // Notes on the cases. Size 0xFFFFFFFA plus the 11-byte header would wrap, so it counts as
  // oversize. A bad sum discards block b, which came in the same read. In the "corrected" case the
  // size field says 4 but 6 bytes follow, and the sum 21 equals 1+2+...+6. The assembler takes all
  // 6 bytes and marks the block as corrected. A sum of 22 matches neither length and is refused.
  const FramingCase cases[] = {
      {"a block split across reads", {Bytes(a.begin(), a.begin() + 5), Bytes(a.begin() + 5, a.end())},
       {Outcome::Block, Outcome::NeedMore}, {7}},
      {"header split before its size", {Bytes(a.begin(), a.begin() + 2), Bytes(a.begin() + 2, a.end())},
       {Outcome::Block, Outcome::NeedMore}, {7}},
      {"two blocks in one read", {ab}, {Outcome::Block, Outcome::Block, Outcome::NeedMore}, {7, 2}},
      {"carry-over: the second block's start waits", {Bytes(ab.begin(), ab.end() - 1)},
       {Outcome::Block, Outcome::NeedMore}, {7}},
      {"oversize", {block({}, 0x7F00 - 10)}, {Outcome::Oversize, Outcome::NeedMore}, {}},
      {"ulSize that would wrap", {block({}, 0xFFFFFFFA)}, {Outcome::Oversize}, {}},
      {"bad sum empties the buffer", {cat(block({1, 2}, -1, 0x55), b)}, {Outcome::BadSum, Outcome::NeedMore}, {}},
      {"corrected sum over every received byte", {block({1, 2, 3, 4, 5, 6}, 4, 21)}, {Outcome::Block, Outcome::NeedMore},
       {6}, true},
      {"short count, sum still wrong: refused", {block({1, 2, 3, 4, 5, 6}, 4, 22)}, {Outcome::BadSum}, {}},
  };
  for (const auto& c : cases) {
    BlockAssembler rx;
    for (const auto& r : c.reads) {
      auto room = rx.space();
      // Each read must fit in the space the assembler offers.
      ASSERT_GE(room.size(), r.size());
      std::memcpy(room.data(), r.data(), r.size());
      // Every read is committed at time 100, since no case here depends on staleness.
      rx.commit(r.size(), 100);
    }
    std::size_t blockIndex = 0;
    for (auto expected : c.outcomes) {
      BlockAssembler::Block got;
      const auto outcome = rx.next(got);
      ASSERT_EQ(static_cast<int>(outcome), static_cast<int>(expected)) << c.name;
      if (outcome == Outcome::Block) {
        ASSERT_LT(blockIndex, c.sizes.size()) << c.name;
        EXPECT_EQ(got.records.size(), c.sizes[blockIndex++]) << c.name;
        EXPECT_EQ(got.corrected, c.corrected) << c.name;
      }
    }
  }
}

TEST(Framing, CarriedBytesCompleteLaterAndAPartialBlockGoesStale) {
  // a is 11+3 = 14 bytes and b is 11+4 = 15, so the first 20 bytes hold all of a and 6 bytes of
  // b's header.
  const Bytes a = block({1, 2, 3}), b = block({4, 5, 6, 7});
  const Bytes ab = cat(a, b);
  BlockAssembler rx;
  auto feed = [&](const Bytes& bytes, std::uint64_t at) {
    auto room = rx.space();
    std::memcpy(room.data(), bytes.data(), bytes.size());
    rx.commit(bytes.size(), at);
  };
  feed(Bytes(ab.begin(), ab.begin() + 20), 1000);
  BlockAssembler::Block got;
  ASSERT_EQ(rx.next(got), Outcome::Block);
  ASSERT_EQ(rx.next(got), Outcome::NeedMore);
  EXPECT_FALSE(rx.stale(1400));
  // The partial block arrived at 1000: at 1400 it has waited 400 ms and is not stale, while at
  // 1501 it has waited more than 500 ms.
  EXPECT_TRUE(rx.stale(1501)) << "more than 500 ms without the rest";
  feed(Bytes(ab.begin() + 20, ab.end()), 1450);
  ASSERT_EQ(rx.next(got), Outcome::Block);
  EXPECT_EQ(Bytes(got.records.begin(), got.records.end()), (Bytes{4, 5, 6, 7})) << "the carried bytes were kept";
  // The block built from carried-over bytes is flagged afterPartial.
  EXPECT_TRUE(got.afterPartial);
  EXPECT_EQ(rx.pending(), 0u);
}

// Records what the walk delivers, as text.
class Recorder final : public RecordVisitor {
 public:
  void onRead(std::uint32_t o, std::uint32_t s, std::uint8_t caps) override {
    seen += "R" + std::to_string(o) + "," + std::to_string(s) + "," + std::to_string(caps) + ";";
  }
  void onWrite(std::uint32_t o, std::span<const std::uint8_t> d) override {
    seen += "W" + std::to_string(o) + "," + std::to_string(d.size()) + ";";
  }
  void onRemoteButtons(std::span<const std::uint8_t> d) override { seen += "B" + std::to_string(d.size()) + ";"; }
  void onIdentify(const Identification& id) override {
    seen += "I" + id.name + "," + std::to_string(id.hasVersion) + "," + std::to_string(id.capabilities) + "," +
            std::to_string(id.version) + ";";
  }
  void onExtraData(std::uint32_t k, std::span<const std::uint8_t> d) override {
    seen += "E" + std::to_string(k) + "," + std::to_string(d.size()) + ";";
  }
  void onSpecial(std::uint32_t n, std::span<const std::uint8_t> d) override {
    seen += "S" + std::to_string(n) + "," + std::to_string(d.size()) + ";";
  }
  void onExtendedWrite(std::uint32_t o, std::span<const std::uint8_t> d) override {
    seen += "X" + std::to_string(o) + "," + std::to_string(d.size()) + ";";
  }
  std::string seen;
};

// Writes each word as 4 little-endian bytes, then dataBytes filler bytes of 0x11.
Bytes rec(std::initializer_list<std::uint32_t> words, std::size_t dataBytes = 0) {
  Bytes b;
  for (auto w : words) put32(b, w);
  b.insert(b.end(), dataBytes, 0x11);
  return b;
}

struct WalkCase {
  const char* name;
  Bytes records;
  RecordFault fault;
  std::string seen;
};

TEST(RecordWalk, MalformedAndWellFormedRecords) {
  // The 8 bytes are the name "pc1" with its zero, a zero byte, caps 0x0C and the version bytes
  // 0x00 0x69, read as 0x6900 = 26880.
  Bytes ident = rec({kRecIdentify, 8});
  for (char c : std::string("pc1\0", 4)) ident.push_back(static_cast<std::uint8_t>(c));
  ident.insert(ident.end(), {0, 0x0C, 0x00, 0x69});
  Bytes hostileName = rec({kRecIdentify, 44});
  // 44 bytes: the 8 characters "a=b[c]", 0x01 and 0x1b, then 36 'x'. The expected "abc" plus 28
  // 'x' shows the name is cleaned first to "abc" plus 36 'x', then cut to 31 characters.
  const std::string raw = std::string("a=b[c]\x01\x1b") + std::string(36, 'x');
  hostileName.insert(hostileName.end(), raw.begin(), raw.end());
  // Reading the cases: the top two bits of a type are dropped, so 0xC0000001 acts as type 1. After
  // a no-data read, a type-1 read takes no data bytes. 0xFFFF plus 2 ends at 0x10001, past the
  // area. Writes at 0x21000 and above go to onExtendedWrite, 0x1000000 is refused, and more than
  // 8192 bytes is refused either way. 0xFFFFFFF8 plus the header would wrap. A write to 0x8000 is
  // a buttons write, and 68 bytes is past its table.
  const WalkCase cases[] = {
      {"read with data", rec({kRecRead, 0x2BC, 4, 0}, 4), RecordFault::None, "R700,4,0;"},
      {"top two bits of a read ignored", rec({0xC0000001, 0x2BC, 4, 0}, 4), RecordFault::None, "R700,4,0;"},
      {"no-data reads make later type 1 carry none",
       cat(rec({kRecReadRunLength, 0x10, 2, 0}), rec({kRecRead, 0x20, 4, 0})), RecordFault::None,
       "R16,2,1;R32,4,0;"},
      {"short headers announced", rec({kRecReadShortHeaders, 0x10, 2, 0}), RecordFault::None, "R16,2,2;"},
      {"read header cut short", rec({kRecRead, 0x2BC}), RecordFault::Truncated, ""},
      {"read data passes the block", rec({kRecRead, 0x2BC, 8, 0}, 4), RecordFault::Truncated, ""},
      {"read past the area", rec({kRecReadNoData, 0xFFFF, 2, 0}), RecordFault::OutsideArea, ""},
      {"read whose end wraps in 32 bits", rec({kRecReadNoData, 0xFFFFFFFF, 2, 0}), RecordFault::OutsideArea, ""},
      {"write", rec({kRecWrite, 0x0BE8, 4}, 4), RecordFault::None, "W3048,4;"},
      {"write larger than 8192", rec({kRecWrite, 0x100, 8193}, 8193), RecordFault::WriteTooLarge, ""},
      {"write past the area", rec({kRecWrite, 0xFFFE, 4}, 4), RecordFault::OutsideArea, ""},
      {"write to an extended offset", rec({kRecWrite, 0x21000, 4}, 4), RecordFault::None, "X135168,4;"},
      {"write past the extended offsets", rec({kRecWrite, 0x1000000, 4}, 4), RecordFault::OutsideArea, ""},
      {"extended write larger than 8192", rec({kRecWrite, 0x21000, 8193}, 8193), RecordFault::WriteTooLarge, ""},
      {"write data passes the block", rec({kRecWrite, 0x100, 100}, 10), RecordFault::Truncated, ""},
      {"size before the header is added", rec({kRecWrite, 0x100, 0xFFFFFFF8}, 4), RecordFault::Truncated, ""},
      {"remote buttons", rec({kRecWrite, 0x8000, 8}, 8), RecordFault::None, "B8;"},
      {"remote buttons past their table", rec({kRecWrite, 0x8000, 68}, 68), RecordFault::BadButtonWrite, ""},
      {"identification with version", ident, RecordFault::None, "Ipc1,1,12,26880;"},
      {"identification without version", cat(rec({kRecIdentify, 3}), Bytes{'a', 'b', 'c'}), RecordFault::None,
       "Iabc,0,0,0;"},
      {"identification length passes the block", rec({kRecIdentify, 50}, 10), RecordFault::Truncated, ""},
      {"hostile name cleaned and cut", hostileName, RecordFault::None,
       "Iabc" + std::string(28, 'x') + ",0,0,0;"},
      {"extra data", rec({kRecExtraData, 2, 3, 0}, 3), RecordFault::None, "E2,3;"},
      {"extra data passes the block", rec({kRecExtraData, 2, 30, 0}, 3), RecordFault::Truncated, ""},
      {"special request", rec({kRecSpecial, 0xFFFE0001, 0, 0}), RecordFault::None, "S4294836225,0;"},
      {"unknown type ends the block, earlier records kept",
       cat(rec({kRecWrite, 0x100, 1}, 1), rec({0x55, 1, 2, 3})), RecordFault::UnknownType, "W256,1;"},
      {"type cut short", Bytes{1, 0}, RecordFault::Truncated, ""},
  };
  for (const auto& c : cases) {
    Recorder r;
    // The walk returns its RecordFault, and records met before a fault stay delivered.
    EXPECT_EQ(static_cast<int>(walkClientRecords(c.records, r)), static_cast<int>(c.fault)) << c.name;
    EXPECT_EQ(r.seen, c.seen) << c.name;
  }
}

// An image the delta reads from.
class Image final : public AreaSource {
 public:
  // A 64 KiB zeroed image. read() copies straight from it at the given offset.
  Image() : bytes(0x10000, 0) {}
  void read(std::uint32_t offset, std::uint8_t* to, std::uint32_t size) const override {
    std::memcpy(to, bytes.data() + offset, size);
  }
  std::vector<std::uint8_t> bytes;
};

// The records of one built block as "offset+size" entries.
std::string sent(ClientReads& reads, const Image& image, std::size_t room = 4096) {
  // Builds one block of delta records in room bytes, with 0 passed as the third argument. The
  // block is then read back as hexadecimal offset plus payload length per record.
  Bytes out(room), scratch(0x8000);
  const std::size_t n = buildDeltaRecords(reads, image, 0, out, scratch);
  ServerRecordReader reader(std::span<const std::uint8_t>(out.data(), n));
  ServerRecord r;
  std::string text;
  char entry[32];
  while (reader.next(r)) {
    std::snprintf(entry, sizeof entry, "%X+%zu;", r.offset, r.payload.size());
    text += entry;
  }
  return text;
}

struct DeltaCase {
  const char* name;
  std::vector<std::uint32_t> changed;  // offsets whose byte changes after the first send
  std::string expected;
};

TEST(Delta, ChangedSpansSplitWhereMoreThan16UnchangedBytesFollow) {
  // The read covers 0x560 to 0x577. From 0x561 to 0x575, 19 bytes are unchanged in between, so two
  // records go out. From 0x561 to 0x572, 16 are unchanged and one record spans 0x561 to 0x572, 18
  // bytes. From 0x561 to 0x573, 17 are unchanged and the span splits.
  const DeltaCase cases[] = {
      {"one byte", {0x0561}, "561+1;"},
      {"19 unchanged between: two records", {0x0561, 0x0575}, "561+1;575+1;"},
      {"16 unchanged between: one record", {0x0561, 0x0572}, "561+18;"},
      {"17 unchanged between: two records", {0x0561, 0x0573}, "561+1;573+1;"},
      {"nothing changed: nothing sent", {}, ""},
      {"first and last byte", {0x0560, 0x0577}, "560+1;577+1;"},
  };
  for (const auto& c : cases) {
    Image image;
    ClientReads reads;
    // The third argument limits each record's length, as the table test shows, so the 24 bytes
    // stay one record.
    ASSERT_EQ(reads.add(0x0560, 24, 8000), ClientReads::AddResult::Added);
    EXPECT_EQ(sent(reads, image), "560+24;") << "a new record is forced whole: " << c.name;
    // XOR with 0xFF always changes the byte.
    for (auto o : c.changed) image.bytes[o] ^= 0xFF;
    EXPECT_EQ(sent(reads, image), c.expected) << c.name;
    EXPECT_EQ(sent(reads, image), "") << "sent bytes count as the client's: " << c.name;
  }
}

TEST(Delta, ShortRangesWholeForcedRecordsAndOwnWrites) {
  Image image;
  ClientReads reads;
  (void)reads.add(0x3000, 4, 8000);
  (void)reads.add(0x4000, 8, 8000);
  EXPECT_EQ(sent(reads, image), "3000+4;4000+8;");
  image.bytes[0x3002] = 1;
  // The 4-byte range is under 5 bytes, so one changed byte sends all of it.
  EXPECT_EQ(sent(reads, image), "3000+4;") << "under 5 bytes the whole range goes";

  // The client's own writes: echoed below 0x4000, not from 0x4000 on.
  const Bytes mine = {7, 7};
  image.bytes[0x3000] = 7, image.bytes[0x3001] = 7;
  image.bytes[0x4002] = 7, image.bytes[0x4003] = 7;
  reads.noteOwnWrite(0x3000, mine);
  reads.noteOwnWrite(0x4002, mine);
  // Both ranges changed, but only the range at 0x3000 is sent again. The write at 0x4002 is not
  // echoed back.
  EXPECT_EQ(sent(reads, image), "3000+4;");

  reads.forceAll();
  EXPECT_EQ(sent(reads, image), "3000+4;4000+8;") << "forced records go whole";
}

TEST(Delta, AClientWithMoreThanABlockGetsTheRestNextTime) {
  Image image;
  ClientReads reads;
  (void)reads.add(0x1000, 100, 8000);
  (void)reads.add(0x2000, 100, 8000);
  (void)reads.add(0x3000, 100, 8000);
  // With 250 bytes of room, two 100-byte records fit and the third waits. The next block starts
  // with it.
  EXPECT_EQ(sent(reads, image, 250), "1000+100;2000+100;");
  EXPECT_EQ(sent(reads, image, 250), "3000+100;") << "the record that did not fit comes first";
}

TEST(ClientReadsTable, MergeCoverSplitAndCaps) {
  ClientReads reads;
  EXPECT_EQ(reads.add(0x100, 8, 100), ClientReads::AddResult::Added);
  // 0x102 to 0x103 lies inside 0x100 to 0x107, so nothing is added. 0x104 plus 8 then extends the
  // record to 0x100 through 0x10B, 12 bytes.
  EXPECT_EQ(reads.add(0x102, 2, 100), ClientReads::AddResult::Covered);
  EXPECT_EQ(reads.add(0x104, 8, 100), ClientReads::AddResult::Merged);
  EXPECT_EQ(reads.records().size(), 1u);
  EXPECT_EQ(reads.records()[0].length, 12u);
  EXPECT_EQ(reads.add(0x1000, 250, 100), ClientReads::AddResult::Added);
  // 250 bytes with a limit of 100 become pieces of 100, 100 and 50, which gives 4 records in all.
  EXPECT_EQ(reads.records().size(), 4u) << "split into pieces of at most 100 bytes";
  // A zero-length read is refused.
  EXPECT_EQ(reads.add(0x10, 0, 100), ClientReads::AddResult::Refused);

  ClientReads many;
  for (std::uint32_t i = 0; i < kMaxOffsetRecords; ++i) (void)many.add(i * 32, 1, 100);
  // Once kMaxOffsetRecords records are held, any further add is refused.
  EXPECT_EQ(many.add(0xFFF0, 1, 100), ClientReads::AddResult::Refused) << "a cap on each client's records";
}

}  // namespace
}  // namespace vexlor::net
