// The control executor: dispatch by number space and the added controls the module carries out itself.
#include "sim/controls/executor.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "log/log_options.h"
#include "sim/controls/control_names.h"
#include "sim/controls/offset_controls.h"
#include "sim/controls/radio_tuning.h"

namespace vexlor::controls {
namespace {

constexpr char kActionLine[] = "VEXLOR Control Action: Ctrl=%d, Param=%d";
constexpr char kFsControlLine[] = "FS Control Sent: Ctrl=%d, Param=%d %s";
constexpr char kOptionsChanged[] = "LogOptions changed, now %08X %08X";
constexpr char kDelayedLine[] = ".... Delayed to be executed synchronously";
constexpr char kPmValueLine[] = "PM request: %s value %d: Queued (entry %d)";
constexpr char kPmValueDiscarded[] = "PM request: %s value %d: **Discarded**";
constexpr char kPmBitLine[] = "PM request: %s bit%d (0x%08X), [last 500 mSecs: 0x%08X]%s";
constexpr char kQueuedSuffix[] = " Queued (entry %d)";
constexpr char kDiscardedSuffix[] = " **Discarded**";

// Offsets the added controls work on.
constexpr uint32_t kKeySendOffset = 0x320F;
constexpr uint32_t kAutobrakeOffset = 0x2F80;
constexpr uint32_t kSpoilerHandle = 0x0BD0;
constexpr uint32_t kApAltitude = 0x07D4, kApMach = 0x07E8, kApSpeed = 0x07E2, kApVerticalSpeed = 0x07F2,
                   kApHeading = 0x07CC, kObs1 = 0x0C4E, kObs2 = 0x0C5E;
constexpr uint32_t kCom1 = 0x034E, kCom2 = 0x3118, kNav1 = 0x0350, kNav2 = 0x0352, kAdf1 = 0x034C,
                   kAdf1Ext = 0x0356, kAdf2 = 0x02D4, kAdf2Ext = 0x02D6, kTransponder = 0x0354;

constexpr int32_t kSpoilerArmed = 4800;
constexpr int32_t kSpoilerFull = 16383;
constexpr int64_t kAltitudeStep = 19975372;                   // about 1000 ft in metres × 65536
constexpr int64_t kAltitudeMax = int64_t(99900 * 0.3048 * 65536);
constexpr int64_t kMachStep = 6554, kMachMax = 10 * 65536;
constexpr int32_t kHeadingStep = 1820;                        // 10 degrees in 65536ths of a turn

constexpr uint32_t kAddedLogThreshold = 999;

bool synchronousOnly(uint32_t c) { return c == 1008 || c == 1009 || (c >= 1074 && c <= 1078); }

struct PmQueue {
  int queue;
  const char* word;
};
constexpr PmQueue kPmQueues[] = {{0, ""}, {1, "542C"}, {2, "542A"}, {3, "5428"}, {4, "04F2"}, {5, "04F4"},
                                 {6, "5418"}, {7, "5424"}};

}  // namespace

ControlExecutor::ControlExecutor(ControlPath& path, ExecutorConfig config, platform::Clock* clock)
    : path_(path), config_(config), clock_(clock) {}

template <class T>
T ControlExecutor::read(uint32_t offset) {
  T v{};
  if (!path_.area().ReadOffsets(offset, sizeof(T), &v, ipc::kTagInternal, false)) return T{};
  return v;
}

bool ControlExecutor::writeOwn(uint32_t offset, uint32_t size, const void* data) {
  return path_.area().writeOwn(offset, size, data, 1);
}

ExecResult ControlExecutor::execute(uint32_t control, int32_t parameter, uint32_t offset, bool, uint32_t) {
  UiThread* ui = path_.ui();
  if (ui && !ui->onUiThread()) {
    if (synchronousOnly(control)) {
      {
        std::lock_guard lock(delayedLock_);
        // The lock is held only while appending, so runDelayed can swap the whole queue out
        // without blocking other threads for the length of a run.
        delayed_.push_back({control, parameter});
      }
      if (path_.log().enabled(logbit::kButtonsKeys)) path_.log().line(kDelayedLine);
      // The posted task holds only a weak reference to self_, so a task that runs after the
      // executor is destroyed finds nothing to lock and does nothing. If posting fails the control
      // still stays in delayed_ and runs with the next runDelayed call.
      std::weak_ptr<ControlExecutor*> self = self_;
      if (!ui->post([self] {
            if (auto alive = self.lock()) (*alive)->runDelayed();
          }))
        return {ExecStatus::Cancelled};
      return {ExecStatus::Delayed};
    }
    ExecResult result{ExecStatus::Cancelled};
    // The lambda writes to the local result by reference, so run must finish it before returning;
    // a failed run yields Cancelled.
    if (!ui->run([&] { result = executeHere(control, parameter, offset); })) return {ExecStatus::Cancelled};
    return result;
  }
  // The guard from hold() stays taken for the whole of executeHere, as runDelayed also does for
  // its batch.
  auto guard = path_.hold();
  return executeHere(control, parameter, offset);
}

void ControlExecutor::runDelayed() {
  std::vector<Delayed> work;
  {
    std::lock_guard lock(delayedLock_);
    // Swapping under the lock and running outside it lets other threads keep queueing; controls
    // added meanwhile wait for the next post. Delayed controls always run with offset 0.
    work.swap(delayed_);
  }
  auto guard = path_.hold();
  for (const Delayed& d : work) (void)executeHere(d.control, d.parameter, 0);
}

// With the hardware driver flag the control is only reported as a seen event, not carried out.
// Otherwise offset controls are split, so number 0xABCD1234 becomes control 0xABCD0000 with offset
// 0x1234. A larger simulator control called on the user-interface thread goes straight to
// simulator(), bypassing executeHere's StopThese check, its LogOptions report and the hold guard.
ExecResult ControlExecutor::sendControlOffset(uint32_t control, int32_t parameter, bool hardwareDriver) {
  if (hardwareDriver) {
    if (control <= 0x10000) return {ExecStatus::Invalid};
    path_.onEventSeen(control, parameter, SeenSource::Other, "hardware driver", true);
    return {ExecStatus::Done};
  }
  ControlKind kind = kindOf(control);
  if (kind == ControlKind::Offset) return execute(control & 0xFFFF0000u, parameter, control & 0xFFFF);
  if (kind == ControlKind::Macro || kind == ControlKind::Lua || control <= 0x10000)
    return execute(control, parameter);
  if (path_.ui() && !path_.ui()->onUiThread()) return execute(control, parameter);
  return simulator(control, parameter);
}

ExecResult ControlExecutor::executeHere(uint32_t control, int32_t parameter, uint32_t offset) {
  platform::LogSink& log = path_.log();
  // Taken before anything runs so that a LogOptions change made by any control, including log
  // controls and delegated ones, can be reported at the end.
  uint64_t optionsBefore = log.options();
  ExecResult result;
  // StopThese is checked first, for every kind of control, including offset, Lua and macro
  // numbers.
  if (path_.stopped(control)) {
    path_.logStopped(control, parameter);
    return {ExecStatus::Stopped};
  }
  switch (kindOf(control)) {
    case ControlKind::None: result = {ExecStatus::Invalid}; break;
    case ControlKind::Offset: {
      OffsetControlStatus s = applyOffsetControl(path_.area(), control, offset, parameter, log);
      result = {s == OffsetControlStatus::Done ? ExecStatus::Done : ExecStatus::Invalid};
      break;
    }
    case ControlKind::Lua: {
      LuaRef ref = luaRef(control);
      ControlServices* s = path_.services();
      result = {s && s->runLua(ref.plugin, ref.action, parameter) ? ExecStatus::Done : ExecStatus::Unavailable};
      break;
    }
    case ControlKind::Macro: {
      MacroRef ref = macroRef(control);
      ControlServices* s = path_.services();
      result = {s && s->runMacro(ref.file, ref.macro, parameter) ? ExecStatus::Done : ExecStatus::Unavailable};
      break;
    }
    case ControlKind::Added:
      if (log.enabled(logbit::kAddedControls) || (control > kAddedLogThreshold && log.enabled(logbit::kButtonsKeys)))
        log.format(kActionLine, int(control), parameter);
      result = added(control, parameter);
      break;
    default:
      // Internal numbers go to the simulator by command only; any other send outcome is NotSent,
      // with the SendStatus kept in the result.
      if (control >= kInternalFirst && control <= kInternalLast) {
        SendStatus sent = path_.sendCommand(control, parameter);
        result = {sent == SendStatus::ByCommand ? ExecStatus::Done : ExecStatus::NotSent, sent};
      } else {
        result = simulator(control, parameter);
      }
      break;
  }
  uint64_t optionsAfter = log.options();
  // exchange clears the flag on every run, so a log control's self-report never suppresses the
  // report for a later control.
  const bool changeLogged = std::exchange(changeLogged_, false);
  if (optionsAfter != optionsBefore && !changeLogged)
    log.format(kOptionsChanged, uint32_t(optionsAfter >> 32), uint32_t(optionsAfter));
  return result;
}

ExecResult ControlExecutor::simulator(uint32_t control, int32_t parameter) {
  platform::LogSink& log = path_.log();
  if (log.enabled(logbit::kAxisProcessing) || log.enabled(logbit::kButtonsKeys)) {
    std::string_view name = path_.nameOf(control);
    char text[96];
    // The view need not be null-terminated, so it is copied with an explicit length into a bounded
    // buffer; names over 95 characters are cut.
    std::snprintf(text, sizeof text, "%.*s", int(name.size()), name.data());
    log.format(kFsControlLine, int(control), parameter, text);
  }
  SendStatus s = path_.send(control, parameter, axisflag::kNormal);
  switch (s) {
    case SendStatus::Transmitted:
    case SendStatus::ByCommand:
    case SendStatus::Duplicate:
    case SendStatus::Consumed: return {ExecStatus::Done, s};
    case SendStatus::Stopped: return {ExecStatus::Stopped, s};
    default: return {ExecStatus::NotSent, s};
  }
}

// The range checks run in order: Project Magenta numbers first, then holds, fast changes and
// radios, then single numbers. The delegate lambda hands a control to ControlServices and gives
// Unavailable without them.
ExecResult ControlExecutor::added(uint32_t control, int32_t parameter) {
  ControlServices* services = path_.services();
  auto delegate = [&]() -> ExecResult {
    return {services && services->addedControl(control, parameter) ? ExecStatus::Done : ExecStatus::Unavailable};
  };
  if (control >= 2000 && control <= 2999) return pmCommand(control, parameter);
  if (control >= 1930 && control <= 1945) {
    // Four holds of four numbers each: 1938 gives hold index 2 (Pitch) with operation 0, switching
    // it off; operation 2 also stores the parameter. The result is Done whatever the delegate
    // returns.
    HoldState& h = holds_[(control - 1930) / 4];
    switch ((control - 1930) % 4) {
      case 0: h.on = false; break;
      case 1: h.on = true; break;
      case 2: h.value = parameter, h.on = true; break;
      case 3: h.on = !h.on; break;
    }
    (void)delegate();  // the hold loop itself lives with the autopilot facilities
    return {ExecStatus::Done};
  }
  if (control >= 1016 && control <= 1029) return fastChange(control);
  if (control >= 1030 && control <= 1057) return radio(control);
  switch (control) {
    case 1003:
    case 1004:
    case 1005: {
      // One encoding everywhere: joystick × 256 + button.
      if (parameter < 0) return {ExecStatus::Invalid};
      // Parameter 773 (0x0305) gives joystick 3, button 5; joysticks from 300 and buttons from 32
      // are Invalid. The control's offset from 1003 (0, 1 or 2) picks the buttonFlag operation.
      uint32_t joystick = uint32_t(parameter) >> 8, button = uint32_t(parameter) & 0xFF;
      if (joystick >= kButtonFlagJoysticks || button >= kButtonFlagButtons) return {ExecStatus::Invalid};
      return {services && services->buttonFlag(int(control - 1003), joystick, button) ? ExecStatus::Done
                                                                                        : ExecStatus::Unavailable};
    }
    case 1006: {
      // Zero is rejected for the key, unlike the autobrake level below, which accepts 0 to 255.
      if (parameter < 1 || parameter > 255) return {ExecStatus::Invalid};
      uint8_t key = uint8_t(parameter);
      return {writeOwn(kKeySendOffset, 1, &key) ? ExecStatus::Done : ExecStatus::Invalid};
    }
    case 1007: {
      if (parameter < 0 || parameter > 255) return {ExecStatus::Invalid};
      uint8_t level = uint8_t(parameter);
      return {writeOwn(kAutobrakeOffset, 1, &level) ? ExecStatus::Done : ExecStatus::Invalid};
    }
    case 1010: return spoiler(true);
    case 1011: return spoiler(false);
    case 1058:
    case 1059:
    case 1060: {
      bool was = frozen_;
      frozen_ = control == 1058 ? true : control == 1059 ? false : !frozen_;
      (void)delegate();
      // The release event is sent only on a change from frozen to not frozen, never when already
      // released.
      if (was && !frozen_) (void)path_.send(simctl::FREEZE_POSITION_RELEASE, 0, axisflag::kNormal);
      return {ExecStatus::Done};
    }
    case 1126: return {ExecStatus::Done};  // "nothing: no action"
    case 1131:
    case 1132:
    case 1133:
    case 1134:
    case 1135:
    case 1136:
    case 1137:
    case 1138: {
      // With a log-controls target all eight numbers go there, and changeLogged_ stops executeHere
      // from reporting the change a second time.
      if (logControls_) {
        changeLogged_ = true;
        return {logControls_->logControl(control, parameter) ? ExecStatus::Done : ExecStatus::Unavailable};
      }
      if (control > 1133) return delegate();
      // Without the log's own handling, log set, clear, toggle change LogOptions here.
      platform::LogSink& log = path_.log();
      uint64_t bits = log::controlParameterBits(uint32_t(parameter));
      uint64_t options = log.options();
      // 1131 sets the bits, 1132 clears them, 1133 toggles them: options 0x5 with bits 0x4 give
      // 0x5, 0x1 and 0x1. executeHere then logs any change.
      options = control == 1131 ? options | bits : control == 1132 ? options & ~bits : options ^ bits;
      log.setOptions(options);
      (void)delegate();  // the Lua debug switch (parameter bit 7) lives with the plug-in host
      return {ExecStatus::Done};
    }
    default:
      // Unnamed numbers in the added range are Invalid; named ones are handed to the services.
      if (addedControlName(control).empty()) return {ExecStatus::Invalid};
      return delegate();
  }
}

ExecResult ControlExecutor::spoiler(bool up) {
  // A failed read gives 0; the step is at least 1. With step 1024, lowering from 5000 sets 4800
  // (not 3976); raising from 16000 sets 16383; raising below 4800 only arms. Send results are
  // ignored, so the outcome is always Done.
  int32_t handle = std::clamp(read<int32_t>(kSpoilerHandle), 0, kSpoilerFull);
  int32_t step = std::max(config_.spoilerIncrement, 1);
  if (up) {
    if (handle < kSpoilerArmed) {
      (void)path_.send(simctl::SPOILERS_ARM_ON, 0, axisflag::kNormal);
      return {ExecStatus::Done};
    }
    (void)path_.send(simctl::SPOILERS_SET, std::min(handle + step, kSpoilerFull), axisflag::kNormal);
    return {ExecStatus::Done};
  }
  if (handle > kSpoilerArmed) {
    (void)path_.send(simctl::SPOILERS_SET, std::max(handle - step, kSpoilerArmed), axisflag::kNormal);
  } else {
    (void)path_.send(simctl::SPOILERS_ARM_OFF, 0, axisflag::kNormal);
    (void)path_.send(simctl::SPOILERS_OFF, 0, axisflag::kNormal);
  }
  return {ExecStatus::Done};
}

ExecResult ControlExecutor::fastChange(uint32_t control) {
  bool up = control % 2 == 1;  // odd numbers increase
  auto ok = [](bool w) { return ExecResult{w ? ExecStatus::Done : ExecStatus::Invalid}; };
  switch (control) {
    case 1016:
    case 1017: {
      // Summed in 64 bits so the step cannot overflow before the clamp to 0 through the ceiling.
      int64_t v = read<int32_t>(kApAltitude) + (up ? kAltitudeStep : -kAltitudeStep);
      int32_t r = int32_t(std::clamp<int64_t>(v, 0, kAltitudeMax));
      return ok(writeOwn(kApAltitude, 4, &r));
    }
    case 1018:
    case 1019: {
      int64_t v = int64_t(read<uint32_t>(kApMach)) + (up ? kMachStep : -kMachStep);
      uint32_t r = uint32_t(std::clamp<int64_t>(v, 0, kMachMax));
      return ok(writeOwn(kApMach, 4, &r));
    }
    case 1020:
    case 1021: {
      int32_t v = int32_t(read<uint16_t>(kApSpeed)) + (up ? 10 : -10);
      uint16_t r = uint16_t(std::clamp(v, 0, 999));
      return ok(writeOwn(kApSpeed, 2, &r));
    }
    case 1022:
    case 1023: {
      int32_t v = int32_t(read<int16_t>(kApVerticalSpeed)) + (up ? 1000 : -1000);
      int16_t r = int16_t(std::clamp(v, -9900, 9900));
      return ok(writeOwn(kApVerticalSpeed, 2, &r));
    }
    case 1024:
    case 1025: {
      // The heading wraps through the uint16_t cast: decreasing from 1000 adds 63716, giving
      // 64716.
      uint16_t r = uint16_t(read<uint16_t>(kApHeading) + (up ? kHeadingStep : 65536 - kHeadingStep));
      return ok(writeOwn(kApHeading, 2, &r));
    }
    // 1026 and 1027 act on OBS 1, 1028 and 1029 on OBS 2. The value is first reduced modulo 360,
    // and adding 340 subtracts 20: 10 decreasing gives 350.
    default: {  // 1026-1029 OBS 1 and 2, degrees 0-359
      uint32_t offset = control <= 1027 ? kObs1 : kObs2;
      uint16_t r = uint16_t((read<uint16_t>(offset) % 360 + (up ? 20 : 340)) % 360);
      return ok(writeOwn(offset, 2, &r));
    }
  }
}

ExecResult ControlExecutor::radio(uint32_t control) {
  uint32_t n = control - 1030;
  auto done = [](bool w) { return ExecResult{w ? ExecStatus::Done : ExecStatus::Invalid}; };
  if (n >= 24) {  // 1054-1057 transponder: low inc, low dec, high inc, high dec
    bool high = n >= 26, up = n % 2 == 0;
    uint16_t r = stepTransponder(read<uint16_t>(kTransponder), high, up);
    return done(writeOwn(kTransponder, 2, &r));
  }
  // Each of the six radios takes four numbers: 1043 gives n 13, radio 3 (NAV 2), operation 1, a
  // whole-part decrease.
  uint32_t radioIndex = n / 4, op = n % 4;  // op: whole inc, whole dec, frac inc, frac dec
  bool whole = op < 2, up = op % 2 == 0;
  switch (radioIndex) {
    case 0:
    case 1: {
      uint32_t offset = radioIndex == 0 ? kCom1 : kCom2;
      uint16_t r = stepCom(read<uint16_t>(offset), whole, up);
      return done(writeOwn(offset, 2, &r));
    }
    case 2:
    case 3: {
      uint32_t offset = radioIndex == 2 ? kNav1 : kNav2;
      uint16_t r = stepNav(read<uint16_t>(offset), whole, up);
      return done(writeOwn(offset, 2, &r));
    }
    default: {
      uint32_t main = radioIndex == 4 ? kAdf1 : kAdf2, ext = radioIndex == 4 ? kAdf1Ext : kAdf2Ext;
      AdfWords r = stepAdf({read<uint16_t>(main), read<uint16_t>(ext)}, whole, up);
      // Extension first: the main word's write sends the whole frequency.
      return done(writeOwn(ext, 2, &r.extension) && writeOwn(main, 2, &r.main));
    }
  }
}

ExecResult ControlExecutor::pmCommand(uint32_t control, int32_t parameter) {
  ControlServices* services = path_.services();
  platform::LogSink& log = path_.log();
  bool logging = log.enabled(logbit::kButtonsKeys);
  int queue = 0;
  uint32_t value = 0;
  if (control >= 2010 && control <= 2061) {
    // Buttons: one bit each in the two command masks.
    int q = control < 2042 ? 6 : 7;
    uint32_t bit = control < 2042 ? control - 2010 : control - 2042;
    uint32_t mask = 1u << bit;
    size_t slot = size_t(q - 6);
    uint64_t now = clock_ ? clock_->nowMs() : 0;
    // The window is fixed rather than sliding: it restarts only once 500 ms have passed since its
    // start, not since the last request. Without a clock it restarts on every call, so nothing is
    // discarded as a repeat.
    if (!clock_ || now - recentSinceMs_[slot] >= 500) recentBits_[slot] = 0, recentSinceMs_[slot] = now;
    bool repeat = recentBits_[slot] & mask;
    int entry = repeat || !services ? -1 : services->queuePm(q, mask);
    if (logging) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, kQueuedSuffix, entry);
      log.format(kPmBitLine, kPmQueues[q].word, int(bit), mask, recentBits_[slot],
                 entry >= 0 ? suffix : kDiscardedSuffix);
    }
    // The bit is recorded even when discarded or when no services exist, so the window still
    // blocks repeats.
    recentBits_[slot] |= mask;
    // Done whenever services exist, even for a repeat or a full queue; Unavailable only without
    // them.
    return {entry >= 0 ? ExecStatus::Done : services ? ExecStatus::Done : ExecStatus::Unavailable};
  }
  // 2064 gives value 1 and 2168 gives 73; queues 4 and 5 take the parameter instead.
  if (control >= 2064 && control <= 2091) queue = 1, value = control - 2063;
  else if (control >= 2096 && control <= 2168) queue = 2, value = control - 2095;
  else if (control >= 2950 && control <= 2990) queue = 3, value = control - 2949;
  else if (control >= 2994 && control <= 2996) queue = 4, value = uint32_t(parameter);
  else if (control >= 2997 && control <= 2999) queue = 5, value = uint32_t(parameter);
  else return {addedControlName(control).empty() ? ExecStatus::Invalid : ExecStatus::Unavailable};
  if (!services) return {ExecStatus::Unavailable};
  int entry = services->queuePm(queue, value);
  if (logging) {
    if (entry >= 0) log.format(kPmValueLine, kPmQueues[queue].word, int(value), entry);
    else log.format(kPmValueDiscarded, kPmQueues[queue].word, int(value));
  }
  // Done even when queuePm refused the value; only the log line tells them apart.
  return {ExecStatus::Done};
}

}  // namespace vexlor::controls
