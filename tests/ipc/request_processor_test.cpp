// Tests of the request walk against real shared-memory mappings: record tables, errors, hostile lists.
#include "ipc/request_processor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ipc/mapping_cache.h"
#include "platform/shared_memory.h"
#include "tests/support/ipc/request_list.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::ipc {
namespace {

using test::RequestList;

// Stands in for the atom-name lookup. An unknown atom gives 0. A known one copies at most
// `capacity` bytes of its name, adds no terminator and returns the count copied, so a name longer
// than the buffer comes back truncated.
class FakeAtoms final : public AtomNames {
 public:
  std::map<std::uint16_t, std::string> names;
  std::size_t atomName(std::uint16_t atom, char* buffer, std::size_t capacity) override {
    auto it = names.find(atom);
    if (it == names.end()) return 0;
    const std::size_t n = std::min(capacity, it->second.size());
    std::memcpy(buffer, it->second.data(), n);
    return n;
  }
};

// Records the field of each extended read and write in call order. Each read fills only the first
// data byte with 0x77, which the tests check. When `slowsBy1Ms` points at the fixture clock, every
// read moves that clock on by 1 ms, so a list of N extended reads takes N ms.
class RecordingExtended final : public ExtendedRequestHandler {
 public:
  std::vector<std::uint32_t> reads, writes;
  platform::FakeClock* slowsBy1Ms = nullptr;  ///< set: each read takes a millisecond
  void read(std::uint32_t field, std::uint32_t, std::uint8_t* data) override {
    reads.push_back(field);
    if (slowsBy1Ms != nullptr) slowsBy1Ms->advanceMs(1);
    data[0] = 0x77;
  }
  void write(std::uint32_t field, std::uint32_t, const std::uint8_t*) override { writes.push_back(field); }
};

// The static counter and the process id keep names distinct within one run and across test
// processes run at once. The pid follows the "IPC:" marker in hex, so parseClientId reads it from
// these names as the client id. snprintf truncates to the 96-byte buffer and always ends it with a
// terminator.
std::string uniqueName(const char* tag) {
  static int counter = 0;
  char name[96];
  std::snprintf(name, sizeof name, "vexlor-test-%s-IPC:%x:%d", tag, static_cast<unsigned>(getpid()), ++counter);
  return name;
}

// The atom that place() binds to the newest mapping name. Tests pass it to ProcessRequest to reach
// that mapping.
constexpr std::uint16_t kAtom = 0xC123;

// Members are initialised in declaration order, so area_ through log_ exist before processor_ is
// built from them. Moving processor_ above any of them would hand it references to unbuilt
// objects.
class RequestProcessorTest : public ::testing::Test {
 protected:
  // Startup is marked complete because reads served before it return zeros, as
  // ReadsBeforeStartupAreZeros shows. Read and write logging is on because error lines are only
  // logged with one of them set. The cache gets this process's uid for requester 1.
  RequestProcessorTest()
      : processor_({area_, clock_, queue_, &atoms_, &cache_, &extended_,
                    &log_, {}}) {
    area_.setStartupComplete();
    area_.setLogOptions(kLogWrites | kLogReads);
    cache_.setRequester(1, static_cast<std::uint32_t>(getuid()));
  }
  // Unlinks every name place() pushed, ignoring results. A name whose creation failed is still in
  // the list, and unlinking it just fails.
  ~RequestProcessorTest() override {
    for (const auto& name : created_) (void)platform::SharedMemory::unlink(name);
  }

  /// Creates a mapping of `size` bytes holding `list` at `at`, named with an atom.
  std::uint8_t* place(const RequestList& list, std::size_t size = 4096, std::size_t at = 0) {
    // Each call makes a new mapping and rebinds kAtom to it, so the next ProcessRequest(kAtom,
    // ...) opens this mapping and not an earlier one.
    const std::string name = uniqueName("walk");
    auto created = platform::SharedMemory::create(name, size);
    EXPECT_TRUE(created) << created.message();
    created_.push_back(name);
    memory_ = created.take();
    // The copy is clipped to `size - at`, so a list longer than the space left is cut short. `at`
    // must not exceed `size`. The returned pointer is the mapping base, not `base + at`, so
    // callers add the start themselves.
    std::memcpy(memory_.data() + at, list.bytes().data(), std::min(list.size(), size - at));
    atoms_.names[kAtom] = name;
    return memory_.data();
  }

