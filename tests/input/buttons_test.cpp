// The [Buttons] grammar (round trip, every error number) and button scans against a fake clock.
#include <gtest/gtest.h>

#include <cstdio>

#include "input/buttons.h"
#include "tests/input/scan_fixture.h"

#include "tests/support/platform/fake_clock.h"

namespace vexlor::input::testing {
namespace {

// Fixture with two registered sticks, lettered so that joystick 0 is A and joystick 1 is B, which
// every section below relies on. Button and POV changes go through the fake devices and are seen
// on the next scanRequest.
class ButtonsTest : public ScanFixture {
 public:
  void SetUp() override {
    ScanFixture::SetUp();
    (void)settings->writeString("JoyNames", "AutoAssignLetters", "Yes");
    devices.add(0x046D, 0xC215, "Stick A", "/dev/input/event5");
    devices.add(0x044F, 0xB10A, "Stick B", "/dev/input/event6");
    joysticks().ScanDevices(false, "GetRegisteredOptions");
    // The scanner is built after ScanDevices, so it starts with both sticks known. Area, output
    // and clock belong to the fixture, so tests can seed offsets, read the sends and move time.
    scanner_ = std::make_unique<ButtonScanner>(ButtonScanner::Deps{&joysticks(), &area, &output, &clock, &platform::noLog(), {}});
  }
  std::vector<std::string> load(std::vector<std::string> lines) {
    // Letters are resolved against the scanned sticks. Entries and settings go into the scanner,
    // and the rewritten lines come back for comparison.
    auto r = parseButtonsSection(lines, joysticks(), false, {});
    scan().load(r.entries, r.settings);
    return r.lines;
  }
  void press(const char* path, int button, bool down) {
    // 0x80 marks a pressed button and 0 a released one.
    devices.change(path, [&](auto& d) { d.state.rgbButtons[button] = down ? 0x80 : 0; });
  }

  struct Output : ButtonOutput {
    std::vector<std::string> sent;
    void control(std::uint32_t code, std::uint32_t parameter, std::uint16_t offset, bool repeat) override {
      // Starts empty, so a zero offset adds nothing to the text.
      char at[16] = "";
      if (offset != 0) std::snprintf(at, sizeof at, "@%04X", offset);
      sent.push_back("C" + std::to_string(code) + "," + std::to_string(parameter) + at + (repeat ? "r" : ""));
    }
    void key(std::uint32_t k, KeyMode mode) override {
      sent.push_back("K" + std::to_string(k & 0xFF) + (mode == KeyMode::Down ? "d" : mode == KeyMode::Up ? "u" : ""));
    }
  } output;
  platform::FakeClock clock;
  std::unique_ptr<ButtonScanner> scanner_;
  ButtonScanner& scan() { return *scanner_; }
};

// Each row pairs an input line with its expected rewrite. Spacing and case are normalised, a
// missing parameter becomes 0, a joystick number becomes its letter and old annotations are
// dropped. A bad line keeps its text with its error number appended.
TEST_F(ButtonsTest, GrammarRoundTrip) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"P0,3,C65537", "PA,3,C65537,0"},  // no parameter field: 0; joystick 0 has letter A
      {"p1,2,c65570,0 ;gear", "PB,2,C65570,0 ;gear"},
      {"R A,3,K112,8", "RA,3,K112,8"},
      {"UA,0,K65,11", "UA,0,K65,11"},
      {"HB,39,K32,24", "HB,39,K32,24"},
      {"CP(-B,4)A,1,C65759,0", "CP(-B,4)A,1,C65759,0"},
      {"CU(F+1,2)(+A,0)A,1,C66080", "CU(F+B,2)(+A,0)A,1,C66080,0"},
      {"W0BE8&FF00=x3FFF PA,5,Cx020006B8,1", "W0BE8&FF00=x3FFF PA,5,Cx020006B8,x0001"},
      {"B0264>3 P2064,7,C1003,x0103", "B0264>3 P2064,7,C1003,259"},
      {"D3BFC PA,1,CL3:T,5", "D3BFC!0 PA,1,CL3:T,5"},
      {"PA,2,M2:7", "PA,2,CM2:7,0"},
      {"PA,2,C65570 -{ old comment }-", "PA,2,C65570,0"},
      {"PA,2,C65570 << ERROR 9! Line ignored >>", "PA,2,C65570,0"},
      {";just a note", ";just a note"},
      {"PQ,2,C65570", "PQ,2,C65570"},  // letter without a device: kept as written
      // Every error number.
      {"B PA,1,C1", "B PA,1,C1 << ERROR 9! Line ignored >>"},
      {"W12345=1 PA,1,C1", "W12345=1 PA,1,C1 << ERROR 2! Line ignored >>"},
      {"W1234& PA,1,C1", "W1234& PA,1,C1 << ERROR 3! Line ignored >>"},
      {"W1234&123456789=1 PA,1,C1", "W1234&123456789=1 PA,1,C1 << ERROR 4! Line ignored >>"},
      {"W1234#1 PA,1,C1", "W1234#1 PA,1,C1 << ERROR 5! Line ignored >>"},
      {"W1234=x PA,1,C1", "W1234=x PA,1,C1 << ERROR 6! Line ignored >>"},
      {"W1234=x123456789 PA,1,C1", "W1234=x123456789 PA,1,C1 << ERROR 7! Line ignored >>"},
      {"W1234= PA,1,C1", "W1234= PA,1,C1 << ERROR 8! Line ignored >>"},
      {"QA,1,C1", "QA,1,C1 << ERROR 9! Line ignored >>"},
      {"CXA,1,C1", "CXA,1,C1 << ERROR 10! Line ignored >>"},
      {"CP(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)A,1,C1",
       "CP(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)(A,1)A,1,C1 << ERROR 11! Line ignored >>"},
      {"CP(300,1)A,1,C1", "CP(300,1)A,1,C1 << ERROR 12! Line ignored >>"},
      {"CP(A1)A,1,C1", "CP(A1)A,1,C1 << ERROR 13! Line ignored >>"},
      {"CP(A,1A,1,C1", "CP(A,1A,1,C1 << ERROR 14! Line ignored >>"},
      {"CP(A,32)A,1,C1", "CP(A,32)A,1,C1 << ERROR 15! Line ignored >>"},
      {"P300,1,C1", "P300,1,C1 << ERROR 16! Line ignored >>"},
      {"PA,40,C1", "PA,40,C1 << ERROR 17! Line ignored >>"},
      {"PA,1,", "PA,1, << ERROR 18! Line ignored >>"},
      {"PA,1,Z1", "PA,1,Z1 << ERROR 19! Line ignored >>"},
      {"PA,1", "PA,1 << ERROR 18! Line ignored >>"},
      {"PA", "PA << ERROR 20! Line ignored >>"},
  };
  // The negative interval is expected back as 0.
  std::vector<std::string> section = {"PollInterval=-5"};
  // Keys are odd (1, 3, 5, ...), yet the expected lines use 0, 1, 2, ..., so the rewrite renumbers
  // in order: row 2, written at key 5, comes back as "2=".
  for (std::size_t i = 0; i < std::size(rows); ++i) section.push_back(std::to_string(i * 2 + 1) + "=" + rows[i].in);
  section.push_back("2100=beyond the table");
  const auto lines = load(section);
  // There are three extra lines: PollInterval, the key 2100 kept as written, and a ButtonRepeat
  // line written with 20,10 although the section has none.
  ASSERT_EQ(lines.size(), std::size(rows) + 3);
  EXPECT_EQ(lines[0], "PollInterval=0");
  EXPECT_EQ(lines[1], "2100=beyond the table");
  EXPECT_EQ(lines[2], "ButtonRepeat=20,10");
  for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(lines[i + 3], std::to_string(i) + "=" + rows[i].out) << rows[i].in;
}

