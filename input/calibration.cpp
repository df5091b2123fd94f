// Calibration at run time: input identification, calibrate-and-send, direct inputs, filters, toe brakes.
#include "input/calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/text.h"

namespace vexlor::input {
namespace {

// kLogJoyEvents holds two bits, and event logging needs both of them set.
constexpr std::uint64_t kLogAxes = 0x80;
constexpr std::uint64_t kLogJoyEvents = 0x4080;
// Weight given to the newest value in the filter; the smoothed value keeps the rest.
constexpr double kFilterFactor = 0.5401097543354819;
constexpr std::uint32_t kBrakesRelease = 65588;
constexpr std::uint32_t kTillerSimControl = 66818;

constexpr std::uint32_t kEngineType = 0x0609;
constexpr std::uint32_t kToeBrakeLeft = 0x0C01, kToeBrakeRight = 0x0C00;
constexpr std::uint32_t kSpoilerArm = 0x0BCC;
constexpr std::uint32_t kThrottleLowerLimit = 0x0B00;
constexpr std::uint32_t kFlapIncrement = 0x3BFA;
constexpr std::uint32_t kElevatorTrimIndicator = 0x0BC2, kAileronTrimWord = 0x0C02;
constexpr std::uint32_t kHeloElevatorTrim = 0x0BBE, kHeloAileronTrim = 0x0C06;
constexpr std::int32_t kSpoilerArmedValue = -6784;

template <class... A>
void logf(platform::LogSink* sink, const char* f, A... args) {
  char line[256];
  std::snprintf(line, sizeof line, f, args...);
  sink->line(line);
}

bool inRange(std::uint32_t c, std::uint32_t lo, std::uint32_t hi) { return c >= lo && c <= hi; }

// The fixed table of sources; -1 when the control feeds no input.
int fixedInput(std::uint32_t c, const CalibrationSettings& s) {
  switch (c) {
    case 65694: case 65762: return cal::kElevator;
    case 65695: case 65763: return cal::kAileron;
    case 65696: case 65764: return cal::kRudder;
    case 65765: return cal::kThrottle;
    case 66291: return cal::kPropPitch;
    case 65773: case 66292: return cal::kMixture;
    case 65766: return cal::kElevatorTrim;
    case 65786: case 66382: return cal::kSpoilers;
    case 65698: case 66534: return cal::kFlaps;
    case 66387: case 65720: return s.inputs[cal::kLeftBrake].calibrated() ? cal::kLeftBrake : -1;
    case 66388: case 65721: return s.inputs[cal::kRightBrake].calibrated() ? cal::kRightBrake : -1;
    case 66503: return cal::kPanPitch;
    case 66504: return cal::kPanHeading;
    case 66505: return cal::kPanTilt;
    case 65867: return 38;
    case 65868: return 37;
    case 65869: return cal::kSlewHeading;
    case 65870: return cal::kSlewAlt;
    default: break;
  }
  if (s.flapsSetControl != 0 && c == s.flapsSetControl) return cal::kFlaps;
  if (inRange(c, 65820, 65823)) return s.excludeThrottleSet ? -1 : cal::kThrottle1 + int(c - 65820);
  if (inRange(c, 65919, 65922)) return s.excludeMixtureSet ? -1 : cal::kMixture1 + int(c - 65919);
  if (inRange(c, 65923, 65926)) return s.excludePropPitchSet ? -1 : cal::kPropPitch1 + int(c - 65923);
  if (inRange(c, 66420, 66431)) {
    const int engine = int(c - 66420) / 3, which = int(c - 66420) % 3;
    return (which == 0 ? cal::kThrottle1 : which == 1 ? cal::kPropPitch1 : cal::kMixture1) + engine;
  }
  return -1;
}

// Reverser sources that stand for each other.
bool sameReverserSource(std::uint32_t configured, std::uint32_t c) {
  if (configured == c) return true;
  constexpr std::pair<std::uint32_t, std::uint32_t> pairs[] = {
      {66292, 65773}, {66422, 65919}, {66425, 65920}, {66428, 65921}, {66431, 65922}};
  for (auto [a, b] : pairs)
    if ((configured == a && c == b) || (configured == b && c == a)) return true;
  return false;
}

}  // namespace

/// The set control of a per-engine input (family 0 throttle, 1 prop, 2 mixture), engine 1-4.
std::uint32_t engineSetControl(int family, int engine) {
  // Family 3 starts at 66162, the block identify uses for cowl flaps.
  static constexpr std::uint32_t kBase[] = {65820, 65923, 65919, 66162};
  return kBase[family] + static_cast<std::uint32_t>(engine - 1);
}

/// The control an input's value is sent with: per-engine inputs use their set controls.
std::uint32_t inputOutputControl(int input) {
  // Input n of each per-engine block maps to engine n + 1; every other input uses the control from
  // its definition.
  if (input >= cal::kThrottle1 && input < cal::kThrottle1 + 4) return engineSetControl(0, input - cal::kThrottle1 + 1);
  if (input >= cal::kPropPitch1 && input < cal::kPropPitch1 + 4) return engineSetControl(1, input - cal::kPropPitch1 + 1);
  if (input >= cal::kMixture1 && input < cal::kMixture1 + 4) return engineSetControl(2, input - cal::kMixture1 + 1);
  return inputDefinitions()[static_cast<std::size_t>(input)].control;
}

Calibration::Calibration(Deps deps, CalibrationGeneral general) : deps_(std::move(deps)), general_(general) {}

Calibration::~Calibration() = default;

// Replacing the settings also clears every per-input state and source value, so nothing calibrated
// under the old settings carries over. spoilerArm_ becomes -1, which the arm state (0 or 1) never
// equals, so the next spoiler value always writes it.
void Calibration::load(CalibrationSettings settings) {
  std::lock_guard guard(lock_);
  settings_ = std::move(settings);
  state_ = {};
  sourceValues_ = {};
  spoilerArm_ = -1;
  tillerOverride_ = false;
}

void Calibration::setGeneral(CalibrationGeneral general) {
  std::lock_guard guard(lock_);
  general_ = general;
}

CalibrationSettings Calibration::settings() const {
  std::lock_guard guard(lock_);
  return settings_;
}

void Calibration::setDirectList(const std::array<std::uint8_t, 48>& list) {
  std::lock_guard guard(lock_);
  direct_ = list;
}

int Calibration::toeBrake(int side) const {
  std::lock_guard guard(lock_);
  // side & 1 keeps the index at 0 or 1.
  return toeLevel_[static_cast<std::size_t>(side & 1)];
}

// Reads the engine count word and clamps it to 0-4.
int Calibration::engineCount() const { return std::clamp<int>(readArea<std::uint16_t>(0x0AEC), 0, 4); }

CalibrationContext Calibration::context() const {
  return {readArea<std::int16_t>(kThrottleLowerLimit), readArea<std::int16_t>(kFlapIncrement), optionsOpen()};
}

// Called after lock_ is released, so output calls never run under the lock. Send items become
// events; the rest become area writes of a.size bytes.
void Calibration::flush(const Outbox& out) {
  if (!deps_.output) return;
  for (std::size_t i = 0; i < out.count; ++i) {
    const auto& a = out.items[i];
    if (a.kind == Action::Send) {
      deps_.output->send(a.code, a.value);
    } else {
      deps_.output->write(a.code, &a.value, a.size);
    }
  }
}

// Checks run in a fixed order and the first match wins: extra sources, then reversers, trims, cowl
// flaps and the tiller, then the fixed table. On a match, control is rewritten to the control the
// value will be sent with; 64001-64008 are internal controls that RunInternalControl handles.
// Returns -1 when nothing matches.
int Calibration::identify(std::uint32_t& control, std::int32_t& value, bool fromDirect, bool& fromGeneric) const {
  const auto& s = settings_;
  fromGeneric = false;
  // 1. extra source controls
  if (s.anyExtraSource) {
    for (std::size_t g = 0; g < 4; ++g)
      for (std::size_t slot = 0; slot < 8; ++slot) {
        // slot is the input index 0-7, and the first group holding this control wins.
        if (s.extraSources[g][slot] == 0 || s.extraSources[g][slot] != control) continue;
        const int input = static_cast<int>(slot);
        control = inputDefinitions()[slot].control;
        return input;
      }
  }
  // 2. reversers, trims, cowl flaps and the tiller, when calibrated and not fed directly
  const bool jet = readArea<std::uint8_t>(kEngineType) == 1;
  auto usable = [&](int input) {
    return s.inputs[static_cast<std::size_t>(input)].calibrated() && direct_[static_cast<std::size_t>(input)] == 0;
  };
  // A reverser with kOption2 set takes the control only while the engine type byte reads 1.
  if (usable(cal::kReverser) && sameReverserSource(s.reverserControl, control) &&
      !((s.inputs[cal::kReverser].flags & calflag::kOption2) && !jet)) {
    control = 64001;
    return cal::kReverser;
  }
  for (int n = 0; n < 4; ++n)
    if (usable(cal::kReverser1 + n) && sameReverserSource(s.reverserControls[static_cast<std::size_t>(n)], control) &&
        !(s.sepRevsJetsOnly && !jet)) {
      control = 64004 + static_cast<std::uint32_t>(n);
      return cal::kReverser1 + n;
    }
  if (usable(cal::kAileronTrim) && control == s.aileronTrimControl) return control = 64002, cal::kAileronTrim;
  if (usable(cal::kRudderTrim) && control == s.rudderTrimControl) return control = 64003, cal::kRudderTrim;
  for (int n = 0; n < 4; ++n)
    if (usable(cal::kCowlFlaps1 + n) && control == s.cowlFlapsControls[static_cast<std::size_t>(n)]) {
      control = 66162 + static_cast<std::uint32_t>(n);
      return cal::kCowlFlaps1 + n;
    }
  if (usable(cal::kSteeringTiller) && s.steeringTillerControl != 0 && control == s.steeringTillerControl) {
    control = 64008;
    return cal::kSteeringTiller;
  }
  // The simulator's own tiller control is claimed, without rewriting it, when the tiller is
  // calibrated or options are open, but never for direct input.
  if (control == kTillerSimControl && (s.inputs[cal::kSteeringTiller].calibrated() || optionsOpen()) && !fromDirect)
    return cal::kSteeringTiller;
  // 3. the fixed table
  int input = fixedInput(control, s);
  // With the map options set, the generic throttle, prop or mixture drives engine 1's input, and
  // fromGeneric records that it came from a generic control.
  if (input == cal::kThrottle && s.mapThrottle) input = cal::kThrottle1, fromGeneric = true;
  if (input == cal::kPropPitch && s.mapProp) input = cal::kPropPitch1, fromGeneric = true;
  if (input == cal::kMixture && s.mapMixture) input = cal::kMixture1, fromGeneric = true;
  if (input >= cal::kThrottle1 && input < cal::kPropPitch1 + 4) control = inputOutputControl(input);
  (void)value;
  return input;
}

// Returns PassOn, with control restored, when no calibrated input owns the event. Otherwise it
// returns Consumed after queueing the value for the filter or calibrating and sending it. Output
// collects in a local outbox and goes out after the lock is released.
Calibration::Outcome Calibration::CalibrateEvent(std::uint32_t& control, std::int32_t& value, int& input, bool fromDirect) {
  Outbox out;
  Outcome outcome = Outcome::PassOn;
  {
    std::lock_guard guard(lock_);
    const std::uint32_t incoming = control;
    bool fromGeneric = false;
    input = identify(control, value, fromDirect, fromGeneric);
    // Inputs without a calibration leave their events alone.
    if (input < 0 || !(settings_.inputs[static_cast<std::size_t>(input)].calibrated() ||
                       (input == cal::kSteeringTiller && optionsOpen()))) {
      control = incoming;
      input = -1;
      return Outcome::PassOn;
    }
    const auto slot = static_cast<std::size_t>(input);
    // Inputs with extra sources: the simulator's events use the largest of their sources.
    if (slot < 8 && settings_.anyExtraSource) {
      // Source 0 is the input's own control, and an extra source in group g is g + 1; a control
      // listed in several groups lands on the last of them.
      std::size_t source = 0;
      for (std::size_t g = 0; g < 4; ++g)
        if (settings_.extraSources[g][slot] == incoming) source = g + 1;
      sourceValues_[slot][source] = value;
      if (!fromDirect) {
        for (std::size_t g = 0; g < 4; ++g)
          if (std::abs(std::int64_t{sourceValues_[slot][g]}) > std::abs(std::int64_t{value})) value = sourceValues_[slot][g];
      }
    }
    if (!fromDirect && direct_[slot] != 0) return Outcome::Consumed;  // the axis assignment drives it
    if (input == cal::kSteeringTiller) {
      // The simulator's tiller control turns the override on; the internal tiller control or a
      // direct input turns it off.
      if (incoming == kTillerSimControl && !fromDirect) tillerOverride_ = true;
      else if (control == 64008 || fromDirect) tillerOverride_ = false;
    }
    if ((deps_.log->options() & kLogJoyEvents) == kLogJoyEvents)
      logf(deps_.log, "###JOY### Event seen, ID=%d (0x%08X), Joy=%d%s, value=%d %s", int(incoming), incoming, input + 1,
           fromDirect ? " (Direct)" : "", value, std::string(inputDefinitions()[slot].name).c_str());
    const auto flags = settings_.inputs[slot].flags;
    const bool brake = input == cal::kLeftBrake || input == cal::kRightBrake;
    // Filtered inputs, except brakes and while options are open, only store their newest value
    // here; FilterTick smooths it and sends it later.
    if ((flags & (calflag::kCalibrated | calflag::kFilter)) == (calflag::kCalibrated | calflag::kFilter) && !brake &&
        !optionsOpen()) {
      auto& st = state_[slot];
      st.queued = true;
      st.queuedValue = value;
      st.queuedControl = control;
      st.queuedDirect = fromDirect;
      if (logging(kLogAxes))
        logf(deps_.log, "... Gone for filtering as axis %d, ctrl %d=%d", input + 1, int(control), value);
      return Outcome::Consumed;
    }
    outcome = calibrateAndSend(input, control, value, fromDirect, fromGeneric, out);
  }
  flush(out);
  return outcome;
}

Calibration::Outcome Calibration::calibrateAndSend(int input, std::uint32_t control, std::int32_t value, bool fromDirect,
                                                   bool fromGeneric, Outbox& out) {
  const auto slot = static_cast<std::size_t>(input);
  auto& st = state_[slot];
  const auto& c = settings_.inputs[slot];
  std::int32_t v = saturateInput(value);
  // Saturation comes first, so negating for reversal cannot overflow.
  if ((c.flags & (calflag::kCalibrated | calflag::kReverse)) == (calflag::kCalibrated | calflag::kReverse)) v = -v;
  st.raw = v;
  if (input == cal::kLeftBrake || input == cal::kRightBrake) {
    // A zero brake value whose level is already 0 is passed on untouched.
    if (v == 0 && toeLevel_[static_cast<std::size_t>(input - cal::kLeftBrake)] == 0) return Outcome::PassOn;
    if (!optionsOpen()) toeBrake(input, v, out);
    return Outcome::Consumed;
  }
  const bool options = optionsOpen();
  std::int32_t cv = CalibrateValue(settings_, input, v, context(), st.value);
  if (input == cal::kSpoilers) {
    // CalibrateValue signals an armed spoiler with kSpoilerArmMarker. The value sent is then
    // kSpoilerArmedValue, and the arm state is written only when it changes.
    const std::int32_t armed = cv == kSpoilerArmMarker ? 1 : 0;
    if (armed) cv = kSpoilerArmedValue;
    if (armed != spoilerArm_) {
      spoilerArm_ = armed;
      out.write(kSpoilerArm, armed, 4);
    }
  }
  // The trim at kHeloElevatorTrim is subtracted only while the indicator word reads zero; the
  // untrimmed value is kept in lastElevator_.
  if (input == cal::kElevator && settings_.applyHeloTrim >= 1 && readArea<std::int16_t>(kElevatorTrimIndicator) == 0) {
    lastElevator_ = cv;
    cv = std::clamp(cv - std::int32_t{readArea<std::int16_t>(kHeloElevatorTrim)}, -16382, 16382);
  }
  if (input == cal::kAileron && settings_.applyHeloTrim == 2 && readArea<std::int16_t>(kAileronTrimWord) == 0) {
    lastAileron_ = cv;
    cv = std::clamp(cv - std::int32_t{readArea<std::int16_t>(kHeloAileronTrim)}, -16382, 16382);
  }
  // A value equal to the last one sent is consumed without sending anything.
  if (cv == st.lastSent) {
    if (logging(kLogAxes) && !options)
      logf(deps_.log, "... Calibrated axis %d: Ctrl %d=%d already sent", input + 1, int(control), cv);
    return Outcome::Consumed;
  }
  // lastSent is updated before mapEngines runs, so a value that mapEngines refuses still counts as
  // sent.
  st.lastSent = cv;
  if (!options && !mapEngines(input, control, cv, fromGeneric, out)) return Outcome::Consumed;
  if (logging(kLogAxes) && !options)
    logf(deps_.log, "Axis calibration: Control=%d, Original=%d, Calibrated=%d", int(control), v, cv);
  if (settings_.useAxisControlsForNRZ && (c.flags & calflag::kNoReverseZone)) {
    // With axis controls for no-reverse-zone inputs, engine n's set control moves to the
    // three-per-engine block: throttle to 66420 + 3n, prop to 66421 + 3n and mixture to 66422 +
    // 3n, the same order fixedInput reads.
    if (inRange(control, 65820, 65823)) control = 66420 + 3 * (control - 65820);
    else if (inRange(control, 65919, 65922)) control = 66422 + 3 * (control - 65919);
    else if (inRange(control, 65923, 65926)) control = 66421 + 3 * (control - 65923);
  }
  // When ClientGate returns true, the value is consumed without being sent.
  if (ClientGate(control, cv, true, input, out)) return Outcome::Consumed;
  if (inRange(control, 64001, 64008)) {
    RunInternalControl(control, cv, out);
  } else if (control == kTillerSimControl) {
    out.send(control, cv);
  } else if (control == 65764 || control == 65696) {
    out.send(control, BlendTiller(cv, false));
  } else if (control != 0) {
    out.send(control, cv);
  }
  (void)fromDirect;
  return Outcome::Consumed;
}

// Maps the calibrated value to a level 0-200 as (cv × 200 + 3293183) / 32768, so -16384 gives 0, 0
// gives 100 and 16383 gives 200. The level is written, as one byte, only when it changes.
void Calibration::toeBrake(int input, std::int32_t v, Outbox& out) {
  const auto side = static_cast<std::size_t>(input - cal::kLeftBrake);
  auto& st = state_[static_cast<std::size_t>(input)];
  const std::int32_t cv = CalibrateValue(settings_, input, v, context(), st.value);
  const int level = static_cast<int>(std::clamp<std::int64_t>((std::int64_t{cv} * 200 + 3293183) / 32768, 0, 200));
  // Published either as calibrated or shifted into 0..16383, as axesWrongRange selects.
  publish(side == 0 ? 0x3416 : 0x3418, general_.axesWrongRange ? cv : (cv + 16384) / 2);
  if (level != toeLevel_[side]) {
    toeLevel_[side] = level;
    out.write(side == 0 ? kToeBrakeLeft : kToeBrakeRight, level, 1);
    if (logging(kLogAxes))
      logf(deps_.log, "*** TOE BRAKE AXIS, %s set = %d (IN=%d, OUT=%d)", side == 0 ? "Left" : "Right", level, v, cv);
  }
  // A threshold in the settings wins. Without one, the general threshold applies, unless the six
  // characters at 0x3160 equal the type string compared below, which sets it to 0.
  int threshold = settings_.brakeReleaseThreshold.value_or(general_.brakeReleaseThreshold);
  if (!settings_.brakeReleaseThreshold) {
    char type[8] = {};
    if (deps_.area) deps_.area->loadRead(0x3160, type, 6);
    if (std::strlen(type) >= 6 && platform::equalsIgnoreCase(std::string_view(type, 6), "airbus")) threshold = 0;
  }
  // Doubled into the 0-200 level scale and capped at 200; a threshold of 0 turns the release off.
  threshold = std::min(threshold * 2, 200);
  // Release works as a latch. Both levels at 4 or below arm it; the first time both reach the
  // threshold, it sends the release control once and disarms until both come back down.
  if (toeLevel_[0] <= 4 && toeLevel_[1] <= 4) {
    if (!releaseArmed_ && logging(kLogAxes)) log("*** Both toe brakes off ... Release Armed");
    releaseArmed_ = true;
  } else if (releaseArmed_ && threshold > 0 && toeLevel_[0] >= threshold && toeLevel_[1] >= threshold) {
    releaseArmed_ = false;
    out.send(kBrakesRelease, 0);
    if (logging(kLogAxes)) log("*** Both toe brakes over threshold: FS BRAKES control sent");
  }
}

// input is 1-based. Filtered inputs are queued as direct. Uncalibrated inputs send the raw value
// with their definition's control, which for per-engine inputs differs from outputControl.
// Calibrated inputs go through calibrateAndSend.
void Calibration::DirectInput(int input, std::int64_t value, bool fromControl) {
  if (input < 1 || input > kCalibratedInputs) return;
  const int index = input - 1;
  const std::uint32_t outputControl = inputOutputControl(index);
  if (outputControl == 0) return;
  std::uint32_t control = outputControl;
  std::int32_t v = saturateInput(value);
  int identified = index;
  Outbox out;
  {
    std::lock_guard guard(lock_);
    const auto slot = static_cast<std::size_t>(index);
    if (index == cal::kSteeringTiller) tillerOverride_ = false;
    const auto flags = settings_.inputs[slot].flags;
    const bool brake = index == cal::kLeftBrake || index == cal::kRightBrake;
    if ((flags & (calflag::kCalibrated | calflag::kFilter)) == (calflag::kCalibrated | calflag::kFilter) && !brake &&
        !optionsOpen()) {
      auto& st = state_[slot];
      st.queued = true, st.queuedValue = v, st.queuedControl = control, st.queuedDirect = true;
      return;
    }
    if (!settings_.inputs[slot].calibrated()) {
      // An uncalibrated input carries the raw axis value on unchanged with its axis control.
      control = inputDefinitions()[slot].control;
      if (ClientGate(control, v, false, index, out)) {
        if (logging(kLogAxes)) logf(deps_.log, "Direct Axis Control %d=%d (cal=%d): suppressed!", int(control), v, v);
      } else if (inRange(control, 64001, 64008)) {
        RunInternalControl(control, v, out);
      } else {
        out.send(control, control == 65764 ? BlendTiller(v, false) : v);
      }
    } else {
      const auto before = state_[slot].lastSent;
      (void)calibrateAndSend(index, control, v, true, false, out);
      if (logging(kLogAxes)) {
        // Counts as sent when anything was queued or lastSent moved.
        const bool sent = out.count > 0 || state_[slot].lastSent != before;
        logf(deps_.log, sent ? "Direct Axis Control %d=%d (cal=%d): sent as Event" : "Direct Axis Control %d=%d (cal=%d): suppressed!",
             int(control), v, state_[slot].lastSent);
      }
    }
  }
  (void)identified;
  (void)fromControl;
  flush(out);
}

// Each queued input moves toward its target by kFilterFactor of the remaining gap per tick; from 0
// toward 1000 the first value sent is 540. When the rounded value reaches the target the queue
// flag clears, and that value is still sent.
void Calibration::FilterTick() {
  Outbox out;
  {
    std::lock_guard guard(lock_);
    for (int i = 0; i < kCalibratedInputs; ++i) {
      auto& st = state_[static_cast<std::size_t>(i)];
      if (!st.queued) continue;
      st.smoothed = std::clamp(kFilterFactor * st.queuedValue + (1 - kFilterFactor) * st.smoothed, -32767.0, 32767.0);
      const auto v = static_cast<std::int32_t>(std::lround(st.smoothed));
      if (v == st.queuedValue) st.queued = false;  // settled: nothing more to smooth
      (void)calibrateAndSend(i, st.queuedControl, v, st.queuedDirect, false, out);
      // Stops while eight outbox slots are left. Later inputs keep their queue flag and wait, and
      // each tick starts again from input 0.
      if (out.count + 8 >= out.items.size()) break;  // the rest on the next tick
    }
  }
  flush(out);
}

// Sets a level directly, clamped to the toe brake's 0-200 scale. Nothing is sent, and release
// arming is left untouched.
void Calibration::ExSetToeBrake(int side, int level) {
  std::lock_guard guard(lock_);
  toeLevel_[static_cast<std::size_t>(side & 1)] = std::clamp(level, 0, 200);
}

// Feeds a value in as a direct event. control is copied, so only parameter can change, and the
// result says whether calibration consumed the value.
bool Calibration::calibrate(std::uint32_t control, std::int32_t& parameter) {
  int input = -1;
  std::uint32_t c = control;
  return CalibrateEvent(c, parameter, input, true) == Outcome::Consumed;
}

void Calibration::intercepted(std::uint32_t control, std::int32_t parameter, bool) {
  int input = -1;
  std::uint32_t c = control;
  std::int32_t v = parameter;
  // On PassOn the event is sent on with control and value as CalibrateEvent left them.
  if (CalibrateEvent(c, v, input, false) == Outcome::PassOn && deps_.output) deps_.output->send(c, v);
}

}  // namespace vexlor::input
