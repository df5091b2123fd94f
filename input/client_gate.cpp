// The client gate: every calibrated value is published for clients, who may take an axis over.
#include <algorithm>
#include <cstdio>

#include "input/calibration.h"

namespace vexlor::input {
namespace {

constexpr std::uint32_t kClientBits = 0x310A, kClientBits3109 = 0x3109, kSlewBits = 0x310B;
constexpr std::uint32_t kQuadrantWord = 0x310E;
constexpr std::uint16_t kQuadrantMode = 0x5E5E;
constexpr std::uint32_t kOtherBits = 0x341A;
// Per-engine lever words sit 0x98 apart, so engine n's lever is at 0x088C + 0x98*(n-1).
constexpr std::uint32_t kLever1 = 0x088C, kProp1 = 0x088E, kMixture1 = 0x0890, kEngineStride = 0x98;

bool in(std::uint32_t c, std::uint32_t lo, std::uint32_t hi) { return c >= lo && c <= hi; }

// Engine 1-4 of a per-engine throttle control, 0 otherwise.
int throttleEngine(std::uint32_t c) {
  // Two numberings: 65820-65823 for engines 1-4, and 66420-66431 in groups of three per engine
  // (throttle, prop, mixture); 66423 is engine 2's throttle, 66431 engine 4's mixture.
  if (in(c, 65820, 65823)) return static_cast<int>(c - 65819);
  if (in(c, 66420, 66431) && (c - 66420) % 3 == 0) return static_cast<int>((c - 66420) / 3 + 1);
  return 0;
}
int propEngine(std::uint32_t c) {
  if (in(c, 65923, 65926)) return static_cast<int>(c - 65922);
  if (in(c, 66420, 66431) && (c - 66420) % 3 == 1) return static_cast<int>((c - 66420) / 3 + 1);
  return 0;
}
int mixtureEngine(std::uint32_t c) {
  if (in(c, 65919, 65922)) return static_cast<int>(c - 65918);
  if (in(c, 66420, 66431) && (c - 66420) % 3 == 2) return static_cast<int>((c - 66420) / 3 + 1);
  return 0;
}

}  // namespace

// Clamped to 16 bits and stored in the area's read copy so clients reading the offset see it;
// nothing happens without an area.
void Calibration::publish(std::uint32_t offset, std::int32_t value) {
  const auto word = static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
  if (deps_.area) deps_.area->storeRead(offset, &word, 2);
}

// The gate decides under lock_, and its queued writes are flushed only after the lock is released.
// True means the control is suppressed.
bool Calibration::gateAxisControl(std::uint32_t control, std::int32_t value) {
  Outbox out;
  bool suppressed = false;
  {
    std::lock_guard guard(lock_);
    suppressed = ClientGate(control, value, false, -1, out);
  }
  flush(out);
  return suppressed;
}

// The value is published first; then the first rule that suppresses returns true, and false lets
// the control through. input is a calibration index, -1 when called from gateAxisControl.
bool Calibration::ClientGate(std::uint32_t control, std::int32_t value, bool fromCalibration, int input, Outbox& out) {
  const auto word = readClient<std::uint16_t>(kClientBits);
  const std::uint8_t low = word & 0xFF, high = word >> 8;
  const bool wrongRange = general_.axesWrongRange;
  const bool quadrant = readClient<std::uint16_t>(kQuadrantWord) == kQuadrantMode;
  // Maps -16384..16383 onto 0..16383: -16384 gives 0, 0 gives 8192, 16383 gives 16383.
  const auto halved = [](std::int32_t v) { return static_cast<std::int32_t>((std::int64_t{v} + 16384) / 2); };

  const bool elevator = control == 65762 || control == 65694;
  const bool aileron = control == 65763 || control == 65695;
  const bool rudder = control == 65764 || control == 65696;
  const bool elevatorTrim = control == 65766 || control == 65706;
  const bool genericThrottle = control == 65765 || control == 65697;
  const bool reverser = control == 64001 || in(control, 64004, 64007);
  const int engine = throttleEngine(control);
  const bool spoilers = control == 66382 || input == cal::kSpoilers;
  const bool flaps = control == 66534 || input == cal::kFlaps;

  // Primary axes are published negated. Throttles are halved unless the range flag or quadrant
  // mode is on, or the control is a reverser or an engine throttle whose input is calibrated;
  // spoilers only unless the range flag is on.
  if (elevator) publish(0x3328, -value);
  else if (aileron) publish(0x332A, -value);
  else if (rudder) publish(0x332C, -value);
  else if (genericThrottle || reverser) publish(0x332E, wrongRange || quadrant || reverser ? value : halved(value));
  else if (engine > 0) {
    const bool calibrated = settings_.inputs[static_cast<std::size_t>(cal::kThrottle1 + engine - 1)].calibrated();
    publish(0x3330 + 2 * static_cast<std::uint32_t>(engine - 1), calibrated || wrongRange || quadrant ? value : halved(value));
  } else if (elevatorTrim) publish(0x3338, value);
  else if (spoilers) publish(0x3412, wrongRange ? value : halved(value));
  else if (flaps) publish(0x3414, value);

  const auto others = readClient<std::uint8_t>(kOtherBits);
  // Flaps or spoilers that a client holds (bits 0x04, 0x08 of 0x341A) stop here, after being
  // published.
  if ((flaps && (others & 0x04)) || (spoilers && (others & 0x08))) return true;

  const bool throttleType = !(elevator || aileron || rudder || elevatorTrim);
  if (throttleType && fromCalibration && settings_.allowSuppressForPFCquad && quadrant) return true;

  // Throttle synchronisation: one lever drives all four.
  const bool syncing = (throttleSync_.load() || (low & 0x10) != 0) && (word & 0xC0C8) == 0;
  if (syncing && !elevatorTrim) {
    const auto writeAll = [&](std::uint32_t first, std::int32_t v) {
      for (std::uint32_t n = 0; n < 4; ++n) out.write(first + kEngineStride * n, v, 2);
    };
    if (genericThrottle || engine == 1) {
      // -16384 gives (-16383)/2 + 8191 = 0 and 16383 gives 8192 + 8191 = 16383; engine 1's value
      // is used as is.
      const std::int32_t v = genericThrottle ? static_cast<std::int32_t>((std::int64_t{value} + 1) / 2 + 8191) : value;
      writeAll(kLever1, v);
      if (logging(0x80)) {
        char line[128];
        std::snprintf(line, sizeof line, "*** AXIS: Sync %s, Param= %d (0x%08x)",
                      std::string(inputDefinitions()[static_cast<std::size_t>(input >= 0 ? input : cal::kThrottle)].name).c_str(), v,
                      static_cast<std::uint32_t>(v));
        log(line);
      }
      return true;
    }
    // Engines 2-4 are dropped while engine 1 drives all four.
    if (engine >= 2) return true;
    if (general_.throttleSyncAll) {
      // 66291 and 66292 also count as engine 1's prop and mixture; engine 1's value goes to all
      // four, other engines' are dropped.
      const int prop = control == 66291 ? 1 : propEngine(control);
      const int mixture = control == 66292 ? 1 : mixtureEngine(control);
      if (prop == 1) return writeAll(kProp1, value), true;
      if (mixture == 1) return writeAll(kMixture1, value), true;
      if (prop >= 2 || mixture >= 2) return true;
    }
  }

  // 0xC0EF covers every takeover bit: low 0x01 elevator, 0x02 aileron, 0x04 rudder, 0x08
  // throttles, 0x20 trim, 0x40/0x80 engines 1-2, high 0x40/0x80 engines 3-4. Bit 0x02 of 0x3109
  // exempts 65694-65697 and 65706.
  if ((word & 0xC0EF) != 0) {
    const bool exempt = (readClient<std::uint8_t>(kClientBits3109) & 0x02) != 0 &&
                        (in(control, 65694, 65697) || control == 65706);
    const bool engineBit = engine > 0 && (engine <= 2 ? (low & (0x40 << (engine - 1))) != 0
                                                      : (high & (0x40 << (engine - 3))) != 0);
    const bool taken = (elevator && (low & 0x01)) || (aileron && (low & 0x02)) || (rudder && (low & 0x04)) ||
                       ((genericThrottle || engine > 0 || reverser) && (low & 0x08)) || (elevatorTrim && (low & 0x20)) ||
                       engineBit;
    if (taken && !exempt) return true;
  }

  // A section value overrides the general one. Trim is dropped while a client holds elevator or
  // trim, or while the word at 0x07BC and any of the other four are nonzero.
  if (elevatorTrim && settings_.disconnTrimForAP.value_or(general_.disconnTrimForAP)) {
    if (low & 0x21) return true;
    const auto on = [&](std::uint32_t offset) { return readArea<std::uint32_t>(offset) != 0; };
    if (on(0x07BC) && (on(0x07D0) || on(0x07D8) || on(0x07EC) || on(0x07FC))) return true;
  }

  // Controls 65867-65872 are checked against bits 0-5 of the slew byte.
  if (in(control, 65867, 65872) && (readClient<std::uint8_t>(kSlewBits) & (1u << (control - 65867)))) return true;

  // Reached only by a reverser that passed every check; setSync gets this call's outbox.
  if (reverser && throttleSync_.load()) setSync(0, out);
  return false;
}

}  // namespace vexlor::input