  // Reads 4 bytes of the area's read image in host byte order. This is what clients see, not the
  // write image.
  std::uint32_t readImage32(std::uint32_t offset) {
    std::uint32_t value = 0;
    area_.loadRead(offset, &value, 4);
    return value;
  }
  // Only an exact match of a whole line counts. A substring does not.
  bool logged(std::string_view text) const {
    for (const auto& line : log_.lines()) {
      if (line == text) return true;
    }
    return false;
  }

  OffsetArea area_;
  platform::FakeClock clock_;
  DeferredWriteQueue queue_;
  FakeAtoms atoms_;
  MappingCache cache_;
  RecordingExtended extended_;
  platform::RecordingLog log_;
  RequestProcessor processor_;
  platform::SharedMemory memory_;
  std::vector<std::string> created_;
};

// memcpy avoids an unaligned 32-bit load from the mapping, and the value comes out in host byte
// order.
std::uint32_t at32(const std::uint8_t* base, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, base + at, 4);
  return v;
}

TEST_F(RequestProcessorTest, MixedReadsAndWrites) {
  std::size_t read32At = 0, read64At = 0;
  RequestList list;
  // Both reads see 12345 because the write reaches the read image before the next record is
  // walked. The offsets recorded are those of each read's data slot.
  list.write32(0x66C0, 12345).read(1, 0x66C0, 4, &read32At).read(4, 0x66C0, 4, &read64At).end();
  const std::uint8_t* view = place(list);
  EXPECT_EQ(processor_.ProcessRequest(kAtom, 0, kTagVxlrMain), 1);
  EXPECT_EQ(at32(view, read32At), 12345u);
  EXPECT_EQ(at32(view, read64At), 12345u);
  // A record is its header followed by its data. The gap from the first read's data to the
  // second's is its 4 data bytes plus the 20-byte id 4 header of the next record.
  EXPECT_EQ(read64At - read32At, 4 + 20u) << "id 4 uses the 20-byte header";
}

TEST_F(RequestProcessorTest, EdgeCasesOfOneList) {
  struct Case {
    const char* name;
    RequestList list;
    int result;
    std::uint32_t checkOffset;  // read image value to check (0: none)
    std::uint32_t expected;
  };
  std::vector<Case> cases;
  // The walk stops at the first id 0 with result 1, so the write after it is never applied and
  // 0x66C0 stays 0.
  cases.push_back({"first id 0", RequestList().end().write32(0x66C0, 5).end(), 1, 0x66C0, 0});
  cases.push_back({"size-0 read advances by its header",
                   RequestList().read(1, 0x66C0, 0).write32(0x66C0, 6).end(), 1, 0x66C0, 6});
  cases.push_back({"write below 0x10 is refused silently",
                   RequestList().write32(0x0008, 7).write32(0x66C0, 8).end(), 1, 0x0008, 0});
  cases.push_back({"id 3 after a write stops with 0, write stays",
                   RequestList().write32(0x66C0, 9).raw32(3).raw32(0).raw32(0).end(), 0, 0x66C0, 9});
  // Field 0x810010 decodes as plain offset 0x10010, as in OffsetFieldTest. The check at 0x0010
  // shows it is not folded into the area's low 16 bits.
  cases.push_back({"0x810000 write changes nothing",
                   RequestList().write32(0x810010, 10).end(), 1, 0x0010, 0});
  // Every case gets a fresh mapping, but area_ is shared across cases. The store after each case
  // clears 0x66C0 in the read image so one case's write cannot satisfy the next case's check. An
  // offset of 0 skips the check.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    place(c.list);
    EXPECT_EQ(processor_.ProcessRequest(kAtom, 0, kTagVxlrMain), c.result);
    if (c.checkOffset != 0) {
      EXPECT_EQ(readImage32(c.checkOffset), c.expected);
    }
    const std::uint32_t zero = 0;
    area_.storeRead(0x66C0, &zero, 4);
  }
  // Only the id 3 case is expected to produce this line. It is checked once after the loop because
  // log_ is not cleared between cases.
  EXPECT_TRUE(logged("IPC ERROR: Unrecognised FS6IPC request"));
}

