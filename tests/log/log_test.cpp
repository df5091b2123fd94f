// The log file: line format, rotation at start and by the user, fallbacks, and buffering while the
// file lock is held by another writer.
#include "log/log.h"

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>

#include "log/log_lines.h"
#include "log/log_names.h"
#include "log/module_log.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/settings/faulty_file_system.h"

namespace vexlor::log {
namespace {

using testing::readText;
using testing::writeText;

// Records console output and counts opens, so a test can compare what was shown with the file and
// count reopenings.
class RecordingConsole final : public ConsoleSink {
 public:
  bool isOpen() const override { return open_; }
  void open() override {
    open_ = true;
    ++opens;
  }
  void write(std::string_view text) override { shown.append(text); }
  void close() override { open_ = false; }
  std::string shown;
  int opens = 0;

 private:
  bool open_ = false;
};

// Each test builds its Log through makeLog. The fake clock drives the elapsed-time column, and
// pauses are recorded rather than slept so the retry spacing can be checked. The local time is
// fixed so the "System time" line is exact, and every formatted line is copied into debugOutput.
class LogTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  testing::FaultyFileSystem fs;
  platform::FakeClock clock;
  RecordingConsole console;
  std::string debugOutput;
  std::vector<std::uint64_t> sleeps;
  // Members are built in declaration order, so folder exists before its file path is taken here.
  std::string name = folder.file("VEXLOR5.log");

