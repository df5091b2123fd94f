// The log: line formatting into the buffer, try-lock flushes, opening, rotation, banner and summary.
#include "log/log.h"

#include <cassert>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

#include "log/log_names.h"
#include "platform/text.h"

namespace vexlor::log {

using platform::formatText;
namespace {

constexpr const char* kVersionText = "5.157";
constexpr const char* kBuildDateText = "26th June 2020";
// Each banner starts with this line; the early text, any LogPath failure note and the module lines
// follow it.
constexpr const char* kBannerFormat = "********* VEXLOR5, Version %s (%s) *********\r\n";
constexpr const char* kLogPathNoteFormat =
    "NOTE: Log re-started here because of LogPath failure (Error=%d [0x%08X]:)\r\n";
constexpr const char* kLogPathLineFormat = "LogPath=%s\r\n";
constexpr const char* kErrorLineFormat = "Error=%s\r\n";
constexpr const char* kContinuationNote = "[Continuation log requested by user]\r\n";
constexpr const char* kRestartedNote = "[Logging started by user]\r\n";
constexpr const char* kRunningInsideFormat = "Running inside %s%s\r\n";
constexpr const char* kSimulatorName = "Prepar3D v4";
constexpr const char* kModuleBaseFormat = "Module base=%" PRIX64 "\r\n";
constexpr const char* kModuleRenamed = "Module has been renamed!\r\n";
// The stamp is the "% 9lu" of the line format; the space flag means nothing for unsigned values.
constexpr const char* kTimeLineFormat = "%9lu System time = %02d/%02d/%02d %02d:%02d:%02d";
constexpr const char* kSimulatorTimeFormat = ", Simulator time = %02d:%02d:%02d (%02d:%02dZ)";
constexpr const char* kLinePrefixFormat = "%9lu ";
// Used for the closing line and the flights-folder line, which carry their own timestamp.
constexpr const char* kLineFormat = "%9lu %s\r\n";
constexpr const char* kClosingLine = "*** VEXLOR log file being closed";
constexpr const char* kFrameRatesFormat = "Minimum frame rate was %.1f fps, Maximum was %.1f fps\r\n";
constexpr const char* kAverageRateFormat = "Average frame rate for running time of %d sec%s = %.1f fps\r\n";
constexpr const char* kWeatherIntervalFormat = "Average weather filter write interval in that time = %.1f msecs\r\n";
constexpr const char* kMaxTrafficFormat = "Maximum AI traffic for session was %d aircraft\r\n";
constexpr const char* kTrafficDeletionsFormat = "Traffic deletions %d aircraft\r\n";
// One format writes both the memory counts and the final "closed" line, so these always come last
// in the file.
constexpr const char* kMemoryFormat = "Memory managed: %d Allocs, %d Freed\r\n********* VEXLOR Log file closed ***%s\r\n";
constexpr const char* kClosedStars = "********";
constexpr const char* kClosedByUserFormat = "[Log closed by user request, %s]\r\n";
constexpr const char* kContinuedNew = "and continued in new file";
constexpr const char* kContinuedLess = " continued with less logging in new file";
constexpr const char* kBlockedMirrorFormat = "### Blocked: attempt made to change LogOptions via 3400, data 0x%04X";
constexpr const char* kChangedMirrorFormat = "### NOTE: a program has changed LogOptions via 3400, data 0x%04X";

// Three attempts with 100 ms sleeps between them wait at most 200 ms before the next name is
// tried.
constexpr int kOpenAttempts = 3;
constexpr std::uint64_t kOpenRetryMs = 100;
// When an existing log cannot be moved aside, alternative names 1 to 9 are checked in order, and
// the first one that does not exist is used.
constexpr int kAlternativeNames = 9;
// Room kept for the timestamp and line end, as the line routine reserves it.
constexpr std::size_t kLineReserve = 64;

}  // namespace

// A default-constructed log has no buffers, so start(), flush() and close() return at once until
// configure() runs.
Log::Log() = default;

Log::Log(LogSetup setup, LogDeps deps) { configure(std::move(setup), std::move(deps)); }

void Log::configure(LogSetup setup, LogDeps deps) {
  assert(deps.fileSystem && deps.clock && "a log that can open needs a file system and a clock");
  // Locks are taken in file-then-buffer order, the same order drainLocked() and closeFileLocked()
  // use.
  std::lock_guard fileLock(fileMutex_);
  assert(!file_ && "an open log keeps its setup");
  std::lock_guard bufferLock(bufferMutex_);
  setup_ = std::move(setup);
  deps_ = std::move(deps);
  if (!deps_.sleepMs) {
    deps_.sleepMs = [](std::uint64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  }
  if (!deps_.localTime) deps_.localTime = platform::localTimeNow;
  // The buffers are allocated once; a later configure() keeps them and their contents.
  if (!buffer_) {
    buffer_.reset(new char[kBufferSize]);
    spare_.reset(new char[kBufferSize]);
  }
}

Log::~Log() {
  std::lock_guard lock(fileMutex_);
  // Buffered text is written out, but no summary is written and the console is left alone.
  if (file_) drainLocked();
}

// Unsigned subtraction of the start tick; the result is printed as unsigned long in every
// timestamp.
std::uint64_t Log::elapsedMs() const { return deps_.clock->nowMs() - deps_.startTickMs; }

// --- lines ---------------------------------------------------------------------------------

void Log::line(const char* format, ...) {
  if (!isOpen()) return;
  va_list args;
  va_start(args, format);
  vline(format, args);
  va_end(args);
}

void Log::lineIf(LogBit bit, const char* format, ...) {
  if (!enabled(bit) || !isOpen()) return;
  va_list args;
  va_start(args, format);
  vline(format, args);
  va_end(args);
}

// Formats straight into the free end of the buffer under the buffer lock, then tries to flush once
// that lock is released.
void Log::vline(const char* format, va_list args) {
  {
    std::lock_guard lock(bufferMutex_);
    const std::uint64_t elapsed = elapsedMs();
    if (elapsedSink_) elapsedSink_(static_cast<std::uint32_t>(elapsed));
    // This guarantees room for the prefix and the line end; makeRoomLocked() empties the buffer if
    // the flush cannot.
    if (kBufferSize - fill_ < kLineReserve) makeRoomLocked(kLineReserve);
    for (int pass = 0;; ++pass) {
      char* out = buffer_.get() + fill_;
      const std::size_t avail = kBufferSize - fill_;
      const int prefix = std::snprintf(out, avail, kLinePrefixFormat, static_cast<unsigned long>(elapsed));
      // Two bytes are held back for the line end. vsnprintf writes at most room-1 characters and a
      // terminating zero, and the "\r\n" later overwrites that zero.
      const std::size_t room = avail - static_cast<std::size_t>(prefix) - 2;  // keeps "\r\n"
      va_list copy;
      va_copy(copy, args);
      const int wanted = std::vsnprintf(out + prefix, room, format, copy);
      va_end(copy);
      std::size_t length = wanted < 0 ? 0 : static_cast<std::size_t>(wanted);
      // Only one retry is made, and only when other text shares the buffer. An empty buffer
      // already offers all its space, so the line is cut instead.
      if (length >= room && pass == 0 && fill_ > 0) {
        makeRoomLocked(length + kLineReserve);
        continue;
      }
      // For example, with room 100 and 150 wanted, the 99 characters vsnprintf actually wrote are
      // kept.
      length = std::min(length, room - 1);  // a line longer than the buffer is cut to fit
      std::memcpy(out + prefix + length, "\r\n", 2);
      const std::size_t total = static_cast<std::size_t>(prefix) + length + 2;
      if (deps_.debugOutput) deps_.debugOutput(std::string_view(out, total));
      fill_ += total;
      break;
    }
    // Counted under the buffer lock, so a flush that is draining can tell that text arrived after
    // it started.
    appended_.fetch_add(1);
  }
  // Called outside the buffer lock because drainLocked() takes that lock, and std::mutex cannot be
  // locked twice.
  flush();
}

void Log::text(std::string_view text) {
  if (!isOpen()) return;
  appendText(text);
  flush();
}

// Raw text gets no timestamp and no line end; if it still does not fit after making room, the tail
// is dropped.
void Log::appendText(std::string_view text) {
  std::lock_guard lock(bufferMutex_);
  if (kBufferSize - fill_ < text.size()) makeRoomLocked(text.size());
  text = text.substr(0, kBufferSize - fill_);
  std::memcpy(buffer_.get() + fill_, text.data(), text.size());
  fill_ += text.size();
  appended_.fetch_add(1);
}

void Log::collectEarly(std::string_view text) {
  std::lock_guard lock(configMutex_);
  early_.append(text);
}

void Log::makeRoomLocked(std::size_t needed) {
  // Only tried: a writer never waits here for another thread's disk write.
  if (fileMutex_.try_lock()) {
    // The spare buffer holds the older text, so it is written first; the live buffer follows only
    // if that write succeeded, which keeps lines in order.
    bool written = spareFill_ == 0 || writeOut({spare_.get(), spareFill_});
    if (written) spareFill_ = 0;
    if (written && fill_ > 0 && writeOut({buffer_.get(), fill_})) fill_ = 0;
    fileMutex_.unlock();
  }
  // If the flush could not run or failed, the buffered text is discarded so the new text fits.
  if (kBufferSize - fill_ < needed) fill_ = 0;
}

void Log::flush() {
  if (!buffer_) return;
  for (;;) {
    // If another thread holds the file lock, that thread writes this text in its own loop.
    if (!fileMutex_.try_lock()) return;
    // Read while the file lock is held, so any later increment shows that a writer saw the lock
    // busy.
    const std::uint64_t seen = appended_.load();
    drainLocked();
    fileMutex_.unlock();
    // Text appended while we held the file lock found it busy; it is ours to write.
    if (appended_.load() == seen) return;
  }
}

// Swaps the live buffer into the spare slot and writes it out, repeating until nothing is left.
// The caller must hold the file lock.
void Log::drainLocked() {
  for (;;) {
    // A spare left over from a failed write is retried before any swap, so older text never falls
    // behind newer text.
    if (spareFill_ == 0) {
      std::lock_guard lock(bufferMutex_);
      std::swap(buffer_, spare_);
      spareFill_ = fill_;
      fill_ = 0;
    }
    if (spareFill_ == 0) break;
    if (!writeOut({spare_.get(), spareFill_})) break;  // kept for the next flush
    spareFill_ = 0;
  }
  if (deps_.console && !consoleOn_.load() && deps_.console->isOpen()) deps_.console->close();
}

bool Log::writeOut(std::string_view text) {
  if (!file_) return false;
  auto status = file_->write(text);
  if (!status.ok()) {
    // Only a failure on the LogPath name switches to the default file; other failures keep the
    // text in the spare buffer.
    if (logPathState_ != 1) return false;
    fallBackFromLogPath(status);
    // The fallback writes its banner before this retried text, and logPathState_ is now -1, so a
    // second failure cannot switch files again.
    if (!file_ || !file_->write(text).ok()) return false;
  }
  // The console opens on the first successful write while mirroring is on and shows exactly the
  // bytes written to the file.
  if (deps_.console && consoleOn_.load()) {
    if (!deps_.console->isOpen()) deps_.console->open();
    deps_.console->write(text);
  }
  return true;
}

// --- options -------------------------------------------------------------------------------

void Log::setOptions(std::uint64_t options) {
  options_.store(options);
  // The mirror is copied under the config lock and called outside it, so a slow mirror does not
  // hold up other callers of that lock.
  std::function<void(std::uint16_t)> mirror;
  {
    std::lock_guard lock(configMutex_);
    mirror = optionsMirror_;
  }
  if (mirror) mirror(toMirrorWord(options));
}

void Log::setOptionsMirror(std::function<void(std::uint16_t)> mirror) {
  {
    std::lock_guard lock(configMutex_);
    optionsMirror_ = std::move(mirror);
  }
  setOptions(options());
}

std::uint16_t Log::handleMirrorWrite(std::uint16_t word) {
  // A refused write still returns the current word, so the offset goes back to its old value.
  if (protect_.load()) {
    line(kBlockedMirrorFormat, word);
  } else {
    setOptions(fromMirrorWord(options(), word));
    // The note is logged after the change, so it is still written even when the new options turn
    // every bit off.
    line(kChangedMirrorFormat, word);
  }
  return toMirrorWord(options());
}

// --- sources -------------------------------------------------------------------------------

void Log::setSummarySource(std::function<CloseSummary()> source) {
  std::lock_guard lock(configMutex_);
  summarySource_ = std::move(source);
}

void Log::setSimulatorTimeSource(std::function<std::optional<SimulatorTime>()> source) {
  std::lock_guard lock(configMutex_);
  simulatorTime_ = std::move(source);
}

void Log::setFlightsFolderLine(std::string text) {
  std::lock_guard lock(configMutex_);
  flightsFolderLine_ = std::move(text);
}

void Log::setElapsedSink(std::function<void(std::uint32_t)> sink) {
  std::lock_guard lock(bufferMutex_);
  elapsedSink_ = std::move(sink);
}

void Log::setConsole(bool on) {
  consoleOn_.store(on);
  if (deps_.console) {
    // consoleOn_ is set before this lock is taken, so a drain running at the same time already
    // follows the new setting.
    std::lock_guard lock(fileMutex_);  // the console is only touched under the file lock
    if (on && isOpen() && !deps_.console->isOpen()) deps_.console->open();
    if (!on && deps_.console->isOpen()) deps_.console->close();
  }
  // Text held by the buffers goes out at once, and is mirrored when the console is now on.
  flush();
}

std::string Log::fileName() const {
  std::lock_guard lock(fileMutex_);
  return name_;
}

int Log::logPathState() const {
  std::lock_guard lock(fileMutex_);
  return logPathState_;
}

// --- opening and closing -------------------------------------------------------------------

bool Log::openFresh(const std::string& name, Existing existing, platform::FileStatus& error) {
  auto& fs = *deps_.fileSystem;
  std::string target = name;
  if (fs.exists(name)) {
    // With Existing::Avoid this status stays unsuccessful, so an existing file always leads to the
    // alternative names.
    platform::FileStatus moved{ENOENT, "not moved"};
    if (existing == Existing::RotateToPrev) {
      const std::string previous = previousLogName(name);
      (void)fs.remove(previous);
      moved = fs.rename(name, previous);
    }
    if (!moved.ok()) {
      // Creating over a log we could not move would destroy it: use a free name instead.
      target.clear();
      for (int n = 1; n <= kAlternativeNames && target.empty(); ++n) {
        const std::string alternative = alternativeLogName(name, n);
        if (!fs.exists(alternative)) target = alternative;
      }
      if (target.empty()) {
        // When all nine alternatives exist, the error is the failed move, or this "not moved"
        // status in Avoid mode.
        error = std::move(moved);
        return false;
      }
    }
  }
  auto opened = fs.createForWrite(target);
  if (!opened.status.ok()) {
    error = std::move(opened.status);
    return false;
  }
  file_ = std::move(opened.file);
  name_ = target;
  return true;
}

bool Log::openWithAttempts(const std::string& name, Existing existing, platform::FileStatus& error) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (attempt > 0) deps_.sleepMs(kOpenRetryMs);
    if (openFresh(name, existing, error)) return true;
  }
  return false;
}