TEST_F(RequestProcessorTest, RefusedReadKeepsClientBytesAndWalkGoesOn) {
  std::size_t edgeAt = 0, nextAt = 0;
  const std::uint32_t value = 0x01020304;
  area_.storeRead(0x3000, &value, 4);
  RequestList list;
  // A 2-byte read at 0xFFFF runs past the area and is refused. The walk still goes on to the next
  // record and returns 1.
  list.read(1, 0xFFFF, 2, &edgeAt).read(1, 0x3000, 4, &nextAt).end();
  const std::uint8_t* view = place(list);
  EXPECT_EQ(processor_.ProcessRequest(kAtom, 0, kTagVxlrMain), 1);
  // 0xCC is the filler the request list leaves in read data slots. Seeing it unchanged shows the
  // refused read wrote nothing back.
  EXPECT_EQ(view[edgeAt], 0xCC);
  EXPECT_EQ(view[edgeAt + 1], 0xCC);
  EXPECT_EQ(at32(view, nextAt), value);
}

TEST_F(RequestProcessorTest, ReadsSetBit1Of330CAndCombineBlockIsCopied) {
  const std::uint32_t block = 0xA5A5A5A5;
  area_.storeRead(0x0558, &block, 4);
  // An empty list serves no read: the combine block at 0x0558 is still copied from the read image
  // to the write image, while bit 1 of 0x330C stays clear.
  place(RequestList().end());
  EXPECT_EQ(processor_.ProcessRequest(kAtom, 0, kTagVxlrMain), 1);
  std::uint32_t written = 0;
  area_.loadWrite(0x0558, &written, 4);
  EXPECT_EQ(written, block);
  EXPECT_EQ(readImage32(0x330C) & 2u, 0u);
  // The bit is set as soon as a read is served: a later read of the same list sees it.
  std::size_t flagsAt = 0;
  // The first read sets the bit before the second is served, so the 2-byte read of 0x330C later in
  // the same list already sees bit 1.
  const std::uint8_t* view = place(RequestList().read(1, 0x3000, 1).read(1, 0x330C, 2, &flagsAt).end());
  EXPECT_EQ(processor_.ProcessRequest(kAtom, 0, kTagVxlrMain), 1);
  EXPECT_EQ(readImage32(0x330C) & 2u, 2u);
  EXPECT_EQ(view[flagsAt] & 2u, 2u);
}

TEST_F(RequestProcessorTest, ExtendedAndAboveAreaFields) {
  std::size_t extAt = 0, aboveAt = 0;
  RequestList list;
  // 0x800000 goes to the extended handler for both the read and the write. 0x810000 is a plain
  // offset above the area, so its read is refused and its slot keeps the 0xCC filler.
  list.read(1, 0x800000, 4, &extAt).read(1, 0x810000, 4, &aboveAt).write32(0x800000, 1).end();
  const std::uint8_t* view = place(list);
  EXPECT_EQ(processor_.ProcessRequest(kAtom, 0, kTagVxlrMain), 1);
  EXPECT_EQ(extended_.reads, std::vector<std::uint32_t>{0x800000});
  EXPECT_EQ(extended_.writes, std::vector<std::uint32_t>{0x800000});
  EXPECT_EQ(view[extAt], 0x77);
  EXPECT_EQ(view[aboveAt], 0xCC);
}

TEST_F(RequestProcessorTest, ReadsBeforeStartupAreZeros) {
  // This area never gets setStartupComplete, so the 99 stored at 0x3000 must read back as 0. The
  // processor shares the fixture's clock, queue, atoms and cache, but has no extended handler and
  // no log.
  OffsetArea area;
  const std::uint32_t value = 99;
  area.storeRead(0x3000, &value, 4);
  RequestProcessor processor({area, clock_, queue_, &atoms_, &cache_, nullptr, {}, {}});
  std::size_t at = 0;
  const std::uint8_t* view = place(RequestList().read(1, 0x3000, 4, &at).end());
  EXPECT_EQ(processor.ProcessRequest(kAtom, 0, kTagVxlrMain), 1);
  EXPECT_EQ(at32(view, at), 0u);
}