TEST_F(ButtonsTest, PressReleaseConditionsAndToggles) {
  load({"0=PA,3,C65570", "1=UA,3,C66080,7", "2=CP(-B,4)A,5,C65759", "3=CP(FB,6)A,7,C1"});
  press("/dev/input/event5", 3, true);
  scan().scanRequest(false);
  press("/dev/input/event5", 3, false);
  scan().scanRequest(false);
  EXPECT_EQ(output.sent, (std::vector<std::string>{"C65570,0", "C66080,7"}));

  output.sent.clear();
  // With B4 down, the first scan sends nothing for A5. Only a fresh press of A5 after B4 is
  // released sends.
  press("/dev/input/event6", 4, true);  // B4 on: the (-B,4) condition fails
  press("/dev/input/event5", 5, true);
  scan().scanRequest(false);
  press("/dev/input/event5", 5, false);
  press("/dev/input/event6", 4, false);
  scan().scanRequest(false);
  press("/dev/input/event5", 5, true);
  scan().scanRequest(false);
  EXPECT_EQ(output.sent, (std::vector<std::string>{"C65759,0"}));

  output.sent.clear();  // toggle of B6: one press flips it on
  // A single press of B6 turns its toggle on in the same scan that sees A7, so C1 goes out at
  // once.
  press("/dev/input/event6", 6, true);
  press("/dev/input/event5", 7, true);
  scan().scanRequest(false);
  EXPECT_EQ(output.sent, (std::vector<std::string>{"C1,0"}));
}

TEST_F(ButtonsTest, OffsetActionsKeepTheirOffsetOnPressAndRelease) {
  // x0A000BC8 is 167775176 and x4000 is 16384. The whole code and parameter are passed on, with
  // the low 16 bits also given as the offset, on press and on release alike.
  load({"0=PA,3,Cx0A000BC8,x4000", "1=UA,3,Cx030066D4,7"});
  press("/dev/input/event5", 3, true);
  scan().scanRequest(false);
  press("/dev/input/event5", 3, false);
  scan().scanRequest(false);
  EXPECT_EQ(output.sent, (std::vector<std::string>{"C167775176,16384@0BC8", "C50357972,7@66D4"}));
}

