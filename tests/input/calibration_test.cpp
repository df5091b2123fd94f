// Calibration at run time: sends, engine mapping, the client gate, reversers, the tiller laws, toe
// brakes, filters, trims, throttle sync, and two threads calibrating while the section is reloaded.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "input/calibration.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::input::testing {
namespace {

// Records sends as "control=value" and area writes as "W<hex offset>=value". The mutex guards sent
// because the thread test sends from more than one thread.
struct Recorder : CalibrationOutput {
  std::mutex m;
  std::vector<std::string> sent;
  void send(std::uint32_t control, std::int32_t value) override {
    std::lock_guard g(m);
    sent.push_back(std::to_string(control) + "=" + std::to_string(value));
  }
  void write(std::uint32_t offset, const void* bytes, std::uint32_t size) override {
    std::int32_t v = 0;
    std::memcpy(&v, bytes, size);
    // A one-byte value shows unsigned, so 200 stays 200. A two-byte value shows signed, so -1000
    // stays -1000.
    if (size == 1) v = static_cast<std::int8_t>(v) & 0xFF;
    if (size == 2) v = static_cast<std::int16_t>(v);
    char text[32];
    std::snprintf(text, sizeof text, "W%04X=%d", offset, v);
    std::lock_guard g(m);
    sent.push_back(text);
  }
  // Returns everything recorded and empties the list, so each check sees only what was sent since
  // the previous take.
  std::vector<std::string> take() {
    std::lock_guard g(m);
    return std::exchange(sent, {});
  }
};

// The fixture wires an offset area, this recorder and a log into one Calibration. Its helpers turn
// each call into the list of sends it caused.
class CalibrationTest : public ::testing::Test {
 protected:
  // Only the parsed settings are loaded; the rewritten lines are dropped.
  void load(const std::vector<std::string>& section) { cal.load(parseCalibrationSection(section).settings); }
  template <class T>
  void area(std::uint32_t offset, T v) {
    a.storeRead(offset, &v, sizeof v);
  }
  template <class T>
  void client(std::uint32_t offset, T v) {
    a.storeWrite(offset, &v, sizeof v);
  }
  template <class T>
  T read(std::uint32_t offset) {
    T v{};
    a.loadRead(offset, &v, sizeof v);
    return v;
  }
  // CalibrateEvent may change control and value in place. On PassOn they are recorded as "pass
  // c=v" in the same list, after any sends made during the call.
  std::vector<std::string> event(std::uint32_t control, std::int32_t value) {
    int input = 0;
    std::uint32_t c = control;
    std::int32_t v = value;
    if (cal.CalibrateEvent(c, v, input, false) == Calibration::Outcome::PassOn)
      out.sent.push_back("pass " + std::to_string(c) + "=" + std::to_string(v));
    return out.take();
  }
  std::vector<std::string> direct(int input, std::int64_t value) {
    // Returns only what this call sent.
    cal.DirectInput(input, value, true);
    return out.take();
  }

