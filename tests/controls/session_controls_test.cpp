// The session seam and the linkage hook over the control path; the module log as a sink.
#include <gtest/gtest.h>

#include "platform/dispatcher.h"
#include "platform/window_system.h"
#include "sim/controls/exports.h"
#include "sim/controls/fs98_main_window.h"
#include "sim/controls/session_controls.h"
#include "tests/controls/path_fixture.h"

namespace vexlor::controls {
namespace {

// Tests SessionControls, which maps client events on a connection, passes control events to the
// path, sends controls and re-registers after reconnection. It also tests the export hook and
// Fs98MainWindow. Each test calls make and opens its own handle instead of using connect. When a
// registration callback is given, mapEvents calls it only once and no event joins group::kAll;
// without a callback, some events do.
class SessionControlsTest : public PathFixture {};

TEST_F(SessionControlsTest, MapsWithOrWithoutTheHook) {
  make();
  int registrations = 0;
  // The comma expression counts each call and then returns true.
  SessionControls seam(*path, [&] { return ++registrations, true; });
  handle = link.open({"VEXLOR5"}).handle;
  seam.mapEvents(link, handle);
  seam.mapEvents(link, handle);
  EXPECT_EQ(registrations, 1);
  EXPECT_TRUE(path->definitionsBuilt());
  for (const auto* c : link.callsNamed("addClientEventToNotificationGroup")) EXPECT_NE(c->args[0], group::kAll);

  make();
  link.clearCalls();
  SessionControls noHook(*path);
  noHook.mapEvents(link, handle);
  bool all = false;
  for (const auto* c : link.callsNamed("addClientEventToNotificationGroup")) all |= c->args[0] == group::kAll;
  EXPECT_TRUE(all);
}

TEST_F(SessionControlsTest, EventsSendsTracesAndReconnection) {
  make();
  SessionControls seam(*path, [] { return true; });
  handle = link.open({"VEXLOR5"}).handle;
  seam.mapEvents(link, handle);
  // An EXIT control event marks the simulator as closing on the path.
  seam.controlEvent(3, simctl::EXIT, 0);
  EXPECT_TRUE(path->simulatorClosing());
  seam.sendControl(66055, 1);
  ASSERT_FALSE(transmitted().empty());
  EXPECT_EQ(transmitted().back().control, 66055u);
  // Turns the link's last sent packet id back into a text of the call, naming the event sent.
  EXPECT_EQ(seam.traceSendId(link.getLastSentPacketId(handle)),
            "TransmitClientEvent, object=0, id=66055 (PAUSE_SET), data=1");

  // Reconnection: a new connection, masked axes made non-maskable there, nothing sent meanwhile.
  sim::Handle second = link.open({"VEXLOR5"}).handle;
  link.clearCalls();
  seam.unmaskAxisEvents(link, second);
  auto adds = link.callsNamed("addClientEventToNotificationGroup");
  ASSERT_FALSE(adds.empty());
  for (const auto* c : adds) EXPECT_EQ(c->handle, second);
  // Unmasking on the new handle discards the event definitions, so sends fail with CannotTransmit
  // until mapEvents runs on that handle.
  EXPECT_FALSE(path->definitionsBuilt());
  EXPECT_EQ(path->send(simctl::GEAR_UP, 0, 0), SendStatus::CannotTransmit);
  seam.mapEvents(link, second);
  EXPECT_EQ(path->send(simctl::GEAR_UP, 0, 0), SendStatus::Transmitted);
}

TEST_F(SessionControlsTest, BuildsTheTableBeforeMapping) {
  make();
  ListedEvents fewer;
  fewer.events = {{int(simctl::GEAR_UP), "GEAR_UP"}};
  SessionControls seam(*path, {}, &fewer);
  handle = link.open({"VEXLOR5"}).handle;
  seam.mapEvents(link, handle);
  EXPECT_EQ(path->nameOf(simctl::GEAR_UP), "GEAR_UP");
  EXPECT_TRUE(path->nameOf(simctl::GEAR_DOWN).empty());
  // Built from the smaller list, so only GEAR_UP has a name. It is mapped along with two macro
  // marker events.
  EXPECT_EQ(link.callsNamed("mapClientEventToSimEvent").size(), 3u);  // GEAR_UP and the macro markers
}

TEST_F(SessionControlsTest, LinkageHookReachesTheExportTarget) {
  make();
  linkageControlHook(simctl::EXIT, 0);  // no target yet: nothing happens
  setExportTarget(path.get());
  linkageControlHook(simctl::EXIT, 0);
  EXPECT_TRUE(path->simulatorClosing());
  // Cleared so the hook cannot reach this test's path after the fixture destroys it.
  setExportTarget(nullptr);
}

TEST(Fs98MainWindow, CommandsReachTheSimulatorsMainWindow) {
  platform::Dispatcher dispatcher;
  platform::WindowSystem windows(dispatcher);
  Fs98MainWindow target(windows);
  target.command(1, 2);  // no window yet: nothing happens
  std::vector<platform::Message> seen;
  auto proc = [&](platform::WindowHandle, const platform::Message& m) -> std::int64_t {
    if (m.id == platform::kWmCommand) seen.push_back(m);
    return 0;
  };
  platform::WindowHandle first = windows.create("FS98MAIN", "Sim", proc);
  target.command(66079, -5);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].wParam, 66079u);
  EXPECT_EQ(seen[0].lParam, -5);
  windows.destroy(first);
  // The command reaches the re-created window, so the target finds the window again rather than
  // keeping the first handle.
  windows.create("FS98MAIN", "Sim again", proc);
  target.command(66080, 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].wParam, 66080u);
}

}  // namespace
}  // namespace vexlor::controls
