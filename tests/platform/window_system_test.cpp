// Windows on a dispatcher: create and find by class, subclass chains, send from other threads, destroy.
#include "platform/window_system.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vexlor::platform {
namespace {

// create delivers kWmCreate to the procedure before returning. find ignores case in the class
// name, and an unknown class gives 0.
TEST(WindowSystem, CreateFindSubclassAndDestroy) {
  Dispatcher ui;
  WindowSystem windows(ui);
  std::vector<std::uint32_t> seen;
  auto main = windows.create("FS98MAIN", "Sim", [&](WindowHandle, const Message& m) -> std::int64_t {
    seen.push_back(m.id);
    return 7;
  });
  EXPECT_EQ(seen, std::vector<std::uint32_t>{kWmCreate});
  EXPECT_EQ(windows.find("fs98main"), main);
  EXPECT_EQ(windows.find("VXLRMAIN"), 0u);

  // subclass installs the new procedure and returns the one before it. This call only fetches the
  // original, and its empty procedure is replaced at once.
  WindowProc saved = windows.subclass(main, {});
  windows.subclass(main, [&](WindowHandle w, const Message& m) -> std::int64_t {
    // The chain answers 1152 itself and forwards everything else to the saved procedure, so
    // kWmCommand still gets 7.
    return m.id == 1152 ? 0xFADE : saved(w, m);
  });
  EXPECT_EQ(windows.send(main, {1152, 0, 0}), 0xFADE);
  EXPECT_EQ(windows.send(main, {kWmCommand, 1, 2}), 7);
  EXPECT_EQ(seen.back(), kWmCommand);

  // After destroy, find gives 0, send returns 0 and post returns false for the old handle.
  windows.destroy(main);
  EXPECT_EQ(windows.find("FS98MAIN"), 0u);
  EXPECT_EQ(windows.send(main, {kWmCommand, 0, 0}), 0);
  EXPECT_FALSE(windows.post(main, {kWmCommand, 0, 0}));
}

// send from the worker must run the procedure on the thread running ui.run and return its result:
// wParam 41 + 1 = 42.
TEST(WindowSystem, SendFromAnotherThreadRunsOnTheWindowThreadAndPostsQueue) {
  Dispatcher ui;
  WindowSystem windows(ui);
  std::thread::id ranOn;
  int posted = 0;
  auto server = windows.create("VXLRMAIN", "VXLRMAIN", [&](WindowHandle, const Message& m) -> std::int64_t {
    ranOn = std::this_thread::get_id();
    if (m.id == kWmUser) ++posted;
    return static_cast<std::int64_t>(m.wParam) + 1;
  });
  std::int64_t result = 0;
  std::thread worker([&] {
    result = windows.send(server, {kWmUser + 1, 41, 0});
    windows.post(server, {kWmUser, 0, 0});
    // The quit is posted after the window message, and posted == 1 expects that message handled
    // before run returns.
    ui.post([&] { ui.quit(); });
  });
  ui.run();
  worker.join();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(posted, 1);
}

// Once the dispatcher has quit, a send from another thread returns 0 instead of the procedure's 5.
TEST(WindowSystem, SendToAStoppedThreadReturnsZero) {
  Dispatcher ui;
  WindowSystem windows(ui);
  auto w = windows.create("X", "X", [](WindowHandle, const Message&) -> std::int64_t { return 5; });
  ui.quit();
  std::int64_t result = -1;
  std::thread([&] { result = windows.send(w, {kWmUser, 0, 0}); }).join();
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace vexlor::platform
