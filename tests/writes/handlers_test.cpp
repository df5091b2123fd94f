// The special-write handlers as a table (offset, current value, written value -> controls), plus hostile values.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/support/writes/write_fakes.h"

namespace vexlor::writes {
namespace {

namespace f = sim::offset_flags;
using testing::SentControl;
using testing::WriteHarness;
// Short priority names keep each table row on one line; every expected control carries the
// priority it must be sent with.
constexpr auto N = Priority::Normal;
constexpr auto A = Priority::Axis;
constexpr auto G = Priority::SimOnly;

// One table row holds the value stored as current, the value then written through the hook, and
// the controls that must be sent, in order; setup runs on the fresh harness before either store.
struct Case {
  const char* name;
  std::uint32_t offset;
  int width;
  std::int64_t current;
  std::int64_t written;
  std::vector<SentControl> expected;
  std::function<void(WriteHarness&)> setup = nullptr;
};

// When current is set, the value goes in with set, which fires no handler; otherwise put runs the
// write hook. The value is first cut to its width, so -0x7FFFFFFF at width 4 becomes 0x80000001,
// and any width other than 1, 2 or 4 is stored as eight bytes.
void put(WriteHarness& h, std::uint32_t offset, int width, std::int64_t v, bool current) {
  auto store = [&](auto x) {
    if (current) {
      h.area.set(offset, x);
    } else {
      h.area.put(offset, x);
    }
  };
  switch (width) {
    case 1: store(static_cast<std::uint8_t>(v)); break;
    case 2: store(static_cast<std::uint16_t>(v)); break;
    case 4: store(static_cast<std::uint32_t>(v)); break;
    default: store(static_cast<std::uint64_t>(v)); break;
  }
}

// Marks the offset's row WRITEFAILED; the gear, throttle and mixture cases set it before their
// writes, in the same way the 0x3100 check below forces the handler path.
void failRow(WriteHarness& h, std::uint32_t offset) { h.map().mutableRow(h.row(offset)).flags |= f::WRITEFAILED; }

TEST(Handlers, Table) {
  // Used by the two throttle cases: 0xF000 is -4096 as a signed word, sent as is when 0x0366 holds
  // 1 and sent as 0 when it does not.
  WriteSettings reverseBlocked;
  reverseBlocked.preventReverseInAir = true;
  // Worked values: 199760281 / 65536 is 3048.1 m, sent as 10000 and capped at 99900; 0x8000 is
  // half of 65536, so heading 180; 0xFC18 and 0xFF00 are -1000 and -256 as signed words; 0x09 has
  // bits 0 and 3, sent as 1 and 4; with 256 as 1x, going from 0 to 1024 is two doublings and from
  // 1024 to 256 is two halvings. A brake going from 0x7FFF to 5 stays on, so nothing is sent.
  const Case cases[] = {
      {"gear down", 0x0BE8, 4, 0, 16383, {{66080, 0, N}}, [](WriteHarness& h) { failRow(h, 0x0BE8); }},
      {"gear up", 0x0BE8, 4, 16383, 0, {{66079, 0, N}}, [](WriteHarness& h) { failRow(h, 0x0BE8); }},
      {"gear unchanged", 0x0BE8, 4, 16383, 16383, {}, [](WriteHarness& h) { failRow(h, 0x0BE8); }},
      {"gear inhibited", 0x0BE8, 4, 0, 16383, {},
       [](WriteHarness& h) { failRow(h, 0x0BE8), h.area.set<std::uint8_t>(0x32F8, 4); }},
      {"parking brake on", 0x0BC8, 2, 0, 1, {{65752, 0x7FFF, N}}},
      {"parking brake still on", 0x0BC8, 2, 0x7FFF, 5, {}},
      {"parking brake off", 0x0BC8, 2, 1, 0, {{65752, 0, N}}},
      {"COM1", 0x034E, 2, 0, 0x2345, {{65707, 0x2345, N}}},
      {"transponder", 0x0354, 2, 0x1200, 0x7000, {{65715, 0x7000, N}}},
      {"ADF1 from main and extension", 0x034C, 2, 0, 0x0345, {{66479, 0x03450000 | (0x3 << 12), N}},
       [](WriteHarness& h) { h.area.set<std::uint16_t>(0x0356, 0x0003); }},
      {"8.33 COM2", 0x05C8, 4, 0, 121005000, {{67362, 121005000, N}}},
      {"AP altitude", 0x07D4, 4, 0, 199760281, {{66124, 10000, N}}},
      {"AP altitude capped", 0x07D4, 4, 0, 0x7FFFFFFF, {{66124, 99900, N}}},
      {"AP altitude unchanged", 0x07D4, 4, 5, 5, {}},
      {"AP master on", 0x07BC, 4, 0, 1, {{65580, 0, N}}},
      {"AP master still on", 0x07BC, 4, 1, 2, {}},
      {"wing leveller on", 0x07C0, 4, 0, 1, {{65809, 0, N}}},
      {"wing leveller off", 0x07C0, 4, 1, 0, {{65817, 0, N}}},
      {"AP heading 180", 0x07CC, 2, 0, 0x8000, {{66042, 180, N}}},
      {"AP vertical speed", 0x07F2, 2, 0, 0xFC18, {{66036, -1000, N}}},
      {"lights word", 0x0D0C, 2, 0, 0x0005, {{66379, 0, N}, {65751, 0, N}}},
      {"navigation lights byte", 0x0280, 1, 0, 1, {{66379, 0, N}, {66240, 0, N}, {66058, 1, N}, {66378, 0, N}}},
      {"flaps", 0x0BDC, 4, 0, 8192, {{65698, 8192, A}}},
      {"flaps inhibited", 0x0BDC, 4, 0, 8192, {}, [](WriteHarness& h) { h.area.set<std::uint8_t>(0x32F8, 1); }},
      {"spoiler handle up", 0x0BD0, 4, 0, 16383, {{66068, 0, N}, {65786, 16383, A}}},
      {"spoiler armed range", 0x0BD0, 4, 0, 5000, {{65786, 5000, A}, {66068, 1, N}}},
      {"spoilers inhibited", 0x0BD0, 4, 0, 16383, {}, [](WriteHarness& h) { h.area.set<std::uint8_t>(0x32F8, 2); }},
      {"throttle reverse on ground", 0x088C, 2, 0, 0xF000, {{65820, -4096, A}},
       [=](WriteHarness& h) {
         // The comma operators run all three steps in one expression: mark the row failed, block
         // reverse in the air, and set 0x0366 to 1 for the on-ground case.
         failRow(h, 0x088C), h.writes.setSettings(reverseBlocked), h.area.set<std::uint16_t>(0x0366, 1);
       }},
      {"throttle reverse in the air is idle", 0x088C, 2, 0, 0xF000, {{65820, 0, A}},
       [=](WriteHarness& h) { failRow(h, 0x088C), h.writes.setSettings(reverseBlocked); }},
      {"mixture 3", 0x09C0, 2, 0, 16383, {{65921, 16383, A}}, [](WriteHarness& h) { failRow(h, 0x09C0); }},
      {"elevator trim", 0x0BC0, 2, 0, 0xFF00, {{65706, -256, A}}},
      {"sim rate from 0 counts as 1x", 0x0C1A, 2, 0, 1024, {{65789, 0, N}, {65789, 0, N}}},
      {"sim rate halves", 0x0C1A, 2, 1024, 256, {{65790, 0, N}, {65790, 0, N}}},
      {"gyro drift", 0x0C3E, 2, 0, 182, {{66046, 1, N}}},
      {"pause", 0x0262, 2, 0, 7, {{66055, 1, N}}},
      {"slew on", 0x05DC, 2, 0, 1, {{65731, 0, N}}},
      {"fuel selector engine 2 group 2", 0x2154, 2, 0, 3, {{66523, 3, N}}},
      {"bits 0x0B63", 0x0B63, 1, 0, 0x05, {{66311, 0, N}, {66310, 0, N}}},
      {"bits with numbers 0x341E", 0x341E, 1, 0, 0x09, {{66712, 1, N}, {66712, 4, N}}},
      {"state group of 0x2438", 0x2538, 2, 0, 1, {{66297, 0, N}}},
      {"steps at 0x0B50", 0x0B50, 1, 1, 9, {{66715, 0, N}, {66715, 0, N}, {66715, 0, N}}},
      {"bank steps of 5", 0x2E04, 4, 0, 12, {{66709, 0, N}, {66709, 0, N}, {66709, 0, N}}},
      {"menu choice 12", 0x3126, 1, 0, 12, {{66139, 0, N}}},
      {"0x31F4 group", 0x31F4, 4, 0, 1,
       {{100001, 0, G}, {66483, 0, G}, {66483, 0, G}, {65538, 0, G}, {100002, 0, G}}},
      {"radio audio: COM1 transmit", 0x3122, 1, 0x40, 0x80, {{66463, 0, N}}},
      {"zulu hours", 0x023B, 1, 5, 7, {{66075, 7, N}}},
      {"local minutes", 0x0239, 1, 5, 7, {{66045, 7, N}}},
  };
  // Each case gets its own harness, so no state carries over; copyReadToWrite makes the write
  // image start from the same bytes as the read image before the hooked put.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHarness h;
    if (c.setup) c.setup(h);
    put(h, c.offset, c.width, c.current, true);
    h.area.copyReadToWrite(c.offset, static_cast<std::uint32_t>(c.width));
    put(h, c.offset, c.width, c.written, false);
    EXPECT_EQ(h.controls.sent, c.expected);
  }
}

// With 10 stored, 11 is one minute ahead and 9 is fifty-nine ahead, so both are refused; 12 is two
// ahead and 8 is fifty-eight ahead (8 - 10 + 60), so both are sent; 10 is no change at all.
TEST(Handlers, ZuluMinutesOnlyTwoToFiftyEightAhead) {
  struct Minute {
    int written;
    bool sent;
  };
  for (const Minute m : {Minute{11, false}, Minute{12, true}, Minute{9, false}, Minute{8, true}, Minute{10, false}}) {
    SCOPED_TRACE(m.written);
    WriteHarness h;
    h.area.set<std::uint8_t>(0x023C, 10);
    h.area.put<std::uint8_t>(0x023C, static_cast<std::uint8_t>(m.written));
    EXPECT_EQ(h.controls.sent.size(), m.sent ? 1u : 0u);
  }
  WriteHarness h;
  WriteSettings s;
  // Forced synchronisation drops the window, so 11 goes out as the control's parameter.
  s.clockSyncForced = true;
  h.writes.setSettings(s);
  h.area.set<std::uint8_t>(0x023C, 10);
  h.area.put<std::uint8_t>(0x023C, 11);
  EXPECT_EQ(h.controls.sent, (std::vector<SentControl>{{66076, 11, N}})) << "a forced synchronisation sends any minute";
}

// Each loop must stop: sim rate steps from 256 (1x) up to 128x, which is 32768, or down to 1/128x,
// which is 2, in seven sends, and a current 0 counts as 256; the bank steps stop at kMaxStepSends
// however far apart the two values are.
TEST(Handlers, LoopsEnd) {
  struct Loop {
    std::uint32_t offset;
    int width;
    std::int64_t current, written;
    std::size_t sends;
  };
  const Loop loops[] = {
      {0x0C1A, 2, 256, 65535, 7},      // target clamped to 128x
      {0x0C1A, 2, 256, 0, 7},          // target clamped to 1/128x
      {0x0C1A, 2, 0, 0, 7},            // current 0 counts as 1x
      {0x2E04, 4, 0, 0x7FFFFFFF, std::size_t(SpecialWrites::kMaxStepSends)},
      {0x2E04, 4, 0x7FFFFFFF, -0x7FFFFFFF, std::size_t(SpecialWrites::kMaxStepSends)},
  };
  for (const Loop& l : loops) {
    SCOPED_TRACE(l.offset);
    WriteHarness h;
    put(h, l.offset, l.width, l.current, true);
    put(h, l.offset, l.width, l.written, false);
    // The count must match exactly, so a loop that ran past its limit fails here.
    EXPECT_EQ(h.controls.sent.size(), l.sends);
  }
}

// The parameter word 0xFFFFFFFF is read as signed, so the control goes out with -1.
TEST(Handlers, SendControlOffsetTakesNumberAndParameter) {
  WriteHarness h;
  const std::uint32_t block[2] = {66080, 0xFFFFFFFFu};
  h.area.write(0x3110, block, 8);
  EXPECT_EQ(h.controls.offsetControls, (std::vector<SentControl>{{66080, -1, N}}));
}

// Only a write whose range includes 0x3110 itself sends: one byte there sends the whole number
// (the other three bytes as written before); a write that starts at 0x3111-0x3113 sends nothing.
TEST(Handlers, SendControlOffsetOnlyWhenItsFirstByteIsWritten) {
  struct Case {
    std::uint32_t start;
    std::vector<std::uint8_t> bytes;
    std::vector<SentControl> expected;
  };
  // Writing 0x21 replaces the low byte of 66080, giving 0x10221, which is 66081, sent with the
  // parameter 5 kept from the priming write.
  const Case cases[] = {
      {0x3110, {0x21}, {{66081, 5, N}}},  // 66080 is 0x10220
      {0x3111, {0x00}, {}},
      {0x3112, {0x00, 0x00}, {}},
      {0x3113, {0x01}, {}},
      {0x3111, {0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.start << " +" << c.bytes.size());
    WriteHarness h;
    const std::uint32_t block[2] = {66080, 5};
    h.area.write(0x3110, block, 8);
    // The priming write sends a control of its own, so the list is cleared to count only the
    // case's write.
    h.controls.offsetControls.clear();
    h.area.write(c.start, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
    EXPECT_EQ(h.controls.offsetControls, c.expected);
  }
}

// Twenty keys go into a ring of sixteen slots at 0x3310: keys 17 to 20 overwrite slots 0 to 3, the
// index ends at 20 mod 16 = 4, and the 200 written to the index beforehand does not change where
// keys land.
TEST(Handlers, SendKeyRingIgnoresAClientIndex) {
  WriteHarness h;
  h.area.put<std::uint8_t>(0x330F, 200);  // hostile index
  for (int k = 0; k < 20; ++k) h.area.put<std::uint8_t>(0x320F, static_cast<std::uint8_t>(k + 1));
  EXPECT_EQ(h.writes.handlers().sendKeyIndex(), 4);
  EXPECT_EQ(h.area.read<std::uint8_t>(0x330F), 4);
  EXPECT_EQ(h.area.read<std::uint8_t>(0x3310), 17);
  EXPECT_EQ(h.area.read<std::uint8_t>(0x3310 + 15), 16);
  EXPECT_EQ(h.area.read<std::uint8_t>(0x3310 + 16), 0) << "nothing past the ring";
}

// The flights folder is stored in the read image at 0x1000; each request is one 0x100 block at
// 0x3F00, with the control word at byte 0 (0 loads, 1 saves) and the name from byte 4.
TEST(Handlers, FlightNamesStayInTheFlightsFolder) {
  struct Flight {
    const char* name;
    std::uint16_t control;
    const char* call;  ///< "flightLoad", "flightSave" or nullptr (refused)
    const char* file;
  };
  const Flight flights[] = {
      {"Cessna", 0, "flightLoad", "C:\\Sim\\Flights\\Cessna"},
      {"Cessna.FLT", 0, "flightLoad", "C:\\Sim\\Flights\\Cessna"},
      {"sub\\Cessna", 0, "flightLoad", "sub\\Cessna"},
      {"Cessna..flt", 0, "flightLoad", "C:\\Sim\\Flights\\Cessna"},
      {"..\\..\\Windows\\evil", 0, nullptr, nullptr},
      {"a.b\\..\\..\\evil", 0, nullptr, nullptr},
      {"\\Windows\\evil", 0, nullptr, nullptr},
      {"/etc/passwd", 0, nullptr, nullptr},
      {"C:\\evil", 0, nullptr, nullptr},
      {"D:evil", 1, nullptr, nullptr},
      {"", 0, nullptr, nullptr},
      {"Mine\\Saved", 1, "flightSave", "Saved"},
      {"..\\Saved", 1, nullptr, nullptr},
  };
  // Plain names get the folder and lose their extension, a relative subfolder passes as written
  // for a load, a save keeps only the last part of its path, and names with a parent step, a root,
  // a drive or no text send nothing.
  for (const Flight& fl : flights) {
    SCOPED_TRACE(fl.name);
    WriteHarness h;
    const char folder[] = "C:\\Sim\\Flights";
    h.area.storeRead(0x1000, folder, sizeof folder);
    std::uint8_t block[0x100] = {};
    std::memcpy(block, &fl.control, 2);
    std::memcpy(block + 4, fl.name, std::strlen(fl.name));
    h.area.write(0x3F00, block, sizeof block);
    const auto loads = h.sim.callsNamed("flightLoad");
    const auto saves = h.sim.callsNamed("flightSave");
    // A refused name must reach neither the load call nor the save call.
    if (fl.call == nullptr) {
      EXPECT_TRUE(loads.empty());
      EXPECT_TRUE(saves.empty());
      continue;
    }
    const auto& calls = std::string(fl.call) == "flightLoad" ? loads : saves;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->texts.at(0), fl.file);
  }
}

// The text holds the name, a NUL, then the description; the folder part of the name is dropped,
// and the title is the name with a fixed suffix.
TEST(Handlers, SaveTitleAndDescription) {
  WriteHarness h;
  std::uint8_t block[0x100] = {};
  const std::uint16_t control = 0x0101;
  std::memcpy(block, &control, 2);
  const char text[] = "dir\\Trip\0Over the hills";
  std::memcpy(block + 4, text, sizeof text);
  h.area.write(0x3F00, block, sizeof block);
  const auto saves = h.sim.callsNamed("flightSave");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0]->texts.at(0), "Trip");
  EXPECT_EQ(saves[0]->texts.at(1), "Trip (saved by VEXLOR5)");
  EXPECT_EQ(saves[0]->texts.at(2), "Over the hills");
}

