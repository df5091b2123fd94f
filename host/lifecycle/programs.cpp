// The [Programs] section: Run and RunIf entries, their option words, start passes and stop.
#include "host/lifecycle/programs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "settings/value_syntax.h"
#include "platform/command_line.h"
#include "platform/text.h"
#include "platform/text_scan.h"

namespace vexlor::host {
namespace {

// Keys are upper-cased before comparison, so these prefixes must stay upper case.
constexpr std::string_view kRunKey = "RUN";
constexpr std::string_view kRunIfKey = "RUNIF";
constexpr const char* kRunFormat = "Run: \"%s\"";
constexpr const char* kCouldNotRunFormat = "VEXLOR couldn't run: \"%s\" [Error=%d]";
constexpr const char* kAffinitySetFormat = "  Affinity Mask set to %d [x%02X], \"%s\"";
constexpr const char* kAffinityFailedFormat = "  Couldn't set AffinityMask %d [x%02X]: Error=%d, \"%s\" ";
constexpr const char* kAboutToKillFormat = "About to KILL process \"%s\"";
constexpr const char* kNotAccessibleFormat = "Process to kill not accessible, error %08X";
constexpr const char* kTerminateFailedFormat = "TerminateProcess failed, error %08X";
// Bounds for both DELAY=n and the [Programs] Delay value.
constexpr int kMinDelay = 1;
constexpr int kMaxDelay = 60;

using platform::trim;

/// "Run7" -> 7 when the rest of the key is exactly 1..16.
int keyNumber(std::string_view rest) {
  // Takes one or two digits only. "7" and "07" give 7, "16" gives 16, while "17", "" or "1A" give
  // 0, which rejects the key.
  if (rest.empty() || rest.size() > 2) return 0;
  int n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= Programs::kEntriesPerKind ? n : 0;
}

// A part holding a blank, slash, backslash, dot or quote is taken as the start of the command
// line, not as an option.
bool isOptionWord(std::string_view part) {
  if (part.empty()) return false;
  return std::none_of(part.begin(), part.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '/' || c == '\\' || c == '.' || c == '"';
  });
}

// 0 becomes 1 and 90 becomes 60.
int clampDelay(std::int64_t seconds) { return static_cast<int>(std::clamp<std::int64_t>(seconds, kMinDelay, kMaxDelay)); }

// Matches are made on the upper-cased word. The number is read from the original `word` at the
// same offset, since ASCII upper-casing keeps the length. Exact "DELAY" is tested before the
// "DELAY=" prefix. Unknown words change nothing.
void applyOption(ProgramEntry& entry, std::string_view word) {
  const std::string w = platform::toUpperAscii(word);
  if (w == "HIDE") entry.show = ShowMode::Hide;
  else if (w == "MIN") entry.show = ShowMode::Minimize;
  else if (w == "MAX") entry.show = ShowMode::Maximize;
  else if (w == "HIGH") entry.priority = platform::ProcessPriority::High;
  else if (w == "LOW") entry.priority = platform::ProcessPriority::Low;
  else if (w == "KILL") entry.kill = true;
  else if (w == "CLOSE") entry.close = true;
  else if (w == "READY") entry.ready = true;
  else if (w == "DELAY") entry.delay = true;
  else if (w.starts_with("AM=")) entry.affinityMask = static_cast<std::uint64_t>(settings::parseNumber(word.substr(3)));
  else if (w.starts_with("DELAY=")) {
    entry.delay = true;
    entry.delaySeconds = clampDelay(settings::parseNumber(word.substr(6)));
  }
}

}  // namespace

