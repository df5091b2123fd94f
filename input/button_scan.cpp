// Button scans: reading the words, the watch slots at 0x2910, conditions, repeats and actions.
#include <cstdio>
#include <cstring>

#include "input/buttons.h"
#include "ipc/offset_area.h"

namespace vexlor::input {
namespace {

// Builds per-PC button words and turns their changes into key and control actions. readWords fills
// a Record with current, previous, toggle and POV state. For PC 0 it reads local joysticks, the
// nine virtual words in the offset area and the device words set by messages. For other PCs it
// uses the words staged by setRemoteWords. ScanButtons then services the watch slots (full local
// scans only). For each matching entry, eventFor classifies the change and act checks the entry's
// conditions before sending through ButtonOutput. load marks which local joysticks need reading.
// records_ holds PC 0 from construction and gains a record when another PC first reports.
constexpr int kVirtualFirst = 64;
constexpr int kVirtualLast = 72;
constexpr int kDeviceWordsFirst = 73;

// Rounds hundredths of a degree to the nearest 45-degree step and adds 1. For example, 9000 gives
// 11250 / 4500 % 8 + 1 = 3, and 34000 wraps to 1. A POV with all of its low 16 bits set is centred
// and gives 0.
std::uint8_t povDirection(std::uint32_t pov) {
  if ((pov & 0xFFFF) == 0xFFFF) return 0;
  return static_cast<std::uint8_t>(((pov + 2250) / 4500) % 8 + 1);
}

}  // namespace

// PC 0 always has a record, so the local scan always finds one.
ButtonScanner::ButtonScanner(Deps deps) : deps_(std::move(deps)) { records_[0] = std::make_unique<Record>(); }

// Only PC-0 entries and conditions mark a joystick as needed. Indexes at or above kJoysticks are
// never marked.
void ButtonScanner::load(std::vector<ButtonEntry> entries, const ButtonSettings& settings) {
  entries_ = std::move(entries);
  settings_ = settings;
  needed_.fill(false);
  auto need = [this](int pc, int joystick) {
    if (pc == 0 && joystick < kJoysticks) needed_[static_cast<std::size_t>(joystick)] = true;
  };
  for (const auto& e : entries_) {
    need(e.pc, e.joystick);
    for (int i = 0; i < e.conditionCount; ++i) need(e.conditions[static_cast<std::size_t>(i)].pc, e.conditions[static_cast<std::size_t>(i)].joystick);
  }
  if (settings_.initialJoystick >= 0) need(0, settings_.initialJoystick);
}

// Unknown PCs and out-of-range joysticks read as 0.
std::uint32_t ButtonScanner::word(int pc, int joystick) const {
  auto it = records_.find(pc);
  return it == records_.end() || joystick < 0 || joystick >= kButtonJoysticks ? 0 : it->second->current[static_cast<std::size_t>(joystick)];
}

std::uint32_t ButtonScanner::toggles(int pc, int joystick) const {
  auto it = records_.find(pc);
  return it == records_.end() || joystick < 0 || joystick >= kButtonJoysticks ? 0 : it->second->toggle[static_cast<std::size_t>(joystick)];
}

// The next PC-0 scan picks up the word through readWords.
void ButtonScanner::recordDeviceButton(std::uint32_t word, int joystick) {
  if (joystick < kDeviceWordsFirst || joystick >= kButtonJoysticks) return;
  deviceWords_[static_cast<std::size_t>(joystick)] = word;
}

// Accepts PCs 1-127 only and creates that PC's record on first report. The word is staged in
// lastRead and becomes current at that PC's next scan.
void ButtonScanner::setRemoteWords(int pc, int joystick, std::uint32_t word) {
  if (pc < 1 || pc > 127 || joystick < 0 || joystick >= kButtonJoysticks) return;
  auto& r = records_[pc];
  if (!r) r = std::make_unique<Record>();
  r->lastRead[static_cast<std::size_t>(joystick)] = word;
}

void ButtonScanner::forceInitialButton(bool down) {
  if (settings_.initialJoystick < 0) return;
  char line[80];
  std::snprintf(line, sizeof line, "InitialButton %s: Button %d,%d", down ? "Press" : "Release", settings_.initialJoystick,
                settings_.initialButton);
  log(line);
  // For device-word joysticks the bit is set in deviceWords_ directly. For others, initialMask_ is
  // ORed into that joystick's word at each full read until release clears it.
  if (settings_.initialJoystick >= kDeviceWordsFirst) {
    auto& w = deviceWords_[static_cast<std::size_t>(settings_.initialJoystick)];
    w = down ? (w | (1u << settings_.initialButton)) : (w & ~(1u << settings_.initialButton));
    return;
  }
  initialMask_ = down ? 1u << settings_.initialButton : 0;
}

void ButtonScanner::readWords(Record& r, int pc, bool fastOnly) {
  auto update = [&](int joystick, std::uint32_t read) {
    const auto j = static_cast<std::size_t>(joystick);
    r.previous[j] = r.current[j];
    std::uint32_t now = read;
    // A bit changes only when two reads in a row agree. For example, with current 0 and reads 1
    // then 1, the first read disagrees with the last read 0 and stays 0, and the second read sets
    // it to 1.
    if (pc == 0 && settings_.eliminateTransients) {
      const std::uint32_t agree = ~(read ^ r.lastRead[j]);
      now = (read & agree) | (r.current[j] & ~agree);
      r.lastRead[j] = read;
    }
    r.current[j] = now;
    // Each toggle bit flips on every rising edge of its button.
    r.toggle[j] ^= now & ~r.previous[j];
  };
  // Remote words are taken as staged, with no transient filter. A fast scan updates only indexes
  // from kConsoleFirst up.
  if (pc != 0) {
    for (int j = 0; j < kButtonJoysticks; ++j) {
      if (fastOnly && j < kConsoleFirst) continue;
      const auto read = r.lastRead[static_cast<std::size_t>(j)];
      const auto jj = static_cast<std::size_t>(j);
      r.previous[jj] = r.current[jj];
      r.current[jj] = read;
      r.toggle[jj] ^= read & ~r.previous[jj];
    }
    return;
  }
  if (!fastOnly) {
    // Joysticks that watch slots name are read too.
    std::array<bool, kJoysticks> needed = needed_;
    if (deps_.area) {
      std::uint8_t slots[kButtonWatchCount * 4];
      deps_.area->loadRead(kButtonWatchSlots, slots, sizeof slots);
      for (int i = 0; i < kButtonWatchCount; ++i)
        if (slots[4 * i]) needed[slots[4 * i] & 15] = true;
    }
    JoyState state;
    for (int j = 0; j < kJoysticks; ++j) {
      // Skipped joysticks keep their words and previous values unchanged.
      if (!needed[static_cast<std::size_t>(j)] && !(deps_.alwaysRead && deps_.alwaysRead(j))) continue;
      const bool raw = deps_.rawJoystick && deps_.rawJoystick(j);
      std::uint32_t buttons = 0;
      std::uint8_t pov = 0;
      // A failed read leaves the buttons 0 and the POV centred, which counts as a release.
      if (deps_.joysticks->ReadJoystick(j, state, raw) == 0) {
        for (int b = 0; b < 32; ++b)
          if (state.rgbButtons[b] & 0x80) buttons |= 1u << b;
        pov = povDirection(state.rgdwPOV[0]);
      }
      if (j == settings_.initialJoystick) buttons |= initialMask_;
      const std::uint32_t lastRead = r.lastRead[static_cast<std::size_t>(j)];
      update(j, buttons);
      // update overwrote lastRead. With filtering off it is put back, so filtering that is
      // switched on later compares against the value stored before.
      if (!settings_.eliminateTransients) r.lastRead[static_cast<std::size_t>(j)] = lastRead;
      const auto jj = static_cast<std::size_t>(j);
      r.povPrevious[jj] = r.pov[jj];
      // With filtering on, a direction is accepted only if it equals the previous raw direction.
      if (!settings_.eliminateTransients || pov == r.povLastRead[jj]) r.pov[jj] = pov;
      r.povLastRead[jj] = pov;
    }
  }
  std::uint32_t virtualWords[9] = {};
  if (deps_.area) deps_.area->loadRead(kVirtualButtons, virtualWords, sizeof virtualWords);
  // Virtual and device words are updated on both fast and full scans.
  for (int j = kVirtualFirst; j <= kVirtualLast; ++j) update(j, virtualWords[j - kVirtualFirst]);
  for (int j = kDeviceWordsFirst; j < kButtonJoysticks; ++j) update(j, deviceWords_[static_cast<std::size_t>(j)]);
  if (deps_.scanned) deps_.scanned(r.current, r.pov);
}

// Each slot is 4 bytes: the joystick (0 means unused), the button (0-31 a bit, 32-39 a POV
// direction), the mode, and a state byte written back as 3 for pressed or 1 for released. Modes 0
// and 3 fire on press, 1 on release and 2 on both. The counter byte is incremented once per scan
// in which any slot fired, and wraps at 256.
void ButtonScanner::watchSlots(const Record& r) {
  if (deps_.area == nullptr) return;
  std::uint8_t slots[kButtonWatchCount * 4];
  deps_.area->loadRead(kButtonWatchSlots, slots, sizeof slots);
  int fired = 0;
  for (int i = 0; i < kButtonWatchCount; ++i) {
    std::uint8_t* s = slots + 4 * i;
    if (s[0] == 0) continue;
    const std::size_t j = s[0] & 15;
    const int button = s[1];
    bool now, before;
    if (button < 32) {
      now = (r.current[j] >> button) & 1;
      before = (r.previous[j] >> button) & 1;
    } else if (button < 40) {
      now = r.pov[j] == button - 32 + 1;
      before = r.povPrevious[j] == button - 32 + 1;
    } else {
      continue;
    }
    if (now == before) continue;
    const int mode = s[2] & 3;
    const bool fire = mode == 2 || (mode == 1 && !now) || ((mode == 0 || mode == 3) && now);
    if (!fire) continue;
    s[3] = now ? 3 : 1;
    deps_.area->storeRead(kButtonWatchSlots + 4 * static_cast<std::uint32_t>(i) + 3, &s[3], 1);
    ++fired;
  }
  if (fired) {
    std::uint8_t counter = 0;
    deps_.area->loadRead(kButtonWatchCounter, &counter, 1);
    ++counter;
    deps_.area->storeRead(kButtonWatchCounter, &counter, 1);
  }
}

bool ButtonScanner::offsetCondition(const ButtonEntry& e) {
  const OffsetCondition& c = e.condition;
  // Size 0 means the line has no offset condition.
  if (c.size == 0) return true;
  const bool result = offsetConditionHolds(c, deps_.area);
  if (logging(logbit::kButtonsKeys)) {
    char line[160];
    static constexpr char kCmp[] = "!=<>";
    std::snprintf(line, sizeof line, ".... Offset check: x%04X/%d%s %c %s, Result = %s", c.offset, c.size,
                  c.mask ? "&mask" : "", kCmp[c.comparison & 3], std::to_string(c.value).c_str(), result ? "TRUE" : "FALSE");
    log(line);
  }
  return result;
}

// Every condition must hold, and the first false one stops the check. A condition naming a PC with
// no record fails.
bool ButtonScanner::buttonConditions(const ButtonEntry& e) {
  for (int i = 0; i < e.conditionCount; ++i) {
    const auto& c = e.conditions[static_cast<std::size_t>(i)];
    auto it = records_.find(c.pc);
    bool ok = false;
    if (it != records_.end()) {
      const auto& r = *it->second;
      const std::uint32_t w = (c.flags & 0x40) ? r.toggle[c.joystick] : r.current[c.joystick];
      const bool on = (w >> c.button) & 1;
      ok = (c.flags & 0x20) ? !on : on;
    }
    if (logging(logbit::kButtonsKeys)) log(std::string(".... Condition ") + std::to_string(i) + " = " + (ok ? "TRUE" : "FALSE"));
    if (!ok) return false;
  }
  return true;
}

// A change resets the repeat counter and gives Press or Release. A held repeat button waits
// repeatDelay scans; with 11, the twelfth held scan is the first that can repeat. It then gives
// Repeat if repeatIntervalMs has passed since any entry's last action, else Held.
ButtonScanner::Event ButtonScanner::eventFor(ButtonEntry& e, const Record& r, std::uint64_t now) {
  const std::size_t j = e.joystick;
  bool on, was;
  if (e.button < 32) {
    on = (r.current[j] >> e.button) & 1;
    was = (r.previous[j] >> e.button) & 1;
  } else {
    // Joysticks at or above kJoysticks carry no POV state.
    if (j >= static_cast<std::size_t>(kJoysticks)) return Event::None;
    on = r.pov[j] == e.button - 32 + 1;
    was = r.povPrevious[j] == e.button - 32 + 1;
  }
  if (on != was) {
    e.repeatCounter = 0;
    if (logging(logbit::kButtonsKeys)) {
      char line[160];
      std::snprintf(line, sizeof line, "Button changed: bRef=%d, Joy=%d%s, Btn=%d, %s", e.line1 - 1, e.joystick, "",
                    e.button, on ? "Pressed" : "Released");
      log(line);
    }
    return on ? Event::Press : Event::Release;
  }
  if (!(e.flags & buttonflag::kRepeat) || !on) return Event::None;
  if (e.repeatCounter < settings_.repeatDelay) {
    ++e.repeatCounter;
    return Event::None;
  }
  if (logging(logbit::kButtonsKeys)) {
    char line[160];
    std::snprintf(line, sizeof line, "Button held, flags=X%02X, repeat set: bRef=%d, Joy=%d%s, Btn=%d, (%s)", e.flags,
                  e.line1 - 1, e.joystick, "", e.button, "repeat");
    log(line);
  }
  return now - lastActionMs_ >= static_cast<std::uint64_t>(settings_.repeatIntervalMs) ? Event::Repeat : Event::Held;
}

void ButtonScanner::act(ButtonEntry& e, Event event, std::uint64_t now) {
  const bool control = e.flags & buttonflag::kControl;
  const bool onRelease = e.flags & buttonflag::kOnRelease;
  // Control entries fire on release if kOnRelease is set, otherwise on press and repeat. Key
  // entries act on press and repeat, and on release only with kHeld or kOnRelease.
  if (control) {
    if (onRelease ? event != Event::Release : (event != Event::Press && event != Event::Repeat)) return;
  } else if (event == Event::Held || event == Event::None) {
    return;
  } else if (event == Event::Release && !(e.flags & (buttonflag::kHeld | buttonflag::kOnRelease))) {
    return;
  }
  if (!offsetCondition(e) || !buttonConditions(e)) return;
  if ((e.flags & buttonflag::kRepeat) && event == Event::Press && logging(logbit::kButtonsKeys)) {
    char line[128];
    std::snprintf(line, sizeof line, "Repeating flag set: bRef=%d, Joy=%d, Btn=%d (RepeatDelayCtr=%d)", e.line1 - 1,
                  e.joystick, e.button, e.repeatCounter);
    log(line);
  }
  if (logging(logbit::kButtons)) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "[%s] J%d.%d, B%d, bRes=%d, Flags=X%02X, Value=%d[0x%X], Param=%d[0x%X], TimeNow=%d, TimeLast=%d",
                  event == Event::Release ? "UPSCAN:" : "DNSCAN", e.pc, e.joystick, e.button, 1, e.flags,
                  static_cast<int>(e.action), e.action, static_cast<int>(e.parameter), e.parameter,
                  static_cast<int>(now), static_cast<int>(lastActionMs_));
    log(line);
  }
  if (control) {
    // For offset-kind actions the entry's offset is ORed into the code.
    deps_.output->control(actionKind(e.action) == ActionKind::Offset ? e.action | e.offset : e.action, e.parameter, e.offset,
                          event == Event::Repeat);
  } else if (e.flags & buttonflag::kHeld) {
    deps_.output->key(e.action, event == Event::Release ? ButtonOutput::KeyMode::Up : ButtonOutput::KeyMode::Down);
  } else if (!(event == Event::Release && !onRelease)) {
    deps_.output->key(e.action, ButtonOutput::KeyMode::PressRelease);
  }
  // Shared by all entries, so any entry's action delays every other entry's next repeat.
  lastActionMs_ = now;
}