// On failure with the LogPath name, the note is built from the last attempt's error and the
// default name is tried with "_prev" rotation whatever `existing` was. intendedName_ follows the
// name being tried.
bool Log::openAnyLocked(const std::string& name, Existing existing, std::string& failureNote) {
  intendedName_ = name;
  platform::FileStatus error;
  if (openWithAttempts(name, existing, error)) return true;
  if (logPathState_ == 1) {
    logPathState_ = -1;
    failureNote = logPathFailureNote(error);
  }
  if (name == setup_.defaultName) return false;
  intendedName_ = setup_.defaultName;
  return openWithAttempts(setup_.defaultName, Existing::RotateToPrev, error);
}

std::string Log::logPathFailureNote(const platform::FileStatus& error) const {
  // The same error number is printed in decimal and in hex.
  std::string note = formatText(kLogPathNoteFormat, error.error, static_cast<unsigned>(error.error));
  note += formatText(kLogPathLineFormat, setup_.logPathName.c_str());
  note += formatText(kErrorLineFormat, error.message.c_str());
  return note;
}

// Runs under the file lock from writeOut(). If the default name also fails, the log ends up closed
// with LogOptions 0, which stops lineIf() output.
void Log::fallBackFromLogPath(const platform::FileStatus& error) {
  file_.reset();
  logPathState_ = -1;
  intendedName_ = setup_.defaultName;
  platform::FileStatus ignored;
  if (!openWithAttempts(setup_.defaultName, Existing::RotateToPrev, ignored)) {
    open_.store(false);
    setOptions(0);
    return;
  }
  writeBanner(BannerKind::Startup, logPathFailureNote(error));
}

