// Handlers that turn writes into controls by rules of their own: clock, radios, levers, autopilot, surfaces.
#include <algorithm>
#include <cmath>

#include "sim/offsetmap/numeric.h"
#include "sim/writes/special_writes.h"

namespace vexlor::writes {

namespace {
// The throttle handler reads a zero here as being in the air.
constexpr std::uint32_t kOnGround = 0x0366;
// Each bit set here makes the matching handler (flaps 1, spoilers 2, gear 4) return without
// sending.
constexpr std::uint32_t kInhibit = 0x32F8;
constexpr std::uint8_t kInhibitFlaps = 1;
constexpr std::uint8_t kInhibitSpoilers = 2;
constexpr std::uint8_t kInhibitGear = 4;
constexpr const char* kHoursLine = "Sending HOURS_SET: HH = %02d->%02d";
constexpr const char* kMinutesLine = "Sending MINUTES_SET: MM = %02d->%02d";

// A word given as radians in a double, as the trim axes take it (16384 = 0.2 radians).
std::int16_t radiansToTrim(double radians) {
  // For example, 0.1 radians gives 8192, and 0.5 radians gives 40960, clamped to 32767. Clamping
  // before the cast keeps the conversion in range, and NaN gives 0.
  const double x = radians * 16384.0 / 0.2;
  if (std::isnan(x)) return 0;
  return static_cast<std::int16_t>(std::clamp(x, -32768.0, 32767.0));
}
}  // namespace

// True only when the setting is on, 0x0500 is nonzero, bit 0x10 of 0x04F0 is set, 0x07EC is
// nonzero and the current word at 0x07F2 is negative. apAltitude then sends 0 instead of the
// written altitude.
bool SpecialWrites::pmAltitudeFiddle() const {
  return settings_.fiddleAppAltForPM && img_.now<std::uint16_t>(0x0500) != 0 && (img_.now<std::uint8_t>(0x04F0) & 0x10) &&
         img_.now<std::uint32_t>(0x07EC) != 0 && img_.now<std::int16_t>(0x07F2) < 0;
}

void SpecialWrites::clockSeconds(const Piece&) {
  const auto v = img_.written<std::uint8_t>(0x023A);
  // Values of 10 and above are dropped.
  if (v < 10) send(65661, v);
}

void SpecialWrites::zuluHours(const Piece&) {
  // While a clock synchronisation runs, client hour writes are ignored.
  if (settings_.clockSyncRunning) return;
  const auto v = img_.written<std::uint8_t>(0x023B);
  if (logOn(logbits::kClock)) deps_.log.format(kHoursLine, img_.now<std::uint8_t>(0x023B), v);
  send(66075, v);
}

void SpecialWrites::zuluMinutes(const Piece&) {
  if (settings_.clockSyncRunning) return;
  const int v = img_.written<std::uint8_t>(0x023C);
  const int current = img_.now<std::uint8_t>(0x023C);
  // This is the forward distance in minutes, always 0-59. For example, current 58 and written 5
  // give 7. A change of one minute either way (0, 1 or 59) is ignored unless a sync is forced.
  const int ahead = ((v - current) % 60 + 60) % 60;
  if (!settings_.clockSyncForced && (ahead < 2 || ahead > 58)) return;
  if (logOn(logbits::kClock)) deps_.log.format(kMinutesLine, current, v);
  send(66076, v);
}

void SpecialWrites::ownControls0250(const Piece& p) {
  // Byte 0x0253 is skipped. The k-th covered byte posts control 1074+k, so 0x0254 posts 1077.
  static constexpr std::uint32_t kBytes[] = {0x0250, 0x0251, 0x0252, 0x0254, 0x0255};
  for (std::uint32_t k = 0; k < std::size(kBytes); ++k) {
    if (p.covers(kBytes[k])) deps_.controls.post(1074 + k, img_.written<std::uint8_t>(kBytes[k]));
  }
}

namespace {
constexpr std::uint32_t kRunningByte = 0x3365;  ///< 0 while the simulation runs
constexpr std::uint32_t kPauseControl = 66055;
constexpr std::uint32_t kSlewOn = 65731;
constexpr std::uint32_t kSlewOff = 65730;
}  // namespace

void SpecialWrites::pause(const Piece&) {
  // Only a stopped simulation keeps the pause as pending. While it runs, the earlier pending value
  // stays as it was.
  const std::int32_t on = img_.written<std::uint16_t>(0x0262) != 0;
  send(kPauseControl, on);
  // A stopped simulation may not take it: it goes again at the next SimStart.
  if (img_.now<std::uint8_t>(kRunningByte) != 0) pendingPause_ = on;
}

void SpecialWrites::slew05DC(const Piece&) {
  const std::int32_t on = img_.written<std::uint16_t>(0x05DC) != 0;
  send(on ? kSlewOn : kSlewOff);
  if (img_.now<std::uint8_t>(kRunningByte) != 0) pendingSlew_ = on;
}

// Both remembered states go out once and are then cleared, so a second call sends nothing.
void SpecialWrites::resendPending() {
  if (pendingPause_ != kNotPending) send(kPauseControl, pendingPause_);
  if (pendingSlew_ != kNotPending) send(pendingSlew_ ? kSlewOn : kSlewOff);
  pendingPause_ = kNotPending;
  pendingSlew_ = kNotPending;
}

void SpecialWrites::lights(const Piece& p) {
  // Bit n of the word at 0x0D0C selects the n-th control. Bits 10-15 have no control and are never
  // sent.
  static constexpr std::uint32_t kControls[10] = {66379, 66239, 65751, 66240, 65560, 66058, 66377, 66378, 66376, 66579};
  const auto before = img_.now<std::uint16_t>(0x0D0C);
  std::uint16_t after = before;
  if (p.covers(0x0D0C)) after = img_.written<std::uint16_t>(0x0D0C);
  // A changed byte sets its mask bits when nonzero and clears them when zero, applied after any
  // written word. For example, 0x0280 going from 0 to 1 sets 0x00A9, bits 0, 3, 5 and 7, giving
  // four sends.
  auto byteLight = [&](std::uint32_t offset, std::uint16_t mask) {
    if (!p.covers(offset) || img_.written<std::uint8_t>(offset) == img_.now<std::uint8_t>(offset)) return;
    after = img_.written<std::uint8_t>(offset) ? static_cast<std::uint16_t>(after | mask)
                                               : static_cast<std::uint16_t>(after & ~mask);
  };
  byteLight(0x0280, 0x00A9);
  byteLight(0x0281, 0x0012);
  byteLight(0x028C, 0x0004);
  const std::uint16_t changed = before ^ after;
  for (int bit = 0; bit < 10; ++bit) {
    if (!((changed >> bit) & 1u)) continue;
    // Bit 1 always sends 1 and bit 5 sends its new state. Every other bit sends 0.
    std::int32_t parameter = 0;
    if (bit == 1) parameter = 1;
    if (bit == 5) parameter = (after >> 5) & 1;
    send(kControls[bit], parameter);
  }
}

void SpecialWrites::adf(const Piece& p) {
  struct Adf {
    std::uint32_t main, extension, control;
  };
  static constexpr Adf kAdf[] = {{0x0284, 0x0286, 68038}, {0x0288, 0x028A, 68039}, {0x02D4, 0x02D6, 66556}, {0x034C, 0x0356, 66479}};
  for (const Adf& a : kAdf) {
    if (!p.covers(a.main)) continue;
    const std::uint32_t main = img_.written<std::uint16_t>(a.main);
    // An extension word outside the piece is taken from the current image.
    const std::uint32_t ext = p.covers(a.extension) ? img_.written<std::uint16_t>(a.extension) : img_.now<std::uint16_t>(a.extension);
    // For example, main 0x0345 with extension 0x0102 packs into 0x13452000.
    const std::uint32_t bcd = ((((main & 0x0FFF) | ((ext & 0xFF00) << 4)) << 4) | (ext & 0x000F)) << 12;
    send(a.control, static_cast<std::int32_t>(bcd));
  }
}

void SpecialWrites::throttle(const Piece& p) {
  static constexpr std::uint32_t kLevers[] = {0x088C, 0x0924, 0x09BC, 0x0A54};
  for (std::uint32_t k = 0; k < 4; ++k) {
    if (!p.covers(kLevers[k])) continue;
    std::int32_t v = img_.written<std::int16_t>(kLevers[k]);
    // Reverse refused in the air means idle, not full forward thrust.
    if (settings_.preventReverseInAir && v < 0 && img_.now<std::uint16_t>(kOnGround) == 0) v = 0;
    send(65820 + k, v, Priority::Axis);
  }
}

void SpecialWrites::flightControl(const Piece& p) {
  static constexpr std::uint32_t kAxes[] = {0x0BB2, 0x0BB6, 0x0BBA};
  for (std::uint32_t k = 0; k < 3; ++k) {
    if (!p.covers(kAxes[k])) continue;
    const std::int32_t v = img_.written<std::int16_t>(kAxes[k]);
    // Only a negative WriteAxesDirect posts the controls. Zero and positive settings both send
    // them with axis priority.
    if (settings_.writeAxesDirect < 0) {
      deps_.controls.post(65762 + k, v);
    } else {
      send(65694 + k, v, Priority::Axis);
    }
  }
}

void SpecialWrites::parkingBrake(const Piece&) {
  const bool on = img_.written<std::uint16_t>(0x0BC8) != 0;
  // Only a change between off and on sends, with 0x7FFF or 0 as the parameter.
  if (on != (img_.now<std::uint16_t>(0x0BC8) != 0)) send(65752, on ? 0x7FFF : 0);
}

void SpecialWrites::spoilers(const Piece& p) {
  if (img_.now<std::uint8_t>(kInhibit) & kInhibitSpoilers) return;
  if (p.covers(0x0BCC)) {
    const auto arm = img_.written<std::uint32_t>(0x0BCC);
    if (arm != img_.now<std::uint32_t>(0x0BCC)) send(66068, static_cast<std::int32_t>(arm));
  }
  if (p.covers(0x0BD0)) {
    const auto v = img_.written<std::int32_t>(0x0BD0);
    // A position in 4800-5620 is sent and then armed. Any other position is disarmed first and
    // then sent.
    const bool armedRange = v >= 4800 && v <= 5620;
    if (!armedRange) send(66068, 0);
    send(65786, v, Priority::Axis);
    if (armedRange) send(66068, 1);
  }
}

void SpecialWrites::flaps(const Piece&) {
  if (img_.now<std::uint8_t>(kInhibit) & kInhibitFlaps) return;
  const auto v = img_.written<std::int32_t>(0x0BDC);
  if (v != img_.now<std::int32_t>(0x0BDC)) send(65698, v, Priority::Axis);
}

void SpecialWrites::gear(const Piece&) {
  if (img_.now<std::uint8_t>(kInhibit) & kInhibitGear) return;
  const auto v = img_.written<std::uint32_t>(0x0BE8);
  // Only a change sends, picking one control for nonzero and another for zero.
  if (v != img_.now<std::uint32_t>(0x0BE8)) send(v != 0 ? 66080 : 66079);
}

void SpecialWrites::inhibit32F8(const Piece&) {
  const auto v = img_.written<std::uint8_t>(kInhibit);
  const auto before = img_.now<std::uint8_t>(kInhibit);
  // The current image takes the inhibit byte at once, because no control carries it back.
  img_.setNow<std::uint8_t>(kInhibit, v);
  // A newly inhibited lever counts its written value as already sent.
  if ((v & kInhibitFlaps) && !(before & kInhibitFlaps)) deps_.area.copyWriteToRead(0x0BDC, 4);
  if ((v & kInhibitGear) && !(before & kInhibitGear)) deps_.area.copyWriteToRead(0x0BE8, 4);
}

void SpecialWrites::simRate(const Piece&) {
  // Rates are in 1/256ths; a current rate of 0 would never reach any target by doubling.
  std::int64_t current = img_.now<std::uint16_t>(0x0C1A);
  // For example, current 256 with target 100 halves to 128 and then 64 (two sends), then doubles
  // back to 128 (one send). kMaxRateSteps bounds each loop.
  if (current == 0) current = 256;
  const std::int64_t target = std::clamp<std::int64_t>(img_.written<std::uint16_t>(0x0C1A), 2, 32768);
  for (int step = 0; step < kMaxRateSteps && target < current; ++step) {
    send(65790);
    current /= 2;
  }
  for (int step = 0; step < kMaxRateSteps && target > current; ++step) {
    send(65789);
    current *= 2;
  }
}

void SpecialWrites::gyroDrift(const Piece&) {
  // A full 65536-unit turn is 360. For example, a delta of 182 sends lround(0.9997), which is 1.
  const int delta = int{img_.written<std::int16_t>(0x0C3E)} - int{img_.now<std::int16_t>(0x0C3E)};
  send(66046, static_cast<std::int32_t>(std::lround(delta * 360.0 / 65536.0)));
}

void SpecialWrites::trimOverride(const Piece& p) {
  const auto control = img_.written<std::uint8_t>(0x04A0);
  // The bits of 0x04A0 enable each double. The double is tested on its last byte, and the result
  // is written internally, unforced, to the trim word.
  if (p.covers(0x0497) && (control & 1)) {
    const std::int16_t v = radiansToTrim(img_.written<double>(0x0490));
    deps_.area.writeInternal(0x0C02, &v, 2, false);
  }
  if (p.covers(0x049F) && (control & 2)) {
    const std::int16_t v = radiansToTrim(img_.written<double>(0x0498));
    deps_.area.writeInternal(0x0C04, &v, 2, false);
  }
  // Clearing an enable bit writes the trim from the current double at 0x0480 or 0x0488.
  if (p.covers(0x04A0)) {
    const auto before = img_.now<std::uint8_t>(0x04A0);
    if ((before & 1) && !(control & 1)) {
      const std::int16_t v = radiansToTrim(img_.now<double>(0x0480));
      deps_.area.writeInternal(0x0C02, &v, 2, false);
    }
    if ((before & 2) && !(control & 2)) {
      const std::int16_t v = radiansToTrim(img_.now<double>(0x0488));
      deps_.area.writeInternal(0x0C04, &v, 2, false);
    }
  }
}

void SpecialWrites::radianTrim(const Piece& p) {
  if (p.covers(0x2EB7)) {
    const std::int16_t v = radiansToTrim(img_.written<double>(0x2EB0));
    deps_.area.writeInternal(0x0C02, &v, 2, false);
  }
  if (p.covers(0x2EC7)) {
    const std::int16_t v = radiansToTrim(img_.written<double>(0x2EC0));
    deps_.area.writeInternal(0x0C04, &v, 2, false);
  }
}

void SpecialWrites::slew(const Piece& p) {
  // Pieces reaching outside 0x05E4-0x05F0 send nothing. Centre values of 16384 send 0, and the
  // signed bytes are negated, so -2 sends 512.
  if (p.start < 0x05E4 || p.end > 0x05F0) return;
  if (p.covers(0x05E4)) send(65871, 6 * img_.written<std::int16_t>(0x05E4));
  if (p.covers(0x05E6)) send(65869, 40 * img_.written<std::int16_t>(0x05E6));
  if (p.covers(0x05E8)) send(65870, 3 * (img_.written<std::int16_t>(0x05E8) - 16384));
  if (p.covers(0x05EB)) send(65867, -256 * img_.written<std::int8_t>(0x05EB));
  if (p.covers(0x05ED)) send(65868, -256 * img_.written<std::int8_t>(0x05ED));
  if (p.covers(0x05EE)) send(65872, img_.written<std::int16_t>(0x05EE) - 16384);
}

void SpecialWrites::apHeading(const Piece&) {
  const std::uint32_t v = img_.written<std::uint16_t>(0x07CC);
  // Rounds a 16-bit turn to degrees. For example, 16384 gives (5898240+32768)/65536, which is 90.
  if (v != img_.now<std::uint16_t>(0x07CC)) send(66042, static_cast<std::int32_t>((v * 360 + 0x8000) / 65536));
}

void SpecialWrites::apAltitude(const Piece&) {
  if (pmAltitudeFiddle()) {
    send(66124, 0);
    return;
  }
  const auto v = img_.written<std::int32_t>(0x07D4);
  if (v == img_.now<std::int32_t>(0x07D4)) return;
  // The value divides by 65536 and converts at 3.28084, truncated and capped at 99900. For
  // example, 1000×65536 sends 3280.
  const std::int64_t feet = std::min<std::int64_t>(static_cast<std::int64_t>(v * 3.28084 / 65536.0), 99900);
  send(66124, static_cast<std::int32_t>(feet));
}

void SpecialWrites::apMach(const Piece& p) {
  if (!p.covers(0x07E8) && !p.covers(0x07EA)) return;
  const std::uint16_t pm = img_.now<std::uint16_t>(0x0500);
  // With the Mach setting and a nonzero 0x0500 whose last decimal digit is odd, the write is
  // skipped.
  if (settings_.fiddleMachForPM && pm != 0 && (pm % 10) % 2 == 1) return;
  const std::uint64_t v = img_.written<std::uint32_t>(0x07E8);
  // For example, 51118 gives (5111800+32768)/65536, which sends 78.
  send(66038, static_cast<std::int32_t>((v * 100 + 0x8000) / 65536));
}

void SpecialWrites::apVerticalSpeed(const Piece&) {
  const auto v = img_.written<std::int16_t>(0x07F2);
  if (v == img_.now<std::int16_t>(0x07F2)) return;
  // This repeats pmAltitudeFiddle's test, but checks the sign on the written value instead of the
  // current one.
  const bool fiddle = settings_.fiddleAppAltForPM && img_.now<std::uint16_t>(0x0500) != 0 &&
                      (img_.now<std::uint8_t>(0x04F0) & 0x10) && img_.now<std::uint32_t>(0x07EC) != 0;
  if (fiddle && v < 0) send(66124, 0);
  send(66036, v);
}

void SpecialWrites::apSpeedFactor(const Piece&) {
  const auto v = img_.written<std::int16_t>(0x07FA);
  // 16384 stands for 100, so 8192 gives 50.5, which is cut to 50.
  send(65900, static_cast<std::int32_t>(v * 100.0 / 16384.0 + 0.5));
}

void SpecialWrites::apAltHoldPair(const Piece&) {
  const auto glide = img_.written<std::uint16_t>(0x07FC);
  const auto approach = img_.written<std::uint16_t>(0x0800);
  const std::uint16_t one = 1;
  // With both zero, two controls go out, plus 65811 when 0x07C4 is set. Otherwise a newly set word
  // sends its control and becomes 1 in both images; glide is checked first, so at most one acts.
  if (glide == 0 && approach == 0) {
    send(65814);
    send(65813);
    if (img_.now<std::uint16_t>(0x07C4) != 0) send(65811);
  } else if (glide != 0 && img_.now<std::uint16_t>(0x07FC) == 0) {
    send(65806);
    deps_.area.storeWrite(0x07FC, &one, 2);
    img_.setNow<std::uint16_t>(0x07FC, 1);
  } else if (approach != 0 && img_.now<std::uint16_t>(0x0800) == 0) {
    send(65805);
    deps_.area.storeWrite(0x0800, &one, 2);
    img_.setNow<std::uint16_t>(0x0800, 1);
  }
}

void SpecialWrites::apApproach(const Piece&) {
  const bool on = img_.written<std::uint16_t>(0x0804) != 0;
  if (on == (img_.now<std::uint16_t>(0x0804) != 0)) return;
  send(on ? 65810 : 65818);
  if (img_.now<std::uint16_t>(0x07C4) != 0) send(65811);
}

void SpecialWrites::value0822(const Piece&) {
  if (img_.written<std::uint16_t>(0x0822) != 0) send(66587);
}

void SpecialWrites::steps0B50(const Piece&) {
  // The target is capped at 4 and moves one control per step. For example, current 1 with 7
  // written sends three times.
  const int target = std::min<int>(img_.written<std::uint8_t>(0x0B50), 4);
  int current = img_.now<std::uint8_t>(0x0B50);
  for (; current > target; --current) send(66716);
  for (; current < target; ++current) send(66715);
}

void SpecialWrites::heloTrim(const Piece& p) {
  if (p.covers(0x0BBE)) deps_.services.heloTrim(false, img_.written<std::int16_t>(0x0BBE));
  if (p.covers(0x0C06)) deps_.services.heloTrim(true, img_.written<std::int16_t>(0x0C06));
}

void SpecialWrites::groupState(const Piece& p) {
  struct Member {
    std::uint32_t offset;
    std::uint8_t width;
  };
  struct Group {
    std::uint32_t control;
    Member members[5];
  };
  static constexpr Group kGroups[] = {
      {66297, {{0x2438, 2}, {0x2538, 2}, {0x2638, 2}, {0x2738, 2}, {0, 0}}},
      {66287, {{0x2EC8, 2}, {0x243C, 2}, {0x253C, 2}, {0x263C, 2}, {0x273C, 2}}},
      {66338, {{0x337C, 1}, {0x2440, 2}, {0x2540, 2}, {0x2640, 2}, {0x2740, 2}}},
  };
  // Each group sends once if any covered member changed, however many did. A zero-width member
  // only pads the group.
  for (const Group& g : kGroups) {
    bool changed = false;
    for (const Member& m : g.members) {
      if (m.width == 0 || !p.covers(m.offset)) continue;
      const bool on = m.width == 1 ? img_.written<std::uint8_t>(m.offset) != 0 : img_.written<std::uint16_t>(m.offset) != 0;
      const bool was = m.width == 1 ? img_.now<std::uint8_t>(m.offset) != 0 : img_.now<std::uint16_t>(m.offset) != 0;
      changed = changed || on != was;
    }
    if (changed) send(g.control);
  }
}

void SpecialWrites::steps2E04(const Piece&) {
  const std::int64_t v = img_.written<std::int32_t>(0x2E04);
  const std::int64_t current = img_.now<std::int32_t>(0x2E04);
  // The step count rounds up in fives and is capped by kMaxStepSends. For example, a difference of
  // 12 gives three sends.
  const std::int64_t steps = (std::llabs(v - current) + 4) / 5;
  const std::uint32_t control = v < current ? 66710 : 66709;
  for (std::int64_t k = 0; k < std::min<std::int64_t>(steps, kMaxStepSends); ++k) send(control);
}

void SpecialWrites::lowBits2F58(const Piece&) {
  static constexpr std::uint32_t kControls[4] = {66328, 66327, 66325, 66326};
  // Only the low two bits choose the control.
  send(kControls[img_.written<std::uint8_t>(0x2F58) & 3]);
}

void SpecialWrites::value2F80(const Piece&) {
  const auto v = img_.written<std::uint8_t>(0x2F80);
  if (v != img_.now<std::uint8_t>(0x2F80)) send(66723, std::min<int>(v, 5));
}

void SpecialWrites::primer3100(const Piece&) {
  // The byte resets to 0 in both images, so each later nonzero write fires again.
  if (img_.written<std::uint8_t>(0x3100) == 0) return;
  send(66344);
  const std::uint8_t zero = 0;
  deps_.area.storeWrite(0x3100, &zero, 1);
  img_.setNow<std::uint8_t>(0x3100, 0);
}

void SpecialWrites::radioAudio(const Piece&) {
  auto v = img_.written<std::uint8_t>(0x3122);
  const auto old = img_.now<std::uint8_t>(0x3122);
  // A rising bit 7 clears bit 6, and a rising bit 6 clears bit 7; bit 7 wins when both rise. The
  // adjusted byte goes back into the write image.
  if (((v ^ old) & 0x80) && (v & 0x80)) {
    send(66463);
    v = static_cast<std::uint8_t>(v & ~0x40);
  } else if (((v ^ old) & 0x40) && (v & 0x40)) {
    send(66464);
    v = static_cast<std::uint8_t>(v & ~0x80);
  }
  deps_.area.storeWrite(0x3122, &v, 1);
  static constexpr std::uint32_t kLowBits[6] = {65851, 65849, 66477, 65848, 65847, 66466};  // bits 0-5
  // Bits 5 down to 0 each send their new state when changed. Bits 6-7 never use this table.
  for (int bit = 5; bit >= 0; --bit) {
    if (((v ^ old) >> bit) & 1) send(kLowBits[bit], (v >> bit) & 1);
  }
}

void SpecialWrites::setBits3123(const Piece&) {
  const auto v = img_.written<std::uint8_t>(0x3123);
  static constexpr std::uint32_t kControls[4] = {66452, 66448, 66444, 66372};  // bits 0-3
  // Every set bit sends on every write, changed or not, from bit 3 down.
  for (int bit = 3; bit >= 0; --bit) {
    if ((v >> bit) & 1) send(kControls[bit]);
  }
}

void SpecialWrites::menuChoice(const Piece&) {
  const int v = img_.written<std::uint8_t>(0x3126);
  // 0-8 map to 65674+v and 9 to 66145. 10-17 map to 66127+v, that is 66137-66144, and 18 or more
  // to 66147.
  if (v <= 8) {
    send(65674 + v);
  } else if (v == 9) {
    send(66145);
  } else if (v <= 17) {
    send(66127 + v);
  } else {
    send(66147);
  }
}

void SpecialWrites::group31F4(const Piece&) {
  constexpr std::uint32_t kMacroBegin = 100001;
  constexpr std::uint32_t kMacroEnd = 100002;
  const auto v = img_.written<std::uint32_t>(0x31F4);
  const auto old = img_.now<std::uint32_t>(0x31F4);
  if (v == old) return;
  const Priority g = Priority::SimOnly;
  // All controls go SimOnly between the macro markers. For example, 1 to 2 sends begin, 66483
  // twice, 65539, end; when 3 is the old or new value, 66483 goes once.
  send(kMacroBegin, 0, g);
  send(66483, 0, g);
  if (old != 3 && v != 3) send(66483, 0, g);
  if (v == 1) send(65538, 0, g);
  if (v == 2) send(65539, 0, g);
  send(kMacroEnd, 0, g);
}

void SpecialWrites::sendControl(const Piece&) {
  // Both the control number and its parameter come from the write image.
  deps_.controls.sendControlOffset(img_.written<std::uint32_t>(0x3110), img_.written<std::int32_t>(0x3114),
                                   settings_.hardwareDriver);
}

}  // namespace vexlor::writes