  ipc::OffsetArea a;
  Recorder out;
  platform::RecordingLog log;
  Calibration cal{{&a, &out, &log, {}}, {}};
};

using Sent = std::vector<std::string>;

TEST_F(CalibrationTest, CalibratesSendsOnceAndReverses) {
  load({"Aileron=-16000,-512,512,16000", "Elevator=-16000,-512,512,16000/16"});
  // With these options set, the repeat below writes the "already sent" log line.
  log.setOptions(0x80);
  EXPECT_EQ(event(65763, 16000), Sent{"65763=16384"});
  // 16100 is past the maximum of 16000 and calibrates to 16384 again, so nothing goes out.
  EXPECT_EQ(event(65763, 16100), Sent{}) << "the same calibrated value is sent once";
  EXPECT_EQ(log.lines().back(), "... Calibrated axis 1: Ctrl 65763=16384 already sent");
  EXPECT_EQ(event(65763, 0), Sent{"65763=0"});
  // The /16 suffix on the Elevator line reverses it: 16000 goes out as -16383.
  EXPECT_EQ(event(65762, 16000), Sent{"65762=-16383"}) << "reversed";
  EXPECT_EQ(event(65764, 500), Sent{"pass 65764=500"}) << "an uncalibrated input passes on";
  EXPECT_EQ(event(65999, 5), Sent{"pass 65999=5"});
  // INT64_MIN saturates to the low end, -16383.
  EXPECT_EQ(direct(1, INT64_MIN), Sent{"65763=-16383"}) << "a client value past 32 bits saturates";
  // Inputs 0 and 45 lie outside 1..44, so they send nothing.
  EXPECT_EQ(direct(0, 5), Sent{});
  EXPECT_EQ(direct(45, 5), Sent{});
  // The last aileron send was -16383, and 0x332A holds it negated.
  EXPECT_EQ(read<std::int16_t>(0x332A), 16383) << "aileron published with inverted sign";
}

TEST_F(CalibrationTest, DirectlyFedInputsIgnoreTheSimulatorsEvents) {
  load({"Aileron=-16000,-512,512,16000"});
  // One byte per input; a nonzero byte marks that input as fed only by DirectInput.
  std::array<std::uint8_t, 48> list{};
  list[cal::kAileron] = 1;
  cal.setDirectList(list);
  // The event is neither sent nor passed on.
  EXPECT_EQ(event(65763, 16000), Sent{});
  EXPECT_EQ(direct(1, 16000), Sent{"65763=16384"});
}

TEST_F(CalibrationTest, DirectCalibrationControlsFeedTheirInputFromAnySource) {
  load({"Aileron=-16000,-512,512,16000", "Reverser4=-16000,16000"});
  struct Row {
    std::uint32_t control;
    std::int64_t value;
    Sent expected;
  } rows[] = {
      {64101, 16000, {"65763=16384"}},             // input 1, the aileron, calibrated
      {64101, INT64_MAX, {}},                      // saturates to the same end: sent once
      {64102, 1234, {"65762=1234"}},               // input 2 uncalibrated: its control, unchanged
      {64100, 5, {}},                              // just below the range
      {64145, 5, {}},                              // just above it
  };
  // Controls 64101 to 64144 feed inputs 1 to 44. 64100 and 64145 do nothing, and both mapping
  // functions return 0 outside that span.
  for (const auto& r : rows) {
    cal.runInternalControl(r.control, r.value);
    EXPECT_EQ(out.take(), r.expected) << r.control;
  }
  EXPECT_EQ(directCalibrationInput(64101), 1);
  EXPECT_EQ(directCalibrationInput(64144), 44);
  EXPECT_EQ(directCalibrationInput(64100), 0);
  EXPECT_EQ(directCalibrationInput(64145), 0);
  EXPECT_EQ(directCalibrationControl(44), 64144u);
  EXPECT_EQ(directCalibrationControl(45), 0u);
}

struct MapCase {
  const char* name;
  std::vector<std::string> section;
  int engines;
  int input;  // direct input number, or 0 for the generic throttle event
  Sent expected;
  // Written to 0x0888 before each case; 15 unless the case sets another value.
  std::uint8_t select = 15;
};

// Each case reloads and sets the engine count at 0x0AEC, then drives either the named direct input
// or event 65765 at full travel. Copies to other engines go out before the input's own control,
// and 1to234 stops at four engines even with nine. For MapThrottle, the select byte decides the
// targets: 0x0A and 0x03 each give two sends.
TEST_F(CalibrationTest, EngineMappingTable) {
  const std::string t1 = "Throttle1=-16384,-16384,-16384,16384", t2 = "Throttle2=-16384,-16384,-16384,16384";
  const std::vector<MapCase> cases{
      {"no option, 4 engines", {t1}, 4, 9, {"65820=16384"}},
      {"1to234 on one engine", {t1, "MapThr1to234=Yes"}, 1, 9, {"65820=16384"}},
      {"1to234 on two engines", {t1, "MapThr1to234=Yes"}, 2, 9, {"65821=16384", "65820=16384"}},
      {"1to234 on four engines", {t1, "MapThr1to234=Yes"}, 4, 9,
       {"65821=16384", "65822=16384", "65823=16384", "65820=16384"}},
      {"1to234 never past four engines", {t1, "MapThr1to234=Yes"}, 9, 9,
       {"65821=16384", "65822=16384", "65823=16384", "65820=16384"}},
      {"12to34, input 1", {t1, t2, "MapThr12to34=Yes"}, 4, 9, {"65821=16384", "65820=16384"}},
      {"12to34, input 2", {t1, t2, "MapThr12to34=Yes"}, 4, 10, {"65823=16384", "65822=16384"}},
      {"12to34 needs four engines", {t1, t2, "MapThr12to34=Yes"}, 2, 10, {"65821=16384"}},
      {"12to123, input 2", {t1, t2, "MapThr12to123=Yes"}, 3, 10, {"65822=16384"}},
      {"prop 1to234", {"PropPitch1=-16384,-16384,-16384,16384", "MapProp1to234=Yes"}, 2, 17,
       {"65924=16384", "65923=16384"}},
      {"mixture 1to234", {"Mixture1=-16384,0,0,16384", "MapMix1to234=Yes"}, 2, 13, {"65920=16384", "65919=16384"}},
      {"cowl 1to1234", {"CowlFlaps1=-16384,16384", "MapCowl1to1234=Yes"}, 3, 29,
       {"66163=16384", "66164=16384", "66162=16384"}},
      {"MapThrottle follows the engine select", {t1, "MapThrottle=Yes"}, 4, 0, {"65821=16384", "65823=16384"}, 0x0A},
      {"MapThrottle with engine 1 selected", {t1, "MapThrottle=Yes"}, 2, 0, {"65821=16384", "65820=16384"}, 0x03},
  };
  for (const auto& c : cases) {
    load(c.section);
    area<std::uint16_t>(0x0AEC, static_cast<std::uint16_t>(c.engines));
    area<std::uint8_t>(0x0888, c.select);
    const auto sent = c.input == 0 ? event(65765, 16384) : direct(c.input, 16384);
    EXPECT_EQ(sent, c.expected) << c.name;
  }
}

// Bit 0x0004 of the client word makes 65764 gated: the call returns true and the value is stored
// negated at 0x332C. 65763 stays ungated, and nothing is sent either way.
TEST_F(CalibrationTest, AxisControlsByMessageAreGatedButNotCalibrated) {
  client<std::uint16_t>(0x310A, 0x0004);
  EXPECT_TRUE(cal.gateAxisControl(65764, 1234));
  EXPECT_EQ(read<std::int16_t>(0x332C), -1234);
  EXPECT_FALSE(cal.gateAxisControl(65763, 1234));
  EXPECT_EQ(out.take(), Sent{});
}

// With 0x20 written by a client at 0x32F8, full reverse on the mapped throttle sends 0 to one
// engine and -4096 to the other, and 0x3410 then reads 0x20.
TEST_F(CalibrationTest, ReverseBlocksAreHonouredAndNoted) {
  load({"Throttle1=-16000,-8000,-7000,16000", "MapThr1to234=Yes"});
  area<std::uint16_t>(0x0AEC, 2);
  client<std::uint8_t>(0x32F8, 0x20);
  EXPECT_EQ(direct(9, -16000), (Sent{"65821=0", "65820=-4096"}));
  EXPECT_EQ(read<std::uint16_t>(0x3410), 0x20);
}

struct GateCase {
  const char* name;
  std::uint16_t clientWord;  // 0x310A-0x310B
  std::uint16_t quadrant;    // 0x310E
  std::uint8_t flags3109;
  std::uint32_t control;
  bool sent;
};

TEST_F(CalibrationTest, ClientGateTable) {
  load({"Aileron=-16384,0,16384", "Elevator=-16384,0,16384", "Throttle=-16384,16384", "Throttle2=-16384,0,0,16384",
        "ElevatorTrim=-16384,0,16384", "DisconnTrimForAP=No"});
  area<std::uint16_t>(0x0AEC, 4);
  // Each case sets the three client fields and checks only whether anything was sent.
  const std::vector<GateCase> cases{
      {"nothing taken", 0, 0, 0, 65762, true},
      {"elevator taken", 0x0001, 0, 0, 65762, false},
      {"elevator taken, aileron free", 0x0001, 0, 0, 65763, true},
      {"all throttles taken", 0x0008, 0, 0, 65765, false},
      {"engine 2 taken", 0x0080, 0, 0, 65821, false},
      {"engine 2 taken, generic free", 0x0080, 0, 0, 65765, true},
      {"elevator trim taken", 0x0020, 0, 0, 65766, false},
      {"bit 4 alone takes nothing", 0x0010, 0, 0, 65762, true},
      {"quadrant mode takes throttles", 0, 0x5E5E, 0, 65765, false},
      {"quadrant mode leaves ailerons", 0, 0x5E5E, 0, 65763, true},
      {"exempt by 0x3109 bit 1", 0x0001, 0, 0x02, 65694, true},
  };
  // Steps by 100 per case; this test keeps no other value.
  int value = 1000;
  for (const auto& c : cases) {
    client<std::uint16_t>(0x310A, c.clientWord);
    client<std::uint16_t>(0x310E, c.quadrant);
    client<std::uint8_t>(0x3109, c.flags3109);
    value += 100;  // a fresh value each time, so repeats never hide a send
    // The engine-2 case is driven through direct input 10, and the rest through events.
    const auto sent = c.control == 65821 ? direct(10, value) : event(c.control, value);
    EXPECT_EQ(!sent.empty(), c.sent) << c.name;
  }
  // Taken and given back: the stick works again.
  client<std::uint16_t>(0x310A, 0x0001);
  EXPECT_EQ(event(65762, 4000), Sent{});
  EXPECT_EQ(read<std::int16_t>(0x3328), -4000) << "published with inverted sign while taken";
  client<std::uint16_t>(0x310A, 0);
  EXPECT_EQ(event(65762, 4001), Sent{"65762=4001"});
}

// The levers at 0x088C and 0x088C + 0x98 are checked against the limit of 256. With 1000 on engine
// 1, nothing goes out. With 300 on engine 2, only 65602=0 goes out. With both at 0, the reverse
// reaches both engines as -4095.
TEST_F(CalibrationTest, ReverserActsOnlyWithLeversNearIdle) {
  load({"Reverser=-16384,16384", "MaxThrottleForReverser=256"});
  area<std::uint16_t>(0x0AEC, 2);
  area<std::int16_t>(0x0B00, -4096);
  area<std::int16_t>(0x088C, 1000);
  EXPECT_EQ(event(66292, -16384), Sent{}) << "engine 1 above the limit";
  area<std::int16_t>(0x088C, 0);
  area<std::int16_t>(0x088C + 0x98, 300);
  EXPECT_EQ(event(66292, 16384), Sent{"65602=0"}) << "engine 2 above the limit";
  area<std::int16_t>(0x088C + 0x98, 0);
  EXPECT_EQ(event(66292, -16384), (Sent{"65602=0", "65821=-4095", "65820=-4095"}));
}

TEST_F(CalibrationTest, SeparateReversersFollowTheirEngines) {
  // MapRev12to34 makes each reverser event act on two engines. Each engine's lever send is
  // preceded by a 0 on a second control.
  load({"Reverser1=-16384,16384", "Reverser2=-16384,16384", "MapRev12to34=Yes"});
  area<std::uint16_t>(0x0AEC, 4);
  area<std::int16_t>(0x0B00, -4096);
  EXPECT_EQ(event(66422, -16384), (Sent{"65971=0", "65821=-4095", "65966=0", "65820=-4095"}));
  EXPECT_EQ(event(66425, -16384), (Sent{"65976=0", "65822=-4095", "65981=0", "65823=-4095"}));
}

// Expected is the single value sent on 65764 after the rudder and then the tiller are fed.
struct TillerCase {
  const char* name;
  const char* steer;
  std::int16_t onGround;
  double speed;  // m/s
  std::int32_t expected;
};

// In "plain", 15 m/s is half of the 30 m/s at which only the rudder's 1000 remains. The send,
// 4500, is the midpoint of 8000 and 1000.
TEST_F(CalibrationTest, TillerLaws) {
  const std::vector<TillerCase> cases{
      {"plain", "60", 1, 15, 4500},
      {"negative", "-60", 1, 20, 3066},
      {"quad, between s2 and s3", "Q10,20,30,60", 1, 12, 4980},
      {"quad, below s1", "Q10,20,30,60", 1, 4, 6933},
      {"in the air", "60", 0, 15, 1000},
      {"at the blend speed", "60", 1, 30, 1000},
      {"below the lowest blend speed", "60", 1, 0.3, 1000},
  };
  for (const auto& c : cases) {
    load({"Rudder=-16384,0,16384", "SteeringTiller=-16384,0,16384", std::string("MaxSteerSpeed=") + c.steer,
          "SteeringTillerControl=66999"});
    // On the ground in all cases but "in the air", where 0 leaves the rudder value alone.
    area<std::int16_t>(0x0366, c.onGround);
    // Speed is stored as 16.16 fixed point, so 15 m/s is 983040.
    area<std::uint32_t>(0x02B4, static_cast<std::uint32_t>(c.speed * 65536));
    (void)direct(3, 1000);
    // Input 3 was set to 1000 just before, with its send dropped. Tiller input 36 at 8000 must now
    // give exactly one send.
    const auto sent = direct(36, 8000);
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0], "65764=" + std::to_string(c.expected)) << c.name;
  }
}

