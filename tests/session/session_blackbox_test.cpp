// End to end through the real programs: simhost runs the module, libvexlor-client reads the
// offsets the session keeps filled, and simhost's status lines say what the world holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vexlor/client.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// What a client reads from the offsets this test cares about, in the world's units.
struct Reading {
  // Values are in knots, degrees, metres and feet per minute. lonRaw keeps the raw longitude so
  // movement can be seen without float rounding.
  double iasKt = 0, latDeg = 0, lonDeg = 0, altM = 0, hdgDeg = 0, vsFpm = 0;
  std::int64_t lonRaw = 0;
};

/// One status line of simhost: "simhost: 47.4490N 122.3093W alt 3000ft ias 180kt gs 181kt hdg 090 vs +0fpm ...".
struct Status {
  double latDeg = 0, lonDeg = 0, altFt = 0, iasKt = 0, hdgDeg = 0, vsFpm = 0;
};

// The "simhost: " prefix is optional. All nine fields must parse or nothing is returned, and
// ground speed is read but dropped. 'S' and 'W' flip the sign, so "47.4490N 122.3093W" gives
// 47.449 and -122.3093.
std::optional<Status> parseStatus(std::string line) {
  constexpr std::string_view kPrefix = "simhost: ";
  if (line.starts_with(kPrefix)) line.erase(0, kPrefix.size());
  Status s;
  char ns = 0, ew = 0;
  double gs = 0;
  if (std::sscanf(line.c_str(), "%lf%c %lf%c alt %lfft ias %lfkt gs %lfkt hdg %lf vs %lffpm", &s.latDeg, &ns,
                  &s.lonDeg, &ew, &s.altFt, &s.iasKt, &gs, &s.hdgDeg, &s.vsFpm) != 9)
    return std::nullopt;
  if (ns == 'S') s.latDeg = -s.latDeg;
  if (ew == 'W') s.lonDeg = -s.lonDeg;
  return s;
}

class SessionBlackbox : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name holds the process id, and remove_all clears leftovers from an earlier run
    // with the same id.
    root_ = fs::temp_directory_path() / ("vexlor_session_bb_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Modules");
    fs::copy_file(VEXLOR_MODULE_PATH, root_ / "Modules" / "VEXLOR5.so", fs::copy_options::overwrite_existing);
    std::ofstream(root_ / "DLL.XML")
        << "<?xml version=\"1.0\"?>\n<SimBase.Document Type=\"Launch\" version=\"1,0\">\n"
        << "<Launch.Addon><Name>VEXLOR5</Name><Disabled>False</Disabled><Path>Modules\\VEXLOR5.so</Path>"
        << "</Launch.Addon>\n</SimBase.Document>\n";
  }
  void TearDown() override {
    if (host_.joinable()) host_.join();
    fs::remove_all(root_);
  }

  void startHost(double seconds) {
    // XDG_RUNTIME_DIR points at the test root, so the host's runtime files stay inside it. 2>&1
    // captures stderr lines in the pipe too.
    const std::string command = "XDG_RUNTIME_DIR='" + root_.string() + "' '" SIMHOST_PATH "' --root '" +
                                root_.string() + "' --seconds " + std::to_string(seconds) +
                                " --load-complete-ms 300 --status 1 2>&1";
    // The thread collects output lines under mutex_ and sets done_ once the pipe closes, which
    // happens when the host exits after --seconds.
    host_ = std::thread([this, command] {
      if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, pipe)) {
          std::lock_guard<std::mutex> lock(mutex_);
          output_.emplace_back(line);
        }
        ::pclose(pipe);
      }
      done_ = true;
    });
  }

  // It returns a copy so callers can scan the lines without holding the lock.
  std::vector<std::string> output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }

  // All six reads are queued and then sent in one vexlor_process, and false means that exchange
  // failed. Speed is 1/128 kt, so 23040 is 180 kt. Latitude uses 90° per 10001750·2³², longitude
  // 360° per 2⁶⁴, altitude is metres·2³² and heading 360° per 2³². Vertical speed is m/s·256,
  // turned into feet per minute.
  static bool read(vexlor_client* client, Reading& r) {
    std::uint32_t ias = 0, hdg = 0;
    std::int32_t vs = 0;
    std::int64_t lat = 0, lon = 0, alt = 0;
    vexlor_read(client, 0x02BC, 4, &ias);
    vexlor_read(client, 0x0560, 8, &lat);
    vexlor_read(client, 0x0568, 8, &lon);
    vexlor_read(client, 0x0570, 8, &alt);
    vexlor_read(client, 0x0580, 4, &hdg);
    vexlor_read(client, 0x02C8, 4, &vs);
    if (vexlor_process(client) != VEXLOR_OK) return false;
    r.iasKt = ias / 128.0;
    r.latDeg = static_cast<double>(lat) * 90.0 / (10001750.0 * 4294967296.0);
    r.lonDeg = static_cast<double>(lon) * 360.0 / 18446744073709551616.0;
    r.lonRaw = lon;
    r.altM = static_cast<double>(alt) / 4294967296.0;
    r.hdgDeg = hdg * 360.0 / 4294967296.0;
    r.vsFpm = vs / 256.0 * 60.0 / 0.3048;
    return true;
  }

  fs::path root_;
  std::thread host_;
  std::mutex mutex_;
  std::vector<std::string> output_;
  std::atomic<bool> done_{false};
};