bool Log::start(StartMode mode) {
  // With no buffer the log was never configured, so nothing can open.
  if (!buffer_) return false;
  std::lock_guard lock(fileMutex_);
  if (mode != StartMode::Startup) {
    restartLocked(mode);
    return open_.load();
  }
  const bool useLogPath = !setup_.logPathName.empty();
  logPathState_ = useLogPath ? 1 : 0;
  consoleOn_.store(setup_.console);
  std::string failureNote;
  if (!openAnyLocked(useLogPath ? setup_.logPathName : setup_.defaultName, Existing::RotateToPrev, failureNote)) {
    setOptions(0);
    return false;
  }
  open_.store(true);
  writeBanner(BannerKind::Startup, failureNote);
  return true;
}

// The banner goes straight to the file under the file lock, so it comes before any lines still
// buffered. The time line sits last at start-up but ahead of the flights line and the user note in
// user-started logs.
void Log::writeBanner(BannerKind kind, std::string_view failureNote) {
  std::string banner = formatText(kBannerFormat, kVersionText, kBuildDateText);
  std::string flights;
  {
    std::lock_guard lock(configMutex_);
    banner += early_;
    flights = flightsFolderLine_;
  }
  banner += failureNote;
  if (kind != BannerKind::Startup) {
    banner += timeLine();
    if (!flights.empty()) banner += formatText(kLineFormat, static_cast<unsigned long>(elapsedMs()), flights.c_str());
    banner += kind == BannerKind::Continuation ? kContinuationNote : kRestartedNote;
  }
  banner += formatText(kRunningInsideFormat, kSimulatorName, setup_.windowsSuffix.c_str());
  banner += setup_.moduleBase ? formatText(kModuleBaseFormat, *setup_.moduleBase) : std::string(kModuleRenamed);
  if (kind == BannerKind::Startup) banner += timeLine();
  (void)writeOut(banner);
}