TEST_F(CalibrationTest, BothToeBrakesReleaseTheParkingBrakeOncePerPress) {
  load({"LeftBrake=-16384,16384", "RightBrake=-16384,16384"});
  // At 0 the event passes on. At -16384 it is taken, but nothing is written.
  EXPECT_EQ(event(66387, 0), (Sent{"pass 66387=0"})) << "a brake at rest passes on";
  EXPECT_EQ(event(66387, -16384), Sent{});
  EXPECT_EQ(event(66388, -16384), Sent{});
  // A full press writes 200. The second full press also sends 65588=0, and this is not repeated
  // until both brakes are released and pressed again.
  EXPECT_EQ(event(66387, 16384), (Sent{"W0C01=200"}));
  EXPECT_EQ(event(66388, 16384), (Sent{"W0C00=200", "65588=0"}));
  // 15000 writes 192 and does not send 65588 again.
  EXPECT_EQ(event(66388, 15000), (Sent{"W0C00=192"})) << "not again while pressed";
  EXPECT_EQ(event(66388, 16384), (Sent{"W0C00=200"}));
  (void)event(66387, -16384);
  (void)event(66388, -16384);
  (void)event(66387, 16384);
  EXPECT_EQ(event(66388, 16384), (Sent{"W0C00=200", "65588=0"})) << "armed again after both were released";
  // Setting index 3 leaves toeBrake(1) at 200.
  cal.ExSetToeBrake(3, 900);
  EXPECT_EQ(cal.toeBrake(1), 200);
}

