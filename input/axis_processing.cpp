// The axis scanner: ProcessAxisReadings for each read joystick, and the cycles that drive it.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "input/axes.h"
#include "ipc/offset_area.h"

namespace vexlor::input {
namespace {

// Turns joystick axis readings into queued actions and sends them. cycle takes the joysticks'
// cycle lock, adopts any table set that publish left pending, reads each joystick whose cooked or
// raw mask is non-zero, and passes the state to ProcessAxisReadings. That method normalises each
// masked position, waits out the settle count, applies the optional delay ring, and compares the
// reading with the last one using the entry's delta; then it scales and routes send actions and
// fires range entry and exit actions. route arbitrates direct calibration inputs or queues
// commands and posts in a fixed outbox, which flush drains after the lock is released.
// threadCycle, run by the poll thread, and tickCycle, which skips ticks, both drive cycle.
constexpr std::uint32_t kViewPanning = 66416;
constexpr std::uint32_t kSimFirst = 65536;
constexpr std::uint32_t kSimLast = 65536 + 2047;
// One byte is read here. When it is non-zero and the options dialog is closed, cycle skips the
// whole scan.
constexpr std::uint32_t kNotReadyOffset = 0x3364;
// An entry ignores readings until its settle count reaches this value. The reading seen at count
// 10 seeds last.
constexpr int kSettled = 11;

// Inputs compared by distance from centre in arbitration.
bool arbitratedByMagnitude(int input) {
  switch (input) {
    case 1: case 2: case 3: case 21: case 27: case 28: case 33: case 34: case 35: case 36:
    case 37: case 38: case 39: case 40:
      return true;
    default:
      return false;
  }
}

// Positions 0-7 are the six axes and the two sliders, in this order. Any higher position is a POV
// hat, e.g. position 9 reads rgdwPOV[1].
std::int32_t rawField(const JoyState& s, int position) {
  switch (position) {
    case 0: return s.lX;
    case 1: return s.lY;
    case 2: return s.lZ;
    case 3: return s.lRz;
    case 4: return s.lRx;
    case 5: return s.lRy;
    case 6: return s.rglSlider[0];
    case 7: return s.rglSlider[1];
    default: return static_cast<std::int32_t>(s.rgdwPOV[position - 8]);
  }
}

}  // namespace

// Starts with an empty table set, so current_ is never null before the first publish.
AxisScanner::AxisScanner(Deps deps) : deps_(std::move(deps)), current_(std::make_unique<AxisTables>()) {}

// Stops the worker first, so no cycle can adopt while the pending set is being freed. A set that
// was published but never adopted is deleted here.
AxisScanner::~AxisScanner() {
  stop();
  delete pending_.exchange(nullptr);
}

// Needs no cycle lock. The atomic exchange replaces and deletes any set not yet adopted. The new
// poll interval takes effect at once, before adoption.
void AxisScanner::publish(std::unique_ptr<AxisTables> tables) {
  pollInterval_ = tables->pollInterval;
  delete pending_.exchange(tables.release());
}

// The previous current set moves to retired_. It is freed only when a later adoption replaces
// retired_.
void AxisScanner::adopt() {
  if (AxisTables* fresh = pending_.exchange(nullptr)) {
    retired_ = std::move(current_);
    current_.reset(fresh);
  }
}

// Entries already below 7 keep their count. Any other entry must again pass four readings (7 to
// 10) before it acts.
void AxisScanner::limitSettle() {
  adopt();
  for (auto& joystick : current_->entries)
    for (auto& e : joystick) e.settle = std::min(e.settle, 7);
}

// Holds the cycle lock so adoption cannot race a running cycle, then returns a copy of the current
// list.
std::array<std::uint8_t, kCalibrationInputs> AxisScanner::directList() {
  std::lock_guard cycle(deps_.joysticks->cycleLock());
  adopt();
  return current_->directList;
}

// Once the outbox is full, any further sends in this cycle are dropped.
void AxisScanner::push(Out::Kind kind, std::uint32_t code, std::int32_t value) {
  if (outCount_ < outbox_.size()) outbox_[outCount_++] = {kind, code, value};
}

void AxisScanner::route(std::uint32_t action, std::int32_t value, std::int32_t unlimited, bool direct, int joystick,
                        int axis) {
  const bool optionsOpen = deps_.output->optionsOpen();
  if (logging(logbit::kAxes) && !optionsOpen) {
    char line[160];
    std::snprintf(line, sizeof line, "Axis %s%c=%d: Action=%u (%s)", deps_.joysticks->refText(joystick).c_str(),
                  kAxisLetters[static_cast<std::size_t>(axis)], value, action,
                  direct ? "direct to calib" : "control to FSX");
    deps_.log->line(line);
  }
  if (direct) {
    int input = static_cast<int>(action);
    // Codes above 44 are folded into inputs 1-44. For example, 48 becomes 41, then 37, in slew
    // mode, and becomes 4 otherwise.
    if (input > 44) {
      input = deps_.output->slewMode() ? input - 7 : input - 44;
      if (input == 41) input = 37;
    }
    if (input < 1 || input > 44) return;
    auto& row = current_->arbitration[static_cast<std::size_t>(input)];
    // A different axis must reach at least the stored value of the axis that last set this input.
    // Both values are negated for reversed inputs and compared by absolute value for magnitude
    // inputs. For example, stored -3000 against new 2000 on input 1 compares 2000 < 3000, so the
    // new value is not sent. While options are open, arbitration is skipped.
    if (!optionsOpen && row.valid && (row.joystick != joystick || row.axis != axis)) {
      // Widened so that negating INT32_MIN or taking its llabs cannot overflow.
      std::int64_t now = value, before = row.value;
      if (deps_.output->inputReversed(input)) now = -now, before = -before;
      if (arbitratedByMagnitude(input)) now = std::llabs(now), before = std::llabs(before);
      if (now < before) {
        if (logging(logbit::kAxes)) {
          char line[160];
          std::snprintf(line, sizeof line, "... not sent, arbitrated with Axis %s%c=%d",
                        deps_.joysticks->refText(row.joystick).c_str(), kAxisLetters[static_cast<std::size_t>(row.axis)],
                        row.value);
          deps_.log->line(line);
        }
        return;
      }
    }
    // The winner, or the same axis again, becomes the value the next rival axis is compared
    // against.
    row = {value, joystick, axis, true};
    push(Out::Direct, static_cast<std::uint32_t>(input), value);
    return;
  }
  // Sent even while options are open. A non-negative value marks panning, which makes threadCycle
  // scan all positions on every wake.
  if (action == kViewPanning) {
    panning_ = value >= 0;
    push(Out::Command, action, value);
  } else if (action >= kSimFirst && action <= kSimLast && !optionsOpen) {
    if (logging(logbit::kAxisSends)) {
      char line[128];
      std::snprintf(line, sizeof line, "Sending from axis scanner: %u [0x%05X], Param %d", action, action, value);
      deps_.log->line(line);
    }
    push(Out::Command, action, value);
  } else {
    // Offset-kind actions get the unclamped value rather than the one limited to -16384..16383.
    push(Out::Post, action, actionKind(action) == ActionKind::Offset ? unlimited : value);
  }
}

void AxisScanner::ProcessAxisReadings(int joystick, const JoyState& state, std::uint16_t mask, bool raw, int count) {
  AxisTables& t = *current_;
  const std::uint64_t now = deps_.clock->nowMs();
  // count is 8 or kAxisPositions. Positions outside the mask are not touched at all.
  for (int w = 0; w < count && w < kAxisPositions; ++w) {
    if (!(mask & (1u << w))) continue;
    AxisEntry& e = t.entries[static_cast<std::size_t>(joystick)][static_cast<std::size_t>(w)];
    const bool pov = w >= 8;
    std::int32_t E = rawField(state, w);
    if (!raw) {
      if (!pov) {
        // Inverts and halves around 0x7FFF. For example, 0 becomes 16383 and 65535 becomes -16384.
        E = (0x7FFF - E) / 2;
      } else {
        // Bit 15 set means centred, stored as -1. Otherwise hundredths of a degree become degrees,
        // e.g. 27000 gives 270. A cooked POV skips the settle wait.
        E = (E & 0x8000) ? -1 : E / 100;
        if (e.settle < kSettled) e.settle = kSettled;
      }
    } else if (E == 0x7FFF) {
      E = e.last;
    }
    if (e.settle < kSettled) {
      if (e.settle == kSettled - 1) e.last = E;
      ++e.settle;
      continue;
    }
    if (e.delaySlots > 0 && !deps_.output->optionsOpen()) {
      const int slots = e.delaySlots;
      // (index - 1) mod slots, kept non-negative at index 0.
      e.delay[static_cast<std::size_t>((e.delayIndex + slots - 1) % slots)] = E;
      const std::int32_t delayed = e.delay[static_cast<std::size_t>(e.delayIndex)];
      e.delayIndex = (e.delayIndex + 1) % slots;
      if (delayed == kEmptyValue) continue;
      E = delayed;
    }
    const std::int32_t L = e.last;
    bool changed;
    if (!pov) {
      // With int64 the difference of two extreme readings fits. Movements below delta are not
      // changes.
      const std::int64_t diff = std::llabs(static_cast<std::int64_t>(L) - E);
      changed = !(E == L || diff < e.delta);
    } else {
      // A POV counts as changed on every reading except centred to centred, so a held direction
      // keeps resending.
      changed = !(L == -1 && E == -1);
    }
    // The unscaled reading drives the range checks and becomes last.
    const std::int32_t reading = E;
    if ((e.flags & axisflag::kSend) && changed) {
      std::int32_t value = E;
      std::int64_t g = E;
      if (!pov && E != 0x7FFF) {
        std::int64_t scaled = E;
        // A scale of 0 means no scaling. For example, reading 10000 with scale 2 and offset -5000
        // gives 15000, which the clamp then limits to 16383.
        if (e.scale != 0) {
          const double s = static_cast<double>(E) * static_cast<double>(e.scale);
          scaled = static_cast<std::int64_t>(std::clamp(s, -9.0e15, 9.0e15));
        }
        g = scaled + e.offset;  // wide: scale and offset may pass 32 bits
        value = static_cast<std::int32_t>(std::clamp<std::int64_t>(g, -16384, 16383));
      }
      // Clamped only to the int32 range. For POVs and 0x7FFF readings it equals the reading.
      const std::int32_t unlimited = static_cast<std::int32_t>(std::clamp<std::int64_t>(g, INT32_MIN, INT32_MAX));
      for (auto action : e.actions)
        if (action) route(action, value, unlimited, (e.flags & axisflag::kDirect) != 0, joystick, w);
    }
    // Runs on a change, or on every reading while any range's repeat timer is running.
    if ((e.flags & axisflag::kRanges) && (changed || e.repeatActive)) {
      bool repeating = false;
      for (auto& r : e.ranges) {
        if (!r.direction) continue;
        const bool inside = reading >= r.min && reading <= r.max;
        const bool wasInside = L >= r.min && L <= r.max;
        const std::uint8_t d = r.direction & 3;
        // The low two bits choose the approach that counts: 1 rising, 2 falling, 3 either. A value
        // of 0 never matches.
        const bool matches = d == 3 || (d == 1 && reading > L) || (d == 2 && reading < L);
        if (inside) {
          // While the reading stays inside, a running timer repeats the entry action each time
          // more than rangeRepeatMs has passed. Bit 4 of direction arms the timer on entry.
          if (r.timeMs != 0) {
            if (now - r.timeMs > static_cast<std::uint64_t>(t.rangeRepeatMs)) {
              route(r.entryAction, static_cast<std::int32_t>(r.entryParam), static_cast<std::int32_t>(r.entryParam),
                    false, joystick, w);
              r.timeMs = now;
            }
          } else if (changed && !wasInside && matches) {
            route(r.entryAction, static_cast<std::int32_t>(r.entryParam), static_cast<std::int32_t>(r.entryParam), false,
                  joystick, w);
            if (r.direction & 4) r.timeMs = now;
          }
        } else {
          // Leaving the range stops any repeat. The exit action needs the same direction match as
          // an entry.
          r.timeMs = 0;
          if (changed && wasInside && matches && r.exitAction)
            route(r.exitAction, static_cast<std::int32_t>(r.exitParam), static_cast<std::int32_t>(r.exitParam), false,
                  joystick, w);
        }
        if (r.timeMs != 0) repeating = true;
      }
      e.repeatActive = repeating;
    }
    // last moves only on a change, so slow drift below delta builds up until it exceeds delta.
    if (changed) e.last = reading;
  }
}

void AxisScanner::flush() {
  for (std::size_t i = 0; i < outCount_; ++i) {
    const Out& o = outbox_[i];
    switch (o.kind) {
      case Out::Direct: deps_.output->direct(static_cast<int>(o.code), o.value); break;
      case Out::Command: deps_.output->command(o.code, o.value); break;
      case Out::Post: deps_.output->post(o.code, o.value); break;
    }
  }
  outCount_ = 0;
}

void AxisScanner::cycle(bool allPositions) {
  Joysticks& joysticks = *deps_.joysticks;
  // Checked again inside the lock, because a scan can begin between the two checks.
  if (joysticks.scanInProgress()) return;
  if (deps_.area && !deps_.output->optionsOpen()) {
    std::uint8_t notReady = 0;
    deps_.area->loadRead(kNotReadyOffset, &notReady, 1);
    if (notReady) return;
  }
  {
    // A scan that starts now waits for this cycle before it releases any device.
    std::lock_guard cycleLock(joysticks.cycleLock());
    if (joysticks.scanInProgress()) return;
    adopt();
    // Without allPositions, the POV positions 8 and up are skipped.
    const int count = allPositions ? kAxisPositions : 8;
    JoyState state;
    for (int j = 0; j < kAxisJoysticks; ++j) {
      const std::uint16_t cooked = current_->cookedMask[static_cast<std::size_t>(j)];
      const std::uint16_t raw = current_->rawMask[static_cast<std::size_t>(j)];
      // A joystick with both masks set is read twice. A failed read (non-zero result) skips that
      // pass.
      if (cooked && joysticks.ReadJoystick(j, state, false) == 0) ProcessAxisReadings(j, state, cooked, false, count);
      if (raw && joysticks.ReadJoystick(j, state, true) == 0) ProcessAxisReadings(j, state, raw, true, count);
    }
  }
  flush();  // sends wait for the user-interface thread, which may itself be waiting to scan
}

// Each wake adds the poll interval. All positions are scanned once more than 24 ms has built up,
// or while panning. For example, at a poll of 10 that is every third wake.
void AxisScanner::threadCycle() {
  const int poll = pollInterval_.load();
  accumulated_ += static_cast<std::uint64_t>(poll);
  const bool all = accumulated_ > 24 || panning_.load();
  if (all) accumulated_ = 0;
  cycle(all);
}

void AxisScanner::tickCycle() {
  const std::uint64_t now = deps_.clock->nowMs();
  // Ticks less than 45 ms apart are ignored. The rest scan all positions every (poll + 28) / 55
  // accepted ticks, at least one. For example, a poll of 100 gives 2.
  if (lastTickMs_ != 0 && now - lastTickMs_ < 45) return;
  lastTickMs_ = now;
  const int every = std::max(1, (pollInterval_.load() + 28) / 55);
  if (++tickCount_ < every) return;
  tickCount_ = 0;
  cycle(true);
}

void AxisScanner::start(const std::function<std::unique_ptr<platform::Thread>(
                            const std::string&, std::function<void(const platform::StopToken&)>)>& starter) {
  // No thread is started while one exists or when the poll interval is 50 ms or more. The loop
  // re-reads the interval before each wait, so a published change applies on the next wait.
  if (thread_ || pollInterval_.load() >= 50) return;
  thread_ = starter("ScanAxes", [this](const platform::StopToken& token) {
    while (!token.waitFor(static_cast<std::uint64_t>(pollInterval_.load()))) threadCycle();
  });
}

void AxisScanner::stop() {
  if (thread_) {
    (void)thread_->stop(2000);
    thread_.reset();
  }
}

}  // namespace vexlor::input
