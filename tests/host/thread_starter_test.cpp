// The thread-start routine: names, the first-time affinity line, the trace lines.
#include "host/lifecycle/thread_starter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/support/platform/recording_log.h"

namespace vexlor::host {
namespace {

// Option 14 enables the thread trace. The first start writes the create line, the affinity line
// and the started line. With options then set to 0, the second start writes no trace, and the
// affinity line does not come again. The affinity line may report a change or a failure. The pause
// hook receives 3000 ms in total over both starts.
TEST(ThreadStarter, LogsTheAffinityChangeOnceAndTracesWhenAsked) {
  platform::RecordingLog log;
  log.enable(14);  // the thread trace
  std::uint64_t paused = 0;
  ThreadStarter starter({&log, [&](std::uint64_t ms) { paused += ms; }});
  starter.setAffinityMask(1);

  std::atomic<int> ran{0};
  auto body = [&](const platform::StopToken&) { ++ran; };
  auto first = starter.start("MainTimer", body);
  log.setOptions(0);
  auto second = starter.start("TextFileDisplayTimer", body);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->stop(2000));
  EXPECT_TRUE(second->stop(2000));
  EXPECT_EQ(ran.load(), 2);

  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "About to create thread for MainTimer");
  EXPECT_TRUE(lines[1].starts_with("### Changed VEXLOR thread affinity mask from ") ||
              lines[1].starts_with("### Failed to set VEXLOR general thread affinity mask to 1 [x01]"))
      << lines[1];
  EXPECT_TRUE(lines[1].ends_with(" to 1 [x01]") || lines[1].find("Error = ") != std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "... Thread started okay");
  EXPECT_EQ(paused, 3000u);
}

// With no affinity mask set there is no affinity line. Default log options give no trace lines.
// The stop request wakes the thread from its 10-second wait within the 2000 ms allowed.
TEST(ThreadStarter, NoMaskNoAffinityLine) {
  platform::RecordingLog log;
  ThreadStarter starter({&log, {}});
  auto thread = starter.start("WXRadar", [](const platform::StopToken& stop) { stop.waitFor(10'000); });
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->name(), "WXRadar");
  EXPECT_TRUE(thread->stop(2000)) << "a waiting thread wakes on its stop request";
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace vexlor::host
