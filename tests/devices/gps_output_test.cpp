// GPS output: the settings sections, the shared interval, the network choice, and a serial reader
// that stops reading, which must never hold up the module.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <vector>

#include "devices/gps_output.h"
#include "devices/gps_settings.h"
#include "settings/settings_file.h"
#include "ipc/offset_area.h"
#include "platform/clock.h"
#include "tests/support/platform/fake_clock.h"

namespace vexlor::devices {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Creates a unique folder under /tmp and removes it, with everything in it, when it goes out of
// scope.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/vexlor-gps-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The binary read keeps the "\r\n" endings for the exact comparison.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A serial port that records what it is given and when.
struct RecordingLine final : platform::SerialLine {
  // Points into a vector the caller owns, one per port; each write appends the clock time and the
  // text.
  std::vector<std::pair<std::uint64_t, std::string>>* sent = nullptr;
  const platform::Clock* clock = nullptr;
  // Reports the whole buffer as written, so the output never meets a short or failed write.
  platform::SerialWrite write(std::string_view data) override {
    sent->emplace_back(clock->nowMs(), std::string(data));
    return {data.size(), false, 0};
  }
  // Always writable and purge does nothing, so every round's text arrives unchanged.
  bool writable() override { return true; }
  void purge() override {}
};

struct RecordingNetwork final : GpsNetwork {
  std::vector<std::string> texts;
  // Keeps each text and always reports success.
  bool send(std::string_view text) override {
    texts.emplace_back(text);
    return true;
  }
};

TEST(GpsSettingsFile, ReadAndWrittenBackWithTheValuesInUse) {
  TempFolder dir;
  const std::string path = dir.path() + "/VEXLOR5.ini";
  std::ofstream(path) << "[GPSout]\r\nGPSoutEnabled=Yes\r\nPort=LanvexClient\r\nInterval=50\r\nSentences=vtg,gll\r\n"
                         "PosTo6Decimal=No\r\n[GPSout2]\r\nGPSoutEnabled=Yes\r\nPort=Lanvex\r\nSpeed=9600\r\n";
  settings::SettingsFile file(platform::localFileSystem(), path);
  // readGpsSettings both fills GpsSettings and rewrites the file with the values in use:
  // Interval=50 is raised to 100, the sentence list is upper-cased and put in fixed order, and
  // missing keys get defaults.
  const GpsSettings s = readGpsSettings(file);
  EXPECT_TRUE(s.outputs[0].network);
  EXPECT_TRUE(s.outputs[0].enabled);
  EXPECT_FALSE(s.outputs[1].enabled) << "a second network output is ignored";
  EXPECT_EQ(s.intervalMs, 100u);
  // The network port name is written back in its short form; GPSout2 is disabled in memory, since
  // only one output may use the network, yet its text still says Yes and receives its own defaults
  // of Interval=2000, six decimals and RMC, GGA, GSA.
  EXPECT_EQ(readAll(path),
            "[GPSout]\r\nGPSoutEnabled=Yes\r\nPort=Lanvex\r\nInterval=100\r\nSentences=GLL,VTG\r\n"
            "PosTo6Decimal=No\r\nSpeed=4800\r\nSimModeIndicator=No\r\n"
            "[GPSout2]\r\nGPSoutEnabled=Yes\r\nPort=Lanvex\r\nSpeed=9600\r\nInterval=2000\r\nPosTo6Decimal=Yes\r\n"
            "SimModeIndicator=No\r\nSentences=RMC,GGA,GSA\r\n");
}

// Drives the output round by round on a fake clock and returns each output's sending times.
std::array<std::vector<std::uint64_t>, 2> sendingTimes(const std::array<GpsOutputSettings, 2>& outputs,
                                                       std::uint64_t forMs) {
  ipc::OffsetArea area;
  platform::FakeClock clock;
  // A std::map keeps references to its values valid as later ports are added, and it is declared
  // before gps so that it outlives the lines pointing into it.
  std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>> byPort;
  GpsDeps deps;
  deps.area = &area;
  deps.clock = &clock;
  // Each port the output opens gets a RecordingLine writing into the vector for that port's name.
  deps.openSerial = [&](std::string_view name, std::uint32_t) -> std::unique_ptr<platform::SerialLine> {
    auto line = std::make_unique<RecordingLine>();
    line->sent = &byPort[std::string(name)];
    line->clock = &clock;
    return line;
  };
  GpsOutput gps(deps);
  GpsSettings settings;
  settings.outputs = outputs;
  // The shared interval is computed from both outputs, as readGpsSettings would do.
  settings.intervalMs = sharedInterval(outputs);
  gps.configure(settings);
  // The first tick opens the ports; rounds then come every kRoundMs on the fake clock until forMs
  // has passed.
  gps.tick(clock.nowMs(), false);
  const std::uint64_t start = clock.nowMs();
  while (clock.nowMs() - start < forMs) {
    clock.advanceMs(GpsOutput::kRoundMs);
    gps.round(clock.nowMs());
  }
  std::array<std::vector<std::uint64_t>, 2> times;
  for (int i = 0; i < 2; ++i)
    for (const auto& [at, text] : byPort[outputs[i].port]) times[i].push_back(at - start);
  return times;
}

TEST(GpsOutputInterval, OneIntervalServesBothOutputs) {
  struct Case {
    bool enabled1;
    std::uint32_t interval1;
    bool enabled2;
    std::uint32_t interval2;
    std::uint64_t period;
  };
  // With both enabled the shorter interval serves both; a disabled output's interval is left out
  // (500 with a disabled 100 gives 500), and a lone 3000 ms output sends every 2000 ms.
  const Case cases[] = {
      {true, 1000, true, 3000, 1000},
      {true, 3000, true, 1000, 1000},
      {false, 1000, true, 3000, 2000},
      {true, 500, false, 100, 500},
      {true, 100, true, 100, 100},
  };
  for (const Case& c : cases) {
    std::array<GpsOutputSettings, 2> outputs;
    outputs[0].enabled = c.enabled1, outputs[0].intervalMs = c.interval1, outputs[0].port = "one";
    outputs[1].enabled = c.enabled2, outputs[1].intervalMs = c.interval2, outputs[1].port = "two";
    const auto times = sendingTimes(outputs, 12000);
    for (int i = 0; i < 2; ++i) {
      if (!outputs[i].enabled) {
        EXPECT_TRUE(times[i].empty());
        continue;
      }
      // At least five sends in 12 s, each exactly one period after the one before.
      ASSERT_GE(times[i].size(), 5u) << c.interval1 << "/" << c.interval2;
      for (std::size_t k = 1; k < times[i].size(); ++k)
        EXPECT_EQ(times[i][k] - times[i][k - 1], c.period) << c.interval1 << "/" << c.interval2 << " output " << i;
    }
  }
}

TEST(GpsOutputInterval, NothingIsSentBeforeTheFlightIsReady) {
  ipc::OffsetArea area;
  const std::uint16_t notReady = 1;
  // The flag that holds output back until the flight is ready, as the test name says.
  area.storeRead(0x3364, &notReady, 2);
  platform::FakeClock clock;
  RecordingNetwork network;
  GpsDeps deps;
  deps.area = &area;
  deps.clock = &clock;
  deps.network = &network;
  GpsOutput gps(deps);
  GpsSettings settings;
  settings.outputs[0].enabled = true;
  settings.outputs[0].network = true;
  gps.configure(settings);
  gps.tick(clock.nowMs(), false);
  // The port opens even though the flight is not ready; only the sending waits.
  EXPECT_EQ(gps.openCount(), 1);
  for (int i = 0; i < 50; ++i) gps.round(clock.nowMs() + 100 * i);
  EXPECT_TRUE(network.texts.empty());
  const std::uint16_t ready = 0;
  area.storeRead(0x3364, &ready, 2);
  // Once the flag clears, one round sends a single network text, which begins with the GSA
  // sentence.
  gps.round(clock.nowMs() + 6000);
  ASSERT_EQ(network.texts.size(), 1u);
  EXPECT_EQ(network.texts[0].rfind("$GPGSA", 0), 0u);
}

// A pseudo-terminal whose reader never reads: the port's buffer fills and stays full.
class StalledReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // A blocking master, unlike the simhost test; nothing reads from it until the buffer has
    // filled.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    slaveName_ = ::ptsname(master_);
    // Distinctive settings that must come back after the module closes the port.
    keepOpen_ = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(keepOpen_, 0);
    termios t{};
    ::tcgetattr(keepOpen_, &t);
    // before_ is read back after tcsetattr, so it holds what the driver accepted rather than what
    // was asked for.
    t.c_lflag |= ECHO | ICANON;
    ::cfsetospeed(&t, B1200);
    ::tcsetattr(keepOpen_, TCSANOW, &t);
    ::tcgetattr(keepOpen_, &before_);
  }
  void TearDown() override {
    // SetUp may stop at a failed assertion, so each descriptor is closed only if it was opened.
    if (keepOpen_ >= 0) ::close(keepOpen_);
    if (master_ >= 0) ::close(master_);
  }

  int master_ = -1;
  int keepOpen_ = -1;
  std::string slaveName_;
  termios before_{};
};

