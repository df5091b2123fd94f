// The session's [General] values: syntax, ranges and defaults.
#include <gtest/gtest.h>

#include <map>

#include "sim/session/session_settings_read.h"

namespace vexlor::sim {
namespace {

// readSessionSettings reads each key through the lookup and takes the log options from its second
// argument. The values exercise one rule each: 500 is held down to 100, -5 is kept, 0 is raised to
// 1, No and Yes read as booleans, x2 reads as 2, and junk reads as 0.
TEST(SessionSettingsRead, ValuesAreParsedAndHeldToTheirRanges) {
  std::map<std::string, std::string, std::less<>> file = {
      {"InitialStallTime", "500"},  {"NormalStallTime", "-5"}, {"SimConnectStallTime", "0"},
      {"StartImmediately", "0"},    {"UseEpsilon", "No"},      {"SaveDataWithFlights", "Yes"},
      {"CallSimconnectEnd", "x2"},  {"UseSimMessages", "junk"}};
  // A missing key yields nullopt, and such settings keep the SessionSettings defaults, as the last
  // two checks show.
  auto s = readSessionSettings(
      [&](std::string_view key) -> std::optional<std::string> {
        auto it = file.find(key);
        if (it == file.end()) return std::nullopt;
        return it->second;
      },
      0x11);
  EXPECT_EQ(s.initialStallTime, 100);
  EXPECT_EQ(s.normalStallTime, -5);
  EXPECT_EQ(s.simConnectStallTime, 1);
  EXPECT_EQ(s.startImmediately, 0);
  EXPECT_FALSE(s.useEpsilon);
  EXPECT_TRUE(s.saveDataWithFlights);
  EXPECT_EQ(s.callSimconnectEnd, 2);
  EXPECT_EQ(s.useSimMessages, 0) << "junk reads as 0: no message window";
  EXPECT_EQ(s.logOptions, 0x11u);
  SessionSettings defaults;
  EXPECT_EQ(s.savePreviousFlight, defaults.savePreviousFlight);
  EXPECT_EQ(s.getNearestAirports, defaults.getNearestAirports);
}

}  // namespace
}  // namespace vexlor::sim