std::optional<ProgramEntry> parseProgramEntry(std::string_view key, std::string_view value) {
  ProgramEntry entry;
  const std::string k = platform::toUpperAscii(trim(key));
  // RUNIF is tested first because every RUNIF key also starts with RUN.
  if (k.starts_with(kRunIfKey)) {
    entry.runIf = true;
    entry.number = keyNumber(std::string_view(k).substr(kRunIfKey.size()));
  } else if (k.starts_with(kRunKey)) {
    entry.number = keyNumber(std::string_view(k).substr(kRunKey.size()));
  }
  // Other keys, and numbers outside 1..16, leave 0 here.
  if (entry.number == 0) return std::nullopt;

  std::string_view rest = trim(value);
  // One pair of outer quotes is removed, so "\"MIN,x.exe\"" is read as MIN,x.exe.
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = trim(rest.substr(1, rest.size() - 2));
  // For "MIN, DELAY=90, C:\Tools\x.exe a,b", MIN is applied and DELAY=90 sets delay with 60
  // seconds. The loop then stops at the part with backslashes, keeping "C:\Tools\x.exe a,b" whole.
  // Parts starting with AM= or DELAY= are accepted even when they are not single words.
  for (;;) {
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos) break;
    const std::string_view part = trim(rest.substr(0, comma));
    if (!isOptionWord(part) && !platform::toUpperAscii(part).starts_with("AM=") && !platform::toUpperAscii(part).starts_with("DELAY=")) break;
    applyOption(entry, part);
    rest = trim(rest.substr(comma + 1));
  }
  // A value that is empty once the options are taken away gives no entry.
  if (platform::parseCommandLine(rest).empty()) return std::nullopt;
  entry.commandLine = std::string(rest);
  return entry;
}

Programs::Programs(Deps deps, const std::vector<std::pair<std::string, std::string>>& section)
    : deps_(std::move(deps)) {
  for (const auto& [key, value] : section) {
    auto entry = parseProgramEntry(key, value);
    if (!entry) continue;
    // First match wins, as for every key of the settings file.
    const bool duplicate = std::any_of(entries_.begin(), entries_.end(), [&](const ProgramEntry& e) {
      return e.runIf == entry->runIf && e.number == entry->number;
    });
    if (duplicate) continue;
    // Any kept DELAY entry makes the delay pass pending. A later entry with an explicit DELAY=n
    // replaces the override of an earlier one.
    if (entry->delay) {
      delayState_ = DelayState::Pending;
      if (entry->delaySeconds != 0) delayOverride_ = entry->delaySeconds;
    }
    entries_.push_back(std::move(*entry));
  }
  // The stable sort puts Run entries before RunIf entries (false sorts before true), each in
  // number order. Every pass therefore starts programs in that order, whatever the file order was.
  std::stable_sort(entries_.begin(), entries_.end(), [](const ProgramEntry& a, const ProgramEntry& b) {
    return std::pair(a.runIf, a.number) < std::pair(b.runIf, b.number);
  });
  if (!deps_.isRunning) deps_.isRunning = [](std::string_view name) { return platform::isProgramRunning(name); };
}

Programs::~Programs() = default;