TEST_F(StalledReader, DoesNotHoldUpTheModuleAndTheLineIsRestored) {
  ipc::OffsetArea area;
  GpsDeps deps;
  deps.area = &area;
  deps.clock = &platform::systemClock();
  // A real thread starter, so writing happens away from the caller; the fake-clock tests leave it
  // unset.
  deps.startThread = [](const std::string& name, std::function<void(const platform::StopToken&)> body) {
    return platform::startThread({name, 0}, std::move(body));
  };
  auto gps = std::make_unique<GpsOutput>(deps);
  GpsSettings settings;
  settings.outputs[0].enabled = true;
  settings.outputs[0].port = slaveName_;
  settings.outputs[0].speed = 115200;
  settings.outputs[0].sentences.sentences = 0xFFF;  // every sentence: about 1.3 KB a round
  settings.outputs[0].intervalMs = 100;
  settings.intervalMs = 100;
  gps->configure(settings);
  // Passing true here is followed by a running thread, which the next assertion checks.
  gps->tick(platform::systemClock().nowMs(), true);
  ASSERT_EQ(gps->openCount(), 1);
  ASSERT_TRUE(gps->threadRunning());

  // The reader never reads; fill the buffer quickly with rounds of our own as well. Every round
  // must come back at once: a blocking write would hang here.
  auto rounds = std::async(std::launch::async, [&] {
    std::uint64_t now = platform::systemClock().nowMs();
    for (int i = 0; i < 3000; ++i) gps->round(now += 100);
  });
  // Running the 3000 rounds, each 100 ms later than the last, on another thread lets wait_for give
  // up after 60 s instead of the test hanging on a blocked round.
  ASSERT_EQ(rounds.wait_for(60s), std::future_status::ready) << "a round blocked on the full port";

  // What got through starts with whole sentences.
  char start[7] = {};
  // The first six bytes through the stalled port must be the beginning of a whole sentence, not
  // the tail of one cut short; start is zeroed so the string ends after them.
  ASSERT_EQ(::read(master_, start, 6), 6);
  EXPECT_STREQ(start, "$GPGSA");

  // Stopping comes back promptly, joins the thread and puts the line settings back.
  const auto t0 = std::chrono::steady_clock::now();
  // Stop must return within 10 s even though the port is still full.
  gps->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_FALSE(gps->threadRunning());
  termios after{};
  ASSERT_EQ(::tcgetattr(keepOpen_, &after), 0);
  // Only the flags and output speed set in SetUp are compared.
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON), before_.c_lflag & (ECHO | ICANON));
  EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before_));
}