std::string Log::timeLine() {
  const platform::LocalTime now = deps_.localTime();
  std::string text = formatText(kTimeLineFormat, static_cast<unsigned long>(elapsedMs()), now.day, now.month, now.year,
                            now.hour, now.minute, now.second);
  std::function<std::optional<SimulatorTime>()> source;
  {
    std::lock_guard lock(configMutex_);
    source = simulatorTime_;
  }
  // The simulator part is added only when a source is set and returns a value.
  if (source) {
    if (const auto sim = source()) {
      text += formatText(kSimulatorTimeFormat, sim->hour, sim->minute, sim->second, sim->zuluHour, sim->zuluMinute);
    }
  }
  return text + "\r\n";
}

std::string Log::summaryText(const CloseSummary& s) {
  std::string text = timeLine();
  text += formatText(kLineFormat, static_cast<unsigned long>(elapsedMs()), kClosingLine);
  text += formatText(kFrameRatesFormat, s.minFrameRate, s.maxFrameRate);
  if (s.runningSeconds > 0) {
    // Rounded to the nearest second: 59.5 gives 60 "secs", and 0.6 gives 1 "sec".
    const int seconds = static_cast<int>(s.runningSeconds + 0.5);
    text += formatText(kAverageRateFormat, seconds, seconds == 1 ? "" : "s", s.averageFrameRate);
    if (s.weatherWriteIntervalMs > 0) text += formatText(kWeatherIntervalFormat, s.weatherWriteIntervalMs);
  }
  // Traffic lines are skipped while traffic is inhibited; the deletions line appears only when a
  // limit is set.
  if (!s.trafficInhibited) {
    text += formatText(kMaxTrafficFormat, s.maxAiTraffic);
    if (s.trafficLimit > 0) text += formatText(kTrafficDeletionsFormat, s.trafficDeletions);
  }
  text += formatText(kMemoryFormat, s.allocations, s.frees, kClosedStars);
  return text;
}