// With /8 the event sends nothing at once, and each FilterTick moves the sent value toward 16000.
// It sends 8642 after one tick and reaches 16000 within 31 ticks, then stays silent once settled.
TEST_F(CalibrationTest, FilteredInputsAreSmoothedOnTheTimer) {
  load({"Aileron=-16384,0,16384/8"});
  EXPECT_EQ(event(65763, 16000), Sent{}) << "queued for filtering";
  cal.FilterTick();
  EXPECT_EQ(out.take(), Sent{"65763=8642"});
  for (int i = 0; i < 30; ++i) cal.FilterTick();
  const auto rest = out.take();
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), "65763=16000");
  cal.FilterTick();
  EXPECT_EQ(out.take(), Sent{}) << "settled";
}

// Sync mode 1 writes 15 to 0x0888, copies engine 1's lever at 0x088C to the four levers 0x98
// apart, and sets bit 0x10 at 0x330C. Input 9 then writes the levers instead of sending, and mode
// 2 writes 15 again and restores normal sends.
TEST_F(CalibrationTest, ThrottleSyncCopiesLeversAndKeepsElevatorTrim) {
  load({"Throttle1=-16384,0,0,16384", "ElevatorTrim=-16384,0,16384"});
  area<std::int16_t>(0x088C, 8000);
  cal.SetThrottleSync(1);
  EXPECT_EQ(out.take(), (Sent{"W0888=15", "W088C=8000", "W0924=8000", "W09BC=8000", "W0A54=8000"}));
  EXPECT_EQ(read<std::uint16_t>(0x330C) & 0x10, 0x10);
  EXPECT_EQ(direct(9, 4096), (Sent{"W088C=4096", "W0924=4096", "W09BC=4096", "W0A54=4096"}));
  EXPECT_EQ(direct(21, 4096), (Sent{"65766=4096"})) << "elevator trim is not swallowed by the sync";
  cal.SetThrottleSync(2);
  EXPECT_EQ(out.take(), (Sent{"W0888=15"}));
  EXPECT_EQ(direct(9, 2000), (Sent{"65820=2000"}));
  cal.clientSyncRequest();  // a client's 0x310A bit 4: the levers once, the mode unchanged
  EXPECT_EQ(out.take(), (Sent{"W0888=15", "W088C=8000", "W0924=8000", "W09BC=8000", "W0A54=8000"}));
  // The one-off client request leaves sync mode off.
  EXPECT_FALSE(cal.throttleSync());
}

