// The [Axes] grammar (round trip, errors, kept lines) and ProcessAxisReadings against a fake clock.
#include <gtest/gtest.h>

#include <thread>

#include "input/axes.h"
#include "tests/input/scan_fixture.h"

#include "tests/support/platform/fake_clock.h"

namespace vexlor::input::testing {
namespace {

struct Recorder : AxisOutput {
  std::vector<std::string> sent;
  bool slew = false;
  void direct(int input, std::int32_t value) override { sent.push_back("D" + std::to_string(input) + "=" + std::to_string(value)); }
  void command(std::uint32_t c, std::int32_t v) override { sent.push_back("S" + std::to_string(c) + "=" + std::to_string(v)); }
  void post(std::uint32_t c, std::int32_t v) override { sent.push_back("P" + std::to_string(c) + "=" + std::to_string(v)); }
  bool slewMode() override { return slew; }
};

class AxesTest : public ScanFixture {
 public:
  void SetUp() override {
    ScanFixture::SetUp();
    (void)settings->writeString("JoyNames", "AutoAssignLetters", "Yes");
    devices.add(0x046D, 0xC215, "Stick A", "/dev/input/event5");
    devices.add(0x044F, 0xB10A, "Stick B", "/dev/input/event6");
    joysticks().ScanDevices(false, "GetRegisteredOptions");
    scanner = std::make_unique<AxisScanner>(AxisScanner::Deps{&joysticks(), &out, &clock, nullptr, &platform::noLog()});
  }
  std::vector<std::string> load(const std::vector<std::string>& section, bool annotate = false) {
    auto r = parseAxesSection(section, joysticks(), {annotate, {}});
    scanner->publish(std::move(r.tables));
    scanner->adopt();
    return r.lines;
  }
  // One reading of X (cooked: 0..65535) on joystick A, after the settle readings.
  void settle(int joystick = 0, std::uint16_t mask = 1) {
    JoyState s;
    s.lX = 32767;
    for (int i = 0; i < 11; ++i) scanner->ProcessAxisReadings(joystick, s, mask, false, 8);
    scanner->flush();
    out.sent.clear();
  }
  void x(std::int32_t value, int joystick = 0) {
    JoyState s;
    s.lX = 0x7FFF - 2 * value;  // so the cooked reading is `value`
    scanner->ProcessAxisReadings(joystick, s, 1, false, 8);
    scanner->flush();
  }
  Recorder out;
  platform::FakeClock clock;
  std::unique_ptr<AxisScanner> scanner;
};

TEST_F(AxesTest, GrammarRoundTrip) {
  const auto lines = load({
      "PollInterval=2",
      "0=AX,256,D,1,0,0,0",
      "1=ay,0,F,65763,,,",
      "2=AY,BR,-100,100,65570,1,65571,2",
      "3=BZ,128/100,F,x03000BE8,0,x03000BE8,0,*2.5,+7",
      "4=16X,512,F,66420,0,0,0,R3",
      "5=QX,256,F,65763",
      "6=; a note",
      "7=BX,R256,F,66387",
      "8=BR,256,D,49",
      "9=AZ,256,F,65763,x03000BE8",
      "1025=beyond the keys",
  });
  const std::vector<std::string> expected = {
      "PollInterval=5",
      "1025=beyond the keys",
      "RangeRepeatRate=10",
      "0=AX,256,D,1,0,0,0",
      "1=AY,256,F,65763,0,0,0",  // a range gives an axis without a delta 256
      "2=AY,BR,-100,100,65570,1,65571,2",
      "3=BZ,128/100,F,x03000BE8,0,x03000BE8,0,*2.5,+7",
      "4=16X,512,F,66420,0,0,0,R3",
      "5=QX,256,F,65763",  // letter without a device: untouched
      "6=; a note",
      "7=BX,R256,F,66387 << ERROR 2! Line ignored >>",  // raw after B's cooked Z
      "8=BR,256,D,49 << ERROR 3! Line ignored >>",
      "9=AZ,256,F,65763,x03000BE8 << ERROR 4! Line ignored >>",
  };
  EXPECT_EQ(lines, expected);
  // Loading again gives the same lines: the rewrite is canonical.
  EXPECT_EQ(load(lines), expected);
  EXPECT_EQ(scanner->current()->entries[0][0].flags, axisflag::kSend | axisflag::kDirect);
  EXPECT_EQ(scanner->current()->directList[0], 1);
  EXPECT_EQ(scanner->current()->entries[1][2].delaySlots, 10);  // 100 ms at 5 ms: K = 20, 10 slots
}

TEST_F(AxesTest, AnnotatedLinesCarryTheirComment) {
  const auto lines = load({"0=AX,256,D,1,0,0,0", "1=AY,256,F,x03000BE8"}, true);
  EXPECT_EQ(lines[1], "0=AX,256,D,1,0,0,0\t-{ DIRECT: Aileron }-");
  EXPECT_EQ(lines[2], "1=AY,256,F,x03000BE8,0,0,0\t-{ VEXLOR: offset dword set, offset 0BE8 }-");
}

TEST_F(AxesTest, DeltaSettleAndSimulatorControls) {
  load({"0=AX,256,F,65763"});
  settle();
  x(200);
  EXPECT_TRUE(out.sent.empty());  // 200 is less than 256 from 0
  x(300);
  EXPECT_EQ(out.sent, (std::vector<std::string>{"S65763=300"}));
}

TEST_F(AxesTest, DelaySlotsDelayByFourCycles) {
  load({"PollInterval=10", "0=AX,0/100,F,65763", "1=AY,0/30,F,65762"});
  settle();
  for (int i = 1; i <= 6; ++i) x(i * 10);
  // Five slots: the first value comes out on the fifth cycle, the first slot (index 0) included.
  EXPECT_EQ(out.sent, (std::vector<std::string>{"S65763=10", "S65763=20"}));
  EXPECT_EQ(scanner->current()->entries[0][1].delaySlots, 1);  // 30 ms: one slot, no delay
}

TEST_F(AxesTest, ScaleAndOffsetComputeWideAndClamp) {
  load({"0=AX,0,F,65763,0,0,0,*3000000,+2000000000", "1=AY,0,F,x03000BE8,0,0,0,*1000000"});
  settle(0, 3);
  x(16000);
  JoyState s;
  s.lX = 0x7FFF - 2 * 16000;
  s.lY = 0x7FFF - 2 * 16000;
  scanner->ProcessAxisReadings(0, s, 2, false, 8);
  scanner->flush();
  // X: 16000 x 3e6 + 2e9 passes 32 bits, clamped to the axis range; Y: the offset action gets
  // the unlimited value, held to 32 bits.
  EXPECT_EQ(out.sent, (std::vector<std::string>{"S65763=16383", "P50334696=2147483647"}));
}

TEST(AxisActions, OffsetActionsReachTheExecutorWithTheirOffset) {
  struct Row {
    std::uint32_t code, control, offset;
  } rows[] = {
      {0x030066D4, 0x03000000, 0x66D4},  // offset dword set
      {0x120066DC, 0x12000000, 0x66DC},  // offset uword increment (a range action)
      {0x7C000BC8, 0x7C000000, 0x0BC8},  // offset float64 inc/1000: the highest operation
      {0x0100FFFF, 0x01000000, 0xFFFF},
      {65570, 65570, 0},                 // a simulator control goes whole
      {1005, 1005, 0},
      {macroAction(1, 2), macroAction(1, 2), 0},
      {luaAction(3, 0), luaAction(3, 0), 0},
  };
  for (const auto& r : rows) {
    const auto call = splitOffsetAction(r.code);
    EXPECT_EQ(call.control, r.control) << std::hex << r.code;
    EXPECT_EQ(call.offset, r.offset) << std::hex << r.code;
  }
}

TEST_F(AxesTest, DirectArbitrationAndSlewRouting) {
  load({"0=AX,0,D,3", "1=BX,0,D,3", "2=AY,0,D,45"});
  settle(0, 3);
  settle(1, 1);
  x(1000, 0);
  x(500, 1);   // B nearer centre than A: dropped
  x(2000, 1);  // farther: sent
  x(100, 1);   // B owns the row now: its own return is always sent
  EXPECT_EQ(out.sent, (std::vector<std::string>{"D3=1000", "D3=2000", "D3=100"}));
  out.sent.clear();
  JoyState s;
  s.lX = 32767;
  s.lY = 0x7FFF - 2 * 400;
  scanner->ProcessAxisReadings(0, s, 2, false, 8);
  out.slew = true;
  s.lY = 0x7FFF - 2 * 800;
  scanner->ProcessAxisReadings(0, s, 2, false, 8);
  scanner->flush();
  EXPECT_EQ(out.sent, (std::vector<std::string>{"D1=400", "D38=800"}));
}

TEST_F(AxesTest, RangesEnterLeaveAndRepeat) {
  load({"RangeRepeatRate=20", "0=AX,0,F,0", "1=AX,U,1000,2000,65570,1,65571,2", "2=AX,BR,-2000,-1000,1005,9"});
  settle();
  x(1500);  // up into the first range
  x(2500);  // leaves it going up: U acts on entering and leaving while rising
  x(1500);  // falls back in: not rising, nothing
  // Simulator controls go straight to the server window.
  EXPECT_EQ(out.sent, (std::vector<std::string>{"S65570=1", "S65571=2"}));
  out.sent.clear();
  x(-1500);  // into the repeating range (both directions)
  for (int i = 0; i < 6; ++i) {
    clock.advanceMs(26);
    x(-1500);  // held still: resent once more than 50 ms passed
  }
  // Entry, then every time more than 50 ms passed: at 52, 104 and 156 ms.
  EXPECT_EQ(out.sent, (std::vector<std::string>{"P1005=9", "P1005=9", "P1005=9", "P1005=9"}));
}

TEST_F(AxesTest, PovPositionsRepeatWhileHeld) {
  load({"0=AP,0,F,66416"});
  JoyState s;
  for (int i = 0; i < 2; ++i) {
    s.rgdwPOV[0] = 9000;
    scanner->ProcessAxisReadings(0, s, 1u << 8, false, 12);
  }
  s.rgdwPOV[0] = 0xFFFFFFFF;
  scanner->ProcessAxisReadings(0, s, 1u << 8, false, 12);
  scanner->ProcessAxisReadings(0, s, 1u << 8, false, 12);
  scanner->flush();
  EXPECT_EQ(out.sent, (std::vector<std::string>{"S66416=90", "S66416=90", "S66416=-1"}));
}

// A forced scan waits for a running cycle before it releases the devices it reads.
TEST_F(AxesTest, ScanWaitsForTheRunningCycle) {
  load({"PollInterval=5", "0=AX,0,F,65763", "1=BX,0,F,65762"});
  std::atomic<bool> done{false};
  std::thread cycles([&] {
    while (!done) scanner->cycle(true);
  });
  for (int i = 0; i < 20; ++i) {
    devices.change("/dev/input/event5", [&](auto& d) { d.state.lX = 1000 * i; });
    joysticks().ScanDevices(true, "CheckDeviceChange");
  }
  done = true;
  cycles.join();
  EXPECT_EQ(joysticks().scansMade(), 21);
}

}  // namespace
}  // namespace vexlor::input::testing
