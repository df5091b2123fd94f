// Engine mapping: the Map... options, reverse blocks, the reverser and trim internal controls, throttle sync.
#include <algorithm>
#include <cstdio>

#include "input/calibration.h"

namespace vexlor::input {

// Routes per-engine throttle, propeller, mixture and cowl flap inputs to engine controls,
// optionally fanning one input out to several engines. It also runs internal control codes
// 64001-64008 for reversers, trims and the tiller. The public entry points take lock_ and collect
// control sends and writes in an Outbox, flushing it only after the lock is released. Throttle
// sends check client ownership bits and per-engine reverse blocks read from shared areas. Throttle
// sync copies engine 1's levers to the other engines.
std::uint32_t engineSetControl(int family, int engine);

namespace {

constexpr std::uint32_t kEngineSelect = 0x0888;
// Per-engine values sit kEngineStride apart, starting at the engine 1 offsets.
constexpr std::uint32_t kLever1 = 0x088C, kProp1 = 0x088E, kMixture1 = 0x0890, kEngineStride = 0x98;
constexpr std::uint32_t kReverseBlocks = 0x32F8, kNotedBlocks = 0x3410;
constexpr std::uint32_t kClientBits = 0x310A;
constexpr std::uint32_t kSyncWord = 0x330C;
constexpr std::uint32_t kThrottleLowerLimit = 0x0B00;
constexpr std::uint32_t kThrottleCut = 65602;
constexpr std::uint32_t kEngineThrottleCut[] = {65966, 65971, 65976, 65981};

// Engine is 1-based, so engine 3 of kLever1 is 0x088C + 2 * 0x98 = 0x09BC.
std::uint32_t leverOffset(std::uint32_t first, int engine) { return first + kEngineStride * static_cast<std::uint32_t>(engine - 1); }

// Family (0 throttle, 1 prop, 2 mixture, 3 cowl flaps) and engine (1-4) of a per-engine input.
std::pair<int, int> engineOf(int input) {
  if (input >= cal::kThrottle1 && input < cal::kThrottle1 + 4) return {0, input - cal::kThrottle1 + 1};
  if (input >= cal::kPropPitch1 && input < cal::kPropPitch1 + 4) return {1, input - cal::kPropPitch1 + 1};
  if (input >= cal::kMixture1 && input < cal::kMixture1 + 4) return {2, input - cal::kMixture1 + 1};
  if (input >= cal::kCowlFlaps1 && input < cal::kCowlFlaps1 + 4) return {3, input - cal::kCowlFlaps1 + 1};
  // Anything outside the four ranges gives family -1, and mapEngines then returns at once.
  return {-1, 0};
}

}  // namespace

// For throttles, nothing is sent or published while the client bits claim this engine, through bit
// 0x08 of the low byte or the engine's own bit (0x40 or 0x80 of the low byte for engines 1-2, of
// the high byte for engines 3-4). On an engine whose reverse-block bit 0x10 << (engine - 1) is
// set, a negative throttle becomes 0 and that bit is noted. The value is then published at 0x3330
// plus two bytes per engine. Other families are sent unchanged.
void Calibration::sendEngine(int family, int engine, std::int32_t value, Outbox& out) {
  if (family == 0) {
    const auto word = readClient<std::uint16_t>(kClientBits);
    const std::uint8_t low = word & 0xFF, high = word >> 8;
    const bool engineBit = engine <= 2 ? (low & (0x40 << (engine - 1))) != 0 : (high & (0x40 << (engine - 3))) != 0;
    if ((word & 0xC0EF) != 0 && ((low & 0x08) != 0 || engineBit)) return;  // a client has this throttle
    const std::uint8_t bit = static_cast<std::uint8_t>(0x10 << (engine - 1));
    if (value < 0 && (readClient<std::uint8_t>(kReverseBlocks) & bit) != 0) {
      value = 0;
      if (deps_.area) deps_.area->setReadBits16(kNotedBlocks, bit);
    }
    publish(0x3330 + 2 * static_cast<std::uint32_t>(engine - 1), value);
  }
  out.send(engineSetControl(family, engine), value);
}

// A generic input on engine 1 goes to every other engine whose bit is set in the engine-select
// mask, and the result is bit 0 of that mask. For example, mask 0x05 on four engines sends to
// engine 3 and returns true. All other paths return true.
bool Calibration::mapEngines(int input, std::uint32_t& control, std::int32_t value, bool fromGeneric, Outbox& out) {
  const auto [family, engine] = engineOf(input);
  if (family < 0) return true;
  const int engines = engineCount();
  const auto& s = settings_;
  auto option = [&](bool thr, bool prop, bool mix, bool cowl) {
    return family == 0 ? thr : family == 1 ? prop : family == 2 ? mix : cowl;
  };
  if (fromGeneric && engine == 1) {
    const auto mask = readArea<std::uint8_t>(kEngineSelect);
    for (int m = 2; m <= engines; ++m)
      if (mask & (1u << (m - 1))) sendEngine(family, m, value, out);
    return (mask & 1) != 0;
  }
  if (engine == 1 && engines >= 2 && option(s.mapThr1to234, s.mapProp1to234, s.mapMix1to234, s.mapCowl1to1234)) {
    for (int m = 2; m <= engines; ++m) sendEngine(family, m, value, out);
    return true;
  }
  // Pair mapping: engine 1 also drives engine 2, and engine 2's own control is rewritten to engine
  // 3, with an extra send to engine 4 on four engines. So on three engines the two inputs cover
  // all three, and on four they split 1-2 and 3-4.
  const bool pairs = (engines == 3 && option(s.mapThr12to123, s.mapProp12to123, s.mapMix12to123, s.mapCowl12to123)) ||
                     (engines == 4 && option(s.mapThr12to34, s.mapProp12to34, s.mapMix12to34, s.mapCowl12to34));
  if (!pairs) return true;
  if (engine == 1) {
    sendEngine(family, 2, value, out);
  } else if (engine == 2) {
    if (engines == 4) sendEngine(family, 4, value, out);
    control = engineSetControl(family, 3);
  }
  return true;
}

void Calibration::RunInternalControl(std::uint32_t code, std::int32_t value, Outbox& out) {
  const int engines = std::max(engineCount(), 1);
  const std::int64_t limit = readArea<std::int16_t>(kThrottleLowerLimit);
  const auto lever = [&](int n) { return readArea<std::int16_t>(leverOffset(kLever1, n)); };
  const std::uint8_t blocks = readClient<std::uint8_t>(kReverseBlocks);
  const auto blocked = [&](int n) { return (blocks & (0x10 << (n - 1))) != 0; };
  const auto note = [&](int n) {
    if (deps_.area) deps_.area->setReadBits16(kNotedBlocks, static_cast<std::uint16_t>(0x10 << (n - 1)));
  };
  // Scales by the throttle lower limit, with division rounding toward zero: v 4096 with limit
  // -4096 gives -((-16777216 - 2048) / 4096) = 4096.
  const auto reverse = [&](std::int64_t v) { return static_cast<std::int32_t>(-((v * limit - 2048) / 4096)); };
  const int maxLever = s_maxLever();
  switch (code) {
    case 64001: {
      // With Option4 on the reverser input the value is mirrored, so 0 becomes -4096. Any lever
      // above the limit cancels the command, but engine 1's cut is sent before engines 2 and up
      // are checked.
      const std::int64_t v = (settings_.inputs[cal::kReverser].flags & calflag::kOption4) ? -4096 - std::int64_t{value} : value;
      if (lever(1) > maxLever) return;
      if (lever(1) >= 0) out.send(kThrottleCut, 0);
      for (int n = 2; n <= engines; ++n)
        if (lever(n) > maxLever) return;
      // Engines run from last to first; a blocked engine is only noted, whatever the sign of the
      // value.
      for (int n = engines; n >= 1; --n) {
        if (blocked(n)) note(n);
        else out.send(engineSetControl(0, n), reverse(v));
      }
      return;
    }
    case 64004: case 64005: case 64006: case 64007: {
      const int n = static_cast<int>(code - 64003);
      auto apply = [&](int m) {
        if (m > engines) return;
        if (blocked(m)) {
          if (value < 0) note(m);
          return;
        }
        if (lever(m) > maxLever) return;
        if (lever(m) >= 0) out.send(kEngineThrottleCut[m - 1], 0);
        out.send(engineSetControl(0, m), reverse(value));
      };
      // With pairing on more than two engines, input 1 drives engines 2 and 1, and input 2 drives
      // engine 3 and, for the 1-2 to 3-4 option on four engines, engine 4. Here a block is noted
      // only for negative values, and each engine gets its own cut when its lever is zero or
      // above.
      const bool paired = (settings_.mapRev12to34 || settings_.mapRev12to123) && engines > 2;
      if (paired && n == 1) {
        apply(2);
        apply(1);
      } else if (paired && n == 2) {
        apply(3);
        if (settings_.mapRev12to34 && engines == 4) apply(4);
      } else {
        apply(n);
      }
      return;
    }
    case 64002: {
      const std::int32_t v = (settings_.inputs[cal::kAileronTrim].flags & calflag::kOption4) ? value : -value;
      // When applyHeloTrim is 2 and the area value at 0x0C02 is zero, the trim is clamped to
      // ±16383, stored in the read area and applied through applyHeloTrimChange instead of being
      // written.
      if (settings_.applyHeloTrim == 2 && readArea<std::int16_t>(0x0C02) == 0) {
        const auto trim = static_cast<std::int16_t>(std::clamp(v, -16383, 16383));
        if (deps_.area) deps_.area->storeRead(0x0C06, &trim, 2);
        applyHeloTrimChange(true, out);
      } else {
        out.write(0x0C02, v, 2);
      }
      return;
    }
    case 64003: {
      const std::int32_t v = (settings_.inputs[cal::kRudderTrim].flags & calflag::kOption4) ? value : -value;
      out.write(0x0C04, v, 2);
      return;
    }
    case 64008:
      if (tillerOverride_) {
        out.send(66818, value);
      } else {
        out.send(65764, BlendTiller(value, true));
      }
      return;
    default: return;
  }
}

int Calibration::s_maxLever() const { return settings_.maxThrottleForReverser; }

void Calibration::setSync(int op, Outbox& out) {
  // op 2 toggles, 1 switches on and any other value switches off. Bit 0x10 of the sync word is
  // updated by read-modify-write, and 15 is written to engine select in every case.
  const bool on = op == 2 ? !throttleSync_.load() : op == 1;
  throttleSync_.store(on);
  if (deps_.area) {
    std::uint16_t word = 0;
    deps_.area->loadRead(kSyncWord, &word, 2);
    word = static_cast<std::uint16_t>(on ? word | 0x10 : word & ~0x10);
    deps_.area->storeRead(kSyncWord, &word, 2);
  }
  out.write(kEngineSelect, 15, 1);
  if (on) syncLevers(out);
}

void Calibration::syncLevers(Outbox& out) {
  // Engine 1's throttle lever is copied to all four engines, itself included. Propeller and
  // mixture follow only with throttleSyncAll and a type byte other than 1 or 3.
  const std::int16_t lever = readArea<std::int16_t>(kLever1);
  for (int n = 1; n <= 4; ++n) out.write(leverOffset(kLever1, n), lever, 2);
  const auto type = readArea<std::uint8_t>(0x0609);
  if (general_.throttleSyncAll && type != 1 && type != 3) {
    const std::int16_t prop = readArea<std::int16_t>(kProp1), mixture = readArea<std::int16_t>(kMixture1);
    for (int n = 1; n <= 4; ++n) {
      out.write(leverOffset(kProp1, n), prop, 2);
      out.write(leverOffset(kMixture1, n), mixture, 2);
    }
  }
}

// Direct calibration inputs skip the lock and go straight to DirectInput. For 64001-64008 the
// value is saturated and the tiller override is cleared before ClientGate sees the code.
// RunInternalControl runs only when the gate does not take the code.
void Calibration::runInternalControl(std::uint32_t code, std::int64_t wide) {
  if (const int input = directCalibrationInput(code); input != 0) {
    DirectInput(input, wide, true);
    return;
  }
  if (code < 64001 || code > 64008) return;
  const std::int32_t value = saturateInput(wide);
  Outbox out;
  {
    std::lock_guard guard(lock_);
    if (code == 64008) tillerOverride_ = false;
    if (!ClientGate(code, value, false, -1, out)) RunInternalControl(code, value, out);
  }
  flush(out);
}

void Calibration::SetThrottleSync(int op) {
  Outbox out;
  {
    std::lock_guard guard(lock_);
    setSync(op, out);
  }
  flush(out);
}

void Calibration::clientSyncRequest() {
  Outbox out;
  {
    std::lock_guard guard(lock_);
    out.write(kEngineSelect, 15, 1);
    syncLevers(out);
  }
  flush(out);
}

}  // namespace vexlor::input
