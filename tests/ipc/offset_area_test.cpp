// Tests of the OffsetArea: bounds, side buffer, interceptions, the hook loop, logging choices, whole copies.
#include "ipc/offset_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlor::ipc {
namespace {

// Reads four bytes as an in-process caller; a refused read fails the test and returns 0.
std::uint32_t readU32(OffsetArea& area, std::uint32_t offset) {
  std::uint32_t value = 0;
  EXPECT_TRUE(area.ReadOffsets(offset, 4, &value, kTagInProcess, false));
  return value;
}

// One access to try: read or write, where, how many bytes, and whether the area should accept it.
struct BoundsCase {
  const char* name;
  bool isWrite;
  std::uint32_t offset;
  std::uint32_t size;
  bool accepted;
};

TEST(OffsetAreaTest, BoundsOfReadsAndWrites) {
  // From the cases: writes start at 0x10 or above and carry at most 8192 bytes, while reads may be
  // longer. Nothing may pass the end at 0x10000. An access starting in the 128-byte side buffer at
  // 0x0D70 must end by 0x0DF0, e.g. 0x0D97 + 89 = 0x0DF0. 0xFFFFFFF0 + 0x20 wraps to 0x10 and must
  // still be refused.
  const BoundsCase cases[] = {
      {"write at 0x0F refused", true, 0x000F, 1, false},
      {"write at 0x10 accepted", true, 0x0010, 1, true},
      {"write of 8193 refused", true, 0x1000, 8193, false},
      {"write of 8192 accepted", true, 0x1000, 8192, true},
      {"read of 8193 served", false, 0x1000, 8193, true},
      {"write of 2 at 0xFFFF refused", true, 0xFFFF, 2, false},
      {"read of 1 at 0xFFFF served", false, 0xFFFF, 1, true},
      {"read of 2 at 0xFFFF refused", false, 0xFFFF, 2, false},
      {"read wrapping 32 bits refused", false, 0xFFFFFFF0, 0x20, false},
      {"write wrapping 32 bits refused", true, 0x20, 0xFFFFFFF0, false},
      {"read above the area refused", false, 0x10000, 1, false},
      {"size 0 read at the end served", false, 0x10000, 0, true},
      {"side buffer whole", true, 0x0D70, 128, true},
      {"side buffer one past", true, 0x0D70, 129, false},
      {"side buffer last start fits", false, 0x0D97, 89, true},
      {"side buffer last start overruns", false, 0x0D97, 90, false},
      {"just before side buffer may cross it", false, 0x0D6F, 200, true},
  };
  for (const auto& c : cases) {
    OffsetArea area;
    // Refused sizes are never copied, so the buffer need only hold the accepted ones.
    std::vector<std::uint8_t> buffer(std::min<std::uint32_t>(c.size, kAreaSize) + 1, 0x5A);
    const bool result = c.isWrite ? area.WriteOffsets(c.offset, c.size, buffer.data(), kTagInProcess, false, false)
                                  : area.ReadOffsets(c.offset, c.size, buffer.data(), kTagInProcess, false);
    EXPECT_EQ(result, c.accepted) << c.name;
  }
}

TEST(OffsetAreaTest, DefaultHookCopiesWriteIntoReadImage) {
  OffsetArea area;
  const std::uint32_t value = 12345;
  // With no hook set, an IPC write lands in both the write image and the read image.
  ASSERT_TRUE(area.WriteOffsets(0x66C0, 4, &value, kTagVxlrMain, true, false));
  EXPECT_EQ(readU32(area, 0x66C0), 12345u);
  std::uint32_t written = 0;
  area.loadWrite(0x66C0, &written, 4);
  EXPECT_EQ(written, 12345u);
}

TEST(OffsetAreaTest, SideBufferIsServedInsteadOfImages) {
  OffsetArea area;
  const std::uint32_t imageValue = 0x11111111;
  // Put straight into the read image, to show that reads in the side range ignore it.
  area.storeRead(0x0D70, &imageValue, 4);
  EXPECT_EQ(readU32(area, 0x0D70), 0u) << "the read image is never served in the side range";
  const std::uint32_t value = 0xCAFEBABE;
  // This write goes to the side buffer only; the read image keeps its earlier value.
  ASSERT_TRUE(area.WriteOffsets(0x0D70, 4, &value, kTagLua, false, false));
  EXPECT_EQ(readU32(area, 0x0D70), 0xCAFEBABEu);
  std::uint32_t image = 0;
  area.loadRead(0x0D70, &image, 4);
  EXPECT_EQ(image, imageValue);
}

// Takes consumePerCall bytes per call and returns the next offset, recording every offset it was
// handed and the flags of the last call.
class RecordingHook final : public OffsetWriteHook {
 public:
  std::uint32_t consumePerCall = 1;
  std::uint32_t calls = 0;
  std::vector<std::uint32_t> offsets;
  bool lastInternal = false;
  bool lastExtra = false;
  std::uint32_t process(std::uint32_t offset, std::uint32_t& remaining, bool internal, bool extra) override {
    ++calls;
    offsets.push_back(offset);
    lastInternal = internal;
    lastExtra = extra;
    const std::uint32_t used = std::min(consumePerCall, remaining);
    remaining -= used;
    // The returned offset, just past the bytes used, tells the area where to resume; once
    // remaining reaches 0 the loop ends.
    return offset + used;
  }
};

TEST(OffsetAreaTest, HookIsCalledPieceByPiece) {
  OffsetArea area;
  RecordingHook hook;
  area.setWriteHook(&hook);
  const std::array<std::uint8_t, 3> bytes{1, 2, 3};
  ASSERT_TRUE(area.WriteOffsets(0x2000, 3, bytes.data(), kTagInProcess, false, false));
  // One byte per call over three bytes gives three calls at consecutive offsets.
  EXPECT_EQ(hook.offsets, (std::vector<std::uint32_t>{0x2000, 0x2001, 0x2002}));
  EXPECT_FALSE(hook.lastInternal);
}

TEST(OffsetAreaTest, HookLoopStopsWhenNoProgress) {
  OffsetArea area;
  RecordingHook hook;
  hook.consumePerCall = 0;
  area.setWriteHook(&hook);
  const std::uint32_t value = 7;
  ASSERT_TRUE(area.WriteOffsets(0x2000, 4, &value, kTagInProcess, false, false));
  // A call that uses nothing leaves remaining unchanged, so the area stops after one call rather
  // than looping.
  EXPECT_EQ(hook.calls, 1u);
}

TEST(OffsetAreaTest, ConvenienceWriteTagsAndExtraFlag) {
  struct Case {
    int flag;
    bool internal;
    bool extra;
  };
  // writeOwn's flag: 0 gives a write that is not internal, 1 an internal write, and -1 an internal
  // write with the extra flag.
  for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{-1, true, true}}) {
    OffsetArea area;
    RecordingHook hook;
    // Four bytes per call, so each write needs only one call.
    hook.consumePerCall = 4;
    area.setWriteHook(&hook);
    const std::uint32_t value = 9;
    ASSERT_TRUE(area.writeOwn(0x3000, 4, &value, c.flag));
    EXPECT_EQ(hook.lastInternal, c.internal) << c.flag;
    EXPECT_EQ(hook.lastExtra, c.extra) << c.flag;
  }
}