TEST_F(RequestProcessorTest, OpeningErrors) {
  place(RequestList().end());
  struct Case {
    const char* name;
    std::uint32_t atom;
    std::uint64_t start;
    std::string_view line;
  };
  // Atom 0x10000 is reported as a zero atom, which shows only its low 16 bits are used. Any start
  // of 0xFFFE or more is refused before the mapping is looked at, even with a valid atom.
  const Case cases[] = {
      {"zero atom", 0x10000, 0, "IPC ERROR: zero Atom Id"},
      {"unknown atom", 0xC999, 0, "IPC ERROR: Atom Id not recognised"},
      {"start 0xFFFE", kAtom, 0xFFFE, "IPC ERROR: Offset >= 65534"},
      {"start 0xFFFFFFFF", kAtom, 0xFFFFFFFF, "IPC ERROR: Offset >= 65534"},
  };
  for (const auto& c : cases) {
    log_.clear();
    EXPECT_EQ(processor_.ProcessRequest(c.atom, c.start, kTagVxlrMain), 0) << c.name;
    EXPECT_TRUE(logged(c.line)) << c.name;
  }
  // A name that resolves to no existing object fails at open time with the error code in the log
  // line.
  atoms_.names[kAtom] = "vexlor-test-missing-IPC:1";
  log_.clear();
  EXPECT_EQ(processor_.ProcessRequest(kAtom, 0, kTagVxlrMain), 0);
  EXPECT_TRUE(logged("IPC ERROR: Cannot OpenFileMapping (Error=2)"));
  // A name containing a path is refused with 0. Its log line is not checked here.
  atoms_.names[kAtom] = "../etc/passwd";
  EXPECT_EQ(processor_.ProcessRequest(kAtom, 0, kTagVxlrMain), 0);
}

