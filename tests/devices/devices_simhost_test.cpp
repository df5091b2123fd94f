// GPS output and flight auto-save through simhost with the real module: a moving-map reader on a
// pseudo-terminal follows the flying aircraft, and auto-saved flights rotate in the flights folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/blackbox/simhost_process.h"

namespace vexlor::blackbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The binary read keeps the ini's "\r\n" endings, which the searches below include.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// True when the sentence's "*HH" matches the XOR of the characters between "$" and "*".
bool checksumHolds(const std::string& line) {
  const auto star = line.find('*');
  // Requires a leading "$" and two characters after the "*", rejecting anything shorter before it
  // is indexed.
  if (line.empty() || line[0] != '$' || star == std::string::npos || star + 3 > line.size()) return false;
  unsigned sum = 0;
  // XORs each byte between "$" and "*" as an unsigned value.
  for (std::size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(line[i]);
  char hex[3];
  // "%02X" gives two upper-case digits, so a sentence with a lower-case checksum fails; the
  // three-byte buffer fits them and the NUL.
  std::snprintf(hex, sizeof hex, "%02X", sum);
  return line.compare(star + 1, 2, hex) == 0;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  // Cuts the checksum off before splitting, and std::getline yields no field for a trailing comma.
  std::stringstream s(line.substr(0, line.find('*')));
  for (std::string f; std::getline(s, f, ',');) out.push_back(f);
  return out;
}

TEST(DevicesThroughSimhost, MovingMapReaderFollowsTheAircraftOnASerialPort) {
  // The non-blocking master means read never waits; the slave's name is written into the ini as
  // the GPS port before simhost starts.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string port = ::ptsname(master);
  SimhostProcess host([&](const std::string& root) {
    std::ofstream(root + "/Modules/VEXLOR5.ini") << "[GPSout]\r\nGPSoutEnabled=Yes\r\nPort=" << port
                                                 << "\r\nSpeed=9600\r\nInterval=500\r\nSentences=RMC\r\n";
  });

  // Collect whole RMC lines until the position has moved, for at most a minute.
  std::string pending;
  std::vector<std::vector<std::string>> sentences;
  std::set<std::string> positions;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Three distinct positions show the aircraft moving, and the 200 ms poll timeout lets the
  // one-minute deadline be rechecked while nothing arrives.
  while (positions.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) continue;
    pending.append(buffer, static_cast<std::size_t>(n));
    // Only whole lines are taken; a partial line stays in pending until the rest of it is read.
    for (auto end = pending.find("\r\n"); end != std::string::npos; end = pending.find("\r\n")) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 2);
      ASSERT_TRUE(checksumHolds(line)) << line;
      const auto f = fields(line);
      // This RMC has twelve fields counting the "$GPRMC" tag; f[2] "A" marks valid data and f[3]
      // to f[6] are latitude, hemisphere, longitude and hemisphere.
      ASSERT_EQ(f.size(), 12u) << line;
      EXPECT_EQ(f[0], "$GPRMC");
      EXPECT_EQ(f[2], "A");
      sentences.push_back(f);
      positions.insert(f[3] + f[4] + f[5] + f[6]);
    }
  }
  ::close(master);
  EXPECT_GE(positions.size(), 3u) << "the position did not move; " << sentences.size() << " sentences\n"
                                  << host.output() << host.moduleLog();
  ASSERT_FALSE(sentences.empty());
  // Field 7 is the ground speed in knots.
  const double knots = std::stod(sentences.back()[7]);
  EXPECT_GT(knots, 50) << "the aircraft flies";
  host.stop();
  // The module log is read only after stop.
  EXPECT_NE(host.moduleLog().find("=== ... GPSout ..."), std::string::npos);
}

TEST(DevicesThroughSimhost, TwentyFiveSecondsLeaveOneSavedFlightWithOneFile) {
  SimhostProcess host([](const std::string& root) {
    std::ofstream(root + "/Modules/VEXLOR5.ini") << "[AutoSave]\r\nAutoSaveEnabled=Yes\r\nInterval=10\r\nFiles=1\r\n";
  });
  // A 10 s interval gives room for two saves in 25 s; with Files=1 each save reuses entry 1 and
  // deletes the flight before it, so one remains.
  std::this_thread::sleep_for(25s);  // the run itself: saves come at 10 s intervals
  host.stop();
  std::vector<std::string> saved;
  for (const auto& entry : fs::directory_iterator(host.root() + "/Flights")) {
    const std::string name = entry.path().filename().string();
    // rfind from position 0 tests for the "AutoSave " prefix.
    if (name.rfind("AutoSave ", 0) == 0) saved.push_back(name);
  }
  ASSERT_EQ(saved.size(), 1u) << host.moduleLog();
  const std::string ini = readAll(host.root() + "/Modules/VEXLOR5.ini");
  // Skips the nine characters of "AutoSave " and takes the ten-character stamp, such as "Sun
  // 061542".
  const std::string stamp = saved[0].substr(9, 10);
  EXPECT_EQ(saved[0], "AutoSave " + stamp + ".FLT");
  EXPECT_NE(ini.find("\r\n1=" + stamp + "\r\n"), std::string::npos) << ini;
  // With a single entry, Next wraps back to 1 after every save.
  EXPECT_NE(ini.find("\r\nNext=1\r\n"), std::string::npos) << ini;
}

}  // namespace
}  // namespace vexlor::blackbox