void ButtonScanner::ScanButtons(int pc, bool fastOnly) {
  auto it = records_.find(pc);
  // A PC with no record is ignored.
  if (it == records_.end()) return;
  Record& r = *it->second;
  readWords(r, pc, fastOnly);
  if (pc == 0 && !fastOnly) watchSlots(r);
  const std::uint64_t now = deps_.clock->nowMs();
  // Press entries first, then release entries; profile entries before general ones.
  for (int pass = 0; pass < 2; ++pass) {
    // Profile entries, profile 1, go before general ones in each pass.
    for (int profile = 1; profile >= 0; --profile) {
      for (auto& e : entries_) {
        if (e.pc != pc || (e.flags & buttonflag::kDisabled) || e.profile != (profile == 1)) continue;
        // Pass 0 takes entries without kOnRelease, and pass 1 takes entries with it.
        if (((e.flags & buttonflag::kOnRelease) != 0) != (pass == 1)) continue;
        if (fastOnly && e.joystick < kConsoleFirst) continue;
        const Event event = eventFor(e, r, now);
        if (event != Event::None) act(e, event, now);
      }
    }
  }
}

void ButtonScanner::scanRequest(bool fast) {
  // A poll interval of 0 turns button scanning off.
  if (settings_.pollInterval == 0) return;
  ScanButtons(0, fast);
  if (fast) return;
  for (auto& [pc, record] : records_)
    if (pc != 0) ScanButtons(pc, false);
}

// Returns 1 if any flagged joystick's read differs from the word the caller passed in, and writes
// the new word back. A failed read counts as all released. These reads do not touch the records.
// The PC-0 fast scan that follows runs even when nothing changed.
int ButtonScanner::ExButtonCheck(std::uint32_t* words, const std::uint8_t* flags) {
  if (words == nullptr || flags == nullptr) return 0;
  if (settings_.pollInterval == 0 || (deps_.output && deps_.output->optionsOpen())) return 0;
  int changed = 0;
  JoyState state;
  for (int j = 0; j < kJoysticks; ++j) {
    if (flags[j] == 0) continue;
    std::uint32_t buttons = 0;
    if (deps_.joysticks->ReadJoystick(j, state, false) == 0)
      for (int b = 0; b < 32; ++b)
        if (state.rgbButtons[b] & 0x80) buttons |= 1u << b;
    if (words[j] != buttons) changed = 1;
    words[j] = buttons;
  }
  ScanButtons(0, true);
  return changed;
}

}  // namespace vexlor::input
