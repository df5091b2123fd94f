// DLLStop's steps: their lines and work in order, conditional steps, and a second stop doing nothing.
#include "host/lifecycle/stop_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/platform/recording_log.h"

namespace vexlor::host {
namespace {

// Every line comes from the sequence's own fixed order, not the order of add. CloseLog was added
// first yet runs last. Each step's work runs right after its line. Two works under one step run in
// the order they were added. The first run returns true.
TEST(StopSequence, WritesStepsInOrderAndRunsWorkUnderItsLine) {
  StopSequence stop;
  platform::RecordingLog seen;  // the lines and, between them, the work
  stop.add(StopStep::CloseLog, [&] { seen.line("log closed"); });
  stop.add(StopStep::CloseSimConnect, [&] { seen.line("simconnect closed"); });
  stop.add(StopStep::KillTimers, [&] { seen.line("timers killed"); });
  stop.add(StopStep::KillTimers, [&] { seen.line("threads stopped"); });
  ASSERT_TRUE(stop.run(seen));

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
  EXPECT_EQ(seen.lines(), expected);
}

// Lines for conditional steps appear only when work is added under them. The Lua close request
// comes second, right after "DLLStop called".
TEST(StopSequence, ConditionalStepsAppearOnlyWithWork) {
  StopSequence stop;
  platform::RecordingLog log;
  stop.add(StopStep::AskLuaToClose, [] {});
  stop.add(StopStep::CloseNetworkServer, [] {});
  stop.run(log);
  const auto lines = log.lines();
  EXPECT_EQ(lines[1], "=== Getting Lua plug-ins to close ...");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "=== Closing all Lanvex threads"), lines.end());
}

// The second run returns false and runs no work, so the counter stays 1.
TEST(StopSequence, RunsOnceEvenWhenStoppedTwice) {
  StopSequence stop;
  int closed = 0;
  stop.add(StopStep::CloseLog, [&] { ++closed; });
  EXPECT_TRUE(stop.run(platform::noLog()));
  EXPECT_FALSE(stop.run(platform::noLog()));
  EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace vexlor::host