TEST_F(RequestProcessorTest, ErrorsAreLoggedOnlyWithReadOrWriteLogging) {
  // With neither read nor write logging set, a failing request returns 0 and logs nothing at all.
  area_.setLogOptions(0);
  EXPECT_EQ(processor_.ProcessRequest(0, 0, kTagVxlrMain), 0);
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(RequestProcessorTest, StartOffsetInsideMapping) {
  std::size_t at = 0;
  const std::uint32_t value = 4242;
  area_.storeRead(0x3000, &value, 4);
  RequestList list;
  list.read(1, 0x3000, 4, &at).end();
  // The list sits 100 bytes into the mapping and the request starts there. Results land relative
  // to that start, at `100 + at`.
  const std::uint8_t* view = place(list, 4096, 100);
  EXPECT_EQ(processor_.ProcessRequest(kAtom, 100, kTagVxlrMain), 1);
  EXPECT_EQ(at32(view, 100 + at), value);
}

TEST_F(RequestProcessorTest, HostileListsFailWithoutTouchingAnythingOutside) {
  struct Case {
    const char* name;
    RequestList list;
    std::size_t at;     // where the list is placed in a 4096-byte mapping
    std::size_t start;  // where the request says the list starts
  };
  // Only id and offset, placed in the last 8 bytes, so the size field would lie past the end.
  RequestList headerPastEnd;
  headerPastEnd.raw32(1).raw32(0x3000);
  RequestList dataPastEnd;
  // A complete 16-byte header in the last 16 bytes, but its 64 data bytes lie wholly outside.
  dataPastEnd.raw32(1).raw32(0x3000).raw32(64).raw32(0);
  RequestList hugeSize;
  // 0xFFFFFFF4 is 2^32 - 12, so adding a 12-byte header in 32-bit arithmetic wraps to 0. A bound
  // check done that way would pass, and the walk must still refuse it.
  hugeSize.raw32(1).raw32(0x3000).raw32(0xFFFFFFF4).raw32(0);
  RequestList hugeWrite;
  hugeWrite.raw32(2).raw32(0x3000).raw32(0xFFFFFFF4);
  RequestList noEnd;
  // One complete write record in the final 16 bytes with no end marker after it. The walk applies
  // it, then finds the next header past the end.
  noEnd.write32(0x3000, 1);
  const Case cases[] = {
      {"header past the end", headerPastEnd, 4096 - 8, 4096 - 8},
      {"data past the end", dataPastEnd, 4096 - 16, 4096 - 16},
      {"size 0xFFFFFFF4", hugeSize, 0, 0},
      {"write size 0xFFFFFFF4", hugeWrite, 4096 - 12, 4096 - 12},
      {"no end marker", noEnd, 4096 - 16, 4096 - 16},
      {"start past the mapping", RequestList().end(), 0, 4096},
  };
  for (const auto& c : cases) {
    log_.clear();
    place(c.list, 4096, c.at);
    EXPECT_EQ(processor_.ProcessRequest(kAtom, c.start, kTagVxlrMain), 0) << c.name;
    EXPECT_TRUE(logged("IPC ERROR: Request runs past the end of the mapping")) << c.name;
  }
  // Only the no-end-marker case writes 0x3000. area_ is shared across the cases, so the 1 here is
  // that case's write, kept although the request failed.
  EXPECT_EQ(readImage32(0x3000), 1u) << "the write before the missing end stays applied";
}

// One request may not hold the user-interface thread: past its bound the rest is refused.
TEST_F(RequestProcessorTest, ARequestIsBoundedInRecords) {
  // With `extra` 0 the list holds exactly kMaxRecordsPerRequest records, one write plus the reads,
  // and it succeeds. With `extra` 1 it holds one record over the bound, so the request returns 0
  // and logs the line. The write at the head still stays.
  for (const std::uint32_t extra : {0u, 1u}) {
    log_.clear();
    RequestList list;
    list.write32(0x3000, 7 + extra);
    // Size-0 id 4 reads carry no data, so each adds only its 20-byte header.
    for (std::uint32_t i = 1; i < kMaxRecordsPerRequest + extra; ++i) list.read(4, 0x3000, 0);
    list.end();
    // The mapping is exactly the list's size, so the bound, and not the end of the mapping, is
    // what stops the longer list.
    place(list, list.size());
    EXPECT_EQ(processor_.ProcessRequest(kAtom, 0, kTagVxlrMain), extra == 0 ? 1 : 0) << extra;
    EXPECT_EQ(logged("IPC ERROR: Request list too long, the rest refused"), extra == 1);
    EXPECT_EQ(readImage32(0x3000), 7 + extra) << "records before the bound stay applied";
  }
}

// Slow records end the walk too: the clock is looked at every 256 records, and once more than
// 200 ms have passed the rest is refused.
TEST_F(RequestProcessorTest, ARequestIsBoundedInTime) {
  extended_.slowsBy1Ms = &clock_;
  RequestList list;
  // Each extended read costs 1 ms on the fake clock. After 255 reads, 255 ms have passed, which is
  // over 200, so the look at the clock before the 256th record ends the walk. The trailing write
  // is never reached.
  for (int i = 0; i < 1000; ++i) list.read(1, 0x800000, 4);
  list.write32(0x3000, 9).end();
  place(list, list.size());
  EXPECT_EQ(processor_.ProcessRequest(kAtom, 0, kTagVxlrMain), 0);
  EXPECT_TRUE(logged("IPC ERROR: Request list too long, the rest refused"));
  EXPECT_EQ(extended_.reads.size(), 255u) << "the first look at the clock after 255 ms stops it";
  EXPECT_EQ(readImage32(0x3000), 0u) << "records after the bound are refused";

  // A slow list shorter than the stretch between looks at the clock is served whole.
  extended_.reads.clear();
  // The clock is not reset and already stands past 255 ms. Only the elapsed time of the new
  // request matters.
  log_.clear();
  RequestList quick;
  // 200 reads plus a write and the end marker stay under 256 records, so no look at the clock
  // happens. That makes 200 ms of reads acceptable here.
  for (int i = 0; i < 200; ++i) quick.read(1, 0x800000, 4);
  quick.write32(0x3000, 9).end();
  place(quick, quick.size());
  EXPECT_EQ(processor_.ProcessRequest(kAtom, 0, kTagVxlrMain), 1);
  EXPECT_EQ(readImage32(0x3000), 9u);
}

// A sealed object attached by the connection is walked in place, with the same results.
TEST_F(RequestProcessorTest, AttachedSealedMappingIsWalkedInPlace) {
  auto sealed = platform::SharedMemory::createSealed("attached-IPC:2A", 4096);
  ASSERT_TRUE(sealed) << sealed.message();
  // A sealed object refuses to shrink, so its size cannot change under the walk.
  EXPECT_NE(::ftruncate(sealed->fd(), 0), 0) << "it cannot shrink";
  std::size_t dataAt = 0;
  RequestList list;
  list.write32(0x3000, 0x01020304).read(4, 0x3304, 4, &dataAt).end();
  // The list starts 8 bytes in, matching the start of 8 passed to ProcessAttached.
  std::memcpy(sealed->data() + 8, list.bytes().data(), list.size());
  area_.storeRead(0x3304, "\x11\x22\x33\x44", 4);
  EXPECT_EQ(processor_.ProcessAttached(sealed->data(), sealed->size(), true, 0x2A, 8, kTagVxlrMain), 1);
  // The bytes 11 22 33 44 come back as 0x44332211 because at32 reads them in host order on a
  // little-endian host.
  EXPECT_EQ(at32(sealed->data() + 8, dataAt), 0x44332211u);
  EXPECT_EQ(readImage32(0x3000), 0x01020304u);
  // ProcessAttached records the client id it was given in the area's request state.
  EXPECT_EQ(area_.requestState().clientId.load(), 0x2Au);
  // The start limit applies to attached objects as it does to named mappings.
  EXPECT_EQ(processor_.ProcessAttached(sealed->data(), sealed->size(), true, 0x2A, 0xFFFE, kTagVxlrMain), 0);
  EXPECT_TRUE(logged("IPC ERROR: Offset >= 65534"));
}

// Keeps every access-log line the area emits, so tests can compare offsets, sizes, tags and client
// ids.
class LineCapture final : public AccessLog {
 public:
  std::vector<AccessLine> reads, writes;
  void readLine(const AccessLine& line) override { reads.push_back(line); }
  void writeLine(const AccessLine& line) override { writes.push_back(line); }
};

// Reads of a list used in place are served in a loop of their own; whatever surrounds them,
// the results match the record-by-record walk of the same list in a named mapping.
TEST(InPlaceReadsTest, MatchTheRecordByRecordWalk) {
  // One side of the comparison: its own area, holding the same pattern as the other's.
  struct Side {
    // The area is listed first and the processor last, so every member the processor refers to is
    // built before it.
    std::unique_ptr<OffsetArea> area = std::make_unique<OffsetArea>();
    platform::FakeClock clock;
    DeferredWriteQueue queue;
    FakeAtoms atoms;
    MappingCache cache;
    platform::RecordingLog log;
    RecordingExtended extended;
    LineCapture access;
    RequestProcessor processor{{*area, clock, queue, &atoms, &cache, &extended, &log, {}}};
    explicit Side(std::uint64_t logOptions) {
      area->setAccessLog(&access);
      std::vector<std::uint8_t> pattern(kAreaSize);
      // Each byte gets a position-dependent value, for example i = 256 gives 1793, stored as 1. A
      // read returning bytes from the wrong place therefore shows up.
      for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
      area->storeRead(0, pattern.data(), kAreaSize);
      // Clears the read-served flags so both sides start with bit 1 of 0x330C clear.
      area->storeRead(0x330C, "\0\0", 2);  // no read done yet
      // Fills the side buffer 8 bytes at a time through the in-process write path with the same
      // pattern.
      for (std::uint32_t at = kSideBufferStart; at < kSideBufferStart + kSideBufferSize; at += 8) {
        (void)area->WriteOffsets(at, 8, pattern.data() + at, kTagInProcess, false, false);
      }
      area->setStartupComplete();
      area->setLogOptions(logOptions);
      cache.setRequester(1, static_cast<std::uint32_t>(getuid()));
    }
  };
  RequestList many;
  // One read in three uses id 1 and the rest id 4. Reads 0 and 300 target 0x330C, so they observe
  // the read-served flag. The others cover 0x2000 to 0x295C, and the 600 records cross at least
  // two 256-record stretches.
  for (std::uint32_t i = 0; i < 600; ++i) many.read(i % 3 == 0 ? 1 : 4, i % 300 == 0 ? 0x330C : 0x2000 + 4 * i, 4);
  many.end();
  RequestList mixed;
  mixed.read(1, 0x3000, 4)
      .write32(0x66C0, 0x5EA1ED)
      .read(4, 0x66C0, 4)
      .read(4, 0x0D70, 8)        // the side buffer
      .read(4, 0x0D90, 16)       // past the side buffer: refused
      .read(4, 0xFFFE, 4)        // past the area: refused
      .read(4, 0x800001, 4)      // extended
      .read(4, 0x8F1234, 4)      // bit 23 with bits 16-19: an offset above the area
      .read(4, 0x3100, 0)
      .read(1, 0x3104, 13)
      .read(4, 0x3200, 8)
      .raw32(3);                 // unrecognised
  RequestList runsOut;
  runsOut.read(4, 0x3000, 4).read(4, 0x3004, 4);
  // Two 24-byte id 4 records make 48 bytes, and cutting 6 leaves 42. The second header would end
  // at byte 44, so it is incomplete, and there is no end marker.
  const std::vector<std::uint8_t> cut(runsOut.bytes().begin(), runsOut.bytes().end() - 6);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> list;
  };
  const Case cases[] = {{"600 reads", many.bytes()}, {"mixed records", mixed.bytes()}, {"list runs out", cut}};
  // Both sides are rebuilt for every case and log setting, so no state carries over between
  // comparisons.
  for (const std::uint64_t logOptions : {std::uint64_t{0}, kLogReads | kLogWrites}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Side named(logOptions), inPlace(logOptions);
      const std::string name = uniqueName("same");
      // The named mapping is exactly the list's size, like the sealed one, so both walks run into
      // the same end.
      auto object = platform::SharedMemory::create(name, c.list.size());
      ASSERT_TRUE(object) << object.message();
      std::memcpy(object->data(), c.list.data(), c.list.size());
      named.atoms.names[kAtom] = name;
      auto sealed = platform::SharedMemory::createSealed("same", c.list.size());
      ASSERT_TRUE(sealed) << sealed.message();
      std::memcpy(sealed->data(), c.list.data(), c.list.size());

      const int viaNamed = named.processor.ProcessRequest(kAtom, 0, kTagVxlrMain);
      const int viaInPlace = inPlace.processor.ProcessAttached(sealed->data(), sealed->size(), true, 1, 0, kTagVxlrMain);
      (void)platform::SharedMemory::unlink(name);
      EXPECT_EQ(viaNamed, viaInPlace);
      // Compares the lists themselves after the walk, which holds every read result written back
      // into them.
      EXPECT_EQ(0, std::memcmp(object->data(), sealed->data(), c.list.size())) << "the results in the list";
      EXPECT_EQ(named.log.lines(), inPlace.log.lines());
      auto readLines = [](const Side& side) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;
        for (const AccessLine& line : side.access.reads) lines.emplace_back(line.offset, line.size);
        return lines;
      };
      EXPECT_EQ(readLines(named), readLines(inPlace));
      // Access lines for reads appear only when read or write logging is set.
      EXPECT_EQ(named.access.reads.empty(), logOptions == 0);
      std::vector<std::uint8_t> namedImage(kAreaSize), inPlaceImage(kAreaSize);
      named.area->loadRead(0, namedImage.data(), kAreaSize);
      inPlace.area->loadRead(0, inPlaceImage.data(), kAreaSize);
      // The whole read image must match, including flags such as 0x330C and the combine copy.
      EXPECT_TRUE(namedImage == inPlaceImage) << "the area after the walk";
    }
  }
}