  std::unique_ptr<Log> makeLog(std::string logPathName = {}, bool consoleOn = false) {
    LogSetup setup;
    setup.defaultName = name;
    setup.logPathName = std::move(logPathName);
    setup.console = consoleOn;
    setup.moduleBase = 0x7FF612340000;
    LogDeps deps;
    deps.fileSystem = &fs;
    deps.clock = &clock;
    // Starting the tick count at the clock's current value makes the first elapsed time 0.
    deps.startTickMs = clock.nowMs();
    deps.console = &console;
    deps.sleepMs = [this](std::uint64_t ms) { sleeps.push_back(ms); };
    deps.localTime = [] { return platform::LocalTime{2026, 12, 13, 1, 2, 3}; };
    deps.debugOutput = [this](std::string_view line) { debugOutput.append(line); };
    return std::make_unique<Log>(std::move(setup), std::move(deps));
  }
};

TEST_F(LogTest, StartWritesTheBannerAndLinesCarryTheElapsedTime) {
  auto log = makeLog();
  // Text collected before start is written right after the banner line, ahead of the rest of the
  // start text.
  log->collectEarly("early note\r\n");
  ASSERT_TRUE(log->start(StartMode::Startup));
  clock.advanceMs(1234);
  log->line("Hello %d", 5);
  log->lineIf(LogBit::Reads, "not logged: bit 3 is off");
  log->setOptions(kDefaultLogOptions | bitMask(LogBit::Reads));
  log->lineIf(LogBit::Reads, "logged");
  log->text("raw\r\n");
  // Elapsed milliseconds are right-aligned in nine characters, so "        0" and "     1234" have
  // the same width. lineIf writes only when its bit is in the options; raw text gets no time
  // column.
  EXPECT_EQ(readText(name),
            "********* VEXLOR5, Version 5.157 (26th June 2020) *********\r\n"
            "early note\r\n"
            "Running inside Prepar3D v4\r\n"
            "Module base=7FF612340000\r\n"
            "        0 System time = 13/12/2026 01:02:03\r\n"
            "     1234 Hello 5\r\n"
            "     1234 logged\r\n"
            "raw\r\n");
  EXPECT_EQ(debugOutput, "     1234 Hello 5\r\n     1234 logged\r\n") << "lines, not banner or raw text";
}

// LogLines passes its text as is, not as a format, so "100%" survives. Its setOptions changes the
// log's own options.
TEST_F(LogTest, LogLinesHandsTheSubsystemsLinesAndTheLogsOwnOptions) {
  auto log = makeLog();
  ASSERT_TRUE(log->start(StartMode::Startup));
  LogLines lines(*log);
  clock.advanceMs(7);
  lines.line("100% done, no format");
  lines.setOptions(kDefaultLogOptions | bitMask(LogBit::Reads));
  EXPECT_EQ(log->options(), kDefaultLogOptions | bitMask(LogBit::Reads));
  EXPECT_TRUE(lines.enabled(static_cast<unsigned>(LogBit::Reads)));
  // The test flushes before reading, so the buffered line is in the file.
  log->flush();
  EXPECT_NE(readText(name).find("        7 100% done, no format\r\n"), std::string::npos) << readText(name);
}

TEST_F(LogTest, NothingIsWrittenWhileNoLogIsOpen) {
  auto log = makeLog();
  log->line("before start");
  // A default-constructed Log has nowhere to write: line does nothing and start fails. "<missing>"
  // is readText's result for a file that does not exist.
  Log silent;
  silent.line("into nothing");
  EXPECT_FALSE(silent.start(StartMode::Startup));
  EXPECT_EQ(readText(name), "<missing>");
  EXPECT_FALSE(moduleLog().isOpen());
  moduleLog().line("the module log without an installed log writes nothing");
  installModuleLog(log.get());
  EXPECT_EQ(&moduleLog(), log.get());
  // The installed log is removed again before the test's log is destroyed, so moduleLog never
  // refers to a freed object.
  installModuleLog(nullptr);
}

// At startup the existing log replaces any _prev file. Each user rotation renames the current file
// to the next number (.1, .2, then .3 at stop), and a fresh file always takes the plain name.
TEST_F(LogTest, RotationSequenceAcrossStartsAndUserRequests) {
  writeText(name, "last run\r\n");
  writeText(folder.file("VEXLOR5_prev.log"), "older run\r\n");
  auto log = makeLog();
  ASSERT_TRUE(log->start(StartMode::Startup));
  EXPECT_EQ(readText(folder.file("VEXLOR5_prev.log")), "last run\r\n");
  log->line("first file");

  ASSERT_TRUE(log->start(StartMode::NewLog));
  log->line("second file");
  ASSERT_TRUE(log->start(StartMode::NewLog));
  log->line("third file");

  const std::string first = readText(folder.file("VEXLOR5.1.log"));
  EXPECT_NE(first.find("first file\r\n[Log closed by user request, and continued in new file]\r\n"), std::string::npos);
  EXPECT_NE(first.find("*** VEXLOR log file being closed\r\n"), std::string::npos);
  EXPECT_NE(readText(folder.file("VEXLOR5.2.log")).find("second file"), std::string::npos);
  const std::string current = readText(name);
  EXPECT_NE(current.find("[Continuation log requested by user]\r\n"), std::string::npos);
  EXPECT_NE(current.find("third file"), std::string::npos);
  EXPECT_EQ(current.find("first file"), std::string::npos);

  // Stop, then a new log: logging goes on with bit 0 only.
  log->setOptions(0xFF);
  // A stop returns false and sets options to 0. The next new log starts again with bit 0 set and
  // notes that the user started logging.
  EXPECT_FALSE(log->start(StartMode::Stop));
  EXPECT_EQ(log->options(), 0u);
  EXPECT_NE(readText(folder.file("VEXLOR5.3.log")).find(" continued with less logging in new file]"), std::string::npos);
  ASSERT_TRUE(log->start(StartMode::NewLog));
  EXPECT_EQ(log->options(), 1u);
  EXPECT_NE(readText(name).find("[Logging started by user]\r\n"), std::string::npos);
  log->close(CloseSummary{});

  // The next start of the simulator moves the log to _prev again.
  auto next = makeLog();
  ASSERT_TRUE(next->start(StartMode::Startup));
  EXPECT_NE(readText(folder.file("VEXLOR5_prev.log")).find("[Logging started by user]"), std::string::npos);
}

// A numbered file left by another run is moved to its _prev name before the rotation takes that
// number.
TEST_F(LogTest, UserRotationMovesAnOlderNumberedLogToPrev) {
  writeText(folder.file("VEXLOR5.1.log"), "from another run\r\n");
  auto log = makeLog();
  ASSERT_TRUE(log->start(StartMode::Startup));
  ASSERT_TRUE(log->start(StartMode::NewLog));
  EXPECT_EQ(readText(folder.file("VEXLOR5.1_prev.log")), "from another run\r\n");
}

// When the startup rename fails, the old file is left untouched and logging goes to the
// alternative name VEXLOR5_1.log. A later failed rotation also keeps that file and moves on to
// VEXLOR5_2.log.
TEST_F(LogTest, FailedRotationRenameNeverTruncatesTheOldLog) {
  writeText(name, "precious\r\n");
  fs.fault = [this](const std::string& op, const std::string& path) { return op == "rename" && path == name ? EBUSY : 0; };
  auto log = makeLog();
  ASSERT_TRUE(log->start(StartMode::Startup));
  EXPECT_EQ(readText(name), "precious\r\n");
  EXPECT_EQ(log->fileName(), folder.file("VEXLOR5_1.log"));
  log->line("goes elsewhere");
  EXPECT_NE(readText(folder.file("VEXLOR5_1.log")).find("goes elsewhere"), std::string::npos);

  // A user rotation whose move fails keeps the closed log too.
  fs.fault = [](const std::string& op, const std::string&) { return op == "rename" ? EBUSY : 0; };
  ASSERT_TRUE(log->start(StartMode::NewLog));
  EXPECT_NE(readText(folder.file("VEXLOR5_1.log")).find("goes elsewhere"), std::string::npos);
  EXPECT_EQ(log->fileName(), folder.file("VEXLOR5_2.log"));
}

// A LogPath in a folder that does not exist falls back to the default name and sets state -1. The
// note gives the error in decimal and as eight hex digits, then the LogPath and a further Error
// line.
TEST_F(LogTest, UnwritableLogPathFallsBackWithTheNote) {
  const std::string logPath = folder.file("nowhere/VEXLOR5_HOST.Log");
  auto log = makeLog(logPath);
  ASSERT_TRUE(log->start(StartMode::Startup));
  EXPECT_EQ(log->fileName(), name);
  EXPECT_EQ(log->logPathState(), -1);
  const std::string text = readText(name);
  EXPECT_NE(text.find("NOTE: Log re-started here because of LogPath failure (Error=2 [0x00000002]:)\r\n"
                      "LogPath=" + logPath + "\r\nError="),
            std::string::npos)
      << text;
}

// A name that cannot be created is tried three times, 100 ms apart, before the default name.
TEST_F(LogTest, OpeningIsTriedThreeTimesAHundredMillisecondsApart) {
  struct Case {
    int failures;              // creations of the LogPath file that fail before one succeeds
    const char* expectedFile;  // "logpath" or "default"
    int logPathState;
  };
  // With 2 failures, the third try on the LogPath name succeeds (state 1). With 3 failures, the
  // LogPath name is given up and the default name opens (state -1). Both cases make three
  // creations, min(failures+1, 3), and two 100 ms pauses.
  const Case cases[] = {{2, "logpath", 1}, {3, "default", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    const std::string logPath = folder.file("VEXLOR5_HOST.Log");
    int creates = 0;
    fs.fault = [&](const std::string& op, const std::string& path) {
      if (op != "create" || path != logPath) return 0;
      return ++creates <= c.failures ? EACCES : 0;
    };
    sleeps.clear();
    auto log = makeLog(logPath);
    ASSERT_TRUE(log->start(StartMode::Startup));
    EXPECT_EQ(log->fileName(), std::string(c.expectedFile) == "logpath" ? logPath : name);
    EXPECT_EQ(log->logPathState(), c.logPathState);
    EXPECT_EQ(creates, std::min(c.failures + 1, 3)) << "attempts on the LogPath name";
    // Two pauses between three attempts; the default name opens at its first attempt.
    EXPECT_EQ(sleeps, (std::vector<std::uint64_t>{100, 100}));
    // The log is closed before the fault is cleared, and both files are removed so the next case
    // starts with neither file present.
    log.reset();
    fs.fault = nullptr;
    std::filesystem::remove(logPath);
    std::filesystem::remove(name);
  }
}

// A write failure on the LogPath file moves logging to the default name and sets state -1. The
// note there gives errno 28 as 0x0000001C, and the line whose write failed still reaches the new
// file.
TEST_F(LogTest, WriteFailureOnLogPathFileSwitchesToTheDefaultName) {
  const std::string logPath = folder.file("VEXLOR5_HOST.Log");
  auto log = makeLog(logPath);
  ASSERT_TRUE(log->start(StartMode::Startup));
  EXPECT_EQ(log->logPathState(), 1);
  fs.fault = [&](const std::string& op, const std::string& path) { return op == "write" && path == logPath ? ENOSPC : 0; };
  log->line("after the disk filled");
  EXPECT_EQ(log->logPathState(), -1);
  const std::string text = readText(name);
  EXPECT_NE(text.find("(Error=28 [0x0000001C]:)"), std::string::npos) << text;
  EXPECT_NE(text.find("after the disk filled"), std::string::npos);
}

// When every creation fails, start reports false and options stay 0, so no lineIf bit can be on.
TEST_F(LogTest, NoLogAtAllLeavesLogOptionsZero) {
  fs.fault = [](const std::string& op, const std::string&) { return op == "create" ? EACCES : 0; };
  auto log = makeLog();
  EXPECT_FALSE(log->start(StartMode::Startup));
  EXPECT_EQ(log->options(), 0u);
}

// The text from the failed write stays buffered and is written by the next successful write, ahead
// of the newer line.
TEST_F(LogTest, DefaultFileWriteFailureKeepsTheTextForTheNextFlush) {
  auto log = makeLog();
  ASSERT_TRUE(log->start(StartMode::Startup));
  bool failing = true;
  fs.fault = [&](const std::string& op, const std::string&) { return failing && op == "write" ? EIO : 0; };
  log->line("kept");
  failing = false;
  log->line("next");
  EXPECT_NE(readText(name).find("kept\r\n        0 next\r\n"), std::string::npos);
}

TEST_F(LogTest, LineLongerThanTheBufferIsCutToFit) {
  auto log = makeLog();
  ASSERT_TRUE(log->start(StartMode::Startup));
  log->line("short");
  // A line twice the buffer size is cut to fewer than kBufferSize characters but not to fewer than
  // kBufferSize-64. The next line is written normally.
  const std::string huge(Log::kBufferSize * 2, 'z');
  log->line("%s", huge.c_str());
  log->line("after");
  const std::string text = readText(name);
  const auto zs = text.find('z');
  ASSERT_NE(zs, std::string::npos);
  const auto end = text.find("\r\n", zs);
  EXPECT_LT(end - zs, Log::kBufferSize);
  EXPECT_GT(end - zs, Log::kBufferSize - 64);
  EXPECT_NE(text.find("        0 after\r\n"), std::string::npos);
}

// With the console on from setup, it is opened by start and shows exactly the file's text, banner
// included. Switching it off closes it, and switching it back on opens it at once, a second time.
TEST_F(LogTest, ConsoleMirrorsTheTextWhileOn) {
  auto log = makeLog({}, true);
  ASSERT_TRUE(log->start(StartMode::Startup));
  log->line("shown");
  EXPECT_EQ(console.opens, 1);
  EXPECT_EQ(console.shown, readText(name));
  log->setConsole(false);
  EXPECT_FALSE(console.isOpen());
  log->line("not shown");
  EXPECT_EQ(console.shown.find("not shown"), std::string::npos);
  log->setConsole(true);
  EXPECT_TRUE(console.isOpen()) << "turned on: opened at once";
  EXPECT_EQ(console.opens, 2);
}

TEST_F(LogTest, ClosingSummaryTexts) {
  auto log = makeLog();
  ASSERT_TRUE(log->start(StartMode::Startup));
  // The simulator time source supplies the local and Z times printed after the system time on the
  // closing line.
  log->setSimulatorTimeSource([] { return std::optional<SimulatorTime>({{12, 34, 56, 11, 34}}); });
  CloseSummary summary;
  summary.minFrameRate = 12.34;
  summary.maxFrameRate = 60;
  summary.runningSeconds = 1.2;
  summary.averageFrameRate = 30.06;
  summary.weatherWriteIntervalMs = 250;
  summary.maxAiTraffic = 7;
  summary.trafficLimit = 5;
  summary.trafficDeletions = 2;
  summary.allocations = 10;
  summary.frees = 9;
  clock.advanceMs(5);
  log->close(summary);
  EXPECT_FALSE(log->isOpen());
  const std::string text = readText(name);
  // Values are shown with one decimal place, so 12.34 becomes 12.3 and 30.06 becomes 30.1. The
  // running time 1.2 is shown as whole seconds, 1. The traffic limit itself does not appear; the
  // deletions do.
  const std::string expected =
      "        5 System time = 13/12/2026 01:02:03, Simulator time = 12:34:56 (11:34Z)\r\n"
      "        5 *** VEXLOR log file being closed\r\n"
      "Minimum frame rate was 12.3 fps, Maximum was 60.0 fps\r\n"
      "Average frame rate for running time of 1 sec = 30.1 fps\r\n"
      "Average weather filter write interval in that time = 250.0 msecs\r\n"
      "Maximum AI traffic for session was 7 aircraft\r\n"
      "Traffic deletions 2 aircraft\r\n"
      "Memory managed: 10 Allocs, 9 Freed\r\n"
      "********* VEXLOR Log file closed ***********\r\n";
  ASSERT_GE(text.size(), expected.size());
  EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
}

TEST_F(LogTest, FourThreadsWhileTheFileLockIsHeldLoseAndInterleaveNothing) {
  auto log = makeLog();
  ASSERT_TRUE(log->start(StartMode::Startup));

  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false, release = false, armed = true;
  // The hook fires only on the first file write. It holds that write, with the file lock taken,
  // until release is set; wait gives up the mutex meanwhile so the main thread can see holding.
  fs.beforeWrite = [&](const std::string&) {
    std::unique_lock lock(mutex);
    if (!armed) return;
    armed = false;
    holding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  };

  std::thread holder([&] { log->line("holder"); });  // blocks inside the file write, lock held
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return holding; });
  }
  constexpr int kThreads = 4, kLines = 2000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) log->line("thread %d line %d of a fixed length text", t, i);
    });
  }
  for (auto& w : writers) w.join();
  // All writers have joined while the first write is still held, so 8000 line calls returned
  // without waiting for the file. None of their text may be in it yet.
  EXPECT_EQ(readText(name).find("thread "), std::string::npos) << "nothing reached the file while it was held";
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  holder.join();

  std::istringstream in(readText(name));
  // The clock never advances, so every line carries elapsed 0. getline splits at '\n', which
  // leaves the '\r' at the end of each line.
  const std::regex shape(R"(^ {8}0 thread (\d) line (\d+) of a fixed length text\r$)");
  std::vector<int> next(kThreads, 0);
  int total = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("thread") == std::string::npos) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << "damaged line: " << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++) << "lines of one thread keep their order";
    ++total;
  }
  // Each thread's line numbers must run 0, 1, 2 … in order, and the total must equal 4 × 2000, so
  // no line was lost or interleaved.
  EXPECT_EQ(total, kThreads * kLines);
}

