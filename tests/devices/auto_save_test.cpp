// Flight auto-save: the rotation, which files go with an entry, the ground and pause rules, and
// the AlsoSave names.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "devices/auto_save.h"
#include "settings/settings_file.h"
#include "ipc/offset_area.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::devices {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so the "\r\n" endings the settings file keeps survive for
// exact comparison with the expected ini text.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates or truncates the file with a one-byte body, since only the file's existence matters to
// the deletion checks.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

// Saves as the simulator does: NAME.FLT in its flights folder.
struct FolderSaver final : FlightSaver {
  // Must end in a separator, because save appends the name directly to it; SetUp gives it
  // flights_, which ends in "/".
  std::string folder;
  // Filled in call order, one entry per save, so a test learns whether and when a save happened by
  // comparing sizes before and after a check.
  std::vector<std::string> names;
  std::vector<std::string> descriptions;
  bool isBusy = false;
  // Records the name and description, writes only NAME.FLT, ignores the middle argument and always
  // reports success, so any other extension a test expects deleted must be created by the test
  // itself.
  bool save(std::string_view name, std::string_view, std::string_view description) override {
    names.emplace_back(name);
    descriptions.emplace_back(description);
    touch(folder + std::string(name) + ".FLT");
    return true;
  }
  // Returns isBusy as set, letting a test hold saves back as if a flight were loading.
  bool busy() override { return isBusy; }
};

class AutoSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array rather than
    // a string literal; each test gets its own folder.
    char pattern[] = "/tmp/vexlor-autosave-XXXXXX";
    root_ = ::mkdtemp(pattern);
    // The trailing slash matters because FolderSaver and the expected log lines join names
    // straight onto this path.
    flights_ = root_ + "/Flights/";
    fs::create_directories(flights_);
    // A sibling of Flights where files that look like ours must survive every deletion.
    fs::create_directories(root_ + "/outside");
    ini_ = root_ + "/VEXLOR5.ini";
    saver_.folder = flights_;
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing during teardown.
    fs::remove_all(root_, ignored);
  }

  // Rewrites the ini with just this section body, reopens it and builds a fresh AutoSave on it.
  // The default log options give the started, deleting and finished lines the rotation test
  // expects; passing 0, as the deletion test does, leaves only the error line.
  std::unique_ptr<AutoSave> make(const std::string& section, std::uint64_t logOptions = 1ull << 6) {
    std::ofstream(ini_) << "[AutoSave]\r\n" << section;
    file_ = std::make_unique<settings::SettingsFile>(platform::localFileSystem(), ini_);
    AutoSaveDeps deps;
    deps.area = &area_;
    deps.settings = file_.get();
    deps.files = &platform::localFileSystem();
    deps.saver = &saver_;
    deps.flightsFolder = flights_;
    // Captures this, so each save reads now_ as it stands then; tests bump now_.second between
    // saves to get distinct stamps such as "Sun 061543".
    deps.localTime = [this] { return now_; };
    log_.setOptions(logOptions);
    deps.log = &log_;
    // Settings are read before construction, and readAutoSaveSettings also writes clamped and
    // default values back into the file, as the interval test checks.
    return std::make_unique<AutoSave>(deps, readAutoSaveSettings(*file_));
  }

  // Lists only the top level of Flights; files in subfolders such as panel/ are checked with
  // fs::exists instead.
  std::set<std::string> flightFiles() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(flights_)) names.insert(entry.path().filename().string());
    return names;
  }

  template <typename T>
  void store(std::uint32_t offset, T value) {
    // Writes the raw bytes of value at offset as if the simulator had supplied them; T picks the
    // width, so store<std::uint16_t> writes two bytes.
    area_.storeRead(offset, &value, sizeof value);
  }

  std::string root_, flights_, ini_;
  ipc::OffsetArea area_;
  std::unique_ptr<settings::SettingsFile> file_;
  FolderSaver saver_;
  // With this time every stamp starts "Sun 0615", and the first save is named "AutoSave Sun
  // 061542".
  platform::LocalTime now_{2026, 12, 13, 6, 15, 42};  // a Sunday
  platform::RecordingLog log_;
};