TEST_F(RequestProcessorTest, ProcessRequest64Forms) {
  std::vector<std::uint8_t> buffer(256, 0);
  const std::uint32_t value = 0x55667788;
  area_.storeRead(0x3000, &value, 4);
  for (const int mode : {0, -1}) {
    SCOPED_TRACE(mode);
    std::size_t at = 0;
    RequestList list;
    list.read(1, 0x3000, 4, &at, /*header64=*/true).write32(0x3100, 5).end();
    // In mode -1 the list begins 8 bytes into the buffer, and in mode 0 at its start. The length
    // passed always counts from the buffer's start.
    const std::size_t start = mode == -1 ? 8 : 0;
    std::fill(buffer.begin(), buffer.end(), 0);
    std::memcpy(buffer.data() + start, list.bytes().data(), list.size());
    EXPECT_EQ(processor_.ProcessRequest64(buffer.data(), start + list.size(), mode), 1);
    EXPECT_EQ(at32(buffer.data(), start + at), value);
    EXPECT_EQ(readImage32(0x3100), 5u);
    // One byte short cuts the end marker, so the walk fails. The length alone bounds it.
    EXPECT_EQ(processor_.ProcessRequest64(buffer.data(), start + list.size() - 1, mode), 0) << "bounded by length";
  }
  // A length of 4 is shorter than the 8 bytes mode -1 skips.
  EXPECT_EQ(processor_.ProcessRequest64(buffer.data(), 4, -1), 0);
  EXPECT_EQ(processor_.ProcessRequest64(nullptr, 100, 0), 0);
}

