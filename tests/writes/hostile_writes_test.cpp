// Random client writes anywhere, of any length and content, through the whole write path (run under the sanitizers).
#include <random>

#include <gtest/gtest.h>

#include "tests/support/writes/write_fakes.h"

namespace vexlor::writes {
namespace {

// Runs 20000 random writes with the special write paths switched on, and every 50th write also
// runs the periodic, expiry, clock and frame passes; the ASSERT stops at the first write that
// leaves the key index at 16 or above.
TEST(HostileWrites, AnyBytesAnywhereKeepTheWritePathSound) {
  testing::WriteHarness h;
  WriteSettings s;
  s.writeAxesDirect = 1;
  s.preventReverseInAir = true;
  s.squawkBox = true;
  h.writes.setSettings(s);
  h.panelAccess.add("Display Scale", 1);
  // A fixed seed replays the same sequence of writes on every run.
  std::mt19937 random(12345);
  // 600 bytes covers the largest size drawn, 1 + 599.
  std::vector<std::uint8_t> bytes(600);
  // Offsets near the special areas come up more often than the rest.
  const std::uint32_t hot[] = {0x0024, 0x0130, 0x0238, 0x0558, 0x0D70, 0x0E9A, 0x0F1C, 0x3110, 0x3200, 0x320F,
                               0x3210, 0x32F8, 0x3F00, 0x4200, 0x7360, 0x86A0, 0x9BFC, 0x0BB2, 0x0E00, 0x3400};
  for (int n = 0; n < 20000; ++n) {
    // One write in four starts anywhere in 0x10..0xFFFF; the rest start up to 7 bytes past a hot
    // offset, e.g. 0x0558 + 3.
    std::uint32_t offset = random() % 4 == 0 ? 0x10 + random() % 0xFFF0 : hot[random() % std::size(hot)] + random() % 8;
    std::uint32_t size = 1 + random() % (n % 10 == 0 ? 600 : 16);
    // Clips at the area's end: offset 0xFFF8 with size 16 becomes 8.
    if (offset + size > 0x10000) size = 0x10000 - offset;
    // Writes starting in 0x0D70..0x0D97 end by 0x0D70 + 128; from 0x0D80 at most 112 bytes.
    if (offset >= 0x0D70 && offset <= 0x0D97) size = std::min<std::uint32_t>(size, 128 - (offset - 0x0D70));
    for (std::uint32_t k = 0; k < size; ++k) bytes[k] = static_cast<std::uint8_t>(random());
    h.area.write(offset, bytes.data(), size, random() % 16 == 0, random() % 16 == 0);
    if (n % 50 == 0) {
      h.writes.onPeriodic();
      h.writes.expireOverrides();
      h.mapHarness.clock.advanceMs(600);
      h.writes.onFrame();
      h.panels.poll();
    }
    ASSERT_LT(h.writes.handlers().sendKeyIndex(), 16);
  }
  EXPECT_GT(h.controls.sent.size(), 1000u) << "the writes reached the handlers";
  EXPECT_GT(h.setDataCalls().size(), 1000u) << "and the simulator";
  h.writes.stop();
  // stop() must hand back every override the random writes at 0x0024 made.
  EXPECT_EQ(h.writes.overrides().count(), 0u);
}

}  // namespace
}  // namespace vexlor::writes