TEST_F(StalledReader, PortIsExclusiveAndOpenFailuresRetryEveryFiveSeconds) {
  ipc::OffsetArea area;
  platform::FakeClock clock;
  int opens = 0;
  GpsDeps deps;
  deps.area = &area;
  deps.clock = &clock;
  // Counts every open attempt while opening real serial lines.
  deps.openSerial = [&](std::string_view name, std::uint32_t baud) {
    ++opens;
    return platform::openSerialLine(name, baud);
  };
  GpsOutput first(deps);
  GpsSettings settings;
  settings.outputs[0].enabled = true;
  settings.outputs[0].port = slaveName_;
  first.configure(settings);
  first.tick(clock.nowMs(), false);
  EXPECT_EQ(first.openCount(), 1);

  GpsOutput second(deps);  // the port is taken: it stays closed and is tried again after 5 s
  second.configure(settings);
  second.tick(clock.nowMs(), false);
  EXPECT_EQ(second.openCount(), 0);
  // At 4900 ms the 5 s retry is not yet due, so no attempt is made and opens stays at 2: one for
  // first and one for second's failed try.
  clock.advanceMs(4900);
  second.tick(clock.nowMs(), false);
  EXPECT_EQ(opens, 2);
  // Releasing the port and reaching 5000 ms lets the third attempt succeed.
  first.stop();
  clock.advanceMs(100);
  second.tick(clock.nowMs(), false);
  EXPECT_EQ(opens, 3);
  EXPECT_EQ(second.openCount(), 1);
  EXPECT_EQ(platform::openSerialLine("/dev/null", 4800), nullptr) << "not a terminal";
  EXPECT_EQ(platform::openSerialLine(slaveName_, 4801), nullptr) << "no such speed";
}

}  // namespace
}  // namespace vexlor::devices
