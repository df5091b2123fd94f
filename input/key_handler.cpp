// Key-down and key-up handling: client hot-key slots, two-key hot keys, built-in hot keys, [Keys].
#include <algorithm>
#include <cstdio>

#include "input/joysticks.h"
#include "input/keys.h"

namespace vexlor::input {
namespace {

// Decides, for each key-down and key-up, whether the key is consumed or passed on. keyDown tries,
// in order: completing two-key hot keys that are waiting, built-in hot keys, the plugin hook, the
// client hot-key slots in the OffsetArea, and finally the [Keys] entries. Each hot-key slot is
// four bytes: key, shifts, flags and a result byte, which is set to 1 or to the second key before
// the shared counter is raised. State carried between events is waiting_, holding offsets of
// two-key slots that are waiting, and rememberedKey_/rememberedShifts_, holding the pressed entry
// whose release action keyUp must run. load must index the entries before they can match.
constexpr const char* kKeyDownLine = "KEYDOWN: VK=%d, Waiting=%d, Repeat=%c";
constexpr const char* kKeyUpLine = "KEYUP: VK=%d, Waiting=%d%s, Shifts=%d";
constexpr const char* kSpurious = ", Spurious so ignored!";
constexpr const char* kShiftsPart = ", Shifts=%d";
constexpr const char* kHotkeySet = ", HotKey 3%03X Set";
constexpr const char* kHotkeyWaiting = ", HotKey 3%03X Waiting now %d";
constexpr const char* kBuiltInPart = ", =VEXLOR hotkey %d";
constexpr std::string_view kProgrammed = ".. This key is programmed in VEXLOR5 'Keys' options";
constexpr std::string_view kNotProgrammed = ".. Key not programmed -- passed on to FS";
// Minimum time between two performances of the same built-in hot key.
constexpr std::uint64_t kBuiltInRepeatMs = 1000;
constexpr std::uint8_t kSlotPassOn = 0x02;
constexpr std::uint8_t kSlotTwoKey = 0x08;
constexpr std::uint8_t kSlotShiftMask = 0x77;
constexpr std::uint32_t kStdBaroControl = 66040;
constexpr std::uint32_t kStdBaroValue = 16211;
constexpr std::uint32_t kSimRate = 0x0C1A;
constexpr std::uint32_t kEngineSelect = 0x0888;
constexpr std::uint32_t kEngineCount = 0x0AEC;

// snprintf truncates the result to 159 characters.
std::string fmt(const char* format, auto... args) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Tab and the keys from kLeftWin through kApps are never looked up in [Keys]; returning false
// passes them on.
bool notMatched(int key) { return key == vk::kTab || (key >= vk::kLeftWin && key <= vk::kApps); }

}  // namespace

KeyHandler::KeyHandler(Deps deps) : deps_(std::move(deps)) {}

void KeyHandler::load(std::vector<KeyEntry> entries) {
  entries_ = std::move(entries);
  // Clears any release pending from the previous table.
  rememberedShifts_ = -1;
  // Each key's entries in table order, so a key event looks only at its own.
  for (auto& list : byKey_) list.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) byKey_[entries_[i].key].push_back(static_cast<std::uint16_t>(i));
}

bool KeyHandler::logging() const { return (deps_.log->options() & logbit::kButtonsKeys) != 0; }

// Reads one byte at offset + byte, and gives 0 when there is no area.
std::uint8_t KeyHandler::slot(std::uint32_t offset, int byte) const {
  std::uint8_t v = 0;
  if (deps_.area) deps_.area->loadRead(offset + static_cast<std::uint32_t>(byte), &v, 1);
  return v;
}

void KeyHandler::setSlot(std::uint32_t offset, int byte, std::uint8_t value) {
  if (deps_.area) deps_.area->storeRead(offset + static_cast<std::uint32_t>(byte), &value, 1);
}

void KeyHandler::raiseCounter() {
  // The counter wraps from 255 to 0.
  setSlot(kHotkeyCounter, 0, static_cast<std::uint8_t>(slot(kHotkeyCounter, 0) + 1));
}