// None of the three texts carries a terminator: the flight name may run at most to 0x3FFF, 251
// bytes after 0x3F04, the 128-byte command keeps 127 bytes, and the 256-byte plan keeps 255.
TEST(Handlers, UnterminatedTextsStayInTheirAreas) {
  WriteHarness h;
  std::uint8_t full[0xC0];
  std::memset(full, 'x', sizeof full);
  h.area.write(0x3F04, full, sizeof full);
  // Writing the control word after the name triggers the load with the full name already in place.
  h.area.put<std::uint16_t>(0x3F00, 0);  // load with a name that fills the whole area
  const auto loads = h.sim.callsNamed("flightLoad");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_LE(loads[0]->texts.at(0).size(), 0x3FFFu - 0x3F04u);

  std::uint8_t command[128];
  std::memset(command, 'c', sizeof command);
  h.area.put<std::int32_t>(0x0D6C, 42);
  h.area.write(0x0D70, command, sizeof command);
  ASSERT_EQ(h.services.commands.size(), 1u);
  EXPECT_EQ(h.services.commands[0].size(), 127u) << "the 128th byte counts as the end";
  EXPECT_EQ(h.services.commandParameter, 42);

  std::uint8_t plan[256];
  std::memset(plan, 'p', sizeof plan);
  h.area.write(0x0130, plan, sizeof plan);
  const auto plans = h.sim.callsNamed("flightPlanLoad");
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0]->texts.at(0).size(), 255u);
}

