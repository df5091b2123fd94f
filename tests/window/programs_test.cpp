// [Programs]: the value parser, the start passes with real child processes, RunIf and the stop.
#include "host/lifecycle/programs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::host {
namespace {

using platform::ProcessPriority;

// parseProgramEntry takes a Run or RunIf key numbered 1 to 16, whatever its case. The value may
// start with comma-separated option words; the rest becomes the command line.
TEST(ProgramEntryParse, Table) {
  struct Case {
    const char* key;
    const char* value;
    bool ok;
    ProgramEntry want;
  };
  // Builds the expected entry: defaults with number 1, then the case's own edits.
  auto entry = [](auto&& edit) {
    ProgramEntry e;
    e.number = 1;
    edit(e);
    return e;
  };
  // The failing cases: nothing left after the words, a blank value, numbers outside 1..16, a
  // non-numeric suffix and an unrelated key.
  const Case cases[] = {
      {"Run1", "C:\\tools\\a.exe -x", true, entry([](ProgramEntry& e) { e.commandLine = "C:\\tools\\a.exe -x"; })},
      {"run16", "\"READY,KILL,prog arg\"", true, entry([](ProgramEntry& e) {
         // Quotes around the whole value are stripped before the words are read.
         e.number = 16, e.ready = e.kill = true, e.commandLine = "prog arg";
       })},
      {"RUNIF3", "close, hide ,HIGH,prog", true, entry([](ProgramEntry& e) {
         // Spaces around words are trimmed and the words match in any case.
         e.runIf = true, e.number = 3, e.close = true, e.show = ShowMode::Hide;
         e.priority = ProcessPriority::High, e.commandLine = "prog";
       })},
      {"Run2", "AM=x3,LOW,MIN,prog", true, entry([](ProgramEntry& e) {
         // AM=x3 gives affinity mask 3.
         e.number = 2, e.affinityMask = 3, e.priority = ProcessPriority::Low, e.show = ShowMode::Minimize;
         e.commandLine = "prog";
       })},
      {"Run4", "DELAY=90,MAX,prog", true, entry([](ProgramEntry& e) {
         // DELAY=90 is capped to 60 seconds.
         e.number = 4, e.delay = true, e.delaySeconds = 60, e.show = ShowMode::Maximize, e.commandLine = "prog";
       })},
      {"Run5", "delay=0,DELAY,prog", true, entry([](ProgramEntry& e) {
         // delay=0 followed by a bare DELAY is expected to end with delaySeconds 1, not 0.
         e.number = 5, e.delay = true, e.delaySeconds = 1, e.commandLine = "prog";
       })},
      // Unknown words are skipped; a comma after the command line's start stays in it.
      {"Run6", "FOO,prog a,b c", true, entry([](ProgramEntry& e) { e.number = 6, e.commandLine = "prog a,b c"; })},
      {"Run7", "/opt/x/prog.sh,READY", true,
       entry([](ProgramEntry& e) { e.number = 7, e.commandLine = "/opt/x/prog.sh,READY"; })},
      {"Run1", "KILL,", false, {}},
      {"Run1", "   ", false, {}},
      {"Run0", "prog", false, {}},
      {"Run17", "prog", false, {}},
      {"RunX", "prog", false, {}},
      {"Delay", "5", false, {}},
  };
  // Failing cases check only that no entry comes back.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    auto got = parseProgramEntry(c.key, c.value);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*got, c.want);
    }
  }
}

