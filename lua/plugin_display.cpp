// The plug-in display shared by all plug-ins (whole texts, numbered lines, display timers) and `ipc.ask` questions.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "lua/plugin_host.h"

namespace vexlor::lua {
namespace {

// oneLine cuts every numbered line to this length once line breaks are removed.
constexpr std::size_t kLineMax = 255;
// This caps the joined multi-line text sent to the display.
constexpr std::size_t kJoinedMax = 8191;
constexpr std::size_t kQuestionMax = 958;
// Typed characters past this length are ignored, though the keys are still taken.
constexpr std::size_t kAnswerMax = 63;
constexpr std::size_t kReplyLogMax = 64;
constexpr const char* kAsks = "LUA Asks: \"";
constexpr const char* kReply = "LUA Reply: \"";
constexpr std::int64_t kNormalDisplay = 1;
// This is the colour passed for a question asked without highlight; a highlighted question passes
// 0.
constexpr std::int64_t kWhite = std::int64_t(1) << 63;

// Key messages and the virtual keys that edit an answer.
constexpr std::uint32_t kKeyDown = 0x100, kKeyUp = 0x101, kChar = 0x102;
constexpr std::uint64_t kVkBack = 0x08, kVkReturn = 0x0D, kVkEscape = 0x1B, kVkDelete = 0x2E;

// Carriage returns and line feeds are dropped rather than counted, so a 300-character text with
// breaks still keeps its first 255 other characters.
std::string oneLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (line.size() == kLineMax) break;
    line.push_back(c);
  }
  return line;
}

}  // namespace

void PluginHost::display(PluginContext& ctx, std::string_view text, std::int32_t time) {
  {
    // The lock is only tried, because a display request must not wait on another thread holding
    // the display.
    std::unique_lock guard(displayLock_, std::try_to_lock);
    if (!guard.owns_lock()) return;  // busy: the request is dropped
    // An empty text clears only a display this plug-in owns; it leaves another plug-in's text
    // alone.
    if (text.empty()) {
      if (displayOwner_ != &ctx) return;
      displayOwner_ = nullptr;
      displayUntilMs_ = 0;
    } else {
      displayOwner_ = &ctx;
      // The absolute value is masked to 14 bits. Example: -5 gives 5 s, and 20000 gives 20000 &
      // 0x3FFF = 3616 s. A result of 0 means no timeout.
      const std::int32_t seconds = (time < 0 ? -time : time) & 0x3FFF;
      displayUntilMs_ = seconds == 0 ? 0 : ports_.elapsedMs() + static_cast<std::uint64_t>(seconds) * 1000;
    }
    // A whole text replaces any numbered lines, so the next lineDisplay starts from an empty list.
    lineCount_ = 0;
  }
  // The text is copied so the UI lambda does not depend on the caller's view. onUi blocks until
  // the UI thread has run the lambda or the plug-in is stopped.
  std::string copy(text);
  (void)onUi(ctx, [this, copy, time] { seams_.display->show(copy, time); });
}

void PluginHost::lineDisplay(PluginContext& ctx, std::string_view text, std::int64_t line) {
  std::string joined;
  {
    std::unique_lock guard(displayLock_, std::try_to_lock);
    if (!guard.owns_lock()) return;
    if (displayOwner_ != &ctx) lineCount_ = 0;  // another plug-in's lines are not kept under ours
    const std::string t = oneLine(text);
    if (line == 0) {
      lines_[0] = t;
      for (std::size_t i = 1; i < lines_.size(); ++i) lines_[i].clear();
      lineCount_ = 1;
    } else if (line > 0 && line <= 32) {
      for (int i = lineCount_; i < line - 1; ++i) lines_[static_cast<std::size_t>(i)].clear();
      lines_[static_cast<std::size_t>(line - 1)] = t;
      lineCount_ = static_cast<int>(line);
    } else if (line < 0 && line >= -32) {
      const int n = static_cast<int>(-line);
      if (lineCount_ >= n) {  // keeps the last n lines scrolling
        for (int i = 0; i + 1 < lineCount_; ++i) lines_[static_cast<std::size_t>(i)] = std::move(lines_[static_cast<std::size_t>(i + 1)]);
        lines_[static_cast<std::size_t>(lineCount_ - 1)] = t;
      } else {
        lines_[static_cast<std::size_t>(lineCount_)] = t;
        ++lineCount_;
      }
    } else {
      // A line outside -32..32 changes nothing, not even the display's owner.
      return;
    }
    displayOwner_ = &ctx;
    // Numbered lines never time out, whatever an earlier display call set.
    displayUntilMs_ = 0;
    for (int i = 0; i < lineCount_; ++i) {
      if (i > 0) joined.push_back('\n');
      joined += lines_[static_cast<std::size_t>(i)];
    }
    if (joined.size() > kJoinedMax) joined.resize(kJoinedMax);
  }
  // An empty joined text would clear the display; a lone blank line keeps it shown.
  if (joined.empty()) joined = " ";
  (void)onUi(ctx, [this, joined] { seams_.display->show(joined, 0); });
}

// This takes the lock by blocking, unlike the display calls, so a kill or thread end always drops
// its display. It posts to the UI without waiting.
void PluginHost::clearDisplayOf(PluginContext& ctx) {
  {
    std::lock_guard guard(displayLock_);
    if (displayOwner_ != &ctx) return;
    displayOwner_ = nullptr;
    displayUntilMs_ = 0;
    lineCount_ = 0;
  }
  (void)ports_.toUi([this] { seams_.display->show("", 0); });
}