// Entries 1 and 3 hold stamps and Next=3, so the first save reuses entry 3: every file of "Fri
// 101010" goes whatever the case of its extension, the new stamp replaces it, and with Files=3
// Next wraps to 1.
TEST_F(AutoSaveTest, RotationUsesNextAndWrapsToTheFirstEntry) {
  touch(flights_ + "AutoSave Fri 101010.FLT");
  touch(flights_ + "AutoSave Fri 101010.FXML");
  touch(flights_ + "AutoSave Fri 101010.ipcbin");
  touch(flights_ + "AutoSave Sat 111111.FLT");
  auto save = make("AutoSaveEnabled=Yes\r\nFiles=3\r\nNext=3\r\n1=Sat 111111\r\n3=Fri 101010\r\n");
  save->rotatingSave();
  EXPECT_EQ(saver_.names, std::vector<std::string>{"AutoSave Sun 061542"});
  EXPECT_EQ(saver_.descriptions[0],
            "This was saved automatically by AutoSave on the day and at the time indicated by the name");
  EXPECT_EQ(flightFiles(), (std::set<std::string>{"AutoSave Sat 111111.FLT", "AutoSave Sun 061542.FLT"}));
  EXPECT_EQ(file_->readString("AutoSave", "Next"), "1");
  EXPECT_EQ(file_->readString("AutoSave", "3"), "Sun 061542");
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Autosave started: next file entry 2",
                                            "Autosave: deleting \"" + flights_ + "AutoSave Fri 101010\"",
                                            "... Autosave finished"}));

  // Entry 1 next: its old flight goes, entry 2 was never used and deletes nothing.
  now_.second = 43;
  // Entry 1 is reused, so "Sat 111111.FLT" is deleted and Next becomes 2; the next save uses the
  // never-filled entry 2, deletes nothing and leaves Next at 3.
  save->rotatingSave();
  now_.second = 44;
  save->rotatingSave();
  EXPECT_EQ(flightFiles(), (std::set<std::string>{"AutoSave Sun 061542.FLT", "AutoSave Sun 061543.FLT",
                                                  "AutoSave Sun 061544.FLT"}));
  EXPECT_EQ(file_->readString("AutoSave", "Next"), "3");
}

TEST_F(AutoSaveTest, DeletesOnlyOurOwnFilesInsideTheFlightsFolder) {
  const std::string stamp = "Mon 010203";
  const std::string base = flights_ + "AutoSave " + stamp;
  // Not every extension belongs to an entry: .xml joins through AlsoManage1, while .keep is named
  // only by a pattern without a star, which matches nothing, so that file remains.
  for (const char* ext : {".FLT", ".FXML", ".WX", ".PNL", ".SPB", ".IPCBIN", ".xml", ".keep"}) touch(base + ext);
  fs::create_directories(flights_ + "panel");
  touch(flights_ + "panel/AutoSave " + stamp + ".state");
  touch(root_ + "/outside/AutoSave " + stamp + ".txt");
  // One level above Flights; entry 2's hand-written "../victim" must not turn into a path that
  // reaches it.
  touch(root_ + "/victim.FLT");
  // The quoted panel pattern reaches a subfolder of Flights, while the relative "../outside"
  // pattern and the absolute one point outside it and delete nothing.
  auto save = make("AutoSaveEnabled=Yes\r\nFiles=2\r\nNext=1\r\n1=" + stamp +
                   "\r\n2=../victim\r\nAlsoManage1=*.xml\r\nAlsoManage2=\"panel/*.state\"\r\nAlsoManage3=../outside/*.txt"
                   "\r\nAlsoManage4=" + root_ + "/outside/*.txt\r\nAlsoManage5=nostar.keep\r\n");
  save->rotatingSave();  // entry 1: a stamp of ours
  // Although it deleted nothing, entry 2 is still overwritten with the new stamp.
  save->rotatingSave();  // entry 2: a hand-edited value names nothing to delete
  std::set<std::string> left = flightFiles();
  EXPECT_EQ(left.count("AutoSave " + stamp + ".FLT"), 0u);
  EXPECT_EQ(left.count("AutoSave " + stamp + ".FXML"), 0u);
  EXPECT_EQ(left.count("AutoSave " + stamp + ".WX"), 0u);
  EXPECT_EQ(left.count("AutoSave " + stamp + ".IPCBIN"), 0u);
  EXPECT_EQ(left.count("AutoSave " + stamp + ".xml"), 0u);
  EXPECT_EQ(left.count("AutoSave " + stamp + ".keep"), 1u);
  EXPECT_FALSE(fs::exists(flights_ + "panel/AutoSave " + stamp + ".state"));
  EXPECT_TRUE(fs::exists(root_ + "/outside/AutoSave " + stamp + ".txt"));
  EXPECT_TRUE(fs::exists(root_ + "/victim.FLT"));
  EXPECT_EQ(file_->readString("AutoSave", "2"), "Sun 061542");

  // Both main files gone already: the error line names the base and both errors.
  log_.clear();
  // Entry 1 names a stamp with no files on disk, so both deletions of the main files fail, and
  // with log options 0 the single error line is all that is logged.
  auto again = make("AutoSaveEnabled=Yes\r\nFiles=1\r\nNext=1\r\n1=Tue 000000\r\n", 0);
  again->rotatingSave();
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"*** ERROR: Autosave couldn't delete \"" + flights_ +
                                           "AutoSave Tue 000000\" (error 2/2)"});
}

