// simhost with the real module, seen from an outside program: a text written to the display offsets
// is shown for its time, a watched offset appears in the log and the title bar, weather set by a
// record at 0xC800 reaches the world and reads back through 0xCC00, and the older weather offsets
// set the world's global weather and read it back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/blackbox/eventually.h"
#include "tests/blackbox/simhost_process.h"

namespace vexlor::blackbox {
namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DisplayWeather : public ::testing::Test {
 protected:
  explicit DisplayWeather(const std::string& settings = {}) : host_(settings) {}
  void SetUp() override {
    client_ = host_.connect(10000ms);
    ASSERT_NE(client_, nullptr) << host_.output();
    std::uint32_t airspeed = 0;
    ASSERT_TRUE(eventually([&] { return readOffset(client_, 0x02BC, 4, &airspeed) && airspeed != 0; }))
        << host_.output() << host_.moduleLog();
  }
  void TearDown() override {
    if (client_ != nullptr) vexlor_close(client_);
  }
  template <typename T>
  void write(std::uint32_t offset, T value) {
    ASSERT_TRUE(writeOffset(client_, offset, sizeof value, &value));
  }

  SimhostProcess host_;
  vexlor_client* client_ = nullptr;
};

TEST_F(DisplayWeather, ClientTextIsShownForItsTime) {
  const char text[] = "Hello from a client";
  ASSERT_TRUE(writeOffset(client_, 0x3380, sizeof text, text));
  write<std::uint16_t>(0x32FA, 3);  // three seconds, which become 54 ticks and then 2 s
  ASSERT_TRUE(eventually([&] {
    return contains(host_.output(), "text (red print line, type 0x102, 2 s): \"Hello from a client\"");
  })) << host_.output();
  EXPECT_TRUE(eventually([&] { return contains(host_.output(), "text ended: \"Hello from a client\""); }))
      << host_.output();

  const char twoLines[] = "First line\r\nSecond line";
  ASSERT_TRUE(writeOffset(client_, 0x3380, sizeof twoLines, twoLines));
  write<std::uint16_t>(0x32FA, 0);
  EXPECT_TRUE(eventually([&] {
    return contains(host_.output(), "text (message window, type 0x300, until replaced): \"First line | Second line\"");
  })) << host_.output();
}

// "ready no" makes the flight not ready to fly: a multi-line client text is then not shown; once
// the flight is ready again the next one is.
TEST_F(DisplayWeather, MultiLineTextWaitsForAReadyFlight) {
  // Start everything marks the flight ready once: make it not ready after that.
  ASSERT_TRUE(eventually([&] { return contains(host_.moduleLog(), "Starting everything now"); })) << host_.moduleLog();
  host_.command("ready no");
  ASSERT_TRUE(eventually([&] { return contains(host_.output(), "flight not ready to fly"); })) << host_.output();
  std::uint8_t notReady = 0;
  ASSERT_TRUE(eventually([&] { return readOffset(client_, 0x3364, 1, &notReady) && notReady != 0; }));
  const char hidden[] = "Not ready\r\nNot shown";
  ASSERT_TRUE(writeOffset(client_, 0x3380, sizeof hidden, hidden));
  write<std::uint16_t>(0x32FA, 0);
  host_.command("ready yes");
  ASSERT_TRUE(eventually([&] { return readOffset(client_, 0x3364, 1, &notReady) && notReady == 0; }));
  const char shown[] = "Ready now\r\nShown";
  ASSERT_TRUE(writeOffset(client_, 0x3380, sizeof shown, shown));
  write<std::uint16_t>(0x32FA, 0);
  EXPECT_TRUE(eventually([&] { return contains(host_.output(), "\"Ready now | Shown\""); })) << host_.output();
  EXPECT_FALSE(contains(host_.output(), "Not ready | Not shown")) << host_.output();
}

// The display text file: what a program appends to it reaches a plug-in's event.textmenu function
// for kind 16, one string per line, each with its terminating zero.
void prepareTextFile(const std::string& root) {
  std::ofstream(root + "/speech.txt") << "Said before the start\r\n";
  std::ofstream(root + "/Modules/listener.lua") << R"lua(
function heard(kind, colour, flag, time, id, count, lines)
  for i = 1, count do
    ipc.log("heard " .. kind .. " " .. tostring(flag) .. " " .. i .. "/" .. count .. " [" .. (string.gsub(lines[i], "%z", "")) .. "] " .. string.len(lines[i]))
  end
end
event.textmenu(16, "heard")
ipc.log("listening")
)lua";
  std::ofstream(root + "/Modules/VEXLOR5.ini") << "[General]\r\nTextFileForDisplay=" << root << "/speech.txt\r\n"
                                               << "[Auto]\r\n1=Lua listener\r\n";
}