void Log::closeFileLocked(const CloseSummary& summary) {
  if (!file_) return;
  // Cleared first, so line() and text() stop buffering before the final drain.
  open_.store(false);
  drainLocked();
  // Written directly: appending under the file lock could need the lock we hold.
  (void)writeOut(summaryText(summary));
  // A sync is done only for a LogPath file.
  if (logPathState_ == 1 && file_) (void)file_->sync();
  file_.reset();
  std::lock_guard lock(bufferMutex_);
  // Lines buffered after the drain are discarded, since no file remains to take them.
  fill_ = 0;
}

void Log::close(const CloseSummary& summary) {
  if (!buffer_) return;
  std::lock_guard lock(fileMutex_);
  closeFileLocked(summary);
  if (deps_.console && deps_.console->isOpen()) deps_.console->close();
}

void Log::restartLocked(StartMode mode) {
  // Restarting from a closed log with LogOptions 0 restores the default options, so the new log is
  // not silent.
  if (mode == StartMode::NewLog && !open_.load() && options() == 0) setOptions(kDefaultLogOptions);
  const bool wasOpen = open_.load() && file_;
  if (wasOpen) {
    drainLocked();
    (void)writeOut(formatText(kClosedByUserFormat, mode == StartMode::NewLog ? kContinuedNew : kContinuedLess));
    std::function<CloseSummary()> source;
    {
      std::lock_guard lock(configMutex_);
      source = summarySource_;
    }
    closeFileLocked(source ? source() : CloseSummary{});
    auto& fs = *deps_.fileSystem;
    // Each rotation in the run gets the next number, starting at 1. Any file already at that
    // number is moved to its previous-numbered name, and the old log moves to the number.
    const int n = ++continuation_;
    const std::string numbered = numberedLogName(intendedName_, n, false);
    const std::string numberedPrevious = numberedLogName(intendedName_, n, true);
    (void)fs.remove(numberedPrevious);
    if (fs.exists(numbered)) (void)fs.rename(numbered, numberedPrevious);
    // If this move fails the continuation avoids the old name rather than emptying it.
    (void)fs.rename(name_, numbered);
  }
  if (mode == StartMode::Stop) {
    setOptions(0);
    return;
  }
  std::string failureNote;
  // After a LogPath failure intendedName_ is already the default name, so the user's restart opens
  // there.
  if (!openAnyLocked(intendedName_.empty() ? setup_.defaultName : intendedName_, Existing::Avoid, failureNote)) {
    setOptions(0);
    return;
  }
  open_.store(true);
  writeBanner(wasOpen ? BannerKind::Continuation : BannerKind::Restarted, failureNote);
}

}  // namespace vexlor::log
