// The message display: show text, show from a source, ask text, clear, suppression and window placements.
#include "log/message_display.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexlor::log {
namespace {

// A non-zero byte here means the simulator is not ready (see simulatorReady).
constexpr std::uint32_t kReadyOffset = 0x3364;
constexpr std::uint32_t kColourWordOffset = 0x3302;
constexpr std::uint32_t kScrollColourOffset = 0x3303;
constexpr std::uint32_t kStatusWordOffset = 0x330C;
// This is used as a mask (bit 3 of the status word): set on closing, cleared in tick.
constexpr std::uint16_t kClosingBit = 8;
constexpr std::uint32_t kAreaTextMax = 127;
constexpr std::int32_t kBlankTicks = 19;
constexpr unsigned kLogDisplays = 9;
constexpr unsigned kLogDisplaysExtra = 47;
constexpr const char* kClearBroadcast = "***DISP*** Text/menu general clear broadcast";
constexpr std::string_view kUndocked = "Undocked";
constexpr std::string_view kNewDocked = "NewDocked";
constexpr std::string_view kDocked = "Docked";

std::string sectionFor(std::string_view title) { return "Window." + std::string(title); }

bool hasPrintable(std::string_view text) {
  // Any byte above a space counts as printable, including bytes 0x80 and up, because of the
  // unsigned compare.
  for (char c : text)
    if (static_cast<unsigned char>(c) > ' ') return true;
  return false;
}

// Runs of digits, anything else separating them.
std::array<int, 4> fourNumbers(std::string_view text) {
  std::array<int, 4> n{};
  std::size_t found = 0, at = 0;
  while (found < 4 && at < text.size()) {
    if (!std::isdigit(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    long long v = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      // Digits past the bound are consumed but ignored. For example, "12345678" reads as 1234567.
      if (v < 1'000'000) v = v * 10 + (text[at] - '0');  // placements are pixels: bound the runs
      ++at;
    }
    // Numbers not found stay 0.
    n[found++] = static_cast<int>(v);
  }
  return n;
}

}  // namespace

std::string normaliseText(std::string_view text, std::size_t max) {
  std::string out;
  out.reserve(std::min(text.size(), max));
  // max limits the output. A CR LF pair or a lone CR becomes one '\n', so "a\r\nb" gives "a\nb".
  for (std::size_t i = 0; i < text.size() && out.size() < max; ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool countsAsEmpty(std::string_view text) {
  // The third byte is looked at too; past the text's end it counts as its terminator.
  auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  // For example, "" and " x" count as empty; "ab" does not, and any text of three or more bytes
  // never does.
  return text.size() <= 2 && at(0) < '!' && at(2) < '!';
}

MessageDisplay::MessageDisplay(Deps deps, DisplaySettings settings, MessageFilters filters) : deps_(std::move(deps)) {
  // Going through configure means the white-messages colour bit is also set at construction.
  configure(settings, std::move(filters));
}

void MessageDisplay::configure(DisplaySettings settings, MessageFilters filters) {
  settings_ = settings;
  filters_ = std::move(filters);
  // This only sets bit 0 of the colour word when on; when off, the word is left as it is.
  if (settings_.whiteMessages) deps_.area.setReadBits16(kColourWordOffset, 1);
}

bool MessageDisplay::simulatorReady() const {
  std::uint8_t notReady = 0;
  deps_.area.loadRead(kReadyOffset, &notReady, 1);
  return notReady == 0;
}

void MessageDisplay::sendEmptyConfigured() {
  // Empty text sent to the configured output (print line or message window) clears it.
  if (settings_.noMessageWindows) deps_.out.text(text_kind::kPrintRed, 0, text_kind::kPrintEvent, "");
  else deps_.out.text(text_kind::kMessageWindow, 0, text_kind::kWindowEvent, "");
}

void MessageDisplay::tellCleared() {
  if (deps_.log.enabled(kLogDisplays) || deps_.log.enabled(kLogDisplaysExtra)) deps_.log.line(kClearBroadcast);
  if (deps_.displayCleared) deps_.displayCleared();
}

void MessageDisplay::showText(const std::string_view* text, std::int32_t ticks, bool white, int readiness,
                              bool multiLine) {
  // readiness 0 never shows, -1 shows only when the simulator is ready, and any other value shows.
  // A null text still clears while showing is blocked.
  if (suppressed_ || readiness == 0 || (readiness == -1 && !simulatorReady())) {
    if (text == nullptr) {
      sendEmptyConfigured();
      tellCleared();
    }
    return;
  }
  // A null text becomes empty, so it clears the display and leaves onDisplay_ false.
  text_ = normaliseText(text ? *text : std::string_view{}, kTextMax);
  onDisplay_ = !countsAsEmpty(text_);

  // Wide arithmetic: the complement of a large negative time times 55 does not fit 32 bits.
  std::int64_t seconds = 0;
  if (ticks != kUntilReplaced) {
    // Negative ticks mean scrolling text, and ~t recovers the length. For example, -101 gives 100
    // ticks, and 100 * 55 / 1000 = 5 seconds.
    const std::int64_t t = ticks < 0 ? ~static_cast<std::int64_t>(ticks) : ticks;
    seconds = t * 55 / 1000;
  }
  const bool printLine = settings_.noMessageWindows || !multiLine;
  std::uint32_t type;
  if (ticks < 0) {
    std::uint8_t colour = 0;
    deps_.area.loadWrite(kScrollColourOffset, &colour, 1);
    // Scroll colour bytes 1 to 8 pick type colour-1 directly; any other value falls back to white
    // or red scrolling.
    type = colour >= 1 && colour <= 8 ? colour - 1u : white ? text_kind::kScrollWhite : text_kind::kScrollRed;
  } else if (printLine) {
    type = white ? text_kind::kPrintWhite : text_kind::kPrintRed;
  } else {
    type = text_kind::kMessageWindow;
  }
  deps_.out.text(type, static_cast<float>(seconds), printLine ? text_kind::kPrintEvent : text_kind::kWindowEvent,
                 text_);
}

void MessageDisplay::showFromSource(int source, std::int32_t word, std::string_view pluginText) {
  std::string text;
  if (deps_.mirror) {
    // Source 0 releases the mirror; source 2 shows the plug-in text up to its first NUL byte.
    if (source == 0) deps_.mirror->release();
    else if (source == 2) deps_.mirror->show(pluginText.substr(0, ::strnlen(pluginText.data(), pluginText.size())));
  }
  if (source == 0 || source == 1) {
    const std::uint32_t base = textBase(source);
    const std::uint8_t zero = 0;
    // A zero at byte 127 terminates the area text, so the 128 bytes read back always hold a
    // terminator.
    deps_.area.storeRead(base + kAreaTextMax, &zero, 1);
    char bytes[kAreaTextMax + 1];
    deps_.area.loadRead(base, bytes, sizeof bytes);
    text.assign(bytes, ::strnlen(bytes, sizeof bytes));
  } else {
    // Plug-in text is capped at kMultiLineMax, then cut at its first NUL.
    text.assign(pluginText.substr(0, std::min(pluginText.size(), kMultiLineMax)));
    text.resize(::strnlen(text.c_str(), text.size()));
  }

  // The flag is taken from the magnitude, kept wide so that -32768 and plug-in times do not overflow.
  std::int64_t w = word;
  bool white;
  const std::int64_t magnitude = w < 0 ? -w : w;
  // Bit 0x4000 of the magnitude asks for white and is removed with the sign kept. For example,
  // -0x4005 becomes -5, white. Without it, bit 0 of the colour word decides.
  if (magnitude & 0x4000) {
    w = w < 0 ? -(magnitude & ~std::int64_t{0x4000}) : (magnitude & ~std::int64_t{0x4000});
    white = true;
  } else {
    std::uint16_t colourWord = 0;
    deps_.area.loadRead(kColourWordOffset, &colourWord, 2);
    white = (colourWord & 1) != 0;
  }
  if (w == -1) w = -600;
  // Seconds become 55 ms ticks. For example, 10 gives 181 ticks, and -1 is first treated as -600.
  std::int64_t ticks64 = w * 1000 / 55;
  // The clamp keeps positive results below kUntilReplaced, so only a zero result means shown until
  // replaced.
  ticks64 = std::clamp<std::int64_t>(ticks64, -kUntilReplaced, kUntilReplaced - 1);
  std::int32_t ticks = ticks64 == 0 ? kUntilReplaced : static_cast<std::int32_t>(ticks64);

  // Blank text saves the window placements and shows for 19 ticks, about one second.
  if (!hasPrintable(text)) {
    savePlacements();
    ticks = kBlankTicks;
  }

  bool multi = source == 1 || source == 2 || text.find_first_of("\r\n") != std::string::npos;
  if (source == 0) {
    // A filter result of 0 drops the text, 1 forces single-line, 2 forces multi-line, and anything
    // else keeps the choice above.
    switch (filters_.check(text, false)) {
      case 0: return;
      case 1: multi = false; break;
      case 2: multi = true; break;
      default: break;
    }
  }
  bool show;
  std::string shown;
  if (multi) {
    multiLine_ = normaliseText(text, kMultiLineMax);
    // The normalised text is written back to the area, cut to 127 bytes and padded with zeros.
    if (source == 0 || source == 1) {
      char back[kAreaTextMax + 1] = {};
      std::memcpy(back, multiLine_.data(), std::min<std::size_t>(multiLine_.size(), kAreaTextMax));
      deps_.area.storeRead(textBase(source), back, sizeof back);
    }
    // Multi-line text needs a ready simulator; single-line text needs suppressSingleline off.
    show = simulatorReady();
    shown = multiLine_;
  } else {
    show = !settings_.suppressSingleline;
    shown = std::move(text);
  }
  if (!show || (deps_.macroMakerActive && deps_.macroMakerActive())) return;
  const std::string_view view = shown;
  // Readiness 0 makes showText skip multi-line text under suppressMultilineFS; otherwise 1,
  // because readiness was already settled above.
  showText(&view, ticks, white, multi && settings_.suppressMultilineFS ? 0 : 1, multi);
}

void MessageDisplay::askText(std::string_view text, std::int64_t lParam) {
  // An lParam of 1 clears; otherwise a negative lParam means white, and readiness -1 rechecks the
  // simulator.
  if (lParam == 1) {
    if (deps_.mirror) deps_.mirror->blank();
    if (!suppressed_) sendEmptyConfigured();
    return;
  }
  const std::string_view view = text.substr(0, ::strnlen(text.data(), text.size()));
  if (deps_.mirror) deps_.mirror->show(view);
  showText(&view, kUntilReplaced, lParam < 0, -1, true);
}

bool MessageDisplay::clear(bool suppress) {
  const bool was = suppressed_;
  if (deps_.mirror) deps_.mirror->blank();
  // Clearing happens only when text is on display and the macro maker is not active.
  if (onDisplay_ && !(deps_.macroMakerActive && deps_.macroMakerActive())) {
    if (!suppressed_) {
      deps_.out.text(text_kind::kPrintRed, 0, text_kind::kPrintEvent, "");
      sendEmptyConfigured();
    }
    sendEmptyConfigured();
    tellCleared();
    onDisplay_ = false;
  }
  if (suppress) suppressed_ = true;
  // The suppression state from before this call is returned.
  return was;
}

void MessageDisplay::simulatorClosing() {
  (void)clear(true);
  deps_.area.setReadBits16(kStatusWordOffset, kClosingBit);
  // At least 1, because 0 means no suppression timer is running.
  suppressedAtMs_ = std::max<std::uint64_t>(1, deps_.clock.nowMs());
}

void MessageDisplay::tick() {
  const auto now = deps_.clock.nowMs();
  // After kSuppressionMs, suppression ends and the closing bit is cleared by a read-modify-write
  // of the status word.
  if (suppressedAtMs_ != 0 && now - suppressedAtMs_ >= kSuppressionMs) {
    suppressed_ = false;
    suppressedAtMs_ = 0;
    std::uint16_t status = 0;
    deps_.area.loadRead(kStatusWordOffset, &status, 2);
    status = static_cast<std::uint16_t>(status & ~kClosingBit);
    deps_.area.storeRead(kStatusWordOffset, &status, 2);
  }
  if (deps_.windows == nullptr) return;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    auto& slot = slots_[i];
    // A delayed restore fires once when due; 0 means none is pending.
    if (slot.delayedRestoreMs == 0 || now < slot.delayedRestoreMs) continue;
    slot.delayedRestoreMs = 0;
    if (auto w = deps_.windows->findByTitle(kMessageWindowTitles[i])) restorePlacement(w->handle, w->docked);
  }
}

int MessageDisplay::slotOf(std::string_view title) const {
  for (std::size_t i = 0; i < kMessageWindowTitles.size(); ++i)
    if (kMessageWindowTitles[i] == title) return static_cast<int>(i);
  return -1;
}

void MessageDisplay::savePlacements() {
  if (deps_.windows == nullptr || deps_.store == nullptr) return;
  for (std::size_t i = 0; i < kMessageWindowTitles.size(); ++i) {
    const auto found = deps_.windows->findByTitle(kMessageWindowTitles[i]);
    if (!found) continue;
    // A docked window is saved only while the main window is full screen and no delayed restore is
    // pending for it.
    if (found->docked && (!deps_.windows->mainFullScreen() || slots_[i].delayedRestoreMs != 0)) continue;
    const auto where = deps_.windows->placement(found->handle);
    if (!where) continue;
    char value[64];
    std::snprintf(value, sizeof value, "%d, %d, %d, %d", where->left, where->top, where->width, where->height);
    const auto section = sectionFor(kMessageWindowTitles[i]);
    // The placement goes under NewDocked or Undocked, and the Docked key is removed.
    deps_.store->write(section, found->docked ? kNewDocked : kUndocked, value);
    deps_.store->remove(section, kDocked);
  }
}

void MessageDisplay::restorePlacement(std::uint64_t window, bool docked) {
  if (!settings_.restoreSimcWindows || deps_.windows == nullptr || deps_.store == nullptr) return;
  const auto title = deps_.windows->titleOf(window);
  const int slot = slotOf(title);
  if (slot < 0) return;
  const auto section = sectionFor(title);
  deps_.store->remove(section, kDocked);
  // The Docked key is removed even when a docked window outside full screen is left where it is.
  if (docked && !deps_.windows->mainFullScreen()) return;
  const auto value = deps_.store->read(section, docked ? kNewDocked : kUndocked);
  if (!value) return;
  const auto n = fourNumbers(*value);
  // Restored sizes are at least 50 by 25.
  deps_.windows->place(window, {n[0], n[1], std::max(n[2], 50), std::max(n[3], 25)});
  // The window settles before it is looked at again; the user-interface thread is not held for it.
  slots_[static_cast<std::size_t>(slot)].settleUntilMs = deps_.clock.nowMs() + kSettleMs;
}

void MessageDisplay::windowNotice(std::uint64_t window, bool docked) {
  if (deps_.windows == nullptr) return;
  const int index = slotOf(deps_.windows->titleOf(window));
  if (index < 0) return;
  auto& slot = slots_[static_cast<std::size_t>(index)];
  const auto now = deps_.clock.nowMs();
  // Notices during settling are ignored, so the restore's own moves are not saved.
  if (now < slot.settleUntilMs) return;
  const int present = deps_.windows->mainFullScreen() ? 1 : 0;
  // A docked mode change takes two notices: the first only marks it, and the second restores. In
  // full screen, a second restore is also scheduled after settling.
  if (docked && slot.mode != present) {
    if (!slot.changeMarked) {
      slot.changeMarked = true;
      return;
    }
    slot.mode = present;
    slot.changeMarked = false;
    restorePlacement(window, docked);
    if (present == 1) slot.delayedRestoreMs = now + kSettleMs;
    return;
  }
  // Any other notice saves the placements of every message window found.
  savePlacements();
}

}  // namespace vexlor::log