std::uint8_t KeyHandler::slotShifts(bool altContext) const {
  auto down = [&](int k) { return deps_.keyDown && deps_.keyDown(k); };
  std::uint8_t s = 0;
  if (down(vk::kShift)) s |= keyshift::kSlotShift;
  if (down(vk::kCtrl)) s |= keyshift::kSlotCtrl;
  // Alt comes from the caller's context rather than from a key-state query.
  if (altContext) s |= keyshift::kSlotAlt;
  if (down(vk::kTab)) s |= keyshift::kSlotTab;
  if (down(vk::kLeftWin) || down(vk::kRightWin)) s |= keyshift::kSlotWindows;
  if (down(vk::kApps)) s |= keyshift::kSlotMenu;
  return s;
}

void KeyHandler::performBuiltIn(int which) {
  switch (which) {
    case kStdBaro:
      if (deps_.act) deps_.act(kStdBaroControl, kStdBaroValue, 0, false);
      return;
    case kSimSpeedX1: {
      const std::uint16_t rate = 256;
      if (deps_.writeOffset) deps_.writeOffset(kSimRate, &rate, 2);
      return;
    }
    case kAllEngines: {
      // With no engines reported, every engine is selected rather than indexing before the table.
      std::uint16_t count = 0;
      if (deps_.area) deps_.area->loadRead(kEngineCount, &count, 2);
      static constexpr std::uint8_t kMasks[4] = {1, 3, 7, 15};
      // Masks follow the engine count modulo 4: 1 gives 1, 2 gives 3, 4 gives 15, and 5 wraps to
      // 1.
      const std::uint8_t mask = count == 0 ? 15 : kMasks[(count - 1) % 4];
      if (deps_.writeOffset) deps_.writeOffset(kEngineSelect, &mask, 1);
      return;
    }
    default:
      if (deps_.builtIn) deps_.builtIn(which);
  }
}

bool KeyHandler::keyDown(int v, bool extended, bool altContext, bool repeat) {
  // Extended Enter gets its own code so that it can be programmed separately.
  if (v == vk::kEnter && extended) v = vk::kExtendedEnter;
  // While keys are being captured, nothing here consumes them.
  if (deps_.capturing && deps_.capturing()) return false;
  const bool logOn = logging();
  // The line is built only when it is logged: a key event allocates nothing otherwise.
  std::string line;
  auto note = [&](const char* format, auto... args) {
    if (logOn) line += fmt(format, args...);
  };
  note(kKeyDownLine, v, waiting(), repeat ? 'Y' : 'N');

  // A second key completes the waiting two-key hot keys, unless it is their own first key again.
  if (!waiting_.empty() && v >= 2 && v <= 255) {
    bool own = false;
    // If the pressed key is the first key of any waiting slot, as with a repeat, nothing completes
    // and handling continues below.
    for (auto offset : waiting_) own = own || slot(offset, 0) == v;
    if (!own) {
      bool passOn = false;
      for (auto offset : waiting_) {
        setSlot(offset, 3, static_cast<std::uint8_t>(v));
        raiseCounter();
        passOn = passOn || (slot(offset, 2) & kSlotPassOn);
        note(kHotkeySet, offset & 0xFFF);
      }
      waiting_.clear();
      if (logOn) log(line);
      // The key is consumed unless some completed slot has the pass-on flag.
      return !passOn;
    }
  }

  const std::uint8_t shifts = slotShifts(altContext);
  const std::uint8_t matching = keyshift::matchingFromSlot(shifts);
  note(kShiftsPart, shifts);

  for (int i = 0; i < static_cast<int>(builtIns_.size()); ++i) {
    auto& h = builtIns_[static_cast<std::size_t>(i)];
    // Built-in hot keys store their shifts as 8 + slot shifts, and a key of 0 means unset. A
    // matching key is consumed even while the repeat throttle holds back the action.
    if (h.key == 0 || h.key != v || h.shifts != 8 + shifts) continue;
    note(kBuiltInPart, i);
    if (logOn) log(line);
    const auto now = deps_.clock->nowMs();
    if (!h.used || now - h.lastUseMs >= kBuiltInRepeatMs) {
      h.used = true;
      h.lastUseMs = now;
      performBuiltIn(i);
    }
    return true;
  }

  if (deps_.pluginKey && deps_.pluginKey(v, shifts, true, repeat)) {
    if (logOn) log(line);
    return true;
  }

  bool fired = false, allPassOn = true;
  std::uint8_t slots[kHotkeySlotCount * 4];
  // All slots are copied in a single read; without an area every slot is zero and none can match.
  if (deps_.area) deps_.area->loadRead(kHotkeySlots, slots, sizeof slots);
  else std::fill(std::begin(slots), std::end(slots), 0);
  for (int i = 0; i < kHotkeySlotCount; ++i) {
    const std::uint8_t* s = slots + i * 4;
    const std::uint32_t offset = kHotkeySlots + static_cast<std::uint32_t>(i) * 4;
    if (s[0] == 0 || s[0] != v) continue;
    if ((s[1] & kSlotShiftMask) != (shifts & kSlotShiftMask)) continue;
    fired = true;
    // The key is consumed when any matching slot lacks pass-on.
    allPassOn = allPassOn && (s[2] & kSlotPassOn);
    if (s[2] & kSlotTwoKey) {
      // A repeated first key must not make the slot fire twice.
      if (waiting_.size() < static_cast<std::size_t>(kHotkeySlotCount) &&
          std::find(waiting_.begin(), waiting_.end(), offset) == waiting_.end())
        waiting_.push_back(offset);
      note(kHotkeyWaiting, offset & 0xFFF, waiting());
    } else {
      setSlot(offset, 3, 1);
      raiseCounter();
      note(kHotkeySet, offset & 0xFFF);
    }
  }
  if (logOn) log(line);
  if (fired && !allPassOn) return true;

  if (notMatched(v)) return false;
  bool programmed = false;
  // [Keys] entries compare against the matching-form shifts, not the slot shifts.
  for (const auto index : byKey_[static_cast<std::size_t>(v & 0xFF)]) {
    const KeyEntry& e = entries_[index];
    if ((e.flags & keyflag::kDisabled) || e.key != v || e.shifts != matching) continue;
    // A key whose condition fails, or a repeat suppressed by kNoRepeat, still counts as programmed
    // and is consumed.
    programmed = true;
    if (!offsetConditionHolds(e.condition, deps_.area)) continue;
    if (!(repeat && (e.flags & keyflag::kNoRepeat)) && deps_.act)
      deps_.act(e.press.code, e.press.parameter, e.press.offset, repeat);
    // When several entries carry a release action, the last one matched sets the remembered
    // shifts.
    if (e.release.code != 0) {
      rememberedShifts_ = matching;
      rememberedKey_ = v;
    }
  }
  if (logOn) log(std::string(programmed ? kProgrammed : kNotProgrammed));
  return programmed || (fired && !allPassOn);
}