TEST_F(RequestProcessorTest, HousekeepingAndLogLinesOfAWalk) {
  LineCapture access;
  area_.setAccessLog(&access);
  area_.setLogOptions(kLogProcessRequest | kLogIpcAccess);
  // The 0xD008 stamp is requested before the walk. The check below shows it is written with the
  // clock as it stands after the ready check has moved it.
  area_.requestStampD008(static_cast<std::uint32_t>(clock_.nowMs()));
  clock_.advanceMs(220);
  int readyChecks = 0;
  // The ready check runs at the start of the walk; here it also makes the walk take 600 ms.
  RequestProcessor slow({area_, clock_, queue_, &atoms_, &cache_, nullptr,
                         &log_,
                         [&] {
                           ++readyChecks;
                           clock_.advanceMs(600);
                         }});
  // parseClientId reads 0x1F from this name, which is the client id the access lines carry.
  atoms_.names[kAtom] = "Prog:IPC:1f:2";
  created_.push_back("Prog:IPC:1f:2");
  auto moved = platform::SharedMemory::create("Prog:IPC:1f:2", 4096);
  ASSERT_TRUE(moved);
  const auto list = RequestList().write32(0x3000, 1).read(1, 0x3000, 4).end();
  std::memcpy(moved->data(), list.bytes().data(), list.size());

  EXPECT_EQ(slow.ProcessRequest(kAtom, 0, kTagFs98Main), 1);
  EXPECT_EQ(readyChecks, 1);
  EXPECT_EQ(readImage32(0xD008), static_cast<std::uint32_t>(clock_.nowMs())) << "stamp serviced after the check";
  ASSERT_EQ(access.writes.size(), 1u);
  EXPECT_EQ(access.writes[0].sourceTag, kTagFs98Main);
  EXPECT_EQ(access.writes[0].clientId, 0x1Fu);
  ASSERT_EQ(access.reads.size(), 1u);
  EXPECT_EQ(access.reads[0].clientId, 0x1Fu);
  EXPECT_TRUE(logged(kProcessRequestEntered));
  EXPECT_TRUE(logged(kProcessRequestExited));
  EXPECT_TRUE(logged("### IPC Message processed in 600mSecs ###"));

  log_.clear();
  std::vector<std::uint8_t> empty(4, 0);
  // Four zero bytes are just an end marker, which succeeds and still logs the entry and exit
  // lines.
  EXPECT_EQ(slow.ProcessRequest64(empty.data(), empty.size(), 0), 1);
  EXPECT_TRUE(logged(kProcessRequest64Entered));
  EXPECT_TRUE(logged(kProcessRequest64Exited));
  // `access` is local and dies here, while area_ lives on to the end of the fixture.
  area_.setAccessLog(nullptr);
}

