// What the world shows of clients' texts and weather: text lines with kind and time, their end, and
// the "weather" command's report at the aircraft.
#include <gtest/gtest.h>

#include "simhost/world/world.h"
#include "tests/support/world/memory_file_system.h"

namespace vexlor::world {
namespace {

// Every line the world sends to its text sink is kept in lines, in order of arrival; the world is
// built with no AI aircraft.
struct WorldDisplayTest : ::testing::Test {
  WorldDisplayTest() { w.setTextSink([this](const std::string& line) { lines.push_back(line); }); }
  MemoryFileSystem fs;
  World w{fs, [] {
            WorldOptions o;
            o.aiAircraft = 0;
            return o;
          }()};
  std::vector<std::string> lines;
};

// Hello and Scroll both pass 1 as the last argument, and textEnded(1) reports Scroll, the later of
// the two. A 0 duration reads "until replaced", a newline shows as " | ", and empty text clears
// its window.
TEST_F(WorldDisplayTest, TextsAreDescribedWithTheirKindAndTime) {
  w.showText("Hello", 0x102, 4, 1);
  w.showText("A\nB", 0x300, 0, 2);
  w.showText("Scroll", 1, 599, 1);
  w.showText("", 0x300, 0, 2);
  w.textEnded(1);
  w.textEnded(1);  // once only
  EXPECT_EQ(lines, (std::vector<std::string>{"text (red print line, type 0x102, 4 s): \"Hello\"",
                                             "text (message window, type 0x300, until replaced): \"A | B\"",
                                             "text (scrolling line, type 0x1, 599 s): \"Scroll\"",
                                             "text cleared (message window)", "text ended: \"Scroll\""}));
}

// The first report is the global one. After a METAR with the extended & groups is set, the report
// decodes it, with 16KM shown as 16000 m, and "weather clear" brings the 18008KT global wind back.
TEST_F(WorldDisplayTest, WeatherCommandReportsTheWeatherAtTheAircraft) {
  auto r = w.command("weather");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.message.starts_with("weather at the aircraft (global mode): GLOB 121953Z 18008KT")) << r.message;
  ASSERT_TRUE(w.command("weather KSEA&A131 131205Z 20015KT&D900NG 250V290 16KM&B0&D1829 6CU030&CU020RMMR-14L "
                        "22/12&A0 Q1020").ok);
  r = w.command("weather");
  EXPECT_NE(r.message.find("wind 200 at 15 kt, 22 C, QNH 1020 mb, visibility 16000 m"), std::string::npos) << r.message;
  ASSERT_TRUE(w.command("weather clear").ok);
  EXPECT_NE(w.command("weather").message.find("18008KT"), std::string::npos);
}

}  // namespace
}  // namespace vexlor::world
