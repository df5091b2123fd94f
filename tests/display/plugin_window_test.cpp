// Plug-ins placing the simulator's message window: pixels and percentages, a window that only
// appears once a text is shown, and a placement that waits for the plug-in display window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/plugin_window.h"
#include "tests/display/display_fakes.h"

namespace vexlor::log {
namespace {

using testing::FakeWindows;

class PluginWindowTest : public ::testing::Test {
 protected:
  PluginWindowTest() : window(&windows, [this](std::string_view text) { shown.emplace_back(text); }) {
    windows.main = WindowPlacement{100, 50, 1000, 800};
  }
  FakeWindows windows;
  std::vector<std::string> shown;
  PluginWindow window;
};

TEST_F(PluginWindowTest, PlacesTheMessageWindowInPixelsOrPercentages) {
  windows.windows[5] = {"SimConnect Message Window", true, {1, 2, 3, 4}};
  EXPECT_EQ(window.get().shown, 1);
  struct Case {
    bool percent;
    int left, top, width, height;
    WindowPlacement expected;
  } cases[] = {
      {false, 10, 20, 300, 100, {10, 20, 300, 100}},
      {true, 10, 20, 50, 25, {200, 210, 500, 200}},
      {true, 90, 90, 50, 150, {600, 50, 500, 800}},  // held within the main window, sizes at most 100
      {true, -5, 0, 20, 20, {100, 50, 200, 160}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(window.set(c.percent, c.left, c.top, c.width, c.height));
    EXPECT_EQ(windows.windows[5].where, c.expected) << c.left << "," << c.top;
    const auto state = window.get();
    EXPECT_EQ(state.where, c.expected);
  }
  EXPECT_TRUE(shown.empty());
  windows.windows[5].docked = false;
  EXPECT_EQ(window.get().shown, -1);
}

TEST_F(PluginWindowTest, AMissingWindowIsMadeByATextOrWaitsForThePluginDisplay) {
  EXPECT_EQ(window.get().shown, 0);
  EXPECT_FALSE(window.set(false, 10, 20, 300, 100));
  EXPECT_EQ(shown, (std::vector<std::string>{"INITIAL", ""}));
  // The placement waits for the plug-in display window.
  window.beforePluginText();
  windows.windows[9] = {"LUA display", false, {0, 0, 50, 50}};
  window.beforePluginText();
  EXPECT_EQ(windows.windows[9].where, (WindowPlacement{10, 20, 300, 100}));
  windows.windows[9].where = {1, 1, 1, 1};
  window.beforePluginText();  // placed once
  EXPECT_EQ(windows.windows[9].where, (WindowPlacement{1, 1, 1, 1}));
}

TEST(PluginWindowAlone, WithoutWindowsNothingIsPlaced) {
  PluginWindow window(nullptr, {});
  EXPECT_FALSE(window.set(true, 1, 2, 3, 4));
  EXPECT_EQ(window.get().shown, 0);
}

}  // namespace
}  // namespace vexlor::log
