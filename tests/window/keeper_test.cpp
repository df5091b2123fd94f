// The SimConnect window keeper: only while asked, height, placing pace, failure line, focus.
#include "host/window/simconnect_window_keeper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/platform/recording_log.h"

namespace vexlor::window {
namespace {

struct FakeKeeperWindows : KeeperWindows {
  platform::WindowHandle visible = 0;
  int h = 100;
  bool placing = true;
  std::uint32_t moveError = 0;
  std::vector<std::string> calls;
  platform::WindowHandle findVisible(std::string_view title) override {
    calls.push_back("find:" + std::string(title));
    return visible;
  }
  int height(platform::WindowHandle) override { return h; }
  void setHeight(platform::WindowHandle, int v) override { h = v, calls.push_back("height" + std::to_string(v)); }
  bool placingEnabled() override { return placing; }
  std::uint32_t moveToSaved(platform::WindowHandle) override {
    calls.push_back("move");
    return moveError;
  }
  void focus(platform::WindowHandle w) override { calls.push_back("focus" + std::to_string(w)); }
  void toForeground(platform::WindowHandle w) override { calls.push_back("front" + std::to_string(w)); }
};

// keep(1000) opens a window that lasts 5000 ms, so a message at 6000 falls outside it; before
// keep() any message is ignored.
TEST(SimConnectWindowKeeper, KeepsTheWindowForFiveSeconds) {
  // FakeKeeperWindows records each call as a string, in order; findVisible returns `visible` (0
  // means none found) and moveToSaved returns moveError as its failure code.
  FakeKeeperWindows windows;
  // The log argument is passed as given; the test only reads back the lines the keeper logs.
  platform::RecordingLog log{1ull << 9};
  SimConnectWindowKeeper keeper(windows, log);
  keeper.onMainWindowMessage(1000, 1);
  EXPECT_TRUE(windows.calls.empty());  // not asked

  keeper.keep(1000);
  keeper.onMainWindowMessage(1000, 1);  // no SimConnect window: the main window comes forward
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"find:SimConnectWindow", "front1"}));

  windows.calls.clear();
  // From here window 7 is found and every move fails with code 5, which the keeper logs as eight
  // hex digits.
  windows.visible = 7;
  windows.moveError = 5;
  // At 1100 the height goes from 100 to 300, then move, focus and front; at 1299, 199 ms after the
  // move, only focus and front; at 1300, 200 ms after it, the move runs again. The height is not
  // set a second time once it reads 300.
  keeper.onMainWindowMessage(1100, 1);
  keeper.onMainWindowMessage(1299, 1);  // within 200 ms of the move: not moved again
  keeper.onMainWindowMessage(1300, 1);
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"find:SimConnectWindow", "height300", "move", "focus7", "front7",
                                                     "find:SimConnectWindow", "focus7", "front7",
                                                     "find:SimConnectWindow", "move", "focus7", "front7"}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Moving SimConnect Window failed! Error 00000005",
                                             "Moving SimConnect Window failed! Error 00000005"}));
  windows.calls.clear();
  // 6000 is exactly 5000 ms after keep(1000), so the keeper does nothing.
  keeper.onMainWindowMessage(6000, 1);
  EXPECT_TRUE(windows.calls.empty());
}

}  // namespace
}  // namespace vexlor::window
