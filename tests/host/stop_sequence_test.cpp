// DLLStop's steps: their lines and work in order, conditional steps, and a second stop doing nothing.
#include "host/lifecycle/stop_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlor::host {
namespace {

TEST(StopSequence, WritesStepsInOrderAndRunsWorkUnderItsLine) {
  StopSequence stop;
  std::vector<std::string> seen;
  stop.add(StopStep::CloseLog, [&] { seen.push_back("log closed"); });
  stop.add(StopStep::CloseSimConnect, [&] { seen.push_back("simconnect closed"); });
  stop.add(StopStep::KillTimers, [&] { seen.push_back("timers killed"); });
  stop.add(StopStep::KillTimers, [&] { seen.push_back("threads stopped"); });
  ASSERT_TRUE(stop.run([&](std::string_view line) { seen.emplace_back(line); }));

  const std::vector<std::string> expected{
      "=== DLLStop called ...",
      "=== Closing external processes we started ...",
      "=== About to kill any Lua plug-ins still running ...",
      "=== About to kill my timers ...",
      "timers killed",
      "threads stopped",
      "=== Restoring window procs ...",
      "=== Unloading libraries ...",
      "=== stopping other threads ...",
      "=== Releasing joystick devices ...",
      "=== Freeing macro memory",
      "=== Removing any offset overrides",
      "=== Clearing any displays left",
      "simconnect closed",
      "=== Freeing button memory ...",
      "=== Deleting wxstationlist.bin file ...",
      "=== Closing my Windows ...",
      "=== Freeing FS libraries ...",
      "=== Closing devices ...",
      "=== Closing the Log ... Bye Bye! ...",
      "log closed",
  };
  EXPECT_EQ(seen, expected);
}

TEST(StopSequence, ConditionalStepsAppearOnlyWithWork) {
  StopSequence stop;
  std::vector<std::string> lines;
  stop.add(StopStep::AskLuaToClose, [] {});
  stop.add(StopStep::CloseNetworkServer, [] {});
  stop.run([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines[1], "=== Getting Lua plug-ins to close ...");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "=== Closing all Lanvex threads"), lines.end());
}

TEST(StopSequence, RunsOnceEvenWhenStoppedTwice) {
  StopSequence stop;
  int closed = 0;
  stop.add(StopStep::CloseLog, [&] { ++closed; });
  EXPECT_TRUE(stop.run({}));
  EXPECT_FALSE(stop.run({}));
  EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace vexlor::host