// Claims every write it is offered and remembers where it was.
class TakeAll final : public WriteInterceptor {
 public:
  int offered = 0;
  std::uint32_t offset = 0;
  bool intercept(std::uint32_t at, const std::uint8_t*, std::uint32_t, std::uint32_t) override {
    ++offered;
    offset = at;
    return true;
  }
};

TEST(OffsetAreaTest, InterceptedWriteLeavesBothImages) {
  OffsetArea area;
  TakeAll interceptor;
  area.setInterceptor(&interceptor);
  const std::uint32_t value = 0xDEADBEEF;
  ASSERT_TRUE(area.WriteOffsets(0x5000, 4, &value, kTagLua, false, false));
  EXPECT_EQ(interceptor.offered, 1);
  EXPECT_EQ(interceptor.offset, 0x5000u);
  // A claimed write reaches neither image.
  EXPECT_EQ(readU32(area, 0x5000), 0u);
  std::uint32_t written = 1;
  area.loadWrite(0x5000, &written, 4);
  EXPECT_EQ(written, 0u);
  // The module's own writes are never intercepted.
  ASSERT_TRUE(area.writeOwn(0x5000, 4, &value, 1));
  EXPECT_EQ(interceptor.offered, 1);
  EXPECT_EQ(readU32(area, 0x5000), 0xDEADBEEFu);
}