TEST_F(RequestProcessorTest, InProcessListsNeverDefer) {
  std::vector<std::uint8_t> buffer;
  // The one-byte write to 0x3BD0 comes through ProcessRequest64. It is applied without anything
  // being queued, and the write after it reaches the image.
  const auto list = RequestList().write(0x3BD0, {20}).write32(0x3000, 5).end();
  buffer = list.bytes();
  EXPECT_EQ(processor_.ProcessRequest64(buffer.data(), buffer.size(), 0), 1);
  EXPECT_EQ(readImage32(0x3000), 5u);
  EXPECT_TRUE(queue_.empty());
}

TEST(ClientIdTest, ParsedFromName) {
  struct Case {
    const char* name;
    std::uint32_t id;
  };
  // The id is the hex digits after "IPC:", read in either case up to the first non-hex character.
  // Anything may come before the marker. No digits, or no marker, gives 0.
  const Case cases[] = {
      {"ToolLib:IPC:1A2b:7", 0x1A2B}, {"IPC:ff", 0xFF},         {"NoMarker", 0},
      {"IPC:12x3:9", 0x123},            {"IPC::5", 0},            {"pre-IPC:abc", 0xABC},
  };
  for (const auto& c : cases) EXPECT_EQ(parseClientId(c.name), c.id) << c.name;
}

TEST(OffsetFieldTest, Decoding) {
  struct Case {
    std::uint32_t field;
    FieldKind kind;
    std::uint32_t offset;
  };
  // As the cases show, bit 23 together with any of bits 16-19 gives a plain offset with bit 23
  // dropped. Bit 23 alone, or bits 16-19 alone, mean extended. A value with neither is plain as it
  // stands.
  const Case cases[] = {
      {0x02BC, FieldKind::Plain, 0x02BC},       {0x810000, FieldKind::Plain, 0x10000},
      {0x8F1234, FieldKind::Plain, 0xF1234},    {0x800000, FieldKind::Extended, 0x800000},
      {0x010000, FieldKind::Extended, 0x10000}, {0xFF000000, FieldKind::Plain, 0xFF000000},
  };
  for (const auto& c : cases) {
    const DecodedField d = decodeOffsetField(c.field);
    EXPECT_EQ(d.kind, c.kind) << std::hex << c.field;
    // Only plain fields carry an offset to check here.
    if (c.kind == FieldKind::Plain) {
      EXPECT_EQ(d.offset, c.offset) << std::hex << c.field;
    }
  }
}

}  // namespace
}  // namespace vexlor::ipc