// Interval=5 behaves as 10 because the value is raised to 10, as the write-back below shows. The
// first save comes one full interval after the first check and later ones 500 ms sooner: 10000,
// 19500, 29000 for 10 s and 12000, 23500 for 12 s. Files=0 and AutoSaveEnabled=No never save.
TEST_F(AutoSaveTest, IntervalsAndSettingsWriteBack) {
  struct Case {
    const char* section;
    std::vector<std::uint64_t> saveTimes;  // ms after the first check
  };
  const Case cases[] = {
      {"AutoSaveEnabled=Yes\r\nInterval=5\r\nFiles=3\r\n", {10000, 19500, 29000}},
      {"AutoSaveEnabled=Yes\r\nInterval=12\r\nFiles=3\r\n", {12000, 23500}},
      {"AutoSaveEnabled=Yes\r\nInterval=10\r\nFiles=0\r\n", {}},
      {"AutoSaveEnabled=No\r\nInterval=10\r\n", {}},
  };
  for (const Case& c : cases) {
    saver_.names.clear();
    auto save = make(c.section);
    std::vector<std::uint64_t> times;
    // Checks every 50 ms from an arbitrary base, recording the offsets from it at which the saver
    // was called.
    for (std::uint64_t t = 0; t <= 30000; t += 50) {
      const auto before = saver_.names.size();
      save->check(1000000 + t);
      if (saver_.names.size() != before) times.push_back(t);
    }
    EXPECT_EQ(times, c.saveTimes) << c.section;
  }
  // The file from the last case: its keys stay as written and the missing ones are appended with
  // their defaults.
  EXPECT_EQ(readAll(ini_), "[AutoSave]\r\nAutoSaveEnabled=No\r\nInterval=10\r\nFiles=10\r\nSaveOnGround=No\r\n");
  // Interval=5 and AlsoInterval=3 are raised to 10 and Files=300 is lowered to 100, while
  // AutoSaveEnabled, absent from the input, is not added.
  make("Interval=5\r\nFiles=300\r\nAlsoSave=%W\r\nAlsoInterval=3\r\n");
  EXPECT_EQ(readAll(ini_),
            "[AutoSave]\r\nInterval=10\r\nFiles=100\r\nAlsoSave=%W\r\nAlsoInterval=10\r\nSaveOnGround=No\r\n");
}

// Each blocking condition is set alone for 25 s, longer than the 10 s interval, so any save that
// slipped through would show; t carries on across all the runs.
TEST_F(AutoSaveTest, GroundPauseAndBusyHoldSavesBack) {
  auto save = make("AutoSaveEnabled=Yes\r\nInterval=10\r\nFiles=5\r\n");
  std::uint64_t t = 0;
  // Advances the shared t in 50 ms steps for ms milliseconds and returns how many saves happened
  // meanwhile.
  auto runFor = [&](std::uint64_t ms) {
    const auto before = saver_.names.size();
    for (std::uint64_t end = t + ms; t < end; t += 50) save->check(t);
    return saver_.names.size() - before;
  };
  store<std::uint16_t>(0x0264, 1);  // paused
  EXPECT_EQ(runFor(25000), 0u);
  store<std::uint16_t>(0x0264, 0);
  saver_.isBusy = true;  // a flight being loaded
  EXPECT_EQ(runFor(25000), 0u);
  saver_.isBusy = false;
  store<std::uint16_t>(0x3364, 1);  // not ready to fly
  EXPECT_EQ(runFor(25000), 0u);
  store<std::uint16_t>(0x3364, 0);
  store<std::uint16_t>(0x0366, 1);  // on the ground, SaveOnGround off
  EXPECT_EQ(runFor(25000), 0u);
  store<std::uint16_t>(0x0366, 0);
  // With every condition cleared, one save follows within a single interval, even after 100 s of
  // being held back.
  EXPECT_EQ(runFor(10000), 1u);

  auto ground = make("AutoSaveEnabled=Yes\r\nInterval=10\r\nFiles=5\r\nSaveOnGround=Yes\r\n");
  // Replacing save destroys the first instance while t keeps running.
  save = std::move(ground);
  store<std::uint16_t>(0x0366, 1);
  store<std::int64_t>(0x0560, 1234);
  // With SaveOnGround=Yes and the aircraft on the ground, the 64-bit value at 0x0560 held steady
  // allows only one save in 60 s; changing it allows one more.
  EXPECT_EQ(runFor(60000), 1u) << "one save while the position stays";
  store<std::int64_t>(0x0560, 5678);
  EXPECT_EQ(runFor(30000), 1u) << "one more once it moved";
}