// The extension is replaced by "_prev.log", ".N.log" or "_N.log", and ".Log" becomes lowercase.
// logPathName accepts a folder with or without a trailing slash. A dot in a folder name is not
// taken as an extension.
TEST(LogNamesTest, RotationNames) {
  EXPECT_EQ(previousLogName("/m/VEXLOR5.log"), "/m/VEXLOR5_prev.log");
  EXPECT_EQ(numberedLogName("/m/VEXLOR5.log", 1, false), "/m/VEXLOR5.1.log");
  EXPECT_EQ(numberedLogName("/m/VEXLOR5.log", 1, true), "/m/VEXLOR5.1_prev.log");
  EXPECT_EQ(previousLogName("/l/VEXLOR5_PC.Log"), "/l/VEXLOR5_PC_prev.log");
  EXPECT_EQ(logPathName("/l", "PC"), "/l/VEXLOR5_PC.Log");
  EXPECT_EQ(logPathName("/l/", "PC"), "/l/VEXLOR5_PC.Log");
  EXPECT_EQ(alternativeLogName("/m/VEXLOR5.log", 2), "/m/VEXLOR5_2.log");
  EXPECT_EQ(previousLogName("/m.d/noext"), "/m.d/noext_prev.log");
}

}  // namespace
}  // namespace vexlor::log