// Each test gets its own mkdtemp directory, where the helper children write their output files.
// TearDown destroys Programs, writes the stop files that waiting children poll for, then deletes
// the directory.
class ProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vexlor-programs-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    programs_.reset();
    for (const char* name : {"first", "k", "killed", "closed", "left"}) release(name);
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
  }

  // isRunning_ is copied here, so a test must set it before calling make. The delay key reads and
  // writes delayKey_, and sleeps only add to slept_.
  Programs& make(const std::vector<std::pair<std::string, std::string>>& section) {
    Programs::Deps deps;
    deps.launcher = &launcher_;
    deps.clock = &clock_;
    deps.log = &log_;
    deps.isRunning = isRunning_;
    deps.sleepMs = [this](std::uint64_t ms) { slept_ += ms; };
    deps.readDelay = [this]() -> std::optional<std::string> { return delayKey_; };
    deps.writeDelay = [this](std::string_view v) { delayKey_ = std::string(v); };
    programs_ = std::make_unique<Programs>(std::move(deps), section);
    return *programs_;
  }
  std::string out(const std::string& name) const { return dir_ + "/" + name; }
  // Builds "helper outfile mode [args]"; the helper writes outfile, then either exits or waits for
  // outfile.stop.
  std::string line(const std::string& name, const std::string& mode, const std::string& args = "") const {
    return program_ + " " + out(name) + " " + mode + (args.empty() ? "" : " " + args);
  }
  /// Runs the helper under a name no other test uses, so RunIf sees only this test's children.
  void useOwnProgramName() {
    // The copy's name takes the six random characters mkdtemp put in the directory name, so a
    // search by program name finds only this test's children.
    program_ = dir_ + "/child" + dir_.substr(dir_.size() - 6);
    const std::string cmd = "cp '" + std::string(VEXLOR_WINDOW_CHILD) + "' '" + program_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string programStem() const { return program_.substr(program_.rfind('/') + 1); }
  /// Lets a waiting child end.
  void release(const std::string& name) const { std::ofstream(out(name) + ".stop") << "stop"; }
  // Waits for a child's output file: the children run on their own, so this is not a timing check.
  std::string waitFor(const std::string& name) const {
    // Polls for up to 500 × 10 ms, about 5 s, and returns "<missing>" if the file never shows.
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(out(name));
      if (in) {
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "<missing>";
  }
  bool exists(const std::string& name) const { return ::access(out(name).c_str(), F_OK) == 0; }

  std::string dir_;
  std::string program_ = VEXLOR_WINDOW_CHILD;
  // launcher_ is built from reaper_, so reaper_ must stay declared before it.
  platform::Dispatcher reaper_;
  platform::ProcessLauncher launcher_{reaper_};
  platform::FakeClock clock_;
  platform::RecordingLog log_;
  // Left empty unless a RunIf test sets it before make.
  std::function<bool(std::string_view)> isRunning_;
  std::optional<std::string> delayKey_;
  std::uint64_t slept_ = 0;
  std::unique_ptr<Programs> programs_;
};

TEST_F(ProgramsTest, PassesStartEachEntryOnceInItsTurn) {
  auto& p = make({{"Run1", line("plain", "exit")},
                  {"Run2", "READY," + line("ready", "exit")},
                  {"Run3", "DELAY=3," + line("delayed", "exit")}});
  // Pending holds while a DELAY entry has not yet started; None is expected once it has.
  EXPECT_EQ(p.delayState(), DelayState::Pending);
  p.startupPass();
  EXPECT_EQ(waitFor("plain"), "");
  EXPECT_FALSE(exists("ready"));
  ASSERT_EQ(log_.lines().front(), "Run: \"" + line("plain", "exit") + "\"");

  // READY entries wait for the first tick; the start-up pass left "ready" alone.
  p.tickPass();  // first ready tick: READY entries
  EXPECT_EQ(waitFor("ready"), "");
  p.tickPass();  // first delay pass only notes the time and the shared delay
  // With no stored key, the first delay tick writes "10" as the shared delay, while delaySeconds
  // reports this entry's own 3.
  EXPECT_EQ(delayKey_, "10");
  EXPECT_EQ(p.delaySeconds(), 3);
  // 2999 ms after the delay was noted, nothing starts; at 3000 it does.
  clock_.advanceMs(2999);
  p.tickPass();
  EXPECT_FALSE(exists("delayed"));
  clock_.advanceMs(1);
  p.tickPass();
  EXPECT_EQ(waitFor("delayed"), "");
  EXPECT_EQ(p.delayState(), DelayState::None);

  // A second flight, another start-up pass: nothing starts twice.
  const auto count = log_.lines().size();
  // started stays set on each entry, so repeated passes log no new Run lines.
  p.startupPass();
  p.tickPass();
  p.tickPass();
  EXPECT_EQ(log_.lines().size(), count);
  for (const auto& e : p.entries()) EXPECT_TRUE(e.started);
}

TEST_F(ProgramsTest, SharedDelayComesFromTheKeyLimitedAndWrittenBack) {
  // A stored 200 is capped to 60 and written back, and the start comes exactly 60 000 ms after the
  // delay was noted.
  delayKey_ = "200";
  auto& p = make({{"Run1", "DELAY," + line("d", "exit")}});
  p.tickPass();
  p.tickPass();
  EXPECT_EQ(p.delaySeconds(), 60);
  EXPECT_EQ(delayKey_, "60");
  clock_.advanceMs(59'999);
  p.tickPass();
  EXPECT_FALSE(exists("d"));
  clock_.advanceMs(1);
  p.tickPass();
  EXPECT_EQ(waitFor("d"), "");
}

TEST_F(ProgramsTest, RunIfDoesNotStartWhileTheProgramRuns) {
  useOwnProgramName();
  isRunning_ = [](std::string_view name) { return platform::isProgramRunning(name); };
  // The KILL entry runs the same renamed helper in wait mode, so it stays running and both RunIf
  // entries see their program as already running.
  auto& p = make({{"RunIf1", line("first", "wait")}, {"RunIf2", line("second", "exit")}, {"Run1", "KILL," + line("k", "wait")}});
  // Run1 is not a RunIf: it starts although the same program will be running.
  p.startupPass();
  EXPECT_EQ(waitFor("k"), "");
  EXPECT_FALSE(p.entries()[1].started);
  EXPECT_FALSE(p.entries()[2].started);
  EXPECT_FALSE(exists("first"));
  EXPECT_FALSE(exists("second"));
  // Ends the KILL child; TearDown's stop files release anything left.
  p.closeAtStop();
}

TEST_F(ProgramsTest, RunIfStartsTheFirstAndBlocksTheSecond) {
  useOwnProgramName();
  isRunning_ = [](std::string_view name) { return platform::isProgramRunning(name); };
  auto& p = make({{"RunIf1", "KILL," + line("first", "wait")}, {"RunIf2", line("second", "exit")}});
  p.startupPass();
  EXPECT_EQ(waitFor("first"), "");
  EXPECT_TRUE(p.entries()[0].started);
  // The first one is running by the time its file exists, so the second is held back...
  p.startupPass();
  EXPECT_FALSE(p.entries()[1].started);
  EXPECT_FALSE(exists("second"));
  p.closeAtStop();
}

TEST_F(ProgramsTest, AnEmptyProgramNameMatchesNothing) {
  isRunning_ = [](std::string_view name) { return platform::isProgramRunning(name); };
  // The program name here is the empty quoted string, so isProgramRunning is not taken to match
  // any process. The launch is tried and fails on the directory.
  auto& p = make({{"RunIf1", "\"\" " + dir_}});
  p.startupPass();
  // Not held back as "already running": it is tried, and fails as a program that is not there.
  ASSERT_EQ(log_.lines().size(), 2u);
  EXPECT_TRUE(log_.lines()[1].starts_with("VEXLOR couldn't run: "));
  EXPECT_FALSE(p.entries()[0].started);
}

TEST_F(ProgramsTest, ALongCommandLineIsLoggedWhole) {
  isRunning_ = [](std::string_view) { return false; };
  // A 2000-character path that does not exist: both the Run line and the failure line must carry
  // it whole.
  const std::string missing = dir_ + "/" + std::string(2000, 'p');
  auto& p = make({{"Run1", missing}});
  p.startupPass();
  ASSERT_EQ(log_.lines().size(), 2u);
  EXPECT_EQ(log_.lines()[0], "Run: \"" + missing + "\"");
  EXPECT_TRUE(log_.lines()[1].starts_with("VEXLOR couldn't run: \"" + missing + "\" [Error=")) << log_.lines()[1];
}

TEST_F(ProgramsTest, ShellCharactersReachTheProgramLiterally) {
  // The arguments go to the child as separate argv entries with no shell: the helper writes one
  // per line, and neither the touch nor the redirect happens.
  const std::string args = "a;b $(touch " + out("pwned") + ") `id` |c >" + out("redir") + " &&";
  auto& p = make({{"Run1", line("args", "exit", args)}});
  p.startupPass();
  EXPECT_EQ(waitFor("args"), "a;b\n$(touch\n" + out("pwned") + ")\n`id`\n|c\n>" + out("redir") + "\n&&\n");
  EXPECT_FALSE(exists("pwned"));
  EXPECT_FALSE(exists("redir"));
}

TEST_F(ProgramsTest, FailureLogsAndBeepsAndStaysNotStarted) {
  // Counts only Beep notices.
  struct Beeps : platform::NoticeSink {
    int count = 0;
    void notify(const platform::Notice& n) override { count += n.kind == platform::NoticeKind::Beep; }
  } beeps;
  Programs::Deps deps;
  deps.launcher = &launcher_;
  deps.clock = &clock_;
  deps.log = &log_;
  deps.notices = &beeps;
  // These deps set no isRunning or sleep callbacks; the start-up pass of a plain Run entry does
  // not need them.
  Programs p(std::move(deps), {{"Run1", "/nonexistent/prog x"}});
  p.startupPass();
  ASSERT_EQ(log_.lines().size(), 2u);
  EXPECT_EQ(log_.lines()[1], "VEXLOR couldn't run: \"/nonexistent/prog x\" [Error=2]");
  EXPECT_EQ(beeps.count, 1);
  EXPECT_FALSE(p.entries()[0].started);
  // A failed start records no start time, so lastStartMs stays 0.
  EXPECT_EQ(p.lastStartMs(), 0u);
}

TEST_F(ProgramsTest, KillAndCloseActAtStopOnlyOnThoseThatAskedForIt) {
  useOwnProgramName();
  auto& p = make({{"Run1", "KILL," + line("killed", "wait")},
                  {"Run2", "CLOSE," + line("closed", "wait")},
                  {"Run3", line("left", "wait")}});
  p.startupPass();
  waitFor("killed");
  waitFor("closed");
  waitFor("left");
  log_.clear();
  p.closeAtStop();
  // Only the KILL entry logs a line at stop; the CLOSE entry is closed without a log line, and the
  // total sleep is one close gap plus the pause after stop.
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_EQ(log_.lines()[0], "About to KILL process \"" + line("killed", "wait") + "\"");
  EXPECT_EQ(slept_, Programs::kCloseGapMs + Programs::kAfterStopMs);
  // The third, started without either word, still runs; the other two are gone.
  EXPECT_TRUE(platform::isProgramRunning(programStem()));
  release("left");
  // Waits up to about 5 s for the released "left" child to end.
  for (int i = 0; i < 500 && platform::isProgramRunning(programStem()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(platform::isProgramRunning(programStem()));
}

TEST_F(ProgramsTest, AKillTargetThatAlreadyEndedIsReportedNotSignalled) {
  useOwnProgramName();
  auto& p = make({{"Run1", "KILL," + line("gone", "exit")}});
  p.startupPass();
  waitFor("gone");
  // Let the child exit: its handle keeps its identity, so nothing else can be hit.
  for (int i = 0; i < 500 && platform::isProgramRunning(programStem()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  log_.clear();
  p.closeAtStop();
  ASSERT_EQ(log_.lines().size(), 1u);
  // The stop logs one error line with an eight-digit code and signals nothing.
  EXPECT_EQ(log_.lines()[0], "Process to kill not accessible, error 00000003");
}

}  // namespace
}  // namespace vexlor::host
