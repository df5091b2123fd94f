// Station QNHs from a weather snapshot file: the look-up, its 20-second repeat guard, and a
// client's read request through the server reaching the weather data with its log lines.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/weather_snapshot.h"
#include "tests/net/raw_peer.h"
#include "tests/net/server_fixture.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::net::testing {
namespace {

constexpr std::string_view kSnapshot =
    "EGLL 131250Z 24010KT 9999 FEW030 12/08 Q1008 NOSIG\n"
    "KJFK 131251Z 31012KT 10SM SCT250 05/M03 A2992 RMK AO2\r\n"
    "EGLLX 131250Z Q0999\n"
    "LFPG 131300Z AUTO 20005KT CAVOK 10/05 QBAD A\n"
    "XX EDDF 131250Z 27008KT Q1021";

TEST(SnapshotQnh, TheNumberAfterQOrAFollowingTheStationWord) {
  struct Case {
    std::string_view station;
    std::optional<int> qnh;
  } cases[] = {
      {"EGLL", 1008 * 16},  // hectopascals
      {"KJFK", 16212},      // 29.92 inHg is 1013.25 hPa
      {"EDDF", 1021 * 16},  // the station need not start the line
      {"LFPG", std::nullopt},  // " Q" and " A" without digits
      {"EGLX", std::nullopt},
      {"EGL", std::nullopt},  // part of a word only
  };
  for (const auto& c : cases) EXPECT_EQ(snapshotQnh(kSnapshot, c.station), c.qnh) << c.station;
  EXPECT_EQ(snapshotQnh("", "EGLL"), std::nullopt);
  EXPECT_EQ(snapshotQnh("EGLL Q1013", ""), std::nullopt);
  EXPECT_EQ(snapshotQnh("EGLL Q101399999", "EGLL"), 1013 * 16) << "at most four digits are read";
}

TEST(SnapshotQnh, AStationIsLookedUpAgainOnlyAfterTwentySeconds) {
  platform::FakeClock clock;
  SnapshotQnhLookup lookup(platform::localFileSystem(), clock);
  EXPECT_TRUE(lookup.due("EGLL"));
  clock.advanceMs(19999);
  EXPECT_FALSE(lookup.due("EGLL"));
  EXPECT_TRUE(lookup.due("KJFK")) << "another station is due at once";
  EXPECT_TRUE(lookup.due("EGLL"));
  clock.advanceMs(20000);
  EXPECT_TRUE(lookup.due("EGLL"));
  EXPECT_EQ(lookup.lookup("/nonexistent/snapshot.txt", "EGLL"), std::nullopt);
}

class RecordingWeather final : public WeatherData {
 public:
  void stationQnh(std::string_view station, int qnh) override {
    std::lock_guard guard(lock);
    seen.emplace_back(std::string(station), qnh);
  }
  bool logging() override { return true; }
  std::mutex lock;
  std::vector<std::pair<std::string, int>> seen;
};

TEST(SnapshotQnh, AClientsStationRequestTakesTheQnhFromTheSnapshotFile) {
  ServerFixture f;
  const std::string path = f.folder + "/current_wx_snapshot.txt";
  std::ofstream(path) << kSnapshot;
  f.settings.set("ASwxSnapPath", path);
  RecordingWeather weather;
  platform::RecordingLog moduleLog;
  ASSERT_TRUE(f.start([&](ServerDeps& d) {
    d.weather = &weather;
    d.moduleLog = &moduleLog;
  }));
  RawPeer peer(f.port(), false);
  // A station that is no station name is not looked up (nor logged).
  ASSERT_TRUE(peer.send(makeBlock(cat({writeRecord(0xCC08, {'K', '\n', 'F', 'K'}), writeRecord(0xCC04, {1, 0, 0, 0})}))));
  const Bytes request = cat({writeRecord(0xCC08, {'K', 'J', 'F', 'K'}), writeRecord(0xCC04, {1, 0, 0, 0})});
  ASSERT_TRUE(peer.send(makeBlock(request)));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(weather.lock);
    return !weather.seen.empty();
  }));
  // The same station again within 20 s is not looked up; a write elsewhere looks nothing up.
  ASSERT_TRUE(peer.send(makeBlock(request)));
  ASSERT_TRUE(peer.send(makeBlock(writeRecord(0x1000, {0x5A}))));
  ASSERT_TRUE(eventually([&] { return f.area.GetAddr(0x1000)[0] == 0x5A; }));
  std::lock_guard guard(weather.lock);
  ASSERT_EQ(weather.seen.size(), 1u);
  EXPECT_EQ(weather.seen[0], (std::pair<std::string, int>{"KJFK", 16212}));
  std::vector<std::string> weatherLines;
  for (const auto& line : moduleLog.lines())
    if (line.find("AS weather") != std::string::npos) weatherLines.push_back(line);
  EXPECT_EQ(weatherLines, (std::vector<std::string>{"Finding AS weather for KJFK", "Found AS weather for KJFK: QNH = 16212"}));
}

}  // namespace
}  // namespace vexlor::net::testing
