// The wheel, the middle button and mouse look against a fake clock and fake timers.
#include <gtest/gtest.h>

#include <map>

#include "input/mouse.h"
#include "tests/support/platform/fake_clock.h"

namespace vexlor::input {
namespace {

class MouseTest : public ::testing::Test {
 protected:
  void make(MouseSettings s) {
    MouseHandler::Deps d;
    d.send = [this](std::uint32_t c, std::int32_t p) { sent.push_back({c, p}); };
    d.command = [this](std::uint32_t c, std::int32_t v) { commands.push_back({c, v}); };
    d.cursor = [this] { return std::optional(cursor); };
    d.setCursor = [this](platform::Point p) { cursor = p; };
    d.showCursor = [this](bool show) { shown = show; };
    d.clientSize = [this] { return std::optional(size); };
    d.startTimer = [this](std::uint64_t ms, std::function<void()> f) {
      timers[++nextTimer] = {clock.nowMs() + ms, std::move(f)};
      return nextTimer;
    };
    d.killTimer = [this](std::uint64_t id) { timers.erase(id); };
    d.clock = &clock;
    mouse = std::make_unique<MouseHandler>(std::move(d), s);
  }
  void advance(std::uint64_t ms) {
    clock.advanceMs(ms);
    for (auto it = timers.begin(); it != timers.end();) {
      if (it->second.first <= clock.nowMs()) {
        auto f = it->second.second;
        it = timers.erase(it);
        f();
      } else {
        ++it;
      }
    }
  }
  int count(std::uint32_t c) {
    return static_cast<int>(std::count_if(sent.begin(), sent.end(), [c](auto& s) { return s.first == c; }));
  }
  platform::FakeClock clock;
  std::vector<std::pair<std::uint32_t, std::int32_t>> sent, commands;
  platform::Point cursor{0, 0}, size{800, 600};
  bool shown = true;
  std::map<std::uint64_t, std::pair<std::uint64_t, std::function<void()>>> timers;
  std::uint64_t nextTimer = 0;
  std::unique_ptr<MouseHandler> mouse;
};

TEST_F(MouseTest, WheelTrimSpeedAndSpace) {
  make({.wheelTrim = true, .trimSpeed = 2});
  EXPECT_TRUE(mouse->wheel(120));
  EXPECT_EQ(count(mousectl::kTrimDown), 2);
  EXPECT_TRUE(mouse->wheel(240));
  EXPECT_EQ(count(mousectl::kTrimDown), 6);
  EXPECT_TRUE(mouse->wheel(-130));  // two notches: anything past a whole one counts
  EXPECT_EQ(count(mousectl::kTrimUp), 4);
  mouse->spaceKey(true);
  EXPECT_FALSE(mouse->wheel(120));  // Space held: the simulator gets the wheel
  mouse->spaceKey(false);
  for (auto [control, speed] : {std::pair{1081u, 4}, {1081u, 8}, {1081u, 16}, {1082u, 8}, {1083u, 1}, {1083u, 4}}) {
    mouse->control(control, 0);
    EXPECT_EQ(mouse->settings().trimSpeed, speed) << control;
  }
}

TEST_F(MouseTest, TrimSpeedSettingIsHeldToOneToSixteen) {
  for (auto [setting, used] : {std::pair<std::int64_t, int>{20, 16}, {16, 16}, {15, 15}, {1, 1}, {0, 1}, {-3, 1},
                               {INT64_MAX, 16}, {std::int64_t{1} << 32, 16}}) {
    EXPECT_EQ(trimSpeedOf(setting), used) << setting;
  }
  make({.wheelTrim = true, .trimSpeed = 20});
  EXPECT_EQ(mouse->settings().trimSpeed, 16);
  EXPECT_TRUE(mouse->wheel(120));
  EXPECT_EQ(count(mousectl::kTrimDown), 16);
}

TEST_F(MouseTest, WheelMoveAndTheMiddleButtonToggle) {
  make({.wheelTrim = true, .wheelMove = true, .mouseLook = true});
  mouse->wheel(120);
  EXPECT_EQ(count(mousectl::kTrimDown), 1);
  // A double press flips the wheel to view moves.
  mouse->middlePress();
  mouse->middleRelease();
  mouse->middlePress();
  EXPECT_EQ(mouse->wheelToggle(), 1);
  EXPECT_TRUE(timers.size() <= 1);
  mouse->wheel(-120);
  EXPECT_EQ(count(mousectl::kWheelBack), 1);
  EXPECT_TRUE(mouse->horizontalWheel(120));
  EXPECT_EQ(count(mousectl::kWheelRight), 1);
  advance(600);
  EXPECT_EQ(mouse->lookState(), 0);  // the pending click was used by the double press
  // A quick click with the toggle set sends the middle-button action when the timer runs out.
  mouse->middlePress();
  mouse->middleRelease();
  advance(499);
  EXPECT_EQ(count(mousectl::kMiddleAction), 0);
  advance(1);
  EXPECT_EQ(count(mousectl::kMiddleAction), 1);
  // Holding for 500 ms turns mouse look on; releasing turns it off.
  mouse->middlePress();
  advance(500);
  EXPECT_EQ(mouse->lookState(), -1);
  mouse->middleRelease();
  EXPECT_EQ(mouse->lookState(), 0);
}

TEST_F(MouseTest, MouseLookPansAndClamps) {
  make({.mouseLook = true});
  mouse->control(mousectl::kMouseLookOn, 0);
  EXPECT_EQ(cursor.x, 400);
  EXPECT_EQ(commands.back(), (std::pair<std::uint32_t, std::int32_t>{mousectl::kPanPitch, 0}));
  commands.clear();
  cursor = {200, 300};
  EXPECT_TRUE(mouse->cursorMoved());
  ASSERT_EQ(commands.size(), 1u);  // y unchanged: only the heading
  EXPECT_EQ(commands[0], (std::pair<std::uint32_t, std::int32_t>{mousectl::kPanHeading, 8192}));
  cursor = {-400, 1200};  // outside the client area
  mouse->cursorMoved();
  EXPECT_EQ(commands[1].second, 16384);
  EXPECT_EQ(commands[2].second, 16384);
  EXPECT_EQ(MouseHandler::panHeading(2000, 800), -16384);
  mouse->control(mousectl::kMouseLookOff, 0);
  EXPECT_FALSE(mouse->cursorMoved());
  // Back on: the cursor returns to where it was.
  mouse->control(mousectl::kMouseLookToggle, 0);
  EXPECT_EQ(cursor.x, -400);
  // The simulator's own mouse look is ended first.
  mouse->mouseLookSeen(1);
  sent.clear();
  mouse->control(mousectl::kMouseLookOn, 0);
  EXPECT_EQ(sent.front(), (std::pair<std::uint32_t, std::int32_t>{mousectl::kSimMouseLook, 2}));
}

TEST_F(MouseTest, ZoomDamping) {
  make({.mouseLook = true, .delayedZoom = true});
  mouse->control(mousectl::kMouseLookOn, 0);
  mouse->wheel(120);
  EXPECT_EQ(count(mousectl::kZoomIn), 0);  // after a pause a single notch does nothing
  advance(2000);
  mouse->wheel(360);
  EXPECT_EQ(count(mousectl::kZoomIn), 1);  // a big one after a pause zooms one notch
  advance(100);
  mouse->wheel(120);
  advance(100);
  mouse->wheel(120);
  EXPECT_EQ(count(mousectl::kZoomIn), 1);
  advance(100);
  mouse->wheel(-240);
  EXPECT_EQ(count(mousectl::kZoomOut), 2);
  advance(100);
  mouse->wheel(120);  // the fourth within the pause: every message zooms
  EXPECT_EQ(count(mousectl::kZoomIn), 2);
}

TEST_F(MouseTest, PointerToggleAndMiddleButtonOff) {
  make({.useMidButton = false, .mouseLook = true});
  EXPECT_FALSE(mouse->middlePress());
  mouse->control(mousectl::kPointerToggle, 0);
  EXPECT_FALSE(shown);
  mouse->cursorMoved();
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace vexlor::input