void Programs::sleep(std::uint64_t ms) const {
  if (deps_.sleepMs) deps_.sleepMs(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Programs::startupPass() { runPass(Pass::Startup); }

// The first call does only the READY pass. The delay timing starts on the next call.
void Programs::tickPass() {
  if (!readyDone_) {
    readyDone_ = true;
    runPass(Pass::Ready);
    return;
  }
  if (delayState_ != DelayState::Pending) return;
  const std::uint64_t now = deps_.clock->nowMs();
  // A delayStartMs_ of 0 means the delay has not begun. The Delay setting is read, clamped and
  // written back before the override applies, so the file keeps the clamped setting. For example,
  // a setting of 90 is written as 60, while a DELAY=5 entry still waits 5 seconds.
  if (delayStartMs_ == 0) {
    std::int64_t seconds = kDefaultDelaySeconds;
    if (deps_.readDelay) {
      if (auto text = deps_.readDelay()) seconds = settings::parseNumber(*text);
    }
    delaySeconds_ = clampDelay(seconds);
    if (deps_.writeDelay) deps_.writeDelay(std::to_string(delaySeconds_));
    if (delayOverride_ != 0) delaySeconds_ = delayOverride_;
    delayStartMs_ = now != 0 ? now : 1;
    return;
  }
  // Started at 1000 ms with 10 seconds, the delay pass runs on the first tick with now >= 11000,
  // and the pending state ends.
  if (now - delayStartMs_ >= static_cast<std::uint64_t>(delaySeconds_) * 1000) {
    runPass(Pass::Delay);
    delayState_ = DelayState::None;
  } else if (now - delayStartMs_ >= kGiveUpMs) {
    delayState_ = DelayState::GivenUp;
  }
}

// The conditions put each entry in exactly one pass: DELAY in the delay pass, READY without DELAY
// in the ready pass, and neither in start-up. Entries already started are skipped.
void Programs::runPass(Pass pass) {
  for (auto& entry : entries_) {
    if (entry.started) continue;
    const bool wanted = pass == Pass::Delay    ? entry.delay
                        : pass == Pass::Ready  ? entry.ready && !entry.delay
                                               : !entry.ready && !entry.delay;
    if (wanted) start(entry);
  }
}

void Programs::start(ProgramEntry& entry) {
  const auto argv = platform::parseCommandLine(entry.commandLine);
  if (argv.empty()) return;
  // A RunIf whose executable already runs is left unstarted and is not logged.
  if (entry.runIf && deps_.isRunning(argv.front())) return;

  deps_.log->line(platform::formatText(kRunFormat, entry.commandLine.c_str()));
  platform::ProcessOptions options;
  options.priority = entry.priority;
  options.affinityMask = entry.affinityMask;
  auto started = deps_.launcher->start(entry.commandLine, options);
  // On failure the entry stays unstarted. The launcher's error is logged, and a beep is sent when
  // a notice sink exists.
  if (!started) {
    deps_.log->line(platform::formatText(kCouldNotRunFormat, entry.commandLine.c_str(), started.error()));
    if (deps_.notices != nullptr) deps_.notices->notify({platform::NoticeKind::Beep, {}, {}});
    return;
  }
  entry.started = true;
  const std::uint64_t now = deps_.clock->nowMs();
  // 0 is reserved for never started, so a clock reading of 0 is stored as 1.
  lastStartMs_ = now != 0 ? now : 1;
  platform::Process process = started.take();
  if (entry.affinityMask != 0) {
    const auto mask = static_cast<unsigned>(entry.affinityMask);
    deps_.log->line(process.affinityError() == 0
                       ? platform::formatText(kAffinitySetFormat, static_cast<int>(mask), mask, entry.commandLine.c_str())
                       : platform::formatText(kAffinityFailedFormat, static_cast<int>(mask), mask,
                                         process.affinityError(), entry.commandLine.c_str()));
  }
  // Only KILL or CLOSE processes are kept, together with the flags needed at stop.
  if (entry.kill || entry.close) kept_.push_back({std::move(process), entry.commandLine, entry.close, entry.kill});
}

// All close requests go out first, each followed by kCloseGapMs, and only then are the KILL
// entries terminated. An entry with both flags is asked to close and then terminated if it still
// runs. A process already gone is logged as not accessible with ESRCH. Clearing kept_ makes a
// second call log nothing and skip the final sleep.
void Programs::closeAtStop() {
  // snprintf truncates longer lines to fit this buffer.
  char line[1200];
  for (auto& kept : kept_) {
    if (!kept.close || !kept.process.running()) continue;
    (void)kept.process.requestClose();
    sleep(kCloseGapMs);
  }
  for (auto& kept : kept_) {
    if (!kept.kill) continue;
    if (!kept.process.running()) {
      std::snprintf(line, sizeof line, kNotAccessibleFormat, static_cast<unsigned>(ESRCH));
      deps_.log->line(line);
      continue;
    }
    std::snprintf(line, sizeof line, kAboutToKillFormat, kept.commandLine.c_str());
    deps_.log->line(line);
    if (auto killed = kept.process.terminate(); !killed) {
      std::snprintf(line, sizeof line, kTerminateFailedFormat, static_cast<unsigned>(killed.error()));
      deps_.log->line(line);
    }
  }
  const bool any = !kept_.empty();
  kept_.clear();
  if (any) sleep(kAfterStopMs);
}

}  // namespace vexlor::host