// CR and LF are removed, so the two parts join as Helloworld; it is the later write of the control
// bytes at 0x9BFC that sends the line.
TEST(Handlers, LineDisplayOneLineForm) {
  WriteHarness h;
  const char text[] = "Hello\r\nworld";
  h.area.write(0x9800, text, sizeof text);
  const std::uint8_t control[2] = {0, 0x80 | 40};
  h.area.write(0x9BFC, control, 2);
  ASSERT_EQ(h.services.lines.size(), 1u);
  EXPECT_EQ(h.services.lines[0], "Helloworld");
  EXPECT_EQ(h.services.lastLine, 8);
  EXPECT_TRUE(h.services.lastOneLine);
  EXPECT_EQ(h.area.read<std::uint8_t>(0x9800), 'H') << "the block is copied for readers";
}

// The first entry, group 3, is accepted; group 7 is refused without a send and 0x7368 reads 0; a
// valid entry afterwards makes 0x7368 read 1.
TEST(Handlers, FrictionEntryAndRange) {
  WriteHarness h;
  const std::uint8_t good[8] = {1, 0, 0, 0, 3, 24, 1, 3};
  h.area.write(0x7360, good, 8);
  ASSERT_EQ(h.services.frictionSets.size(), 1u);
  const std::uint8_t bad[8] = {2, 0, 0, 0, 7, 0, 0, 0};
  h.area.write(0x7360, bad, 8);
  EXPECT_EQ(h.services.frictionSets.size(), 1u) << "group 7 is out of range";
  EXPECT_EQ(h.area.read<std::uint32_t>(0x7368), 0u);
  const std::uint8_t again[8] = {5, 0, 0, 0, 3, 24, 1, 3};
  h.area.write(0x7360, again, 8);
  EXPECT_EQ(h.area.read<std::uint32_t>(0x7368), 1u) << "the previous value comes back";
}

