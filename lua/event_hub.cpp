// Event registrations of all plug-ins and the detectors that mark them pending.
#include "lua/event_hub.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vexlor::lua {
namespace {

// Indexed by TrapKind, so its 21 names follow the enum's order. trapKindName expects a kind below
// Count, since Count itself has no name here.
constexpr const char* kKindNames[kTrapKinds] = {
    "Key",       "Button",    "Offset Change", "Control",    "Write Intercept", "GFD Input",  "VRI read",
    "Lua Flag",  "COM Input", "SIM event",     "ipcPARAM",   "Terminate",       "LVar Change", "Text Menu",
    "MouseMove", "MouseWheel", "MouseHoriz",   "MouseLeft",  "MouseRight",      "MouseMiddle", "HID Connection"};

constexpr std::uint32_t kAreaEnd = ipc::kAreaSize;

// Reads up to 4 bytes into a zeroed word, so shorter values leave the high bytes 0: n = 2 with
// bytes 34 12 gives 0x1234 on a little-endian host.
std::uint32_t le32(const std::uint8_t* p, std::uint32_t n) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, std::min<std::uint32_t>(n, 4));
  return v;
}

// The trap's value as its Lua function sees it; strings go to out.text.
void decode(const EventTrap& trap, const std::uint8_t* bytes, std::uint32_t available, Delivery& out, int arg) {
  // Every type but ST yields one number at index arg. Callers pass out.argc++, so the slot is
  // claimed before decoding. UB, UW and UD always apply the mask; signed types apply it only when
  // masked is set.
  out.argKind[arg] = Delivery::Arg::Number;
  switch (trap.type) {
    case ValueType::FL: { float f; std::memcpy(&f, bytes, 4); out.numbers[arg] = f; break; }
    case ValueType::DB: { double d; std::memcpy(&d, bytes, 8); out.numbers[arg] = d; break; }
    case ValueType::DD: { std::int64_t v; std::memcpy(&v, bytes, 8); out.numbers[arg] = static_cast<double>(v); break; }
    case ValueType::UB: out.numbers[arg] = bytes[0] & trap.mask; break;
    case ValueType::SB:
      out.numbers[arg] = trap.masked ? static_cast<double>(bytes[0] & trap.mask) : static_cast<std::int8_t>(bytes[0]);
      break;
    case ValueType::UW: out.numbers[arg] = le32(bytes, 2) & trap.mask; break;
    // Without masked the sign is kept: bytes FF FF give -1. With masked and mask 0xFFFF they give
    // 65535.
    case ValueType::SW:
      out.numbers[arg] =
          trap.masked ? static_cast<double>(le32(bytes, 2) & trap.mask) : static_cast<std::int16_t>(le32(bytes, 2));
      break;
    case ValueType::UD: out.numbers[arg] = le32(bytes, 4) & trap.mask; break;
    case ValueType::SD:
      out.numbers[arg] =
          trap.masked ? static_cast<double>(le32(bytes, 4) & trap.mask) : static_cast<std::int32_t>(le32(bytes, 4));
      break;
    case ValueType::ST: {
      out.argKind[arg] = Delivery::Arg::String;
      // A fixed size is clipped to the bytes available. Size 0 means a zero-terminated string,
      // measured without going past available. Either is then clipped to the 1024-byte text.
      std::uint32_t n = trap.size != 0 ? std::min(trap.size, available) : static_cast<std::uint32_t>(strnlen(reinterpret_cast<const char*>(bytes), available));
      n = std::min<std::uint32_t>(n, sizeof out.text);
      std::memcpy(out.text, bytes, n);
      out.textSize = n;
      break;
    }
  }
}

// Appends a numeric argument at argc. Callers keep argc within the 7 slots; the text-and-menu
// delivery uses all 7.
void number(Delivery& out, double value) {
  out.argKind[out.argc] = Delivery::Arg::Number;
  out.numbers[out.argc++] = value;
}

}  // namespace