// Clears an expired timed display. A busy lock just leaves it for a later tick.
void PluginHost::tick() {
  {
    std::unique_lock guard(displayLock_, std::try_to_lock);
    if (!guard.owns_lock() || displayUntilMs_ == 0 || ports_.elapsedMs() < displayUntilMs_) return;
    displayOwner_ = nullptr;
    displayUntilMs_ = 0;
    lineCount_ = 0;
  }
  (void)ports_.toUi([this] { seams_.display->show("", 0); });
}

bool PluginHost::asking() const {
  std::lock_guard guard(askLock_);
  // This is true only from the moment a plug-in takes the question until Enter or Escape sets an
  // outcome.
  return asker_ != nullptr && askOutcome_ == 0;
}

void PluginHost::showQuestion(bool done) {
  // Under askLock_.
  if (done) {
    (void)ports_.toUi([this] { seams_.display->question("", kNormalDisplay); });
    return;
  }
  // Example: question "Name?" with answer "ab" shows "Name?", a blank line, then "ab_" with the
  // underscore as cursor.
  std::string text = question_ + "\n \n" + answer_ + "_";
  const std::int64_t colour = highlight_ ? 0 : kWhite;
  (void)ports_.toUi([this, text = std::move(text), colour] { seams_.display->question(text, colour); });
}

// Returns the typed text on Enter. It returns nothing on Escape or when the plug-in is stopped,
// whether that happens while waiting its turn or while its question is shown.
std::optional<std::string> PluginHost::ask(PluginContext& ctx, std::string_view question, bool highlight) {
  auto debugLine = [&](const std::string& line) {
    if (!debugging(ctx)) return;
    if (ctx.log && ctx.log->isOpen()) ctx.log->line(ports_.elapsedMs(), line);
    else ports_.log(line);
  };
  debugLine(kAsks + std::string(question));
  // kAsking stays set for the whole call and is cleared at the end, together with kAnswered,
  // whatever the outcome.
  ctx.flags.fetch_or(slotflag::kAsking);
  // Waits up to ms and returns false only if a stop is requested. A signal() without a stop just
  // rechecks and keeps waiting.
  auto pause = [&ctx](std::chrono::milliseconds ms) {
    std::unique_lock lock(ctx.waitLock);
    return !ctx.wake.wait_for(lock, ms, [&] { return ctx.stopRequested.load(); });
  };
  // One question at a time: wait until no other plug-in asks.
  bool stopped = false;
  // This polls every 100 ms, because nothing signals a waiting plug-in when the current asker
  // releases the question.
  while (true) {
    {
      std::lock_guard guard(askLock_);
      if (asker_ == nullptr) {
        asker_ = &ctx;
        question_ = std::string(question.substr(0, kQuestionMax));
        answer_.clear();
        highlight_ = highlight;
        askOutcome_ = 0;
        showQuestion(false);
        break;
      }
    }
    if (!pause(std::chrono::milliseconds(100))) {
      stopped = true;
      break;
    }
  }
  std::optional<std::string> result;
  if (!stopped) {
    while (true) {
      {
        std::lock_guard guard(askLock_);
        if (askOutcome_ != 0) {
          // An outcome of 1 means Enter and 2 means Escape. Only Enter yields an answer.
          if (askOutcome_ == 1) result = answer_;
          break;
        }
      }
      if (!pause(std::chrono::milliseconds(100))) {
        std::lock_guard guard(askLock_);
        showQuestion(true);  // a stopped plug-in leaves no question on the screen
        break;
      }
    }
    // Releasing asker_ lets the next polling plug-in put up its question.
    std::lock_guard guard(askLock_);
    asker_ = nullptr;
    question_.clear();
    answer_.clear();
    askOutcome_ = 0;
  }
  ctx.flags.fetch_and(~(slotflag::kAsking | slotflag::kAnswered));
  if (result) debugLine(kReply + result->substr(0, kReplyLogMax));
  return result;
}

// Returns true when the key was taken by the question, so it goes no further. It returns false
// when no question is open, or for messages other than the three key messages.
bool PluginHost::questionKey(std::uint32_t message, std::uint64_t code) {
  std::lock_guard guard(askLock_);
  if (asker_ == nullptr || askOutcome_ != 0) return false;
  if (message == kKeyUp) return true;  // the simulator sees none of the typing
  if (message == kChar) {
    // Control characters and DEL are swallowed without being added.
    if (code < 0x20 || code >= 0x7F) return true;
    if (answer_.size() < kAnswerMax) {
      answer_.push_back(static_cast<char>(code));
      showQuestion(false);
    }
    return true;
  }
  if (message != kKeyDown) return false;
  switch (code) {
    case kVkBack:
      if (!answer_.empty()) answer_.pop_back();
      showQuestion(false);
      break;
    case kVkDelete:
      answer_.clear();
      showQuestion(false);
      break;
    case kVkEscape:
      askOutcome_ = 2;
      showQuestion(true);
      // This wakes the asker's pause at once, so the result is not delayed by the 100 ms poll.
      asker_->signal();
      break;
    case kVkReturn:
      askOutcome_ = 1;
      asker_->flags.fetch_or(slotflag::kAnswered);
      showQuestion(true);
      asker_->signal();
      break;
    default: break;
  }
  return true;
}

}  // namespace vexlor::lua