TEST_F(ButtonsTest, RepeatAfterDelayAtMostOncePerInterval) {
  load({"ButtonRepeat=20,10", "PollInterval=25", "0=RA,3,K112,8"});
  press("/dev/input/event5", 3, true);
  // repeatsFrom keeps the first scan after scan 1 that sent anything. count counts every scan that
  // sent.
  int repeatsFrom = -1, count = 0;
  for (int n = 1; n <= 20; ++n) {
    const auto before = output.sent.size();
    scan().scanRequest(false);
    if (output.sent.size() > before) {
      ++count;
      if (n > 1 && repeatsFrom < 0) repeatsFrom = n;
    }
    // Time advances 25 ms per scan up to scan 14, then 5 ms. A 20 ms gap therefore takes several
    // scans, and only two of scans 15 to 20 repeat.
    clock.advanceMs(n < 15 ? 25 : 5);  // from scan 15 on, scans come faster than the interval
  }
  EXPECT_EQ(repeatsFrom, 13);  // the press, eleven scans of delay, then repeats
  // Scans 13 and 14 repeat (25 ms apart); from 15 on only one in four is 20 ms past the last.
  EXPECT_EQ(count, 1 + 2 + 2);
}

TEST_F(ButtonsTest, EliminateTransientsWaitsForTwoAgreeingReads) {
  // The press is acted on only once two scans in a row read the same new state.
  load({"EliminateTransients=Yes", "0=PA,3,C65570"});
  press("/dev/input/event5", 3, true);
  scan().scanRequest(false);  // one read: not yet
  EXPECT_TRUE(output.sent.empty());
  press("/dev/input/event5", 3, false);
  scan().scanRequest(false);  // a blip that went away never counts
  press("/dev/input/event5", 3, true);
  scan().scanRequest(false);
  EXPECT_TRUE(output.sent.empty());
  scan().scanRequest(false);  // second agreeing read
  EXPECT_EQ(output.sent, (std::vector<std::string>{"C65570,0"}));
}

TEST_F(ButtonsTest, PovDirectionsActAsButtons) {
  load({"0=RA,32,C65570", "1=PA,33,C65571"});
  auto pov = [&](std::uint32_t v) { devices.change("/dev/input/event5", [&](auto& d) { d.state.rgdwPOV[0] = v; }); };
  pov(0);
  scan().scanRequest(false);
  pov(4500);
  scan().scanRequest(false);
  EXPECT_EQ(output.sent, (std::vector<std::string>{"C65570,0", "C65571,0"}));
}

TEST_F(ButtonsTest, OffsetConditionsAndTheirEnd) {
  // B tests the byte at 0x0264. D tests a value at 0xFFFE that would run past the end, so it is
  // false. W tests the two bytes at 0xFFFE, never written here, which read as 0.
  load({"0=B0264=1 PA,1,C2", "1=DFFFE PA,2,C3", "2=WFFFE=0 PA,3,C4"});
  const std::uint8_t one = 1;
  area.storeRead(0x0264, &one, 1);
  press("/dev/input/event5", 1, true);
  press("/dev/input/event5", 2, true);
  press("/dev/input/event5", 3, true);
  scan().scanRequest(false);
  // D at 0xFFFE would read past the end: false; W at 0xFFFE fits.
  EXPECT_EQ(output.sent, (std::vector<std::string>{"C2,0", "C4,0"}));
}

TEST_F(ButtonsTest, WatchSlotsVirtualButtonsAndExButtonCheck) {
  load({"0=P64,1,C66080"});
  // The first byte is 0x80 with the joystick in its low bits. After the scan, the last byte holds
  // 3 and the counter at 0x32FF has become 1.
  const std::uint8_t slot[4] = {0x80 | 0, 3, 2, 0};  // joystick 0, button 3, on change
  area.storeRead(0x2910, slot, 4);
  press("/dev/input/event5", 3, true);
  scan().scanRequest(false);
  std::uint8_t after[4], counter = 0;
  area.loadRead(0x2910, after, 4);
  area.loadRead(0x32FF, &counter, 1);
  EXPECT_EQ(after[3], 3);
  EXPECT_EQ(counter, 1);

  const std::uint32_t virtualWord = 2;  // joystick 64, button 1
  area.storeRead(0x3340, &virtualWord, 4);
  scan().scanRequest(true);
  EXPECT_EQ(output.sent, (std::vector<std::string>{"C66080,0"}));

  std::uint32_t words[16] = {};
  // Only flags[0] is set. The first call returns 1 with bit 3 (A3) in words[0], the next call
  // returns 0 with nothing new, and a null words array returns 0.
  std::uint8_t flags[16] = {1};
  EXPECT_EQ(scan().ExButtonCheck(words, flags), 1);
  EXPECT_EQ(words[0], 1u << 3);
  EXPECT_EQ(scan().ExButtonCheck(words, flags), 0);
  EXPECT_EQ(scan().ExButtonCheck(nullptr, flags), 0);
}

}  // namespace
}  // namespace vexlor::input::testing