const char* trapKindName(TrapKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::uint32_t valueWidth(ValueType type) {
  // Byte widths in ValueType order: FL 4, DB 8, ST 0, DD 8, then 1, 1, 2, 2, 4, 4 for UB through
  // SD.
  static constexpr std::uint32_t widths[] = {4, 8, 0, 8, 1, 1, 2, 2, 4, 4};
  return widths[static_cast<std::size_t>(type)];
}

// The plug-in's list owns the trap, while the kind list holds only a raw pointer to it. Both must
// be unlinked together, as cancel and freeAll do.
void EventHub::link(std::unique_ptr<EventTrap> trap) {
  EventTrap* raw = trap.get();
  list(raw->kind).push_back(raw);
  // The registered flag is never cleared in this file. After a kind's last trap goes, detectors
  // still take the lock and find an empty list.
  registered_[static_cast<std::size_t>(raw->kind)].store(true, std::memory_order_release);
  // Joysticks 0..15 get a bit that stays set, matching the range watchesJoystick accepts.
  if (raw->kind == TrapKind::Button && raw->joystick >= 0 && raw->joystick < 16)
    buttonJoysticks_.fetch_or(1u << raw->joystick, std::memory_order_acq_rel);
  raw->owner->traps.push_back(std::move(trap));
}

bool EventHub::cancel(PluginContext& owner, const char* function) {
  auto& traps = owner.traps;
  for (auto it = traps.begin(); it != traps.end(); ++it) {
    if (std::strcmp((*it)->function, function) != 0) continue;
    auto& kindList = list((*it)->kind);
    // Unlinked from the kind list while it still points at the trap; erasing from the owner's list
    // afterwards destroys the trap.
    kindList.erase(std::find(kindList.begin(), kindList.end(), it->get()));
    traps.erase(it);
    // Erasing shifts every later trap down one place, so a position held for next would now pass
    // over one trap. The flag records that the owner's list changed.
    owner.flags.fetch_or(slotflag::kListChanged);
    return true;
  }
  return false;
}

void EventHub::freeAll(PluginContext& owner) {
  // The traps are moved into gone under the lock and destroyed when the function returns, after
  // the lock is released.
  std::vector<std::unique_ptr<EventTrap>> gone;
  {
    std::lock_guard guard(lock_);
    for (auto& trap : owner.traps) {
      auto& kindList = list(trap->kind);
      kindList.erase(std::find(kindList.begin(), kindList.end(), trap.get()));
    }
    gone.swap(owner.traps);
    owner.timerFunction.clear();
  }
}

void EventHub::mark(EventTrap& trap, bool counted) {
  if (counted) {
    if (trap.pending < 255) ++trap.pending;  // a burst stops at 255 rather than wrapping to 0
  } else {
    // Uncounted kinds keep at most one occurrence: repeated marks before delivery merge into one.
    trap.pending = 1;
  }
  // The owner is signalled on every mark, even when the trap was already pending.
  trap.owner->signal();
}

bool EventHub::next(PluginContext& owner, std::size_t& position, Delivery& out) {
  auto& traps = owner.traps;
  // Scans from position, delivers the first pending trap and leaves position just past it. A trap
  // with pending 3 therefore gives one delivery per pass over the list, not three in a row.
  for (; position < traps.size(); ++position) {
    EventTrap& trap = *traps[position];
    if (trap.pending == 0) continue;
    --trap.pending;
    ++position;
    out = Delivery{};
    std::memcpy(out.function, trap.function, sizeof out.function);
    out.kind = trap.kind;
    switch (trap.kind) {
      case TrapKind::OffsetChange: {
        number(out, trap.offset);
        std::uint8_t now[256];
        // A fixed size reads that many bytes. Size 0 reads 256 bytes or up to the area's end,
        // whichever is less: offset kAreaEnd - 10 reads 10.
        std::uint32_t n = trap.size != 0 ? trap.size : std::min<std::uint32_t>(256, kAreaEnd - trap.offset);
        area_.loadRead(trap.offset, now, n);
        decode(trap, now, n, out, out.argc++);
        break;
      }
      case TrapKind::WriteIntercept:
        number(out, trap.offset);
        decode(trap, trap.buffer, trap.interceptedSize, out, out.argc++);
        break;
      case TrapKind::Control:
        number(out, trap.control);
        number(out, trap.lastParam);
        break;
      case TrapKind::Button:
        number(out, trap.joystick);
        number(out, trap.reportButton);
        number(out, trap.reportState);
        break;
      case TrapKind::Key:
        number(out, trap.key);
        number(out, trap.shifts);
        // pending was already decremented, so this third argument is 1 when more occurrences of
        // the key still wait.
        number(out, trap.pending > 0 ? 1 : 0);
        break;
      case TrapKind::LuaFlag:
      case TrapKind::Param:
      case TrapKind::SimEvent: number(out, trap.value); break;
      case TrapKind::LvarChange: {
        const std::size_t n = strnlen(trap.lvarName, sizeof trap.lvarName);
        std::memcpy(out.text, trap.lvarName, n);
        out.textSize = static_cast<std::uint32_t>(n);
        out.argKind[out.argc++] = Delivery::Arg::String;
        number(out, trap.lvarValue);
        number(out, trap.lvarParam);
        break;
      }
      case TrapKind::ComInput: {
        const std::size_t n = comReader_ ? comReader_(trap.comHandle, trap.comMaximum, trap.comMinimum, trap.comTerminator, out.text) : 0;
        // comReader_ writes into out.text directly. With no reader set, n is 0 and the trap is
        // cleared like an empty read.
        if (n == 0) {
          trap.pending = 0;  // nothing (or no whole line) to deliver: the next arrival marks again
          --position;  // the loop's own step moves on
          continue;
        }
        number(out, trap.comHandle);
        out.argKind[out.argc++] = Delivery::Arg::String;
        out.textSize = static_cast<std::uint32_t>(n);
        // Arguments are the handle, the text, and its byte count.
        number(out, static_cast<double>(n));
        break;
      }
      case TrapKind::HidConnection:
        number(out, trap.comHandle);
        number(out, trap.value);
        break;
      case TrapKind::VriRead: {
        const std::size_t n =
            comReader_ ? comReader_(trap.comHandle, kVriCommandSize, kVriCommandSize, -1, out.text) : 0;
        if (n == 0) {
          trap.pending = 0;  // no whole command waits: the next arrival marks again
          --position;
          continue;
        }
        trap.pending = 1;  // more commands may wait; a pass that finds none clears it
        number(out, trap.comHandle);
        out.argKind[out.argc++] = Delivery::Arg::String;
        out.textSize = static_cast<std::uint32_t>(n);
        break;
      }
      case TrapKind::Gfd:
        number(out, trap.gfdModel);
        number(out, trap.gfdUnit);
        break;
      case TrapKind::MouseMove: case TrapKind::MouseWheel: case TrapKind::MouseHoriz:
      case TrapKind::MouseLeft: case TrapKind::MouseRight: case TrapKind::MouseMiddle:
        number(out, trap.x);
        number(out, trap.y);
        number(out, trap.data);
        number(out, trap.keys);
        break;
      case TrapKind::TextMenu:
        // Every text-and-menu trap reads the one latestText_. A trap delivered after a newer
        // record arrived gets the newer record, not the one that marked it.
        number(out, latestText_.kindBit);
        number(out, latestText_.colour);
        out.numbers[out.argc] = latestText_.flag ? 1 : 0;
        out.argKind[out.argc++] = Delivery::Arg::Boolean;
        number(out, latestText_.time);
        number(out, latestText_.id);
        number(out, static_cast<double>(latestText_.strings.size()));
        // The strings are copied into the delivery, since latestText_ can be replaced by
        // onTextRecord once the lock is released.
        out.strings = latestText_.strings;
        out.argKind[out.argc++] = Delivery::Arg::Strings;
        break;
      default: break;
    }
    return true;
  }
  return false;
}

void EventHub::onComInput(int handle, std::size_t waiting) {
  // These unlocked checks skip the lock when no trap of either kind was ever linked.
  if (!registered(TrapKind::ComInput) && !registered(TrapKind::VriRead)) return;
  std::lock_guard guard(lock_);
  for (EventTrap* trap : list(TrapKind::ComInput)) {
    // A minimum of 0 or less accepts any amount waiting. With minimum 10 and 6 bytes waiting, the
    // trap stays unmarked.
    if (trap->comHandle != handle || (trap->comMinimum > 0 && waiting < static_cast<std::size_t>(trap->comMinimum))) continue;
    // A trap is only marked while nothing is pending. next reads whatever has arrived by then, so
    // one delivery covers several arrivals.
    if (trap->pending == 0) mark(*trap, false);
  }
  // VRInsight traps wait until a whole 8-byte command is waiting.
  if (waiting < kVriCommandSize) return;
  for (EventTrap* trap : list(TrapKind::VriRead))
    if (trap->comHandle == handle && trap->pending == 0) mark(*trap, false);
}

void EventHub::onTextRecord(TextRecord record) {
  if (!registered(TrapKind::TextMenu)) return;
  std::lock_guard guard(lock_);
  // The record is replaced every time, even when no trap's mask matches it.
  latestText_ = std::move(record);
  for (EventTrap* trap : list(TrapKind::TextMenu))
    if ((trap->mask & latestText_.kindBit) != 0) mark(*trap, false);
}

void EventHub::onGfd(int model, int unit) {
  if (!registered(TrapKind::Gfd)) return;
  std::lock_guard guard(lock_);
  for (EventTrap* trap : list(TrapKind::Gfd)) {
    // x filters the model (0 takes any) and y the unit (negative takes any). x 3, y -1 takes every
    // unit of model 3; x 3, y 2 takes only unit 2.
    if (trap->x != 0 && (trap->x != model || (trap->y >= 0 && trap->y != unit))) continue;
    trap->gfdModel = model;
    trap->gfdUnit = unit;
    mark(*trap, false);
  }
}

void EventHub::onComConnect(int handle, int state) {
  if (!registered(TrapKind::HidConnection)) return;
  std::lock_guard guard(lock_);
  for (EventTrap* trap : list(TrapKind::HidConnection)) {
    if (trap->comHandle != handle) continue;
    trap->value = state;
    mark(*trap, false);
  }
}

void EventHub::checkOffsets() {
  if (!registered(TrapKind::OffsetChange)) return;
  // The lock is only tried, so this never waits on whoever holds it.
  std::unique_lock guard(lock_, std::try_to_lock);
  if (!guard.owns_lock()) return;  // busy: the next check sees the change
  std::uint8_t now[256];
  for (EventTrap* trap : list(TrapKind::OffsetChange)) {
    // room bounds every read to 256 bytes and to the area's end.
    const std::uint32_t room = std::min<std::uint32_t>(256, kAreaEnd - trap->offset);
    if (!trap->hasValue) {
      // A string of length 0: the first check takes the current bytes without calling.
      area_.loadRead(trap->offset, trap->buffer, room);
      trap->hasValue = true;
      continue;
    }
    std::uint32_t length = trap->size;
    if (length == 0) {
      // A string is compared up to and including its stored terminator. Stored "ABC" gives length
      // 4, so a change to "ABCD" is seen at the fourth byte.
      length = static_cast<std::uint32_t>(strnlen(reinterpret_cast<const char*>(trap->buffer), room)) + 1;
      length = std::min(length, room);
    }
    area_.loadRead(trap->offset, now, length);
    bool changed;
    // The mask applies only to values of up to 4 bytes. For UB with mask 0x01, a change from 00 to
    // FE is no change, while 00 to 01 is.
    if (length > 4 || !trap->masked) {
      changed = std::memcmp(now, trap->buffer, length) != 0;
    } else {
      changed = ((le32(now, length) ^ le32(trap->buffer, length)) & trap->mask) != 0;
    }
    if (!changed) continue;
    // A string re-reads the whole room, so a longer new string is stored in full, not cut at the
    // old length.
    if (trap->size == 0) {
      area_.loadRead(trap->offset, trap->buffer, room);
    } else {
      std::memcpy(trap->buffer, now, length);
    }
    // The stored value is updated before marking, so later checks compare against it. Several
    // changes before delivery merge into one mark.
    mark(*trap, false);
  }
}

bool EventHub::intercept(std::uint32_t offset, const std::uint8_t* data, std::uint32_t size, std::uint32_t sourceTag) {
  // Plug-ins write what they decided after an interception; the module's own writes are never taken.
  if (sourceTag == ipc::kTagLua || sourceTag == ipc::kTagInternal) return false;
  if (!registered(TrapKind::WriteIntercept)) return false;
  std::lock_guard guard(lock_);
  // Every trap on the offset receives its own copy; the result is true when at least one did.
  bool taken = false;
  for (EventTrap* trap : list(TrapKind::WriteIntercept)) {
    if (trap->offset != offset) continue;
    // Writes longer than the 256-byte buffer are cut. The rest of the buffer is zeroed so a short
    // write leaves no older bytes behind.
    const std::uint32_t n = std::min<std::uint32_t>(size, sizeof trap->buffer);
    std::memset(trap->buffer, 0, sizeof trap->buffer);
    std::memcpy(trap->buffer, data, n);
    trap->interceptedSize = n;
    mark(*trap, false);
    taken = true;
  }
  return taken;
}

void EventHub::onControl(std::uint32_t control, std::int32_t parameter) {
  if (!registered(TrapKind::Control)) return;
  std::lock_guard guard(lock_);
  for (EventTrap* trap : list(TrapKind::Control)) {
    if (trap->control != control) continue;
    // minChange compares against the last counted parameter, not the last one seen. With minChange
    // 5 and last 100, a 103 is skipped, while 105 counts and becomes the new last.
    if (trap->minChange != 0 && trap->hasLast &&
        std::llabs(static_cast<long long>(parameter) - trap->lastParam) < trap->minChange)
      continue;
    trap->hasLast = true;
    trap->lastParam = parameter;
    // Each passing call adds a pending delivery, up to 255. Every delivery carries lastParam as it
    // stands when next runs.
    mark(*trap, true);
  }
}

void EventHub::buttonWord(EventTrap& trap, std::uint32_t word) {
  // The first word only sets the baseline, and an unchanged word reports nothing.
  const bool had = trap.hasPrevious;
  const std::uint32_t before = trap.previous;
  trap.previous = word;
  trap.hasPrevious = true;
  if (!had || before == word) return;
  // Button 255 watches the whole word: any change reports the new word as the button number with
  // state 0.
  if (trap.button == 255) {
    trap.reportButton = word;
    trap.reportState = 0;
    mark(trap, true);
    return;
  }
  const std::uint32_t bit = 1u << trap.button;
  if (((before ^ word) & bit) == 0) return;
  const bool down = (word & bit) != 0;
  // mode & 1 counts presses and mode & 2 releases. Button 3 with mode 3, going from word 0 to 8,
  // reports button 3 with state 1.
  if ((down && (trap.mode & 1)) || (!down && (trap.mode & 2))) {
    trap.reportButton = static_cast<std::uint32_t>(trap.button);
    trap.reportState = down ? 1 : 0;
    mark(trap, true);
  }
}

void EventHub::povValue(EventTrap& trap, std::uint32_t value) {
  const bool had = trap.hasPrevious;
  const std::uint32_t before = trap.previous;
  trap.previous = value;
  trap.hasPrevious = true;
  if (!had || before == value) return;
  const auto button = static_cast<std::uint32_t>(trap.button);
  bool counts = false;
  // Button 40 reports every change of the value while mode & 1 is set, using the new value as the
  // button, so centring reports 0.
  if (button == 40) {
    counts = (trap.mode & 1) != 0;
  } else {
    // Otherwise button names one POV value: mode & 1 counts reaching it and mode & 2 counts
    // leaving it. reportState is 1 on reaching.
    counts = ((trap.mode & 1) && value == button) || ((trap.mode & 2) && before == button);
  }
  if (!counts) return;
  trap.reportButton = button == 40 ? value : button;
  trap.reportState = value == button ? 1 : 0;
  mark(trap, true);
}

namespace {
// Buttons 0..31 and 255 read the button word, and 32 upward (except 255) read the POV value.
// Negative buttons are neither.
bool wordTrap(const EventTrap& trap) { return trap.button >= 0 && (trap.button < 32 || trap.button == 255); }
bool povTrap(const EventTrap& trap) { return trap.button >= 32 && trap.button != 255; }
}  // namespace

void EventHub::onButtons(int joystick, std::uint32_t word) {
  if (!registered(TrapKind::Button)) return;
  std::lock_guard guard(lock_);
  for (EventTrap* trap : list(TrapKind::Button))
    if (trap->joystick == joystick && wordTrap(*trap)) buttonWord(*trap, word);
}

void EventHub::onPov(int joystick, std::uint32_t value) {
  if (!registered(TrapKind::Button)) return;
  std::lock_guard guard(lock_);
  for (EventTrap* trap : list(TrapKind::Button))
    if (trap->joystick == joystick && povTrap(*trap)) povValue(*trap, value);
}

void EventHub::onScan(std::span<const std::uint32_t> words, std::span<const std::uint8_t> povDirections) {
  if (!registered(TrapKind::Button)) return;
  std::lock_guard guard(lock_);
  for (EventTrap* trap : list(TrapKind::Button)) {
    if (trap->joystick < 0) continue;
    const auto j = static_cast<std::size_t>(trap->joystick);
    // Joysticks beyond either span are left untouched and keep their previous value for the next
    // comparison.
    if (wordTrap(*trap) && j < words.size()) {
      buttonWord(*trap, words[j]);
    } else if (povTrap(*trap) && j < povDirections.size()) {
      const std::uint8_t d = povDirections[j];
      // Scan directions count from 1, so d 1 becomes 32, which the header calls north; 0 stays
      // centred.
      povValue(*trap, d == 0 ? 0 : 31u + d);
    }
  }
}

bool EventHub::onKey(int key, int shifts, KeyTransition transition) {
  if (!registered(TrapKind::Key)) return false;
  std::lock_guard guard(lock_);
  bool counted = false;
  for (EventTrap* trap : list(TrapKind::Key)) {
    if (trap->key != key) continue;
    // Shift states are compared with bits 0x88 ignored.
    const bool shiftsAgree = ((trap->shifts ^ shifts) & ~0x88) == 0;
    const bool repeat = transition == KeyTransition::Repeat;
    bool counts = false;
    if (shiftsAgree) {
      switch (transition) {
        // Until the line after the switch, keyState holds the previous transition (1 down, 3
        // repeat, 0 up). A Down counts only after an Up or Repeat, and an Up only after a Down or
        // Repeat.
        case KeyTransition::Down: counts = (trap->mode & 1) && trap->keyState != 1; break;
        case KeyTransition::Up: counts = (trap->mode & 2) && (trap->keyState == 1 || trap->keyState == 3); break;
        case KeyTransition::Repeat: counts = (trap->mode & 4) != 0; break;
      }
      // While an occurrence is still pending, a Repeat never adds another, nor does a Down or Up
      // that follows Repeats. With none pending, every counting transition marks.
      if (counts && !(trap->pending == 0 || (!repeat && trap->keyState != 3))) counts = false;
    }
    // keyState is updated for every trap on the key, even when its shifts disagree, so the next
    // transition is judged against the key's actual state.
    trap->keyState = repeat ? 3 : transition == KeyTransition::Down ? 1 : 0;
    if (counts) {
      mark(*trap, true);
      counted = true;
    }
  }
  return counted;
}

bool EventHub::onMouse(MouseKind kind, std::int32_t x, std::int32_t y, std::int32_t data, std::int32_t keys,
                       const MouseArea& area) {
  // Relies on MouseKind and the six mouse trap kinds being in the same order: Wheel, value 1, maps
  // to MouseWheel.
  const TrapKind trapKind = static_cast<TrapKind>(static_cast<int>(TrapKind::MouseMove) + static_cast<int>(kind));
  if (!registered(trapKind)) return false;
  // Applies only when the area is known; with width or height 0 the outside mark is never set.
  if (area.width > 0 && area.height > 0 && (x < 0 || y < 0 || x >= area.width || y >= area.height)) keys |= kMouseOutside;
  // Rounded percent: x 320 in width 640 gives 50, x 1 in width 3 gives 33, and size 0 gives 0.
  const auto percent = [](std::int64_t at, int size) {
    return size > 0 ? static_cast<std::int32_t>((at * 100 + size / 2) / size) : 0;
  };
  bool keep = false;
  std::lock_guard guard(lock_);
  for (EventTrap* trap : list(trapKind)) {
    switch (trap->coordMode) {
      // Mode 0 adds the area's left and top, turning window coordinates into screen coordinates.
      case 0: trap->x = x + area.left, trap->y = y + area.top; break;
      case 1: trap->x = x, trap->y = y; break;
      default: trap->x = percent(x, area.width), trap->y = percent(y, area.height); break;
    }
    trap->data = data, trap->keys = keys;
    keep = keep || trap->coordMode != 0;
    // Uncounted: each message overwrites the stored position, so only the latest is delivered.
    mark(*trap, false);
  }
  return keep;
}

void EventHub::onFlag(PluginContext& owner, int flag) {
  if (!registered(TrapKind::LuaFlag)) return;
  std::lock_guard guard(lock_);
  for (auto& trap : owner.traps) {
    // Flag -1 accepts every flag; only the owner's first matching trap is marked.
    if (trap->kind != TrapKind::LuaFlag || (trap->flag != -1 && trap->flag != flag)) continue;
    trap->value = flag;
    mark(*trap, false);
    return;
  }
}

void EventHub::onParam(PluginContext& owner, std::int32_t value) {
  if (!registered(TrapKind::Param)) return;
  std::lock_guard guard(lock_);
  for (auto& trap : owner.traps) {
    if (trap->kind != TrapKind::Param) continue;
    trap->value = value;
    mark(*trap, false);
    return;
  }
}

int EventHub::onTerminate(PluginContext* owner) {
  if (!registered(TrapKind::Terminate)) return 0;
  std::lock_guard guard(lock_);
  int marked = 0;
  for (EventTrap* trap : list(TrapKind::Terminate)) {
    // A null owner matches the traps of every plug-in.
    if (owner != nullptr && trap->owner != owner) continue;
    mark(*trap, false);
    ++marked;
    if (owner != nullptr) break;  // the plug-in's first terminate trap
  }
  return marked;
}

bool EventHub::onSim(int kind) {
  if (!registered(TrapKind::SimEvent)) return false;
  std::lock_guard guard(lock_);
  bool any = false;
  for (EventTrap* trap : list(TrapKind::SimEvent)) {
    // simKind 0 accepts every kind, and value records which kind came.
    if (trap->simKind != 0 && trap->simKind != kind) continue;
    trap->value = kind;
    mark(*trap, false);
    any = true;
  }
  return any;
}

bool EventHub::anyTerminateTraps() {
  if (!registered(TrapKind::Terminate)) return false;
  std::lock_guard guard(lock_);
  // registered can stay true after the last terminate trap is cancelled, so the list itself is
  // checked.
  return !list(TrapKind::Terminate).empty();
}

int EventHub::terminateTraps(PluginContext& owner) {
  if (!registered(TrapKind::Terminate)) return 0;
  std::lock_guard guard(lock_);
  int n = 0;
  // Walks the owner's own list rather than the kind list, so traps of other plug-ins are not
  // counted.
  for (auto& trap : owner.traps) n += trap->kind == TrapKind::Terminate;
  return n;
}

}  // namespace vexlor::lua