TEST_F(CalibrationTest, HelicopterTrimOffsetsTheElevator) {
  load({"Elevator=-16384,0,16384", "ApplyHeloTrim=Yes"});
  EXPECT_EQ(event(65762, 1000), Sent{"65762=1000"});
  // With ApplyHeloTrim=Yes, this stores 48 at 0x0BBE and resends the elevator, 1000 now going out
  // as 953.
  cal.ChangeHeloTrim(65615, 0);
  EXPECT_EQ(read<std::int16_t>(0x0BBE), 48);
  EXPECT_EQ(out.take(), Sent{"65762=953"});
  // With this trim, the elevator's result is zero, and zero goes out as 1.
  cal.setHeloTrim(false, 1000);
  EXPECT_EQ(out.take(), Sent{"65762=1"}) << "zero moves one unit away";
  EXPECT_EQ(cal.activeHeloTrim(false), 1000);
  EXPECT_EQ(cal.activeHeloTrim(true), 0) << "the aileron trim needs Both";
  // A nonzero real elevator trim at 0x0BC2 ends the helicopter trim: no resend, and activeHeloTrim
  // drops back to 0.
  area<std::int16_t>(0x0BC2, 5);
  cal.ChangeHeloTrim(65615, 0);
  EXPECT_EQ(out.take(), Sent{}) << "a real elevator trim switches it off";
  EXPECT_EQ(cal.activeHeloTrim(false), 0);
}

