// simhost with the real module, seen from an outside program: live values, writes that reach the
// world, controls through 0x3110, and a clean stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#include <functional>
#include <thread>

#include "tests/blackbox/eventually.h"
#include "simhost/world/sim_control_catalog.h"
#include "tests/blackbox/simhost_process.h"

namespace vexlor::blackbox {
namespace {

using namespace std::chrono_literals;

// Polls until `done` holds or `timeout` passes; the world moves in real time here.
template <typename T>
T read(vexlor_client* client, std::uint32_t offset) {
  // The value starts zeroed, so a failed read returns 0. The failure is only an expectation, with
  // the offset in hex, so the test goes on with that 0.
  T value{};
  EXPECT_TRUE(readOffset(client, offset, sizeof value, &value)) << std::hex << offset;
  return value;
}

// ASSERT_TRUE can only be used in a function returning void, so this helper returns nothing. A
// failed write ends this helper, not the calling test, and the caller's next lines still run.
template <typename T>
void write(vexlor_client* client, std::uint32_t offset, T value) {
  ASSERT_TRUE(writeOffset(client, offset, sizeof value, &value)) << std::hex << offset;
}

// Each test gets its own simhost with default settings and one connected client. SetUp does not
// return until the speed offset reads nonzero.
class LiveSimhost : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = host_.connect(10000ms);
    ASSERT_NE(client_, nullptr) << host_.output();
    // Live values arrive once the session knows the user aircraft.
    ASSERT_TRUE(eventually([&] { return read<std::uint32_t>(client_, 0x02BC) != 0; }))
        << host_.output() << host_.moduleLog();
  }
  // A test that closes the client itself sets client_ to null first, so it is not closed twice.
  void TearDown() override {
    if (client_ != nullptr) vexlor_close(client_);
  }

  SimhostProcess host_;
  vexlor_client* client_ = nullptr;
};

TEST_F(LiveSimhost, ReadsFollowTheFlyingAircraft) {
  // The raw value is knots times 128. For example, 25600 reads as 200 knots, inside the 100 to 300
  // band checked below.
  const double knots = read<std::uint32_t>(client_, 0x02BC) / 128.0;
  EXPECT_GT(knots, 100);
  EXPECT_LT(knots, 300);
  // 90 degrees is scaled to 10001750 × 2^32, so 47.449 degrees is a raw value of about 2.26e16.
  // The cast to double comes before the multiply by 90, so the product cannot overflow a 64-bit
  // integer.
  const double latitude = static_cast<double>(read<std::int64_t>(client_, 0x0560)) * 90.0 / (10001750.0 * 4294967296.0);
  EXPECT_NEAR(latitude, 47.449, 0.05);
  // A full turn is 2^32. So 0x40000000 gives 1073741824 × 360 / 4294967296 = 90 degrees.
  const double heading = read<std::uint32_t>(client_, 0x0580) * 360.0 / 4294967296.0;
  EXPECT_NEAR(heading, 90, 1);

  // The loaded aircraft's panel variable "EFIS Mode" (2) shows at its row.
  EXPECT_TRUE(eventually([&] { return read<std::uint16_t>(client_, 0x0E02) == 2; }));

  // Taken once, then polled until it differs. The position changes only while live updates keep
  // arriving.
  const auto longitude = read<std::int64_t>(client_, 0x0568);
  EXPECT_TRUE(eventually([&] { return read<std::int64_t>(client_, 0x0568) != longitude; })) << "flying east";
}

TEST_F(LiveSimhost, WritesReachTheWorldAndReadBack) {
  // The aircraft starts in the air with its gear up.
  write<std::uint32_t>(client_, 0x0BE8, 16383);  // gear down
  // Writes are applied asynchronously, so the read-back is polled rather than checked once.
  EXPECT_TRUE(eventually([&] { return read<std::uint32_t>(client_, 0x0BE8) == 16383; }));
  // 0x0BEC is not the offset that was written. It rising from 0 shows the world moved the gear,
  // not just that the written value came back.
  EXPECT_TRUE(eventually([&] { return read<std::uint32_t>(client_, 0x0BEC) > 0; })) << "the gear moves down";

  write<std::uint16_t>(client_, 0x0BC8, 32767);  // parking brake on
  EXPECT_TRUE(eventually([&] { return read<std::uint16_t>(client_, 0x0BC8) == 32767; }));

  write<std::uint16_t>(client_, 0x034E, 0x2345);  // COM1 123.45
  EXPECT_TRUE(eventually([&] { return read<std::uint16_t>(client_, 0x034E) == 0x2345; }));

  // 5000 ft is 1524 m. Scaled by 65536 that is 99,876,864.
  const std::uint32_t fiveThousandFeet = static_cast<std::uint32_t>(std::lround(5000 * 0.3048 * 65536));
  write<std::uint32_t>(client_, 0x07D4, fiveThousandFeet);
  EXPECT_TRUE(eventually([&] {
    // The tolerance of 65536 raw units is under one metre. Both values become double before
    // subtracting, so a reading below the target gives a negative difference that abs then
    // handles.
    return std::abs(static_cast<double>(read<std::uint32_t>(client_, 0x07D4)) - fiveThousandFeet) < 65536;
  }));
}

