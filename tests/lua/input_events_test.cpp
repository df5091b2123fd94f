// The key and button detectors of the event library: which transitions count, for each mode, and
// what a delivery reports, on the hub alone (no plug-in thread, so pending counts are exact).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ipc/offset_area.h"
#include "lua/event_hub.h"

namespace vexlor::lua::test {
namespace {

class HubWithTrap {
 public:
  EventTrap& add(EventTrap trap) {
    trap.owner = &owner_;
    std::snprintf(trap.function, sizeof trap.function, "f");
    std::lock_guard guard(hub_.lock());
    hub_.link(std::make_unique<EventTrap>(trap));
    return *owner_.traps.back();
  }
  /// Every delivery due now, as the plug-in loop would take them: "button state" each.
  std::string drain() {
    std::string out;
    std::lock_guard guard(hub_.lock());
    std::size_t position = 0;
    Delivery d;
    while (hub_.next(owner_, position, d)) {
      if (!out.empty()) out += ' ';
      out += std::to_string(static_cast<long long>(d.numbers[1])) + ":" + std::to_string(static_cast<long long>(d.numbers[2]));
      position = 0;
    }
    return out;
  }
  ~HubWithTrap() { hub_.freeAll(owner_); }
  EventHub& hub() { return hub_; }

 private:
  ipc::OffsetArea area_;
  EventHub hub_{area_};
  PluginContext owner_;
};

// --- keys ---

struct KeyEvent {
  KeyTransition transition;
  int shifts;
};
constexpr KeyEvent D{KeyTransition::Down, 8}, R{KeyTransition::Repeat, 8}, U{KeyTransition::Up, 8};

struct KeyCase {
  const char* name;
  int mode;
  std::vector<KeyEvent> events;
  bool keepUp;          ///< the plug-in takes each delivery before the next key event
  const char* counted;  ///< per event: 1 when it added a call
};

class KeyTransitions : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTransitions, CountAsTheModeAsks) {
  const KeyCase& c = GetParam();
  HubWithTrap h;
  EventTrap trap;
  trap.kind = TrapKind::Key;
  trap.key = 65;
  trap.shifts = 8;
  trap.mode = c.mode;
  h.add(trap);
  std::string counted;
  for (const KeyEvent& e : c.events) {
    counted += h.hub().onKey(65, e.shifts, e.transition) ? '1' : '0';
    if (c.keepUp) (void)h.drain();
  }
  EXPECT_EQ(counted, c.counted);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, KeyTransitions,
    ::testing::Values(
        // A release and a second press are reported as the first ones were.
        KeyCase{"press_and_release_twice", 3, {D, U, D, U}, true, "1111"},
        KeyCase{"press_only_ignores_repeats_and_releases", 1, {D, R, U, D, U}, true, "10010"},
        KeyCase{"release_only", 2, {D, U, D, U}, true, "0101"},
        KeyCase{"repeats_with_mode_7", 7, {D, R, R, U, D}, true, "11111"},
        KeyCase{"no_repeats_with_mode_3", 3, {D, R, R, U}, true, "1001"},
        // While the press is still pending, repeats and the release after them add nothing.
        KeyCase{"pending_press_swallows_repeats", 7, {D, R, R, U}, false, "1000"},
        // Shifts agree in all bits but 0x08 and 0x80; other shifts update the state without counting.
        KeyCase{"shifts_0x80_ignored", 3, {{KeyTransition::Down, 0x88}, {KeyTransition::Up, 0x80}}, true, "11"},
        KeyCase{"other_shifts_do_not_count", 3, {{KeyTransition::Down, 9}, {KeyTransition::Up, 9}, D}, true, "001"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- buttons and POV hats, through whole scans ---

struct Scan {
  std::uint32_t word;     ///< joystick 1's buttons
  std::uint8_t pov;       ///< joystick 1's POV direction + 1, 0 centred
};

struct ButtonCase {
  const char* name;
  int joystick, button, mode;
  std::vector<Scan> scans;
  std::vector<std::string> delivered;  ///< per scan: "button:state" of each call due
};

class ButtonScans : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonScans, DeliverTheChangesTheModeAsks) {
  const ButtonCase& c = GetParam();
  HubWithTrap h;
  EventTrap trap;
  trap.kind = TrapKind::Button;
  trap.joystick = c.joystick;
  trap.button = c.button;
  trap.mode = c.mode;
  h.add(trap);
  std::vector<std::string> delivered;
  for (const Scan& s : c.scans) {
    std::array<std::uint32_t, 300> words{};
    std::array<std::uint8_t, 16> povs{};
    words[1] = s.word;
    povs[1] = s.pov;
    h.hub().onScan(words, povs);
    delivered.push_back(h.drain());
  }
  EXPECT_EQ(delivered, c.delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ButtonScans,
    ::testing::Values(
        // The first scan only sets what counts as before.
        ButtonCase{"press", 1, 3, 1, {{8, 0}, {0, 0}, {8, 0}}, {"", "", "3:1"}},
        ButtonCase{"press_and_release", 1, 3, 3, {{0, 0}, {8, 0}, {0, 0}, {8, 0}}, {"", "3:1", "3:0", "3:1"}},
        ButtonCase{"release", 1, 3, 2, {{0, 0}, {8, 0}, {0, 0}}, {"", "", "3:0"}},
        ButtonCase{"other_buttons_do_not_count", 1, 3, 3, {{0, 0}, {1, 0}, {0x10, 0}}, {"", "", ""}},
        ButtonCase{"whole_word", 1, 255, 1, {{0, 0}, {0x21, 0}, {0x21, 0}, {1, 0}}, {"", "33:0", "", "1:0"}},
        ButtonCase{"another_joystick", 2, 3, 3, {{0, 0}, {8, 0}}, {"", ""}},
        // POV east is direction 2: button 34. Mode 3 sees it arrive and leave.
        ButtonCase{"pov_direction", 1, 34, 3, {{0, 0}, {0, 3}, {0, 4}, {0, 3}, {0, 0}}, {"", "34:1", "34:0", "34:1", "34:0"}},
        ButtonCase{"pov_direction_press_only", 1, 34, 1, {{0, 0}, {0, 3}, {0, 0}}, {"", "34:1", ""}},
        // Button 40 reports every change with the POV value (0 centred).
        ButtonCase{"pov_any_change", 1, 40, 1, {{0, 0}, {0, 1}, {0, 8}, {0, 0}}, {"", "32:0", "39:0", "0:0"}},
        // The hat does not move buttons, nor buttons the hat.
        ButtonCase{"buttons_and_hat_apart", 1, 32, 3, {{0, 0}, {1, 0}, {1, 1}}, {"", "", "32:1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ButtonTraps, OnTheFirstSixteenJoysticksAskForThemToBeRead) {
  HubWithTrap h;
  EXPECT_FALSE(h.hub().watchesJoystick(3));
  for (int joystick : {3, 15, 16, 64, -1}) {
    EventTrap trap;
    trap.kind = TrapKind::Button;
    trap.joystick = joystick;
    h.add(trap);
  }
  EXPECT_TRUE(h.hub().watchesJoystick(3));
  EXPECT_TRUE(h.hub().watchesJoystick(15));
  EXPECT_FALSE(h.hub().watchesJoystick(16));
  EXPECT_FALSE(h.hub().watchesJoystick(0));
  EXPECT_FALSE(h.hub().watchesJoystick(64));
}

}  // namespace
}  // namespace vexlor::lua::test