class TextFileDisplay : public ::testing::Test {
 protected:
  SimhostProcess host_{prepareTextFile};
};

TEST_F(TextFileDisplay, AppendedLinesReachTheTextMenuFunction) {
  ASSERT_TRUE(eventually([&] { return contains(host_.moduleLog(), ": listening"); })) << host_.moduleLog();
  std::ofstream(host_.root() + "/speech.txt", std::ios::app) << "Cleared to land\r\nRunway two seven\r\n";
  EXPECT_TRUE(eventually([&] { return contains(host_.moduleLog(), ": heard 16 false 2/2 [Runway two seven] 17"); }))
      << host_.moduleLog();
  const std::string log = host_.moduleLog();
  EXPECT_TRUE(contains(log, ": heard 16 false 1/2 [Cleared to land] 16")) << log;
  EXPECT_FALSE(contains(log, "Said before the start")) << "the first look only notes where the file ends";
}

class WatchedOffset : public DisplayWeather {
 protected:
  WatchedOffset() : DisplayWeather("[Monitor]\nDisplay=5\nMonitor0=0,66C0,3,0\n") {}
};

TEST_F(WatchedOffset, ChangesAppearInTheLogAndTheTitleBar) {
  write<std::uint16_t>(0x66C0, 1234);
  EXPECT_TRUE(eventually([&] { return contains(host_.moduleLog(), "Monitor IPC:66C0 (U16) = 1234"); }))
      << host_.moduleLog();
  EXPECT_TRUE(eventually([&] { return contains(host_.output(), "window title: \"Monitor IPC:66C0 (U16) = 1234\""); }))
      << host_.output();
  float slot = 0;
  ASSERT_TRUE(readOffset(client_, 0x03A0, 4, &slot));
  EXPECT_EQ(slot, 1234.0f);
  write<std::uint16_t>(0x66C0, 7);
  EXPECT_TRUE(eventually([&] { return contains(host_.moduleLog(), "Monitor IPC:66C0 (U16) = 7"); }))
      << host_.moduleLog();
}

// A plug-in started from [Auto] that keeps its text up; the first calls may come before the
// simulator is ready, when a multi-line text is not shown.
void preparePluginText(const std::string& root) {
  std::ofstream(root + "/Modules/greeter.lua") << "while true do\n  ipc.display(\"Plug-in says hello\", 1, 3)\n"
                                                   "  ipc.sleep(500)\nend\n";
  std::ofstream(root + "/Modules/VEXLOR5.ini") << "[Auto]\r\n1=Lua greeter\r\n";
}

class PluginText : public ::testing::Test {
 protected:
  SimhostProcess host_{preparePluginText};
};

TEST_F(PluginText, PluginTextReachesTheSimulatorsMessageWindow) {
  // Source 2 is multi-line: the message window, white by the middle argument, 3 s becoming 2 s.
  EXPECT_TRUE(eventually([&] {
    return contains(host_.output(), "text (message window, type 0x300, 2 s): \"Plug-in says hello\"");
  })) << host_.output() << host_.moduleLog();
}

