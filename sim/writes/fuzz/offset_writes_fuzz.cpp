// libFuzzer target: sequences of client writes (offset, length, flags, bytes) through the offset write path.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/support/writes/write_fakes.h"

namespace {

using vexlor::writes::WriteSettings;
using vexlor::writes::testing::WriteHarness;

// take() either copies all n bytes and advances, or copies nothing and returns false.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  bool take(void* out, std::size_t n) {
    if (size < n) return false;
    std::memcpy(out, data, n);
    data += n;
    size -= n;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once and never freed, so its state carries across inputs. The calls at the end of each
  // run clear what the fakes accumulate.
  static WriteHarness* h = [] {
    auto* harness = new WriteHarness;
    WriteSettings s;
    s.writeAxesDirect = 1;
    s.squawkBox = true;
    s.preventReverseInAir = true;
    harness->writes.setSettings(s);
    harness->panelAccess.add("Display Scale", 1);
    return harness;
  }();
  Reader in{data, size};
  std::uint8_t bytes[512];
  // At most 64 writes per input, each with a 4-byte header: offset (2), length (1), flags (1).
  for (int n = 0; n < 64; ++n) {
    std::uint16_t offset = 0;
    std::uint8_t length = 0;
    std::uint8_t flags = 0;
    if (!in.take(&offset, 2) || !in.take(&length, 1) || !in.take(&flags, 1)) break;
    // Offsets below 0x10 are raised to 0x10.
    std::uint32_t start = offset < 0x10 ? 0x10 : offset;
    // Ranges from 1 to 512, which fits bytes[512]. For example, length 255 with flag 0x80 gives
    // 512.
    std::uint32_t count = 1 + length + ((flags & 0x80) ? 256u : 0u);
    // Clips at the end of the 64 KB area: start 0xFFF0 with count 512 becomes 16.
    if (start + count > 0x10000) count = 0x10000 - start;
    // A write starting in 0x0D70-0x0D97 ends within 128 bytes of 0x0D70. Start 0x0D80 allows at
    // most 112.
    if (start >= 0x0D70 && start <= 0x0D97) count = std::min<std::uint32_t>(count, 128 - (start - 0x0D70));
    // When the input runs short, the rest of the buffer stays zero but the full count is still
    // written.
    const std::size_t have = std::min<std::size_t>(count, in.size);
    std::memset(bytes, 0, sizeof bytes);
    if (!in.take(bytes, have)) break;
    // Flag bits 1 and 2 become the write's two booleans. Bits 4, 8 and 16 run the periodic pass,
    // the override tick, and a frame one second later.
    h->area.write(start, bytes, count, (flags & 1) != 0, (flags & 2) != 0);
    if (flags & 4) h->writes.onPeriodic();
    if (flags & 8) h->writes.expireOverrides();
    if (flags & 16) {
      h->mapHarness.clock.advanceMs(1000);
      h->writes.onFrame();
    }
  }
  // Keep memory bounded across runs: the fakes record every call.
  h->sim.clearCalls();
  // The fake queues an exception for every datum of a definition it never saw; drop them.
  (void)h->sim.callDispatch(h->session.handle(), [](const std::byte*, std::uint32_t, void*) {}, nullptr);
  h->log.clear();
  h->services = vexlor::writes::testing::RecordingServices{};
  h->controls.sent.clear();
  h->controls.posted.clear();
  h->controls.offsetControls.clear();
  h->area.internalWrites.clear();
  return 0;
}
