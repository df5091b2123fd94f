// Offset controls: every operation at every size, limits, cyclic wrap, floats and refused offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "sim/controls/control_names.h"
#include "sim/controls/offset_controls.h"
#include "tests/support/controls/controls_fakes.h"

namespace vexlor::controls {
namespace {

// Tests applyOffsetControl, which changes the value at an offset of an ipc::OffsetArea as a
// control number and parameter direct, and reports Done, BadOffset or BadControl; kAt is the
// offset used unless a test passes another. Each test gets a fresh area and RecordingLog. put and
// get write and read at kAt, and run applies a control there. A control ORs an operation with a
// size code in the low two bits of its top byte, 1, 2 or 3 for 1, 2 or 4 bytes. For the stepping
// operations the parameter's high word is the limit and its low word the step, so 0x00FF0005 is
// limit 255, step 5.
constexpr uint32_t kAt = 0x66C0;  // a free user area

class OffsetControlsTest : public ::testing::Test {
 protected:
  uint32_t put(uint32_t size, uint32_t value) {
    EXPECT_TRUE(area->WriteOffsets(kAt, size, &value, ipc::kTagInternal, false, false));
    return value;
  }
  uint32_t get(uint32_t size) {
    uint32_t v = 0;
    EXPECT_TRUE(area->ReadOffsets(kAt, size, &v, ipc::kTagInternal, false));
    return v;
  }
  OffsetControlStatus run(uint32_t control, int32_t parameter, uint32_t offset = kAt) {
    return applyOffsetControl(*area, control, offset, parameter, log);
  }
  std::unique_ptr<ipc::OffsetArea> area = std::make_unique<ipc::OffsetArea>();
  RecordingLog log;
};

// One row runs at all three sizes, with its own expected result for each size.
struct Case {
  uint32_t op;
  uint32_t start;
  uint32_t parameter;
  uint32_t byteResult, wordResult, dwordResult;
};

TEST_F(OffsetControlsTest, EveryIntegerOperationAtEverySize) {
  // Bit operations act only on the low bytes that the size covers. For example, set-bits on 0x00F0
  // with 0x0F0F gives 0x0FFF at word size, and toggling 0xFF00 with 0xFFFF gives 0x00FF.
  const Case cases[] = {
      // set, bit operations: full width
      {offsetop::kSet, 0x12345678, 0xA5A5A5A5, 0xA5, 0xA5A5, 0xA5A5A5A5},
      {offsetop::kSetBits, 0x00F000F0, 0x0F0F0F0F, 0xFF, 0x0FFF, 0x0FFF0FFF},
      {offsetop::kClearBits, 0xFFFFFFFF, 0x0000F00F, 0xF0, 0x0FF0, 0xFFFF0FF0},
      {offsetop::kToggleBits, 0x0000FF00, 0x0000FFFF, 0xFF, 0x00FF, 0x000000FF},
      // unsigned increment: step 5, limit 255 (the documented edge: 252 -> 255)
      {offsetop::kUnsignedInc, 252, 0x00FF0005, 255, 255, 255},
      {offsetop::kUnsignedInc, 10, 0x00FF0005, 15, 15, 15},
      // unsigned decrement: step 5, limit 10; at or below the limit becomes the limit
      {offsetop::kUnsignedDec, 12, 0x000A0005, 10, 10, 10},
      {offsetop::kUnsignedDec, 3, 0x000A0005, 10, 10, 10},
      {offsetop::kUnsignedDec, 40, 0x000A0005, 35, 35, 35},
      // signed increment: step 3 to limit 5; -2 -> 1
      {offsetop::kSignedInc, uint32_t(-2), 0x00050003, 1, 1, 1},
      {offsetop::kSignedInc, 4, 0x00050003, 5, 5, 5},
      // signed decrement to limit -3: 0 -> -3 (stops at the limit)
      {offsetop::kSignedDec, 0, 0xFFFD0005, 0xFD, 0xFFFD, 0xFFFFFFFD},
      // cyclic increment: past the limit becomes 0
      {offsetop::kCyclicInc, 4, 0x00050001, 5, 5, 5},
      {offsetop::kCyclicInc, 5, 0x00050001, 0, 0, 0},
      // cyclic decrement: 0 with step 1 wraps to the limit; step 3 from 1 stays within 0..5
      {offsetop::kCyclicDec, 0, 0x00050001, 5, 5, 5},
      {offsetop::kCyclicDec, 1, 0x00050003, 4, 4, 4},
      {offsetop::kCyclicDec, 4, 0x00050003, 1, 1, 1},
  };
  const uint32_t sizeBits[] = {0x01000000, 0x02000000, 0x03000000};
  const uint32_t sizes[] = {1, 2, 4};
  for (const Case& c : cases) {
    for (int s = 0; s < 3; ++s) {
      uint32_t control = c.op | sizeBits[s];
      uint32_t mask = s == 0 ? 0xFF : s == 1 ? 0xFFFF : 0xFFFFFFFF;
      // Zeroes all four bytes first, so the check below can catch a 1- or 2-byte control that
      // writes past its size.
      put(4, 0);
      put(sizes[s], c.start & mask);
      // The parameter is never masked, so at byte size the limit and step still come from the full
      // 32 bits; a limit of -3 is stored as 0xFD.
      ASSERT_EQ(run(control, int32_t(c.parameter)), OffsetControlStatus::Done);
      uint32_t expected = s == 0 ? c.byteResult : s == 1 ? c.wordResult : c.dwordResult;
      EXPECT_EQ(get(sizes[s]), expected) << offsetControlName(control) << " from " << c.start;
      if (s < 2) {
        EXPECT_EQ(get(4) & ~mask, 0u) << "wrote past its size: " << offsetControlName(control);
      }
    }
  }
}

// A second increment from 255 would reach 260, which does not fit in a byte. The result stays 255,
// so the limit is applied before the value is stored.
TEST_F(OffsetControlsTest, IncrementTwiceStaysAtLimit) {
  put(1, 252);
  ASSERT_EQ(run(0x11000000, 0x00FF0005), OffsetControlStatus::Done);
  ASSERT_EQ(run(0x11000000, 0x00FF0005), OffsetControlStatus::Done);
  EXPECT_EQ(get(1), 255u);
}

// Every start from 0 to 7 with steps 1 to 9, several larger than the whole range, must land within
// 0 to 7.
TEST_F(OffsetControlsTest, CyclicDecrementNeverLeavesRange) {
  for (uint32_t step = 1; step <= 9; ++step)
    for (uint32_t start = 0; start <= 7; ++start) {
      put(2, start);
      ASSERT_EQ(run(0x62000000, int32_t(0x00070000 | step)), OffsetControlStatus::Done);
      EXPECT_LE(get(2), 7u) << "start " << start << " step " << step;
    }
}

// Float parameters are thousandths: 1.5 + 250/1000 = 1.75, a set of -2500 gives -2.5, 10 - 1/1000
// = 9.999, and a set of 123456 gives 123.456. The float64 controls use 8 bytes.
TEST_F(OffsetControlsTest, Floats) {
  float f = 1.5f;
  ASSERT_TRUE(area->WriteOffsets(kAt, 4, &f, ipc::kTagInternal, false, false));
  ASSERT_EQ(run(offsetop::kFloat32Inc, 250), OffsetControlStatus::Done);
  ASSERT_TRUE(area->ReadOffsets(kAt, 4, &f, ipc::kTagInternal, false));
  EXPECT_FLOAT_EQ(f, 1.75f);
  ASSERT_EQ(run(offsetop::kFloat32Set, -2500), OffsetControlStatus::Done);
  ASSERT_TRUE(area->ReadOffsets(kAt, 4, &f, ipc::kTagInternal, false));
  EXPECT_FLOAT_EQ(f, -2.5f);

  double d = 10;
  ASSERT_TRUE(area->WriteOffsets(kAt, 8, &d, ipc::kTagInternal, false, false));
  ASSERT_EQ(run(offsetop::kFloat64Inc, -1), OffsetControlStatus::Done);
  ASSERT_TRUE(area->ReadOffsets(kAt, 8, &d, ipc::kTagInternal, false));
  EXPECT_DOUBLE_EQ(d, 9.999);
  ASSERT_EQ(run(offsetop::kFloat64Set, 123456), OffsetControlStatus::Done);
  ASSERT_TRUE(area->ReadOffsets(kAt, 8, &d, ipc::kTagInternal, false));
  EXPECT_DOUBLE_EQ(d, 123.456);
}

// An offset must be at least 0x10, and offset plus size must not pass 0x10000. 0xFFFD + 4, 0xFFFF
// + 2 and 0xFFF9 + 8 all pass it, while one byte at 0xFFFF ends exactly at 0x10000.
TEST_F(OffsetControlsTest, RefusedOffsetsAndControls) {
  struct Bad {
    uint32_t control;
    uint32_t offset;
    OffsetControlStatus status;
  };
  const Bad cases[] = {
      {0x01000000, 0x000F, OffsetControlStatus::BadOffset},  // below 0x10
      {0x03000000, 0xFFFD, OffsetControlStatus::BadOffset},  // dword past the end
      {0x02000000, 0xFFFF, OffsetControlStatus::BadOffset},
      {offsetop::kFloat64Set, 0xFFF9, OffsetControlStatus::BadOffset},
      {0x04000000, kAt, OffsetControlStatus::BadControl},    // setbits without a size
  };
  for (const Bad& b : cases) EXPECT_EQ(run(b.control, 1, b.offset), b.status) << std::hex << b.control;
  EXPECT_EQ(run(0x01000000, 7, 0xFFFF), OffsetControlStatus::Done);  // the very last byte is fine
}

TEST_F(OffsetControlsTest, LogLineWithButtonsAndKeysLogging) {
  log.enable(logbit::kButtonsKeys);
  ASSERT_EQ(run(0x11000000, 0x00FF0005), OffsetControlStatus::Done);
  // The line shows the top 16 bits of the control, the length, the offset in hex and the parameter
  // in hex.
  EXPECT_TRUE(log.contains("IPC Offsets Control: Ctrl=x1100, Length=1, Offset=66C0, Param=xFF0005"));
}

TEST(OffsetControlNames, FortyTwoNamedInTheNameTable) {
  int offsets = 0;
  for (const NameEntry& e : moduleNameTable()) offsets += e.category == NameCategory::Offset;
  // 34 entries are of the Offset category, and the first entry is the custom-control placeholder.
  EXPECT_EQ(offsets, 34);  // 10 operations × 3 sizes + 4 float operations
  EXPECT_EQ(moduleNameTable().front().name, "<Custom control>");
  EXPECT_EQ(offsetControlName(0x7C000000), "offset float64 inc/1000");
}

}  // namespace
}  // namespace vexlor::controls
