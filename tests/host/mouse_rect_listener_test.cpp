// The PDK's gauge mouse-rectangle events: taken only while a mouse macro is being made, and only
// for clicks, with the log line and the hand-over to the macro maker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/lifecycle/pdk_link.h"

namespace vexlor::host {
namespace {

TEST(MouseRectListener, ClicksWhileMakingAMacroAreLoggedAndHandedOn) {
  bool making = false;
  int cleared = 0;
  std::vector<std::string> lines;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> handed;
  MouseRectListener listener({[&] { return making; }, [&] { ++cleared; },
                              [&](std::string_view line) { lines.emplace_back(line); },
                              [&](std::uint32_t rect, std::uint32_t action) { handed.emplace_back(rect, action); }});
  listener.MouseRectEvent(0x1A2B, 3);
  EXPECT_TRUE(lines.empty()) << "no macro is being made";
  making = true;
  struct Case {
    std::uint32_t action;
    bool taken;
  };
  for (const Case c : {Case{0, false}, Case{1, true}, Case{3, true}, Case{9, true}, Case{10, false}, Case{13, false},
                       Case{14, true}, Case{15, true}, Case{16, false}, Case{17, false}}) {
    lines.clear();
    handed.clear();
    listener.MouseRectEvent(0x1A2B, c.action);
    SCOPED_TRACE(c.action);
    ASSERT_EQ(lines.size(), c.taken ? 1u : 0u);
    if (!c.taken) continue;
    EXPECT_EQ(lines[0], "Mouse Event = [rect x1A2B, action " + std::to_string(c.action) + "]");
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], std::make_pair(0x1A2Bu, c.action));
  }
  EXPECT_EQ(cleared, 5);
}

}  // namespace
}  // namespace vexlor::host