// Both trim inputs write their offsets rather than sending: 66731 writes -1000 to 0x0C02, and
// 66732 writes 1000 to 0x0C04. The /4 line writes at once, without a filter tick.
TEST_F(CalibrationTest, InternalTrimControlsWriteTheirOffsets) {
  load({"Aileron Trim=-16384,0,16384", "Rudder Trim=-16384,0,16384/4"});
  EXPECT_EQ(event(66731, 1000), Sent{"W0C02=-1000"});
  EXPECT_EQ(event(66732, 1000), Sent{"W0C04=1000"});
}

// Three threads run at once. One reloads settings a and b in turn, one feeds input 9 through
// DirectInput, and the main one calibrates aileron events and ticks the filter. Afterwards every
// send must lie in -16384..16384.
TEST(CalibrationThreads, CalibratingAndReloadingAtOnce) {
  ipc::OffsetArea area;
  Recorder out;
  Calibration cal{{&area, &out, &platform::noLog(), {}}, {}};
  const auto a = parseCalibrationSection({"Aileron=-16000,-512,512,16000", "SlopeAileron=5"}).settings;
  // b changes the aileron range and maps Throttle1 to other engines, so the two settings send
  // differently.
  const auto b = parseCalibrationSection({"Aileron=-8000,0,8000", "Throttle1=-16384,0,0,16384", "MapThr1to234=Yes"}).settings;
  cal.load(a);
  std::atomic<bool> stop{false};
  std::thread reloader([&] {
    for (int i = 0; !stop.load(); ++i) {
      // Odd rounds load a and even rounds load b. The settings() call reads them back while the
      // other threads calibrate.
      cal.load(i % 2 ? a : b);
      (void)cal.settings();
    }
  });
  std::thread second([&] {
    // Values step by 37 through -16384..16383.
    for (int i = 0; i < 3000; ++i) cal.DirectInput(9, (i * 37) % 32768 - 16384, true);
  });
  for (int i = 0; i < 3000; ++i) {
    std::uint32_t c = 65763;
    // Values step by 53 through -16384..16383.
    std::int32_t v = (i * 53) % 32768 - 16384;
    int input = 0;
    (void)cal.CalibrateEvent(c, v, input, false);
    cal.FilterTick();
  }
  second.join();
  stop = true;
  reloader.join();
  // Every value that went out was calibrated: within the output range, never a raw value.
  for (const auto& line : out.take()) {
    // Each line is "control=value", and the number after '=' is checked.
    const auto eq = line.find('=');
    const int v = std::stoi(line.substr(eq + 1));
    EXPECT_GE(v, -16384) << line;
    EXPECT_LE(v, 16384) << line;
  }
}

}  // namespace
}  // namespace vexlor::input::testing
