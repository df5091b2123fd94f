// Control seen: inhibit bits, own transmissions, counters, jump detection, interception and logging.
#include <gtest/gtest.h>

#include "tests/controls/path_fixture.h"

namespace vexlor::controls {
namespace {

class ControlSeenTest : public PathFixture {
 protected:
  void SetUp() override {
    make();
    connect();
  }
  // Stores one byte straight into the read image at 0x32F8, which the path reads as its inhibit
  // bits; the cases below use bit 0 for flaps, bit 1 for spoilers, bit 2 for gear and bit 5 for
  // throttle 2.
  void inhibit(uint8_t bits) { area->storeRead(0x32F8, &bits, 1); }
  void clientWrite(uint32_t offset, uint32_t size, uint32_t value) {
    // A failed ASSERT here returns only from this helper, so the calling test keeps running but is
    // still marked failed.
    ASSERT_TRUE(area->WriteOffsets(offset, size, &value, ipc::kTagVxlrMain, true, false));
  }
  uint8_t readByte(uint32_t offset) {
    uint8_t b = 0;
    area->loadRead(offset, &b, 1);
    return b;
  }
};

// With a control's inhibit bit set, each sighting of a user control must produce exactly one
// counter transmission that restores the client's value: flaps come back as FLAPS_SET with the
// 8192 written at 0x0BDC, and gear comes back as GEAR_DOWN because 0x0BE8 holds 16383.
TEST_F(ControlSeenTest, InhibitBitsCounterTheSimulatorsOwnChanges) {
  struct Case {
    uint8_t bits;
    uint32_t seen;
    uint32_t resent;
    int32_t value;
  };
  clientWrite(0x0BDC, 4, 8192);  // the client's flaps
  clientWrite(0x0BE8, 4, 16383); // the client's gear: down
  const Case cases[] = {
      {1, simctl::FLAPS_INCR, simctl::FLAPS_SET, 8192},
      {1, simctl::AXIS_FLAPS_SET, simctl::FLAPS_SET, 8192},
      {2, simctl::SPOILERS_ON, simctl::SPOILERS_OFF, 0},
      {2, simctl::AXIS_SPOILER_SET, simctl::SPOILERS_OFF, 0},
      {2, simctl::SPOILERS_ARM_TOGGLE, simctl::SPOILERS_ARM_OFF, 0},
      {2, simctl::SPOILERS_ARM_SET, simctl::SPOILERS_ARM_OFF, 0},
      {4, simctl::GEAR_TOGGLE, simctl::GEAR_DOWN, 0},
      {4, simctl::GEAR_UP, simctl::GEAR_DOWN, 0},
  };
  for (const Case& c : cases) {
    link.clearCalls();
    inhibit(c.bits);
    path->onEventSeen(c.seen, 0, SeenSource::Hook);
    auto tx = transmitted();
    ASSERT_EQ(tx.size(), 1u) << c.seen;
    EXPECT_EQ(tx[0].control, c.resent) << c.seen;
    EXPECT_EQ(tx[0].data, c.value) << c.seen;
    EXPECT_EQ(tx[0].group, group::kWatch) << "re-posts go through the simulator link only";
    // The other bits do not counter this control.
    link.clearCalls();
    // For bits 1 this gives ~1 & 7 = 6, which inhibits spoilers and gear but leaves flaps free, so
    // nothing may be sent.
    inhibit(uint8_t(~c.bits & 0x07));
    path->onEventSeen(c.seen, 1, SeenSource::Hook);
    EXPECT_TRUE(transmitted().empty()) << c.seen;
  }
  make();  // a fresh path: the re-posts above are still awaited as our own
  connect();
  // A client gear value of 0 means up, so a user GEAR_DOWN must be countered with GEAR_UP rather
  // than the GEAR_DOWN of the cases above.
  clientWrite(0x0BE8, 4, 0);
  inhibit(4);
  path->onEventSeen(simctl::GEAR_DOWN, 0, SeenSource::Hook);
  ASSERT_EQ(transmitted().size(), 1u);
  EXPECT_EQ(transmitted()[0].control, simctl::GEAR_UP);
}

// Only bit 5 is set, so engine 1 passes untouched. Both the engine-2 control and the generic
// AXIS_THROTTLE_SET are countered with engine 2's own control carrying the client's 12000, which
// gives two transmissions.
TEST_F(ControlSeenTest, ThrottleBitsHoldTheClientsLevers) {
  clientWrite(0x088C + 0x98, 2, 12000);  // engine 2
  inhibit(0x20);                         // bit 5: throttle 2
  path->onEventSeen(simctl::THROTTLE1_SET + 1, 500, SeenSource::Hook);
  path->onEventSeen(simctl::THROTTLE1_SET, 600, SeenSource::Hook);  // engine 1 is free
  path->onEventSeen(simctl::AXIS_THROTTLE_SET, 700, SeenSource::Hook);
  auto tx = transmitted();
  ASSERT_EQ(tx.size(), 2u);
  for (const auto& t : tx) {
    EXPECT_EQ(t.control, simctl::THROTTLE1_SET + 1);
    EXPECT_EQ(t.data, 12000);
  }
}

// The one pending FLAPS_SET 100 is matched by both its hook sighting and its group sighting, and
// neither is logged as inhibited. Once both have been consumed, a third equal value counts as user
// input.
TEST_F(ControlSeenTest, OwnTransmissionsAreNotFedBack) {
  clientWrite(0x0BDC, 4, 4096);
  inhibit(1);
  ASSERT_EQ(path->send(simctl::FLAPS_SET, 100, 0), SendStatus::Transmitted);
  link.clearCalls();
  log.enable(logbit::kEvents);
  path->onEventSeen(simctl::FLAPS_SET, 100, SeenSource::Hook);     // our own, through the hook
  path->onEventSeen(simctl::FLAPS_SET, 100, SeenSource::Group3);   // ...and through a group
  EXPECT_TRUE(transmitted().empty());
  EXPECT_FALSE(log.contains("(inhibited)"));
  // A re-post is itself ours: seeing it does not post again.
  path->onEventSeen(simctl::FLAPS_INCR, 0, SeenSource::Hook);
  ASSERT_EQ(transmitted().size(), 1u);
  EXPECT_TRUE(log.contains("*** EVENT (inhibited): Cntrl= 65759 (0x000100df), Param= 0 (0x00000000) FLAPS_INCR"));
  path->onEventSeen(simctl::FLAPS_SET, 4096, SeenSource::Hook);
  EXPECT_EQ(transmitted().size(), 1u);
  // The same value from the user again is input again.
  path->onEventSeen(simctl::FLAPS_SET, 100, SeenSource::Hook);
  EXPECT_EQ(transmitted().size(), 2u);
}

TEST_F(ControlSeenTest, OwnTransmissionsNotSeenBackExpire) {
  clientWrite(0x0BDC, 4, 4096);
  inhibit(1);
  ASSERT_EQ(path->send(simctl::FLAPS_SET, 100, 0), SendStatus::Transmitted);
  // 2500 ms after the send, the pending record no longer matches, so the equal control is
  // countered as user input.
  clock.advanceMs(2500);  // never reported back: a later equal control is the user's
  link.clearCalls();
  path->onEventSeen(simctl::FLAPS_SET, 100, SeenSource::Hook);
  EXPECT_EQ(transmitted().size(), 1u);
}

// An axis sent with kAxis and seen back through group 2 with the same value is not handed to
// calibration. Any other value seen through group 2 is intercepted as not direct and logged "from
// dispatch".
TEST_F(ControlSeenTest, OwnAxisValuesAreNotInterceptedAgain) {
  ASSERT_EQ(path->send(simctl::AXIS_ELEVATOR_SET, 300, axisflag::kAxis), SendStatus::Transmitted);
  path->onEventSeen(simctl::AXIS_ELEVATOR_SET, 300, SeenSource::Group2);
  EXPECT_TRUE(calibration.intercepts.empty());
  log.enable(logbit::kIntercepted);
  path->onEventSeen(simctl::AXIS_ELEVATOR_SET, 301, SeenSource::Group2);
  ASSERT_EQ(calibration.intercepts.size(), 1u);
  EXPECT_FALSE(calibration.intercepts[0].direct);
  EXPECT_TRUE(log.contains("*** Intercepted axis (from dispatch): Cntrl= 65762"));
  path->onEventSeen(simctl::AXIS_ELEVATOR_SET, 302, SeenSource::Hook);  // not masked through the hook
  path->onEventSeen(simctl::THROTTLE1_SET, 5, SeenSource::Group3);      // a watched throttle
  // The count is only 2, so the hook sighting at 302 added nothing; the second intercept is the
  // throttle seen through group 3.
  ASSERT_EQ(calibration.intercepts.size(), 2u);
  EXPECT_EQ(calibration.intercepts[1].control, simctl::THROTTLE1_SET);
}

// Each SIM_RATE_COUNTER sighting adds one to the counter, ATC_MENU_COUNTER sets byte 0x305D, and
// EXIT sets the closing flag and notifies services once.
TEST_F(ControlSeenTest, CountersClosingAndBrakeJumps) {
  path->onEventSeen(simctl::SIM_RATE_COUNTER, 0, SeenSource::Hook);
  path->onEventSeen(simctl::SIM_RATE_COUNTER, 0, SeenSource::Hook);
  EXPECT_EQ(path->counter66512(), 2);
  path->onEventSeen(simctl::ATC_MENU_COUNTER, 0, SeenSource::Hook);
  EXPECT_EQ(readByte(0x305D), 1);
  EXPECT_FALSE(path->simulatorClosing());
  path->onEventSeen(simctl::EXIT, 0, SeenSource::Hook);
  EXPECT_TRUE(path->simulatorClosing());
  EXPECT_EQ(services.closings, 1);

  path->onEventSeen(simctl::AXIS_LEFT_BRAKE_SET, 1000, SeenSource::Hook);
  EXPECT_EQ(readByte(0x32F9), 0);
  // The first brake value of 1000 leaves 0x32F9 at 0, but the step from 1000 to 2100 sets it to
  // 255.
  path->onEventSeen(simctl::AXIS_LEFT_BRAKE_SET, 2100, SeenSource::Hook);
  EXPECT_EQ(readByte(0x32F9), 255);
  uint8_t zero = 0;
  // 0x32F9 is reset by hand, so the right brake is checked on its own: -1000 is not flagged as a
  // jump.
  area->storeRead(0x32F9, &zero, 1);
  path->onEventSeen(simctl::AXIS_RIGHT_BRAKE_SET, -1000, SeenSource::Hook);
  EXPECT_EQ(readByte(0x32F9), 0);
}

TEST_F(ControlSeenTest, TrimAndThrottleControlsGoToTheirHandling) {
  path->onEventSeen(*world::simulatorControlId("ELEV_TRIM_UP"), 0, SeenSource::Hook);
  path->onEventSeen(*world::simulatorControlId("RUDDER_TRIM_SET"), 5, SeenSource::Hook);
  path->onEventSeen(simctl::THROTTLE1_SET, 9, SeenSource::Hook);
  path->onEventSeen(simctl::GEAR_UP, 0, SeenSource::Hook);
  ASSERT_EQ(path->send(simctl::AXIS_THROTTLE_SET, 3, 0), SendStatus::Transmitted);
  path->onEventSeen(simctl::AXIS_THROTTLE_SET, 3, SeenSource::Hook);  // ours
  // Exactly three entries are recorded: the two trims and THROTTLE1_SET. GEAR_UP and our own
  // AXIS_THROTTLE_SET never reach the trim handling.
  ASSERT_EQ(services.trims.size(), 3u);
  EXPECT_EQ(services.trims[2], std::make_pair(simctl::THROTTLE1_SET, 9));
}

TEST_F(ControlSeenTest, LoggingAndLimits) {
  // With no log bits enabled, even an unknown control value such as 0x20000 writes nothing.
  path->onEventSeen(0x20000, 1, SeenSource::Hook);
  EXPECT_TRUE(log.lines().empty());
  log.enable(logbit::kEvents);
  path->onEventSeen(simctl::AXIS_ELEVATOR_SET, 5, SeenSource::Hook);  // an axis: needs bit 60
  EXPECT_TRUE(log.lines().empty());
  log.enable(logbit::kAxes);
  path->onEventSeen(simctl::AXIS_ELEVATOR_SET, 5, SeenSource::Hook);
  EXPECT_TRUE(log.contains("***  AXIS: Cntrl= 65762 (0x000100e2), Param= 5 (0x00000005) AXIS_ELEVATOR_SET"));

  ControlsConfig c;
  c.dontLogThese = ControlList::parse("66079");
  // The path is rebuilt with the new config, which lists 66079 in dontLogThese. The GEAR_UP
  // sighting that follows then logs nothing.
  make(c);
  log.clear();
  path->onEventSeen(simctl::GEAR_UP, 0, SeenSource::Hook);
  EXPECT_TRUE(log.lines().empty());
  log.enable(logbit::kIntercepted);
  // An unknown control is logged once the intercepted bit is on, shown in decimal as 131072.
  path->onEventSeen(0x20000, 1, SeenSource::Hook);
  EXPECT_TRUE(log.contains("Cntrl= 131072"));
}

// A source of Other with calibration-only set gives a direct intercept, logs the source's name and
// CalibOnly=1, and does not advance the SIM_RATE_COUNTER count.
TEST_F(ControlSeenTest, OtherSourceWithCalibrationOnly) {
  log.enable(logbit::kIntercepted);
  path->onEventSeen(simctl::AXIS_ELEVATOR_SET, 77, SeenSource::Other, "hardware driver", true);
  ASSERT_EQ(calibration.intercepts.size(), 1u);
  EXPECT_TRUE(calibration.intercepts[0].direct);
  EXPECT_TRUE(log.contains("*** Event from hardware driver: Cntrl= 65762 (0x000100e2), Param= 77 (0x0000004d) "
                      "AXIS_ELEVATOR_SET (CalibOnly=1)"));
  path->onEventSeen(simctl::SIM_RATE_COUNTER, 0, SeenSource::Other, "hardware driver", true);
  EXPECT_EQ(path->counter66512(), 0);
}

}  // namespace
}  // namespace vexlor::controls