TEST_F(SessionBlackbox, ClientsReadTheWorldsValuesAsTheAircraftFlies) {
  startHost(9);
  vexlor_client* client = nullptr;
  const std::string folder = (root_ / "vexlor5").string();
  // It retries every 100 ms for up to about ten seconds, stopping early if the host has already
  // exited.
  for (int i = 0; i < 100 && !client && !done_; ++i) {
    if (vexlor_open_in(folder.c_str(), &client) != VEXLOR_OK) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(client, nullptr) << "the module's window never answered";

  // Wait for live values, then pair each status line with the reading taken right after it.
  Reading first;
  for (int i = 0; i < 100 && !done_; ++i) {
    ASSERT_TRUE(read(client, first));
    if (first.iasKt > 50 && first.latDeg != 0) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GT(first.iasKt, 50) << "no live values arrived";

  int compared = 0;
  std::size_t seen = output().size();
  Reading last = first;
  // Each newly parsed status line is paired with a fresh read. seen moves past every line so none
  // is compared twice, and the loop ends after four pairs or when the host exits.
  while (!done_ && compared < 4) {
    auto lines = output();
    for (; seen < lines.size(); ++seen) {
      auto status = parseStatus(lines[seen]);
      if (!status) continue;
      Reading now;
      if (!read(client, now)) break;
      // The status line rounds (ias and heading to 1, position to 1e-4 degree) and was printed a
      // moment before the read.
      EXPECT_NEAR(now.iasKt, status->iasKt, 1.5);
      EXPECT_NEAR(now.latDeg, status->latDeg, 0.002);
      EXPECT_NEAR(now.lonDeg, status->lonDeg, 0.002);
      EXPECT_NEAR(now.altM / 0.3048, status->altFt, 30);
      // fmod maps the heading into [0, 360) before it is compared with the status line's heading.
      EXPECT_NEAR(std::fmod(now.hdgDeg + 360.0, 360.0), status->hdgDeg, 1.5);
      EXPECT_NEAR(now.vsFpm, status->vsFpm, 100);
      last = now;
      ++compared;
    }
    std::this_thread::sleep_for(50ms);
  }
  vexlor_close(client);
  EXPECT_GE(compared, 2) << "status lines seen: " << output().size();
  // Comparing raw longitudes shows the aircraft moved between the first reading and the last.
  EXPECT_NE(last.lonRaw, first.lonRaw) << "the aircraft moved";
}

}  // namespace