TEST(OffsetAreaTest, GetAddr) {
  OffsetArea area;
  std::uint32_t privateValue = 0;
  std::memcpy(&privateValue, area.GetAddr(0x11D4), 4);
  // 0x11D4 maps to a separate four-byte value preset to all ones, placed outside the image.
  EXPECT_EQ(privateValue, 0xFFFFFFFFu);
  const std::uint8_t* image = area.GetAddr(0);
  EXPECT_TRUE(area.GetAddr(0x11D4) < image || area.GetAddr(0x11D4) >= image + kAreaSize);
  // Offsets past the area give null, while ordinary ones point straight into the read image.
  EXPECT_EQ(area.GetAddr(0x10000), nullptr);
  EXPECT_EQ(area.GetAddr(0x02BC), image + 0x02BC);
}

// Counts reads and writes handed to the log and keeps the last line.
class CountingLog final : public AccessLog {
 public:
  int reads = 0;
  int writes = 0;
  AccessLine last;
  void readLine(const AccessLine& line) override {
    ++reads;
    last = line;
  }
  void writeLine(const AccessLine& line) override {
    ++writes;
    last = line;
  }
};

TEST(OffsetAreaTest, LoggingFollowsOptionsAndTags) {
  struct Case {
    const char* name;
    bool isWrite;
    std::uint64_t options;
    std::uint32_t tag;
    bool fromIpc;
    std::uint32_t offset;
    bool rcWindow;
    bool logged;
  };
  // A write is logged only with a matching option, and writes with the internal tag never. The IPC
  // options also need fromIpc. The 0x8410 window needs setLogRCwindow. The weather option logs
  // reads of 0xCC10 even when internal, but nothing elsewhere.
  const Case cases[] = {
      {"no options", true, 0, kTagInProcess, false, 0x3000, false, false},
      {"writes bit", true, kLogWrites, kTagInProcess, false, 0x3000, false, true},
      {"internal never", true, kLogWrites, kTagInternal, false, 0x3000, false, false},
      {"ipc bit needs ipc", true, kLogIpcAccess, kTagInProcess, false, 0x3000, false, false},
      {"ipc bit 29 write", true, kLogIpcAccess, kTagVxlrMain, true, 0x3000, false, true},
      {"ipc bit 30 write", true, kLogIpcWrites, kTagVxlrMain, true, 0x3000, false, true},
      {"rc window off", true, kLogWrites, kTagInProcess, false, 0x8410, false, false},
      {"rc window on", true, kLogWrites, kTagInProcess, false, 0x8410, true, true},
      {"reads bit", false, kLogReads, kTagLua, false, 0x3000, false, true},
      {"ipc bit 30 not for reads", false, kLogIpcWrites, kTagVxlrMain, true, 0x3000, false, false},
      {"weather reads even internal", false, kLogWeatherReads, kTagInternal, false, 0xCC10, false, true},
      {"weather bit elsewhere", false, kLogWeatherReads, kTagInProcess, false, 0x3000, false, false},
  };
  for (const auto& c : cases) {
    OffsetArea area;
    CountingLog log;
    area.setAccessLog(&log);
    area.setLogOptions(c.options);
    area.setLogRCwindow(c.rcWindow);
    std::uint32_t value = 3;
    const bool ok = c.isWrite ? area.WriteOffsets(c.offset, 4, &value, c.tag, c.fromIpc, false)
                              : area.ReadOffsets(c.offset, 4, &value, c.tag, c.fromIpc);
    ASSERT_TRUE(ok) << c.name;
    // Each case makes exactly one access, so "logged" means a count of exactly one.
    EXPECT_EQ((c.isWrite ? log.writes : log.reads) == 1, c.logged) << c.name;
  }
}

TEST(OffsetAreaTest, NoActionOn7B91RemembersFirstByte) {
  OffsetArea area;
  const std::uint16_t value = 0x0242;
  // Without the option, nothing is remembered.
  ASSERT_TRUE(area.WriteOffsets(0x7B91, 2, &value, kTagInProcess, false, false));
  EXPECT_EQ(area.lastSeen7B91(), 0);
  area.setNoActionOn7B91(true);
  ASSERT_TRUE(area.WriteOffsets(0x7B91, 2, &value, kTagInProcess, false, false));
  // The first byte in memory of 0x0242 is 0x42 on a little-endian host.
  EXPECT_EQ(area.lastSeen7B91(), 0x42);
}

