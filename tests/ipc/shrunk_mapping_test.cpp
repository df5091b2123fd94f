// A client that shrinks its shared-memory object under the server: the walk fails, the process lives.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ipc/deferred_queue.h"
#include "ipc/request_processor.h"
#include "platform/clock.h"
#include "platform/foreign_memory.h"
#include "tests/support/ipc/request_list.h"
#include "tests/support/platform/fake_clock.h"

namespace vexlor::ipc {
namespace {

// A mapping that stays mapped at its old size while the object behind it is cut to nothing.
class ShrinkingSource final : public MappingSource, public AtomNames {
 public:
  // Checks that reads, writes and request walks over a client's shared-memory object fail cleanly
  // once the client truncates it, instead of taking the process down. ShrinkingSource creates and
  // maps a POSIX shared-memory object. It also serves as MappingSource and AtomNames for a
  // RequestProcessor, and keeps handing out the old pointer and old size after shrink() cuts the
  // object to zero bytes. On POSIX systems, touching MAP_SHARED pages that lie past the end of the
  // object raises SIGBUS. Each test runs once while the object is intact, shrinks it, then repeats
  // the same access and expects failure.
  explicit ShrinkingSource(std::size_t size) : size_(size) {
    // The pid in the name keeps test processes running at the same time apart; with O_EXCL,
    // shm_open fails if an object of that name already exists, and EXPECT_GE reports it.
    name_ = "/vexlor-shrunk-" + std::to_string(::getpid());
    fd_ = ::shm_open(name_.c_str(), O_CREAT | O_RDWR | O_EXCL, 0600);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::ftruncate(fd_, static_cast<off_t>(size_)), 0);
    data_ = static_cast<std::uint8_t*>(::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0));
    EXPECT_NE(data_, MAP_FAILED);
  }
  ~ShrinkingSource() override {
    ::munmap(data_, size_);
    ::close(fd_);
    ::shm_unlink(name_.c_str());
  }
  void fill(const std::vector<std::uint8_t>& bytes) { std::memcpy(data_, bytes.data(), bytes.size()); }
  // Truncating to zero leaves data_ mapped at size_ bytes, so every mapped page now lies beyond
  // the end of the object.
  void shrink() { ASSERT_EQ(::ftruncate(fd_, 0), 0); }
  std::uint8_t* data() { return data_; }

  // Ignores the atom and the buffer size and always writes 12 bytes with no terminator, the exact
  // length of the text, so callers must supply at least 12 bytes.
  std::size_t atomName(std::uint16_t, char* buffer, std::size_t) override {
    std::memcpy(buffer, "shrunk-IPC:1", 12);
    return 12;
  }
  MappedView map(std::string_view) override {
    MappedView view;
    view.status = MappedView::Status::Ok;
    view.data = data_;
    view.size = size_;  // what fstat said before the client cut it
    return view;
  }
  void unmap(const MappedView&) override {}

 private:
  std::string name_;
  int fd_ = -1;
  std::size_t size_;
  std::uint8_t* data_ = nullptr;
};

TEST(ForeignMemory, CopiesFromAShrunkObjectFailInsteadOfCrashing) {
  ShrinkingSource source(8192);
  std::uint8_t buffer[64] = {};
  // Offset 4096 is the start of the second page of the 8192-byte object, readable while the object
  // is whole.
  EXPECT_TRUE(platform::copyFromForeign(buffer, source.data() + 4096, sizeof buffer));
  source.shrink();
  // The same read after the cut reports failure rather than faulting, and so does a write at
  // offset 0.
  EXPECT_FALSE(platform::copyFromForeign(buffer, source.data() + 4096, sizeof buffer));
  EXPECT_FALSE(platform::copyToForeign(source.data(), buffer, sizeof buffer));
  // A zero-byte copy reports success without touching memory.
  EXPECT_TRUE(platform::copyFromForeign(buffer, buffer + 32, 0));
}

TEST(ShrunkMapping, WalkOverAShrunkObjectReturnsZero) {
  OffsetArea area;
  area.setStartupComplete();
  platform::FakeClock clock;
  DeferredWriteQueue queue;
  ShrinkingSource source(8192);
  // The source is passed in two pointer slots because it implements both MappingSource and
  // AtomNames.
  RequestProcessor processor({area, clock, queue, &source, &source, nullptr, {}, {}});

  test::RequestList list;
  list.write32(0x66C0, 7).read(1, 0x66C0, 4).end();
  source.fill(list.bytes());
  // The intact list (a 4-byte write of 7 at 0x66C0, a read of it, then the end) is walked, and the
  // call returns 1.
  EXPECT_EQ(processor.ProcessRequest(0xC001, 0, kTagVxlrMain), 1);

  source.shrink();
  // The same list over the truncated object yields 0, and the process keeps running.
  EXPECT_EQ(processor.ProcessRequest(0xC001, 0, kTagVxlrMain), 0);
  std::uint32_t value = 0;
  // The value 7 from the first walk is still readable, so the failed walk left the area neither
  // corrupted nor closed.
  area.loadRead(0x66C0, &value, 4);
  EXPECT_EQ(value, 7u) << "the area is untouched and still usable";
}

}  // namespace
}  // namespace vexlor::ipc