TEST_F(LiveSimhost, ControlsSentThroughTheControlOffsetMoveTheFlaps) {
  const std::uint32_t flapsBefore = read<std::uint32_t>(client_, 0x0BDC);
  // 0x3114 holds the parameter, 0x3110 the control; the write of 0x3110 sends it.
  write<std::uint32_t>(client_, 0x3114, 0);
  write<std::uint32_t>(client_, 0x3110, 65759);  // FLAPS_DOWN
  // The test asks only that the flaps move past where they started, not that they reach a given
  // setting.
  EXPECT_TRUE(eventually([&] { return read<std::uint32_t>(client_, 0x0BDC) > flapsBefore; })) << host_.moduleLog();
}

// The file lists every control of the simulator's list, and the names the module adds where the
// simulator has none (the "simulator" lines of the published names), by number and then by name.
TEST_F(LiveSimhost, ControlsListFileIsWrittenForTheSimulatorBuild) {
  // The file name carries the simulator's build. If the file is missing, the test stops with the
  // module log.
  const std::string list = host_.root() + "/Modules/VEXLOR Documents/Controls List for P3D4 Build 14.txt";
  ASSERT_TRUE(std::filesystem::exists(list)) << host_.moduleLog();
  std::map<std::uint32_t, std::string> expected;
  // Only catalog controls with ids from 0x10000 up to, but not including, 0x11000 (65536 to 69631)
  // are expected.
  for (const world::SimControl& c : world::simulatorControls())
    if (c.id >= 0x10000 && c.id < 0x11000) expected[c.id] = std::string(c.name);
  // CONTROL_NAMES_SNAPSHOT is a path given at compile time.
  std::ifstream snapshot(CONTROL_NAMES_SNAPSHOT);
  ASSERT_TRUE(snapshot) << CONTROL_NAMES_SNAPSHOT;
  // Each line is "number TAB kind TAB name". first and second are the two tab positions, and only
  // lines whose middle field is exactly "simulator" go on. Blank lines and lines starting with '#'
  // are skipped.
  for (std::string line; std::getline(snapshot, line);) {
    const auto first = line.find('\t');
    const auto second = line.find('\t', first + 1);
    if (line.empty() || line[0] == '#' || line.compare(first + 1, second - first - 1, "simulator") != 0) continue;
    // emplace leaves an id that is already present untouched, so a catalog name wins over a
    // snapshot line with the same number.
    expected.emplace(static_cast<std::uint32_t>(std::stoul(line.substr(0, first))), line.substr(second + 1));
  }
  std::string numeric;
  // A std::map iterates in ascending id order, so this list is already numeric. Each entry is the
  // number, three spaces, the name and CRLF.
  for (const auto& [number, name] : expected) numeric += std::to_string(number) + "   " + name + "\r\n";
  std::vector<std::pair<std::string, std::uint32_t>> byName;
  for (const auto& [number, name] : expected) byName.emplace_back(name, number);
  // The compare lowercases both names, so "abc" and "ABC" count as equal. stable_sort then keeps
  // them in their ascending-number order from the map.
  std::stable_sort(byName.begin(), byName.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
  });
  std::string alphabetic;
  for (const auto& [name, number] : byName) alphabetic += std::to_string(number) + "   " + name + "\r\n";

  std::ifstream file(list, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The exact layout expected: a header with a blank line, the numeric list, a blank line, the
  // second header and blank line, the alphabetic list, and a closing row of stars.
  const std::string wanted = "NUMERIC LIST OF CONTROLS FOR CURRENT P3D4 BUILD\r\n(alphabetic list follows)\r\n\r\n" + numeric +
                             "\r\nALPHABETIC LIST OF CONTROLS FOR CURRENT P3D4 BUILD\r\n\r\n" + alphabetic +
                             "\r\n**************************************************************\r\n";
  // On failure this reports only the offset of the first differing byte and the file size, not
  // both whole texts.
  EXPECT_TRUE(text == wanted) << "the file differs from the simulator's list at byte "
                              << std::mismatch(text.begin(), text.end(), wanted.begin(), wanted.end()).first - text.begin()
                              << " of " << text.size();
  // Spot checks on two known entries, made apart from the list built from the catalog.
  EXPECT_NE(text.find("\r\n65758   FLAPS_DOWN\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n65544   PAUSE_TOGGLE_CMD\r\n"), std::string::npos);
}

TEST_F(LiveSimhost, StopsCleanlyWithTheOrderedStopLines) {
  // The pointer is cleared as well, so TearDown does not close the client a second time.
  vexlor_close(client_);
  client_ = nullptr;
  const int status = host_.stop();
  // stop returns a wait status. The test needs a normal exit, not a signal, with exit code 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << host_.output();
  const std::string log = host_.moduleLog();
  const auto first = log.find("=== DLLStop called ...");
  const auto last = log.find("=== Closing the Log ... Bye Bye! ...");
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(last, std::string::npos) << log;
  // find gives each line's first occurrence. The stop line has to come before the closing line.
  EXPECT_LT(first, last);
  EXPECT_NE(log.find("********* VEXLOR Log file closed ***********"), std::string::npos);
}

}  // namespace
}  // namespace vexlor::blackbox