// The request starts the sound once and leaves the status byte at 0x4200 as 0x55 rather than the
// written 0; a second request while that byte is non-zero is not started.
TEST(Handlers, SoundStatusSurvivesTheCopy) {
  WriteHarness h;
  std::uint8_t request[256] = {0, 1, 2, 3};
  h.area.write(0x4200, request, sizeof request);
  EXPECT_EQ(h.services.sounds, 1);
  EXPECT_EQ(h.area.read<std::uint8_t>(0x4200), 0x55);
  h.area.write(0x4200, request, sizeof request);
  EXPECT_EQ(h.services.sounds, 1) << "busy while the status byte is not 0";
}

}  // namespace
}  // namespace vexlor::writes

namespace vexlor::writes {
namespace {

// The cases fix the scale: 0.1 rad gives 8192 and -0.2 gives -16384, while a huge value is clamped
// to 32767; internalWrites records each write the handler makes back into the area.
TEST(Handlers, TrimOverridesWriteTheTrimWords) {
  testing::WriteHarness h;
  // Override on for aileron (bit 0): a write covering 0x0497 converts 0.1 rad to 8192.
  h.area.put<std::uint8_t>(0x04A0, 1);
  h.area.put<double>(0x0490, 0.1);
  ASSERT_EQ(h.area.internalWrites.size(), 1u);
  EXPECT_EQ(h.area.internalWrites[0].offset, 0x0C02u);
  std::int16_t v = 0;
  std::memcpy(&v, h.area.internalWrites[0].bytes.data(), 2);
  EXPECT_EQ(v, 8192);
  // Rudder bit clear: no write; then clearing bit 0 restores from the double at 0x0480.
  h.area.put<double>(0x0498, 0.1);
  EXPECT_EQ(h.area.internalWrites.size(), 1u);
  h.area.set<double>(0x0480, -0.2);
  h.area.put<std::uint8_t>(0x04A0, 0);
  ASSERT_EQ(h.area.internalWrites.size(), 2u);
  std::memcpy(&v, h.area.internalWrites[1].bytes.data(), 2);
  EXPECT_EQ(v, -16384);
  // Radians at 0x2EC0: huge values stay in the word's range.
  h.area.put<double>(0x2EC0, 1e9);
  ASSERT_EQ(h.area.internalWrites.size(), 3u);
  EXPECT_EQ(h.area.internalWrites[2].offset, 0x0C04u);
  std::memcpy(&v, h.area.internalWrites[2].bytes.data(), 2);
  EXPECT_EQ(v, 32767);
}

// Both on and both written 0 sends two controls, plus a third when 0x07C4 holds 1; the glide slope
// going on alone sends one control and 0x07FC then reads 1; a glide slope already on sends
// nothing.
TEST(Handlers, AutopilotGlideslopeApproachPair) {
  struct Case {
    std::uint16_t glideNow, approachNow, glide, approach, apr;
    std::vector<testing::SentControl> sent;
  };
  const Case cases[] = {
      {1, 1, 0, 0, 0, {{65814, 0, Priority::Normal}, {65813, 0, Priority::Normal}}},
      {1, 1, 0, 0, 1, {{65814, 0, Priority::Normal}, {65813, 0, Priority::Normal}, {65811, 0, Priority::Normal}}},
      {0, 0, 1, 0, 0, {{65806, 0, Priority::Normal}}},
      {1, 0, 1, 0, 0, {}},
  };
  for (const Case& c : cases) {
    testing::WriteHarness h;
    h.area.set<std::uint16_t>(0x07FC, c.glideNow);
    h.area.set<std::uint16_t>(0x0800, c.approachNow);
    h.area.set<std::uint16_t>(0x07C4, c.apr);
    h.area.storeWrite(0x0800, &c.approach, 2);  // written earlier, its handler not in play here
    h.area.put<std::uint16_t>(0x07FC, c.glide);
    EXPECT_EQ(h.controls.sent, c.sent);
    if (c.sent.size() == 1) {
      EXPECT_EQ(h.area.read<std::uint16_t>(0x07FC), 1);
    }
  }
}

// The write path's log lines as users read them, letter by letter.
TEST(Handlers, LogLinesAsWritten) {
  // These options enable the clock, SendKeys and button key lines; each expected line may appear
  // anywhere in the log.
  WriteHarness h;
  h.log.setOptions(logbits::kClock | logbits::kSendKeys | logbits::kButtonsKeys);
  h.area.put<std::uint8_t>(0x023B, 7);
  h.area.put<std::uint8_t>(0x320F, 65);
  h.area.put<std::uint32_t>(0x3210, 0x01020341);
  std::uint8_t block[0x100] = {};
  std::memcpy(block + 4, "/etc/passwd", 11);
  h.area.write(0x3F00, block, sizeof block);
  // Two entries are queued, and check() then flushes them, logging each one as sent.
  PmQueues& q = h.writes.pmQueues();
  ASSERT_GE(q.enqueue(1, 0x0123), 0);
  ASSERT_GE(q.enqueue(6, 0x3), 0);
  q.check();
  for (const char* line : {"Sending HOURS_SET: HH = 00->07", "SendKey buffer[0] = 65",
                           "HotKey entry at 3210, VK=65, Shifts=3, Flags=2, Result=1",
                           "### Flight name refused (outside the flights folder): \"/etc/passwd\"",
                           "PM sent from Q: 542C set to 0x1123", "PM sent from Q: 5418 bits set: 0x00000003"}) {
    const auto lines = h.log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

TEST(Handlers, ServicesSeeTheirRequests) {
  testing::WriteHarness h;
  const std::uint32_t key[3] = {256, 0x41, 0x1E};
  // A key entry whose first word is 256 is passed on, while one starting with 7 is not.
  h.area.write(0x3200, key, sizeof key);
  const std::uint32_t notAKey[3] = {7, 0x41, 0x1E};
  h.area.write(0x3200, notAKey, sizeof notAKey);
  ASSERT_EQ(h.services.keys.size(), 1u);
  EXPECT_EQ(h.services.keys[0], (std::array<std::uint32_t, 3>{256, 0x41, 0x1E}));

  h.area.put<std::uint32_t>(0x3210, 0x01020341);
  h.area.put<std::uint32_t>(0x3210, 0x01020341);
  EXPECT_EQ(h.services.hotkeyReloads, 1) << "only a change reloads";

  // A byte written at 0x0252 is posted rather than sent, as control 1076 with the byte as its
  // parameter.
  h.area.put<std::uint8_t>(0x0252, 9);
  EXPECT_EQ(h.controls.posted, (std::vector<testing::SentControl>{{1076, 9, Priority::Normal}}));

  h.area.put<std::uint8_t>(0x3100, 1);  // the primer row may fail: force the handler path
  h.map().mutableRow(h.row(0x3100)).flags |= sim::offset_flags::WRITEFAILED;
  h.controls.sent.clear();
  h.area.put<std::uint8_t>(0x3100, 1);
  EXPECT_EQ(h.controls.sent, (std::vector<testing::SentControl>{{66344, 0, Priority::Normal}}));
  EXPECT_EQ(h.area.read<std::uint8_t>(0x3100), 0) << "set back to 0";

  // The view name at 0x8680 and the six floats at 0x86A0 make one camera call carrying the name
  // and all six values.
  const float eye[6] = {1, 2, 3, 4, 5, 6};
  const char view[] = "Virtual Cockpit";
  h.area.write(0x8680, view, sizeof view);
  h.area.write(0x86A0, eye, sizeof eye);
  const auto cams = h.sim.callsNamed("cameraSetRelative6Dof");
  ASSERT_EQ(cams.size(), 1u);
  EXPECT_EQ(cams[0]->texts.at(0), "Virtual Cockpit");
  EXPECT_EQ(cams[0]->args.at(5), 6.0);
}

// 0x0570 holds metres in 32.32 fixed point, so 1000 m is 1000 x 2^32; with 1013 x 16 current and
// 1023 x 16 written, 295.1 + 3280.84 + 1.64 = 3577.6, which is stored as 3578.
TEST(Handlers, AltimeterAndTimedFreeze) {
  testing::WriteHarness h;
  h.area.set<std::uint16_t>(0x0EC6, 1013 * 16);
  h.area.set<std::int64_t>(0x0570, static_cast<std::int64_t>(1000.0 * 4294967296.0));  // 1000 m
  h.area.put<std::uint16_t>(0x3542, 1023 * 16);
  // (10 mb x 29.51) + 3280.84 ft + 1.64042
  EXPECT_EQ(h.area.read<std::int32_t>(0x3544), 3578);

  // A freeze value of 2 takes two onPeriodic calls: the first sends nothing, and the second sends
  // the control and clears the byte.
  h.area.put<std::uint8_t>(0x3541, 2);
  EXPECT_EQ(h.area.read<std::uint8_t>(0x3541), 2);
  h.writes.onPeriodic();
  EXPECT_TRUE(h.controls.sent.empty());
  h.writes.onPeriodic();
  EXPECT_EQ(h.controls.sent, (std::vector<testing::SentControl>{{66832, 0, Priority::Normal}}));
  EXPECT_EQ(h.area.read<std::uint8_t>(0x3541), 0);
}

}  // namespace
}  // namespace vexlor::writes

namespace vexlor::writes {
namespace {

// Both writes are sent at once either way; when 0x3365 holds 1 they are also kept and sent again,
// but only by the first atSimStart, so a second atSimStart sends nothing.
TEST(Handlers, PauseAndSlewWrittenWhileStoppedGoAgainAtSimStart) {
  for (bool running : {true, false}) {
    SCOPED_TRACE(running);
    testing::WriteHarness h;
    h.area.set<std::uint8_t>(0x3365, running ? 0 : 1);
    h.area.put<std::uint16_t>(0x0262, 1);
    h.area.put<std::uint16_t>(0x05DC, 1);
    EXPECT_EQ(h.controls.sent.size(), 2u);
    h.controls.sent.clear();
    h.writes.atSimStart();
    if (running) {
      EXPECT_TRUE(h.controls.sent.empty());
    } else {
      EXPECT_EQ(h.controls.sent, (std::vector<testing::SentControl>{{66055, 1, Priority::Normal}, {65731, 0, Priority::Normal}}));
    }
    h.controls.sent.clear();
    h.writes.atSimStart();
    EXPECT_TRUE(h.controls.sent.empty()) << "once";
  }
}

}  // namespace
}  // namespace vexlor::writes