TEST_F(AutoSaveTest, AlsoSaveNamesAndSeries) {
  const std::string title = "Boeing 737-800 (Test/..)";
  struct Case {
    const char* pattern;
    const char* name;
  };
  // %W and %w give the weekday, %A the title reduced to letters and digits, %d the date as
  // yyyymmdd and %t as hhmm; unknown codes such as %x and %q and a trailing % vanish, leaving the
  // spaces around them, and slashes of both kinds are removed while dots stay.
  const Case cases[] = {
      {"%W-%A", "Sun-Boeing737800Test"},
      {"%d_%t", "20261213_0615"},
      {"Flight %x%q end%", "Flight  end"},
      {"../../%w", "....Sun"},
      {"a/b\\c", "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(alsoSaveName(c.pattern, title, now_), c.name) << c.pattern;
  // A 400-character pattern is cut to 259 characters.
  EXPECT_EQ(alsoSaveName(std::string(400, 'x'), title, now_).size(), 259u);

  // Stores the title with its terminating NUL at the place %A reads it from, as the expected name
  // shows.
  area_.storeRead(0x3D00, title.c_str(), static_cast<std::uint32_t>(title.size() + 1));
  // AlsoInterval=0 saves once and never again within the 30 s run.
  auto save = make("AlsoSave=%W-%A\r\nAlsoInterval=0\r\n");
  for (std::uint64_t t = 0; t <= 30000; t += 50) save->check(t);
  EXPECT_EQ(saver_.names, std::vector<std::string>{"Sun-Boeing737800Test"}) << "AlsoInterval 0 saves once";
  EXPECT_EQ(saver_.descriptions[0], "This was saved automatically by AutoSave through the AlsoSave ini file option");

  saver_.names.clear();
  save = make("AlsoSave=x%T\r\nAlsoInterval=10\r\n");
  std::vector<std::uint64_t> times;
  for (std::uint64_t t = 0; t <= 30000; t += 50) {
    const auto before = saver_.names.size();
    save->check(t);
    if (saver_.names.size() != before) times.push_back(t);
  }
  // With AlsoInterval=10 the first AlsoSave comes at 15000 ms and the next 9500 ms later.
  EXPECT_EQ(times, (std::vector<std::uint64_t>{15000, 24500}));
}

TEST(AutoSaveStamps, FormAndWeekdays) {
  // A stamp is the weekday's three letters, a space and hhmmss; 29 February 2000 fell on a
  // Tuesday.
  EXPECT_EQ(entryStamp({2026, 12, 13, 6, 5, 4}), "Sun 060504");
  EXPECT_EQ(entryStamp({2000, 2, 29, 23, 59, 59}), "Tue 235959");
  // Numbering starts at 0 for Sunday: 1 March 2024 was a Friday (5) and 1 January 1900 a Monday
  // (1).
  EXPECT_EQ(weekday(2024, 3, 1), 5);
  EXPECT_EQ(weekday(1900, 1, 1), 1);
  for (const char* good : {"Sun 000000", "Sat 235959"}) EXPECT_TRUE(isEntryStamp(good)) << good;
  // Rejected are the empty string, too few or too many digits, an unknown day, a separator other
  // than a space, a non-digit and anything path-like.
  for (const char* bad : {"", "Sun 00000", "Xyz 000000", "Sun/000000", "Sun 0000000", "../x", "Sun 00000a"})
    EXPECT_FALSE(isEntryStamp(bad)) << bad;
}

}  // namespace
}  // namespace vexlor::devices