TEST(OffsetAreaTest, StampD008AfterDelayAndNeverEqual) {
  OffsetArea area;
  // Servicing with no request pending writes nothing.
  area.serviceStampD008(5000);
  EXPECT_EQ(readU32(area, 0xD008), 0u) << "no stamp pending";
  area.requestStampD008(1000);
  // A request at 1000 becomes due at 1220, so 1219 is one tick early.
  area.serviceStampD008(1219);
  EXPECT_EQ(readU32(area, 0xD008), 0u);
  area.serviceStampD008(1220);
  EXPECT_EQ(readU32(area, 0xD008), 1220u);
  area.requestStampD008(1000);
  area.serviceStampD008(1220);
  // A stamp of 1220 would equal the previous one, so it is written as 1221 to differ.
  EXPECT_EQ(readU32(area, 0xD008), 1221u) << "the same tick again is bumped by one";
}

TEST(OffsetAreaTest, StartupFlag) {
  OffsetArea area;
  EXPECT_FALSE(area.startupComplete());
  area.setStartupComplete();
  EXPECT_TRUE(area.startupComplete());
}

// A writer flips 64 bytes between all-zero and all-one; every read must see one or the other.
TEST(OffsetAreaTest, ReadersNeverSeeTornValues) {
  OffsetArea area;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::array<std::uint8_t, 64> zeros{}, ones{};
    ones.fill(0xFF);
    // Both loops stop as soon as either side sets done, so neither waits for the other to run all
    // its rounds.
    for (int i = 0; i < 200000 && !done.load(); ++i) {
      (void)area.WriteOffsets(0x4000, 64, (i & 1) ? ones.data() : zeros.data(), kTagInternal, false, false);
    }
    done = true;
  });
  int torn = 0;
  std::array<std::uint8_t, 64> seen{};
  for (int i = 0; i < 200000 && !done.load(); ++i) {
    ASSERT_TRUE(area.ReadOffsets(0x4000, 64, seen.data(), kTagInProcess, false));
    // Counts mismatched bytes rather than reads, so one torn read can add up to 63.
    for (std::uint8_t b : seen) torn += b != seen[0];
  }
  done = true;
  writer.join();
  EXPECT_EQ(torn, 0);
}

// What the child was doing, in memory the parent shares, to name a step that never finished.
char* progress = nullptr;

// Writes at most 63 characters plus a terminator into the shared page; outside runWithin, progress
// is null and nothing happens.
void mark(const char* step) {
  if (progress != nullptr) std::snprintf(progress, 64, "%s", step);
}

