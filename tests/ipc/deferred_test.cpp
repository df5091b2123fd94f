// Tests of synchronised writes: queued after a write covering 0x3BD0, released after a frame plus the delay.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ipc/deferred_release.h"
#include "ipc/request_processor.h"
#include "platform/dispatcher.h"
#include "tests/support/ipc/request_list.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::ipc {
namespace {

using test::RequestList;

// The list lives in a plain buffer here; the real mappings are covered by the walk tests.
class BufferSource final : public MappingSource, public AtomNames {
 public:
  std::vector<std::uint8_t> bytes;
  std::size_t atomName(std::uint16_t, char* buffer, std::size_t) override {
    std::memcpy(buffer, "sync-IPC:1f", 11);
    return 11;
  }
  MappedView map(std::string_view) override {
    MappedView view;
    view.status = MappedView::Status::Ok;
    view.data = bytes.data();
    view.size = bytes.size();
    return view;
  }
  void unmap(const MappedView&) override {}
};

class WriteLog final : public AccessLog {
 public:
  std::vector<AccessLine> writes;
  std::vector<std::uint32_t> values;
  void readLine(const AccessLine&) override {}
  void writeLine(const AccessLine& line) override {
    writes.push_back(line);
    std::uint32_t v = 0;
    std::memcpy(&v, line.data, std::min<std::uint32_t>(line.size, 4));
    values.push_back(v);
  }
};

class FailingAllocator final : public NodeAllocator {
 public:
  int failAt = -1;  // the call number that fails
  int calls = 0;
  void* allocate(std::size_t bytes) override { return calls++ == failAt ? nullptr : heapNodeAllocator().allocate(bytes); }
  void release(void* block, std::size_t bytes) override { heapNodeAllocator().release(block, bytes); }
};

class DeferredTest : public ::testing::Test {
 protected:
  DeferredTest()
      : queue_(allocator_),
        processor_({area_, clock_, queue_, &source_, &source_, nullptr, {}, {}}),
        ui_(clock_),
        release_(ui_, processor_) {
    area_.setStartupComplete();
    area_.setAccessLog(&log_);
    area_.setLogOptions(kLogWrites);
    ui_.runOnce(0);  // this thread owns the dispatcher
  }

  std::uint32_t readImage32(std::uint32_t offset) {
    std::uint32_t value = 0;
    area_.loadRead(offset, &value, 4);
    return value;
  }

  /// Sync write with `delay`, then three ordinary writes and a read.
  void walkSyncList(std::uint8_t delay, std::size_t* readAt = nullptr) {
    RequestList list;
    list.write(0x3BD0, {delay}).write32(0x3000, 1).write32(0x3000, 2).write32(0x3004, 3).read(1, 0x3000, 4, readAt)
        .write32(0x0008, 4).end();
    source_.bytes = list.bytes();
    ASSERT_EQ(processor_.ProcessRequest(0xC001, 0, kTagVxlrMain), 1);
    log_.writes.clear();
    log_.values.clear();
  }

  OffsetArea area_;
  platform::FakeClock clock_;
  FailingAllocator allocator_;
  DeferredWriteQueue queue_;
  BufferSource source_;
  WriteLog log_;
  RequestProcessor processor_;
  platform::Dispatcher ui_;
  DeferredRelease release_;
};

TEST_F(DeferredTest, ReleasedInOrderAfterFramePlusDelay) {
  std::size_t readAt = 0;
  walkSyncList(50, &readAt);
  std::uint32_t seen = 0;
  std::memcpy(&seen, source_.bytes.data() + readAt, 4);
  EXPECT_EQ(seen, 0u) << "reads are served at once, before the held writes";
  EXPECT_TRUE(processor_.deferredPending());
  EXPECT_FALSE(area_.requestState().deferredMode.load()) << "cleared at the end of the walk";

  clock_.advanceMs(500);
  ui_.runOnce(0);
  EXPECT_EQ(readImage32(0x3000), 0u) << "nothing before a frame";

  release_.onFrame();
  release_.onFrame();  // a second frame does not start a second release
  clock_.advanceMs(49);
  ui_.runOnce(0);
  EXPECT_EQ(readImage32(0x3000), 0u);
  clock_.advanceMs(1);
  ui_.runOnce(0);
  EXPECT_EQ(readImage32(0x3000), 2u);
  EXPECT_EQ(readImage32(0x3004), 3u);
  ASSERT_EQ(log_.writes.size(), 3u) << "the write below 0x10 was never queued";
  EXPECT_EQ(log_.values, (std::vector<std::uint32_t>{1, 2, 3}));
  for (const auto& line : log_.writes) {
    EXPECT_EQ(line.sourceTag, kTagDeferred);
    EXPECT_EQ(line.releaseDelay, 50u);
  }
  EXPECT_FALSE(processor_.deferredPending());
}

TEST_F(DeferredTest, ZeroDelayReleasesOnTheFrame) {
  walkSyncList(0);
  EXPECT_EQ(readImage32(0x3000), 0u);
  release_.onFrame();
  EXPECT_EQ(readImage32(0x3000), 2u);
}

TEST_F(DeferredTest, FrameFromAnotherThreadReleasesOnTheDispatcher) {
  walkSyncList(0);
  std::thread frame([this] { release_.onFrame(); });
  frame.join();
  EXPECT_EQ(readImage32(0x3000), 0u) << "not applied on the frame thread";
  ui_.runOnce(0);
  EXPECT_EQ(readImage32(0x3000), 2u);
}

TEST_F(DeferredTest, AllocationFailureDrainsFirstThenApplies) {
  allocator_.failAt = 1;  // the second node
  walkSyncList(10);
  // Walk order: node 1 queued; node 2 fails -> node 1 released, write 2 applied; node 3 queued.
  EXPECT_EQ(readImage32(0x3000), 2u);
  EXPECT_EQ(readImage32(0x3004), 0u);
  release_.onFrame();
  clock_.advanceMs(10);
  ui_.runOnce(0);
  EXPECT_EQ(readImage32(0x3004), 3u);
}

// A list of endless held writes cannot grow the process: the queue stops at its bound, the
// refusal is logged once, and writes of nothing are never queued.
TEST_F(DeferredTest, TheQueueIsBoundedAndItsRefusalLogged) {
  platform::RecordingLog refusals;
  RequestProcessor logged({area_, clock_, queue_, &source_, &source_, nullptr, &refusals, {}});
  RequestList list;
  list.write(0x3BD0, {0});
  for (int i = 0; i < 3000; ++i) list.write(0x3000, {});
  for (std::size_t i = 0; i < DeferredWriteQueue::kMaxNodes + 10; ++i) list.write32(0x3000, static_cast<std::uint32_t>(i));
  list.end();
  source_.bytes = list.bytes();
  EXPECT_EQ(logged.ProcessRequest(0xC001, 0, kTagVxlrMain), 1) << "the request itself is served";
  EXPECT_EQ(refusals.lines(), std::vector<std::string>{"IPC ERROR: Deferred write queue full, write refused"});
  log_.writes.clear();  // the sync write itself
  release_.onFrame();
  EXPECT_EQ(log_.writes.size(), DeferredWriteQueue::kMaxNodes) << "only what fitted, and no empty writes";
  EXPECT_EQ(readImage32(0x3000), DeferredWriteQueue::kMaxNodes - 1);
}

}  // namespace
}  // namespace vexlor::ipc