bool KeyHandler::keyUp(int v, bool extended, bool altContext) {
  if (v == vk::kEnter && extended) v = vk::kExtendedEnter;
  const std::uint8_t shifts = slotShifts(altContext);
  // A Shift release produced while sendingShift reports true is swallowed without further
  // handling.
  const bool spurious = v == vk::kShift && deps_.sendingShift && deps_.sendingShift();
  if (logging()) log(fmt(kKeyUpLine, v, waiting(), spurious ? kSpurious : "", shifts));
  if (spurious) return true;
  if (deps_.pluginKey && deps_.pluginKey(v, shifts, false, false)) return true;

  bool any = false;
  // Only the leading run of waiting slots whose first key is v fire, with result 1 meaning the
  // first key was released alone. The whole list is then cleared.
  for (auto offset : waiting_) {
    if (slot(offset, 0) != v) break;
    setSlot(offset, 3, 1);
    raiseCounter();
    any = true;
  }
  if (any) waiting_.clear();
  if (notMatched(v)) return false;

  // Only the remembered key's own release ends the wait: a modifier let go first must not lose it.
  if (rememberedShifts_ < 0 || v != rememberedKey_) return false;
  bool programmed = false;
  for (const auto index : byKey_[static_cast<std::size_t>(v & 0xFF)]) {
    const KeyEntry& e = entries_[index];
    if ((e.flags & keyflag::kDisabled) || e.key != v || e.shifts != rememberedShifts_) continue;
    if (e.release.code == 0) continue;
    programmed = true;
    if (offsetConditionHolds(e.condition, deps_.area) && deps_.act)
      deps_.act(e.release.code, e.release.parameter, e.release.offset, false);
  }
  // Cleared on any release of the remembered key, even when no action ran.
  rememberedShifts_ = -1;
  if (programmed && logging()) log(std::string(kProgrammed));
  return programmed;
}

}  // namespace vexlor::input