// Runs `body` in a child process and waits at most `limit` for it. A reader that spins for ever
// then fails the test (the child is killed) instead of hanging the whole run. Returns the body's
// result, or -1 when the limit passed (`stuck` then names the step).
int runWithin(std::chrono::seconds limit, int (*body)(), std::string& stuck) {
  // MAP_SHARED memory stays shared across fork, so the parent can read the child's last mark even
  // after killing it.
  void* shared = mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return -2;
  progress = static_cast<char*>(shared);
  progress[0] = '\0';
  // Flushed before fork so buffered output is not written twice, once by each process.
  std::fflush(nullptr);
  const pid_t child = fork();
  // _exit skips the exit handlers and destructors, which belong to the parent's test run. The exit
  // status keeps only the low 8 bits of body's result.
  if (child == 0) _exit(body());
  // Stays -2 if fork fails.
  int result = -2;
  if (child > 0) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool ended = false;
    // Polls every 20 ms until the child ends or the deadline passes.
    while (!(ended = waitpid(child, &status, WNOHANG) == child) && std::chrono::steady_clock::now() <= deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ended) {
      // The child is killed and then reaped so no zombie is left; -1 marks the timeout.
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      result = -1;
    } else {
      // A child ended by a signal is reported as 128 plus the signal number, as a shell does.
      result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  // Copied before unmapping; empty if the child marked nothing.
  stuck = progress;
  munmap(shared, 64);
  progress = nullptr;
  return result;
}

// Every way of changing the images, each followed by each way of reading them: a change that
// leaves the guard looking busy makes the next read spin.
int eachWriterThenEachReader() {
  // The steps change one area in turn, so each round of reads below follows every earlier kind of
  // change as well.
  auto area = std::make_unique<OffsetArea>();
  const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Step {
    const char* name;
    std::function<void(OffsetArea&)> change;
  };
  const Step steps[] = {
      {"WriteOffsets", [&](OffsetArea& a) { (void)a.WriteOffsets(0x4000, 8, bytes, kTagInProcess, false, false); }},
      {"WriteOffsets side", [&](OffsetArea& a) { (void)a.WriteOffsets(0x0D70, 8, bytes, kTagInProcess, false, false); }},
      {"writeOwn", [&](OffsetArea& a) { (void)a.writeOwn(0x4008, 8, bytes, 1); }},
      {"storeRead", [&](OffsetArea& a) { a.storeRead(0x4010, bytes, 8); }},
      {"storeWrite", [&](OffsetArea& a) { a.storeWrite(0x4018, bytes, 8); }},
      {"copyWriteToRead", [](OffsetArea& a) { a.copyWriteToRead(0x4018, 8); }},
      {"copyReadToWrite", [](OffsetArea& a) { a.copyReadToWrite(0x4010, 16); }},
      {"setReadBits16", [](OffsetArea& a) { a.setReadBits16(0x4020, 0x8001); }},
      {"serviceStampD008", [](OffsetArea& a) { a.requestStampD008(1000), a.serviceStampD008(2000); }},
      {"batch", [](OffsetArea& a) { a.beginBatch(), a.readImageForBatch()[0x4028] = 9, a.endBatch(); }},
  };
  for (const Step& step : steps) {
    // Marked before the change, so a hang inside this step or in the reads after it is reported
    // under this step's name.
    mark(step.name);
    step.change(*area);
    std::uint8_t seen[8];
    // A refused read returns 3, telling it apart from a hang or a clean finish.
    if (!area->ReadOffsets(0x4000, 8, seen, kTagInProcess, false)) return 3;
    area->loadRead(0x4010, seen, 8);
    area->loadWrite(0x4018, seen, 8);
    area->loadSide(0, seen, 8);
    area->copyReadToWrite(0x4000, 8);
  }
  return 0;
}

// Two readers of two kinds against a writer of two kinds, each a bounded number of times: every
// read returns, and none sees a value half written.
int readersBesideAWriter() {
  // One writer covers both per-call writes at 0x4000 and batch edits at 0x5000.
  auto area = std::make_unique<OffsetArea>();
  constexpr int kRounds = 20000;
  std::atomic<int> torn{0};
  std::thread writer([&] {
    std::array<std::uint8_t, 64> zeros{}, ones{};
    ones.fill(0xFF);
    for (int i = 0; i < kRounds; ++i) {
      const auto& block = (i & 1) ? ones : zeros;
      (void)area->WriteOffsets(0x4000, 64, block.data(), kTagInProcess, false, false);
      // The batch bytes for 0x5000 are copied straight into the read image between beginBatch and
      // endBatch.
      area->beginBatch();
      std::memcpy(area->readImageForBatch() + 0x5000, block.data(), 32);
      area->endBatch();
    }
  });
  // Each reader takes 32 bytes from a block the writer always changes as a whole, through
  // ReadOffsets as an IPC caller or through loadRead.
  auto reader = [&](std::uint32_t offset, bool request) {
    std::array<std::uint8_t, 32> seen{};
    for (int i = 0; i < kRounds; ++i) {
      if (request) {
        (void)area->ReadOffsets(offset, 32, seen.data(), kTagInProcess, true);
      } else {
        area->loadRead(offset, seen.data(), 32);
      }
      if (std::any_of(seen.begin(), seen.end(), [&](std::uint8_t b) { return b != seen[0]; })) ++torn;
    }
  };
  mark("concurrent reads");
  std::thread first(reader, 0x4000u, true);
  std::thread second(reader, 0x5000u, false);
  writer.join();
  first.join();
  second.join();
  // Returns 1 if any read saw mixed bytes; a reader that never returns is caught by runWithin
  // instead.
  return torn.load() == 0 ? 0 : 1;
}

TEST(OffsetAreaTest, ReadsReturnAfterEveryKindOfChange) {
  std::string stuck;
  // Runs in a child process, so a read stuck waiting ends only this test after 30 s, not the whole
  // run.
  EXPECT_EQ(runWithin(std::chrono::seconds(30), eachWriterThenEachReader, stuck), 0)
      << "-1: a read after \"" << stuck << "\" was still waiting for the guard after 30 s";
}

TEST(OffsetAreaTest, ReadersBesideAWriterFinishAndSeeWholeValues) {
  std::string stuck;
  EXPECT_EQ(runWithin(std::chrono::seconds(60), readersBesideAWriter, stuck), 0)
      << "-1: the readers had not finished after 60 s; 1: a reader saw a torn value";
}

}  // namespace
}  // namespace vexlor::ipc
