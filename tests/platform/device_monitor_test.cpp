// What a device event means: arrivals and removals of nodes, everything else ignored.
#include <gtest/gtest.h>

#include "platform/device_monitor.h"

namespace vexlor::platform {
namespace {

// Only the exact lowercase actions "add" and "remove" with a non-empty node give a change, and
// arrived is true only for "add". Any other action, including "ADD", or a null or empty value
// gives no change.
TEST(DeviceMonitor, EventsTranslateToNodeChanges) {
  struct Case {
    const char* action;
    const char* node;
    bool change, arrived;
  };
  const Case cases[] = {
      {"add", "/dev/hidraw3", true, true},  {"remove", "/dev/hidraw3", true, false},
      {"change", "/dev/hidraw3", false, false}, {"bind", "/dev/hidraw3", false, false},
      {"add", nullptr, false, false},       {"add", "", false, false},
      {nullptr, "/dev/hidraw3", false, false}, {"ADD", "/dev/hidraw3", false, false},
  };
  for (const Case& c : cases) {
    const auto change = nodeChangeOf(c.action, c.node);
    // Null pointers are replaced with "(null)" because a std::string cannot be built from a null
    // char pointer.
    const std::string what = std::string(c.action ? c.action : "(null)") + " " + (c.node ? c.node : "(null)");
    ASSERT_EQ(change.has_value(), c.change) << what;
    // Skips the field checks where no change is expected, since the optional is empty there.
    if (!change) continue;
    EXPECT_EQ(change->path, c.node) << what;
    EXPECT_EQ(change->arrived, c.arrived) << what;
  }
}

}  // namespace
}  // namespace vexlor::platform