// Places the message window (made by a first text when missing) and reports where it is.
void preparePlacer(const std::string& root) {
  std::ofstream(root + "/Modules/placer.lua") << R"lua(
while not ipc.setdisplay(30, 40, 320, 110) do ipc.sleep(300) end
local shown, left, top, width, height = ipc.getdisplay()
ipc.log("window " .. shown .. " " .. left .. " " .. top .. " " .. width .. " " .. height)
)lua";
  std::ofstream(root + "/Modules/VEXLOR5.ini") << "[Auto]\r\n1=Lua placer\r\n";
}

class PluginPlacer : public ::testing::Test {
 protected:
  SimhostProcess host_{preparePlacer};
};

TEST_F(PluginPlacer, APluginPlacesTheMessageWindowAndReadsItBack) {
  // Floating (-1) where the plug-in put it.
  EXPECT_TRUE(eventually([&] { return contains(host_.moduleLog(), ": window -1 30 40 320 110"); }))
      << host_.moduleLog() << host_.output();
  EXPECT_TRUE(contains(host_.output(), "\"INITIAL\"")) << "the window was made by a text";
}

TEST_F(DisplayWeather, WeatherSetByRecordReachesTheWorldAndReadsBack) {
  // A record for KSEA: 1020 mb, wind 200 at 15 kt, 10 statute miles, 22/12.
  std::uint8_t record[1024] = {};
  auto put = [&](std::uint32_t at, auto v) { std::memcpy(record + at, &v, sizeof v); };
  put(0, std::uint16_t{2});
  std::memcpy(record + 8, "KSEA", 4);
  put(40, std::uint16_t{1020 * 16});
  put(44, std::uint16_t{2000}), put(48, std::uint16_t{1000});
  put(52, std::int32_t{1});
  put(56, std::uint16_t{0}), put(58, std::int16_t{22}), put(62, std::int16_t{12});
  put(248, std::int32_t{1});
  put(252, std::uint16_t{900}), put(254, std::uint16_t{15}), put(258, std::uint16_t{200 * 65536 / 360 + 1});
  ASSERT_TRUE(writeOffset(client_, 0xC800, sizeof record, record));

  host_.command("weather");
  ASSERT_TRUE(eventually([&] {
    const auto out = host_.output();
    return contains(out, "weather at the aircraft (custom mode): GLOB ") && contains(out, " 20015KT&D900NG ") &&
           contains(out, " Q1020") && contains(out, "wind 200 at 15 kt, 22 C, QNH 1020 mb");
  }, 5000ms)) << host_.output();

  // Read it back: the station and then the signature at 0xCC04.
  ASSERT_TRUE(writeOffset(client_, 0xCC08, 4, "KSEA"));
  write<std::uint32_t>(0xCC04, 4242);
  std::uint8_t answer[1024] = {};
  ASSERT_TRUE(eventually([&] {
    std::uint16_t pressure = 0;
    return readOffset(client_, 0xCC28, 2, &pressure) && pressure == 1020 * 16;
  })) << host_.moduleLog();
  ASSERT_TRUE(readOffset(client_, 0xCC00, sizeof answer, answer));
  std::uint32_t signature;
  std::int32_t winds, temps;
  std::uint16_t speed, visibility;
  std::int16_t temperature;
  std::memcpy(&signature, answer + 4, 4), std::memcpy(&winds, answer + 248, 4), std::memcpy(&temps, answer + 52, 4);
  std::memcpy(&speed, answer + 254, 2), std::memcpy(&visibility, answer + 48, 2), std::memcpy(&temperature, answer + 58, 2);
  EXPECT_EQ(signature, 4242u);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(answer + 8), 4), "KSEA");
  EXPECT_EQ(winds, 1);
  EXPECT_EQ(speed, 15);
  EXPECT_EQ(temps, 1);
  EXPECT_EQ(temperature, 22);
  EXPECT_EQ(visibility, 994);  // 16 km, as the text carries it
  char mirror[4];
  ASSERT_TRUE(readOffset(client_, 0x0598, 4, mirror));
  EXPECT_EQ(std::string_view(mirror, 4), "KSEA");
}

