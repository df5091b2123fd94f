// libFuzzer target: the request walk over arbitrary bytes, in a buffer of exactly the input's size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ipc/deferred_queue.h"
#include "ipc/offset_area.h"
#include "ipc/request_processor.h"
#include "platform/clock.h"
#include "tests/support/platform/fake_clock.h"

namespace {

using namespace vexlor;

// Serves one fixed buffer as the mapping of every atom.
class BufferMapping final : public ipc::MappingSource, public ipc::AtomNames {
 public:
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t atomName(std::uint16_t, char* buffer, std::size_t capacity) override {
    const char name[] = "fuzz-IPC:1f";
    const std::size_t n = capacity < sizeof name - 1 ? capacity : sizeof name - 1;
    std::memcpy(buffer, name, n);
    return n;
  }
  ipc::MappedView map(std::string_view) override {
    ipc::MappedView view;
    view.status = ipc::MappedView::Status::Ok;
    view.data = data;
    view.size = size;
    return view;
  }
  void unmap(const ipc::MappedView&) override {}
};

struct Harness {
  ipc::OffsetArea area;
  platform::FakeClock clock;
  ipc::DeferredWriteQueue queue;
  BufferMapping mapping;
  ipc::RequestProcessor processor{{area, clock, queue, &mapping, &mapping, nullptr, {}, {}}};
};

// A harness whose area holds a fixed pattern, so that reads show what they copied.
Harness* patterned() {
  auto* harness = new Harness;
  std::vector<std::uint8_t> pattern(ipc::kAreaSize);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
  harness->area.storeRead(0, pattern.data(), ipc::kAreaSize);
  harness->area.setStartupComplete();
  return harness;
}

// The same list walked record by record (a named mapping) and in place (an attached sealed
// one): the two must leave the same bytes in the list and in the area. The two areas only
// ever see the same walks, so they stay equal between inputs.
void sameInPlaceAsRecordByRecord(const std::vector<std::uint8_t>& list, std::uint64_t start, std::uint8_t control) {
  static Harness* named = patterned();
  static Harness* inPlace = patterned();
  static std::vector<std::uint8_t> namedImage(ipc::kAreaSize), inPlaceImage(ipc::kAreaSize);
  // No read done yet, so when a walk first marks one shows.
  for (Harness* h : {named, inPlace}) h->area.storeRead(0x330C, "\0\0", 2);
  std::vector<std::uint8_t> namedList = list, inPlaceList = list;
  named->mapping.data = namedList.data();
  named->mapping.size = namedList.size();
  const int a = named->processor.ProcessRequest(0xC001, start, control & 1);
  const int b = inPlace->processor.ProcessAttached(inPlaceList.data(), inPlaceList.size(), true, 0x1F, start, control & 1);
  named->processor.releaseDeferred();
  inPlace->processor.releaseDeferred();
  named->area.loadRead(0, namedImage.data(), ipc::kAreaSize);
  inPlace->area.loadRead(0, inPlaceImage.data(), ipc::kAreaSize);
  if (a != b || namedList != inPlaceList || namedImage != inPlaceImage) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness* harness = new Harness;  // the 128 KB area is kept between inputs
  if (size < 3) return 0;
  const std::uint8_t control = data[0];
  const std::uint64_t start = data[1] | (std::uint64_t{data[2]} << 8);
  // An exact-size heap copy, so any access past the end is caught.
  std::vector<std::uint8_t> list(data + 3, data + size);
  if ((control & 0x40) != 0) {
    sameInPlaceAsRecordByRecord(list, start, control);
    return 0;
  }
  if ((control & 0x10) != 0) harness->area.setStartupComplete();
  harness->area.setLogOptions((control & 0x20) != 0 ? ~0ull : 0);

  switch (control & 3) {
    case 0:
    case 1:
      harness->mapping.data = list.data();
      harness->mapping.size = list.size();
      (void)harness->processor.ProcessRequest(0xC000 | control, start, control & 1);
      break;
    case 2:
      (void)harness->processor.ProcessRequest64(list.data(), list.size(), 0);
      break;
    default:
      (void)harness->processor.ProcessRequest64(list.data(), list.size(), -1);
      break;
  }
  harness->processor.releaseDeferred();
  return 0;
}
