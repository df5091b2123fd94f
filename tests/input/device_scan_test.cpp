// The device scan: its decision, JoyScan.csv, [JoyNames], letters and joystick references.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "tests/input/scan_fixture.h"

namespace vexlor::input::testing {
namespace {

// Columns Good?, flags, INIid, REGid, ValsOK?, ReadsOk? of one JoyScan.csv line.
std::string summary(const std::string& line) {
  std::vector<std::string> cols;
  std::stringstream in(line);
  // Each column loses its leading blanks, and an empty or single-blank column becomes the empty
  // string.
  for (std::string c; std::getline(in, c, ',');) cols.push_back(c.empty() || c == " " ? std::string() : c.substr(c.find_first_not_of(' ')));
  // A line with fewer than 13 columns is returned whole behind "short:", so a failed comparison
  // shows the raw line.
  if (cols.size() < 13) return "short: " + line;
  return cols[0] + " " + cols[1] + " ini" + cols[5] + " reg" + cols[6] + " " + cols[11] + cols[12];
}

void setId(platform::Registry& r, const std::string& entry, std::uint8_t id) {
  // The id goes in the first of four bytes, the others zero, as a binary value of the named entry
  // under LocalMachine; a failed write fails the test.
  const std::uint8_t bytes[4] = {id, 0, 0, 0};
  ASSERT_TRUE(r.writeBinary(platform::Hive::LocalMachine, entry, "Joystick Id", bytes));
}

struct DecisionCase {
  const char* name;
  std::function<void(ScanFixture&)> setup;
  std::vector<std::string> decided;  ///< summaries of the last block, in slot order
  std::vector<std::pair<std::string, std::string>> joyNames;  ///< [JoyNames] keys afterwards
  const char* logged = nullptr;  ///< a line that must appear
};

class DecisionTest : public ScanFixture {
 public:
  // Runs one case: setup adds devices, registry entries and settings, a non-forced scan decides,
  // and the summaries of decided() must match in slot order; each listed [JoyNames] key must then
  // read as given, and the expected log line must appear at least once.
  void run(const DecisionCase& c) {
    SCOPED_TRACE(c.name);
    c.setup(*this);
    joysticks().ScanDevices(false, "GetRegisteredOptions");
    std::vector<std::string> got;
    for (const auto& l : decided()) got.push_back(summary(l));
    EXPECT_EQ(got, c.decided);
    for (const auto& [key, value] : c.joyNames) EXPECT_EQ(joyName(key), value) << key;
    if (c.logged) {
      EXPECT_GE(count(c.logged), 1) << c.logged;
    }
  }
};

TEST(DecisionTable, AllCases) {
  const std::vector<DecisionCase> cases = {
      {"one stick: fully confirmed, registry id kept",
       [](ScanFixture& f) { f.devices.add(0x046D, 0xC215, "Test Stick", "/dev/input/event5"); },
       {"Y x1E ini-1 reg0 YY"},
       {{"0", "Test Stick"}, {"AutoAssignLetters", "No"}}},
      {"twin sticks without buttons and a third interface of the product: 127, 127, then 126",
       [](ScanFixture& f) {
         // Buttons argument 0 leaves both twins without buttons; the third interface of the same
         // product differs only by usage 0x10C, and all three read (Y) with registry ids 0, 1 and
         // 2.
         f.devices.add(0x06A3, 0x0762, "Twin", "/dev/input/event1", 0);
         f.devices.add(0x06A3, 0x0762, "Twin", "/dev/input/event2", 0);
         f.devices.add(0x06A3, 0x0762, "Twin", "/dev/input/event3", 0).usage = 0x10C;
       },
       {"(Y) x1A ini-1 reg0 NY", "(Y) x1A ini-1 reg1 NY", "(Y) x1A ini-1 reg2 NY"},
       {{"0", "Twin"}, {"1", "Twin"}, {"2", "Twin"}}},
      {"a registry GUID without a configuration is not used",
       [](ScanFixture& f) {
         f.devices.add(0x046D, 0xC215, "Test Stick", "/dev/input/event5");
         // The real device is registered first, then a second calibration entry of the same
         // product gets a GUID that matches no device and id 3; the scan lists it as N with
         // registry id 3, drops JoyNames key 3 and logs the GetConfig note.
         platform::registerJoysticks(*f.registry, f.devices.devices());
         const std::uint8_t stale[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
         ASSERT_TRUE(f.registry->writeBinary(platform::Hive::LocalMachine, ScanFixture::calibration(0x046D, 0xC215) + "1", "GUID", stale));
         setId(*f.registry, ScanFixture::calibration(0x046D, 0xC215) + "1", 3);
       },
       {"Y x1E ini-1 reg0 YY", "N x01 ini-1 reg3 NN"},
       {{"0", "Test Stick"}, {"3", "<absent>"}},
       "       NB: not valid for this device according to GetConfig!"},
      {"an all-zero device reads N",
       [](ScanFixture& f) {
         f.devices.add(0x1234, 0x0001, "Quiet Box", "/dev/input/event9");
         // An empty JoyState leaves every axis and button at zero, and the last summary column
         // reads N.
         f.devices.change("/dev/input/event9", [](auto& d) { d.state = platform::JoyState{}; });
       },
       {"(Y) x16 ini-1 reg0 YN"},
       {{"0", "Quiet Box"}}},
      {"a duplicated [JoyNames] GUID empties the later entry",
       [](ScanFixture& f) {
         auto& info = f.devices.add(0x046D, 0xC215, "Test Stick", "/dev/input/event5");
         // Both [JoyNames] entries 2 and 5 carry this device's GUID: the scan keeps 2 as the INI
         // id and deletes both keys of entry 5.
         const std::string g = guidText(info.guid);
         (void)f.settings->writeString("JoyNames", "2.GUID", g);
         (void)f.settings->writeString("JoyNames", "2", "Test Stick");
         (void)f.settings->writeString("JoyNames", "5.GUID", g);
         (void)f.settings->writeString("JoyNames", "5", "Test Stick");
       },
       {"Y x1E ini2 reg0 YY"},
       {{"2", "Test Stick"}, {"5", "<absent>"}, {"5.GUID", "<absent>"}},
       "... 5.GUID is duplicated: ignoring later oneboth!"},
      {"an id clash keeps the registry id and warns",
       [](ScanFixture& f) {
         auto& a = f.devices.add(0x046D, 0xC215, "Stick A", "/dev/input/event5");
         f.devices.add(0x044F, 0xB10A, "Stick B", "/dev/input/event6");
         // [JoyNames] then claims id 1 for A while the registry gives A id 0; the registry id
         // wins, B keeps 1, and A's entry gets a WARNING key.
         platform::registerJoysticks(*f.registry, f.devices.devices());  // A gets id 0, B id 1
         (void)f.settings->writeString("JoyNames", "1.GUID", guidText(a.guid));
         (void)f.settings->writeString("JoyNames", "1", "Stick A");
       },
       {"Y x1E ini1 reg0 YY", "Y x1E ini-1 reg1 YY"},
       {{"0", "Stick A"}, {"1", "Stick B"},
        {"0.WARNING", "This joystick was ID 1, but was duplicated: review and fix assignments, reload settings"}},
       "!!! ERROR: This device did have duplicated INI-set joy ID 1: assignments may need attention!"},
  };
  for (const auto& c : cases) {
    // TestBody is pure virtual in ::testing::Test, so this empty override makes the fixture
    // constructible; SetUp and TearDown are called by hand so each case starts from a fresh
    // fixture inside one test.
    class One : public DecisionTest {
      void TestBody() override {}
    } fixture;
    fixture.SetUp();
    fixture.run(c);
    fixture.TearDown();
  }
}

TEST_F(ScanFixture, SlotOverflowSkipsAndLogsRegistryEntries) {
  devices.add(0x1111, 0x0001, "Many A", "/dev/input/event1");
  devices.add(0x2222, 0x0002, "Many B", "/dev/input/event2");
  // 70 stale entries for each product: more than the 128 slots the scan holds.
  for (int n = 1; n <= 70; ++n) {
    for (std::uint16_t vid : {0x1111, 0x2222}) {
      // The first GUID bytes hold the entry number and the vendor's high byte, so all 140 GUIDs
      // differ; the product id in each entry name matches the device of that vendor.
      std::uint8_t g[16] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(vid >> 8), 9};
      ASSERT_TRUE(registry->writeBinary(platform::Hive::LocalMachine, calibration(vid, vid == 0x1111 ? 1 : 2) + std::to_string(n), "GUID", g));
    }
  }
  joysticks().ScanDevices(false, "GetRegisteredOptions");
  // The slot table stops at 128, the surplus entries are logged and skipped, and the mask 0x3
  // shows numbers 0 and 1 still went to the two devices.
  EXPECT_EQ(joysticks().slots().size(), 128u);
  EXPECT_GT(count("### ERROR: Too many joystick GUIDs! Registry entry skipped ###"), 0);
  EXPECT_EQ(joysticks().inUseMask(), 0x3);  // both devices still numbered
}

TEST_F(ScanFixture, LettersSkipIAndOAndMissingAnnotationComesAndGoes) {
  (void)settings->writeString("JoyNames", "AutoAssignLetters", "yes");
  // AutoAssignLetters was written as "yes" in lower case; the scan writes it back as "Yes".
  for (int i = 0; i < 16; ++i) devices.add(0x3000, static_cast<std::uint16_t>(i), "Stick " + std::to_string(i), "/dev/input/event" + std::to_string(i));
  joysticks().ScanDevices(false, "GetRegisteredOptions");
  std::string letters;
  for (int n = 0; n < 16; ++n) letters += joysticks().letterOf(n);
  EXPECT_EQ(letters, "ABCDEFGHJKLMNPQR");
  EXPECT_EQ(joyName("AutoAssignLetters"), "Yes");

  // Device "Stick 15" (letter R) goes: references to R annotate its entry once.
  devices.remove("/dev/input/event15");
  // Only a forced scan notices the change, since a non-forced scan after the first does nothing.
  joysticks().ScanDevices(true, "CheckDeviceChange");
  EXPECT_EQ(joysticks().ResolveJoystickRef("R", false), -1);
  // Lower-case letters resolve like upper-case ones; once the device is gone both forms give -1.
  EXPECT_EQ(joysticks().ResolveJoystickRef("r", false), -1);
  EXPECT_EQ(joyName("R"), "Stick 15 << MISSING JOYSTICK >>");
  // It returns: the annotation goes and R resolves again.
  devices.add(0x3000, 15, "Stick 15", "/dev/input/event15");
  joysticks().ScanDevices(true, "CheckDeviceChange");
  EXPECT_EQ(joyName("R"), "Stick 15");
  EXPECT_EQ(joysticks().ResolveJoystickRef("R", false), 15);
}

TEST_F(ScanFixture, ResolveJoystickRefTable) {
  (void)settings->writeString("JoyNames", "AutoAssignLetters", "Yes");
  devices.add(0x046D, 0xC215, "Test Stick", "/dev/input/event5");
  joysticks().ScanDevices(false, "GetRegisteredOptions");
  struct Row {
    const char* text;
    bool allowLarge;
    int number;
    bool hasLetter;
    std::size_t consumed;
  } rows[] = {
      {"0X", false, 0, true, 1},   {"3", false, 3, false, 1},    {"  17Y", false, 17, false, 4},
      {"-1", false, -1, false, 2}, {"255", false, -1, false, 3}, {"255", true, 255, false, 3},
      {"1073", true, 1073, false, 4}, {"A", false, 0, false, 1}, {"a", false, 0, false, 1},
      {"Z", false, -1, false, 1},  {"", false, -1, false, 0},
  };
  for (const auto& r : rows) {
    bool letter = false;
    // used is seeded with 99 so that the empty-string row proves 0 was written back.
    std::size_t used = 99;
    // Leading blanks count as consumed, so "  17Y" uses four characters; "255" gives -1 unless
    // allowLarge is set, yet its three digits are still consumed; "A" and "a" give 0, the only
    // device's letter, and "Z", held by no device, gives -1.
    EXPECT_EQ(joysticks().ResolveJoystickRef(r.text, r.allowLarge, &letter, &used), r.number) << r.text;
    EXPECT_EQ(letter, r.hasLetter) << r.text;
    EXPECT_EQ(used, r.consumed) << r.text;
  }
}

TEST_F(ScanFixture, NonForcedScanRunsOnceAndForcedReleasesFirst) {
  devices.add(0x046D, 0xC215, "Test Stick", "/dev/input/event5");
  joysticks().ScanDevices(false, "GetRegisteredOptions");
  // A second non-forced call from another caller does not rescan; only the forced call adds a scan
  // and logs which caller it came from.
  joysticks().ScanDevices(false, "SetDirectAxisList");
  EXPECT_EQ(joysticks().scansMade(), 1);
  joysticks().ScanDevices(true, "CheckDeviceChange");
  EXPECT_EQ(joysticks().scansMade(), 2);
  EXPECT_EQ(count("   (Entry from CheckDeviceChange)"), 1);
  JoyState s;
  // The read returns 0 and fills the state from the current device.
  EXPECT_EQ(joysticks().ReadJoystick(0, s, false), 0);
  EXPECT_EQ(s.lX, 32767);
}

TEST_F(ScanFixture, ConsoleAxesReadFromTheArea) {
  const std::int16_t words[16] = {127, -5, 63, 0, 0, 1023, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The words written at 0x3BA8 are what console joysticks 16 and 17 read; the 127 and 1023
  // arguments act as the resolutions their values are scaled by.
  area.storeRead(0x3BA8, words, sizeof words);
  joysticks().setConsoleAxis(16, 0, 127, true);
  joysticks().setConsoleAxis(17, 0, 1023, true);
  JoyState s;
  ASSERT_EQ(joysticks().ReadJoystick(16, s, false), 0);
  EXPECT_EQ(s.lX, 0xFFFF);              // 127 x 65536 / 127, capped
  EXPECT_EQ(s.lY, -5);                  // negative words pass unchanged
  // 63 x 65536 = 4128768, and divided by 127 this truncates to 32509.
  EXPECT_EQ(s.lRz, 63 * 65536 / 127);   // R from word 2
  EXPECT_EQ(s.lZ, 0x7FFF);              // no source: centred
  ASSERT_EQ(joysticks().ReadJoystick(17, s, false), 0);
  EXPECT_EQ(s.lX, 0xFFFF);              // 1023 at resolution 1023
  // With the last argument true the word comes back unscaled: 127 rather than 0xFFFF.
  ASSERT_EQ(joysticks().ReadJoystick(16, s, true), 0);
  EXPECT_EQ(s.lX, 127);
  EXPECT_EQ(s.lZ, 127);
}

}  // namespace
}  // namespace vexlor::input::testing
