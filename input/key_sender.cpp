// SendKeyToFS and ServeKeyQueue: keystrokes to the simulator's main window through one bounded queue.
#include <cstdio>

#include "input/joysticks.h"
#include "input/keys.h"

namespace vexlor::input {
namespace {

// Turns each SendKeyToFS call into key-down and key-up records and appends them, under one lock,
// to a single bounded queue. ServeKeyQueue copies that queue, hands the copy to the send
// dependency outside the lock, and removes as many records as were reported sent. held_ tracks the
// modifier bits the module keeps down, so a later key with the same modifiers does not press them
// again. A press-and-release without Alt is queued as a press only, and its release waits in
// pending_ until kReleaseDelayMs has passed at a serve or another key arrives first.
constexpr const char* kSendLine = "SendKeyToFS(%08X=[%s], %s) ctr=%d";
constexpr const char* kSendingLine = "Sending WM_KEY%s, Key=%d%s (Scan code %d), Ctr=%d";
constexpr const char* kFailedLine = "... but SendInput() failed, sent %d events!";
constexpr const char* kQueueFullLine = "SendKeyToFS: key queue full, %08X not sent";

struct Modifier {
  std::uint32_t bit;
  std::uint16_t key;
};
// Pressed in this order, released in the reverse one.
constexpr Modifier kModifiers[] = {{shift::kShift, vk::kShift}, {shift::kCtrl, vk::kCtrl},     {shift::kAlt, vk::kAlt},
                                   {shift::kTab, vk::kTab},     {shift::kWindows, vk::kLeftWin}, {shift::kMenu, vk::kApps}};
// Mask of all six modifier bits, so that clearing a released key from held_ touches only its
// modifiers and never its key code in bits 0-15.
constexpr std::uint32_t kModifierBits = shift::kShift | shift::kCtrl | shift::kAlt | shift::kTab | shift::kWindows |
                                        shift::kMenu;

platform::KeyRecord record(std::uint16_t key, bool up) {
  // The navigation block's keys are extended keys.
  return {key, platform::scanCodeOf(key), up, key >= 33 && key <= 46};
}

// snprintf cuts output longer than the 200-byte buffer, so a long key description shortens the log
// line instead of overrunning it.
std::string fmt(const char* format, auto... args) {
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

const char* modifierName(std::uint16_t key) {
  switch (key) {
    case vk::kTab: return " (Tab)";
    case vk::kShift: return " (Shift)";
    case vk::kCtrl: return " (Control)";
    case vk::kAlt: return " (Alt)";
    case vk::kLeftWin:
    case vk::kRightWin: return " (Win)";
    case vk::kApps: return " (Menu)";
    default: return "";
  }
}

}  // namespace

KeySender::KeySender(Deps deps) : deps_(std::move(deps)) { queue_.reserve(kQueueSize); }

bool KeySender::logging() const { return (deps_.log->options() & logbit::kButtonsKeys) != 0; }

bool KeySender::holdsShift() const {
  std::lock_guard lock(mutex_);
  return held_ & shift::kShift;
}

std::size_t KeySender::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// The key's up record comes first, then its modifiers are released in the reverse of kModifiers'
// press order (Menu, Windows, Tab, Alt, Ctrl, Shift).
void KeySender::addRelease(std::uint32_t key, Records& out) const {
  out.push_back(record(static_cast<std::uint16_t>(key & 0xFFFF), true));
  for (int i = 5; i >= 0; --i)
    if (key & kModifiers[i].bit) out.push_back(record(kModifiers[i].key, true));
}

bool KeySender::SendKeyToFS(std::uint32_t key, int mode) {
  std::lock_guard lock(mutex_);
  if (logging())
    deps_.log->line(fmt(kSendLine, key, keyDescriptionOf(key).c_str(), mode == kRelease ? "KEYUP" : "KEYDOWN",
                  static_cast<int>(queue_.size())));
  const auto now = deps_.clock->nowMs();
  Records records;
  // Works on a copy of held_, so a call rejected for lack of room leaves both the held modifiers
  // and the queue untouched.
  std::uint32_t held = held_;
  bool clearPending = false, repeatPending = false;
  const std::uint16_t code = static_cast<std::uint16_t>(key & 0xFFFF);
  // A new press while a press-and-release waits: the same key again is only sent down once more,
  // because its modifiers are still held. A different key first gets the waiting key's release
  // records.
  if (mode != kRelease && pending_ != 0) {
    if (pending_ == key) {
      repeatPending = true;
    } else {
      addRelease(pending_, records);
      held &= ~(pending_ & kModifierBits);
      clearPending = true;
    }
  }
  if (repeatPending) {
    records.push_back(record(code, false));
  } else if (mode != kRelease) {
    // Presses only the modifiers the key needs that are not already held; e.g. key 0x40041 (Shift
    // bit 18 plus 'A') with Shift already held yields just the A down record.
    for (const auto& m : kModifiers) {
      if (!(key & m.bit) || (held & m.bit)) continue;
      records.push_back(record(m.key, false));
      held |= m.bit;
    }
    records.push_back(record(code, false));
    // With Alt, the release records follow the press in the same call, and nothing is left
    // pending.
    if (mode == kPressRelease && (key & shift::kAlt)) {
      addRelease(key, records);
      held &= ~(key & kModifierBits);
    }
  } else {
    addRelease(key, records);
    held &= ~(key & kModifierBits);
  }
  // All of a call's records or none: a half-queued call could leave a key or a modifier held.
  if (!fits(records.size())) {
    deps_.log->line(fmt(kQueueFullLine, key));
    return false;
  }
  queue_.insert(queue_.end(), records.begin(), records.end());
  held_ = held;
  if (clearPending) pending_ = 0;
  // Only a non-Alt press-and-release becomes pending; releaseDue queues its release later, and a
  // repeat of the same key restarts the wait.
  if (mode == kPressRelease && !(key & shift::kAlt)) {
    pending_ = key;
    pendingSince_ = now;
  }
  return true;
}

void KeySender::releaseDue(std::uint64_t now) {
  // The wait must be strictly longer than kReleaseDelayMs: a press at 1000 ms is released by the
  // first serve at 1101 ms or later.
  if (pending_ == 0 || now - pendingSince_ <= kReleaseDelayMs) return;
  Records records;
  addRelease(pending_, records);
  if (!fits(records.size())) return;  // tried again on the next serve: the key is never left down
  queue_.insert(queue_.end(), records.begin(), records.end());
  held_ &= ~(pending_ & kModifierBits);
  pending_ = 0;
}

void KeySender::ServeKeyQueue() {
  Records sending;
  {
    std::lock_guard lock(mutex_);
    const auto now = deps_.clock->nowMs();
    releaseDue(now);
    // The interval applies only after a first serve; e.g. after a serve at 500 ms, a call at 509
    // ms returns and one at 510 ms sends.
    if (queue_.empty() || (served_ && now - lastServeMs_ < kServeIntervalMs)) return;
    served_ = true;
    lastServeMs_ = now;
    // A copy is sent so that the lock is free during logging and sending. SendKeyToFS may append
    // meanwhile, which is why only the sent prefix is erased below.
    sending = queue_;
  }
  if (logging()) {
    int counter = 0;
    for (const auto& r : sending)
      deps_.log->line(fmt(kSendingLine, r.up ? "UP" : "DOWN", r.virtualKey, modifierName(r.virtualKey), r.scanCode, counter++));
  }
  if (keyboardFocus_ && deps_.focus) deps_.focus();
  // Without a send dependency nothing counts as sent, and the whole queue stays for the next
  // serve.
  const int sent = deps_.send ? deps_.send(sending) : 0;
  if (sent < static_cast<int>(sending.size())) deps_.log->line(fmt(kFailedLine, sent));
  std::lock_guard lock(mutex_);
  // Erases only the sent prefix, clamped to 0 and to the queue size, so unsent records keep their
  // order and go out first on the next serve.
  queue_.erase(queue_.begin(), queue_.begin() + std::min<std::ptrdiff_t>(std::max(sent, 0), static_cast<std::ptrdiff_t>(queue_.size())));
}

}  // namespace vexlor::input