class OlderWeather : public DisplayWeather {
 protected:
  OlderWeather() : DisplayWeather("[General]\nLogWeather=Yes\n") {}
};

TEST_F(OlderWeather, OffsetsSetTheGlobalWeatherAndReadItBack) {
  // Station weather first, in custom mode, which the older offsets' first change clears.
  std::uint8_t record[44] = {};
  record[0] = 2;
  std::memcpy(record + 8, "KSEA", 4);
  const std::uint16_t stationPressure = 1020 * 16;
  std::memcpy(record + 40, &stationPressure, 2);
  ASSERT_TRUE(writeOffset(client_, 0xC800, sizeof record, record));
  ASSERT_TRUE(eventually([&] {
    host_.command("weather");
    return contains(host_.output(), "weather at the aircraft (custom mode)");
  }, 5000ms)) << host_.output();

  // Away from every station, where the global weather holds.
  const std::int64_t place[3] = {static_cast<std::int64_t>(45.0 * 10001750.0 * 4294967296.0 / 90.0),
                                 static_cast<std::int64_t>(-117.0 / 360.0 * 18446744073709551616.0),
                                 std::int64_t{1000} << 32};
  std::uint8_t position[36] = {};  // latitude, longitude, altitude; pitch, bank and heading 0
  std::memcpy(position, place, sizeof place);
  ASSERT_TRUE(writeOffset(client_, 0x0560, sizeof position, position));
  ASSERT_TRUE(eventually([&] {
    std::int64_t latitude = 0;
    return readOffset(client_, 0x0560, 8, &latitude) && std::abs(latitude * 90.0 / (10001750.0 * 4294967296.0) - 45.0) < 0.01;
  })) << host_.output();

  // QNH 1005, a surface wind from 090 at 25 knots up to 900 m, moderate snow.
  write<std::uint16_t>(0x0EC6, 1005 * 16);
  const std::uint16_t wind[3] = {900, 25, 0x4000};
  ASSERT_TRUE(writeOffset(client_, 0x0EC8, sizeof wind, wind));
  const std::uint16_t precipitation[2] = {3, 2};
  ASSERT_TRUE(writeOffset(client_, 0x04D2, sizeof precipitation, precipitation));

  ASSERT_TRUE(eventually([&] {
    host_.command("weather");
    const auto out = host_.output();
    return contains(out, "weather at the aircraft (global mode): GLOB ") && contains(out, " 09025KT&D900NG ") &&
           contains(out, "MS000N") && contains(out, " Q1005") && contains(out, "wind 090 at 25 kt") &&
           contains(out, "QNH 1005 mb");
  })) << host_.output() << host_.moduleLog();
  EXPECT_TRUE(contains(host_.moduleLog(), "Weather cleared automatically for FS98 changes")) << host_.moduleLog();

  // The global weather read back at the aircraft fills the older offsets and their write copy.
  auto u16 = [&](std::uint32_t at) {
    std::uint16_t v = 0;
    return readOffset(client_, at, 2, &v) ? v : std::uint16_t{0xFFFF};
  };
  EXPECT_TRUE(eventually([&] {
    return u16(0x0ECA) == 25 && u16(0x0ECC) == 0x4000 && u16(0x0EC8) == 900 && u16(0x04D2) == 3 &&
           u16(0x04D4) == 2 && u16(0x0F4C) == 25 && u16(0x0EC6) == 1005 * 16;
  })) << "0ECA=" << u16(0x0ECA) << " 0ECC=" << u16(0x0ECC) << " 0EC8=" << u16(0x0EC8) << " 04D2=" << u16(0x04D2)
      << " 04D4=" << u16(0x04D4) << " 0F4C=" << u16(0x0F4C) << " 0EC6=" << u16(0x0EC6) << "\n" << host_.moduleLog();
}

}  // namespace
}  // namespace vexlor::blackbox
