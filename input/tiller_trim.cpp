// The tiller blended with the rudder at taxi speeds, and the helicopter-style trims.
#include <algorithm>

#include "input/calibration.h"

namespace vexlor::input {
namespace {

constexpr std::uint32_t kOnGround = 0x0366, kGroundSpeed = 0x02B4, kGroundSpeedWhole = 0x02B6;
constexpr std::uint32_t kElevatorTrimIndicator = 0x0BC2, kAileronTrimWord = 0x0C02;
constexpr std::uint32_t kHeloElevatorTrim = 0x0BBE, kHeloAileronTrim = 0x0C06;

}  // namespace

// Stores the incoming value as the latest tiller or rudder and returns the rudder alone unless all
// of these hold: the tiller input is calibrated and not overridden, the aircraft is on the ground,
// and the whole ground speed c lies in [0, d), where d = maxSteerSpeed is positive. The finer
// ground speed must also reach rudderBlendLowest. When they all hold, the tiller's share falls
// from full at c = 0 to nothing at c = d.
std::int32_t Calibration::BlendTiller(std::int32_t value, bool isTiller) {
  (isTiller ? latestTiller_ : latestRudder_) = value;
  const std::int64_t r = latestRudder_, t = latestTiller_;
  if (!settings_.inputs[cal::kSteeringTiller].calibrated() || tillerOverride_) return static_cast<std::int32_t>(r);
  const std::int64_t c = readArea<std::int16_t>(kGroundSpeedWhole), d = settings_.maxSteerSpeed;
  if (readArea<std::int16_t>(kOnGround) == 0 || c < 0 || c >= d || d <= 0) return static_cast<std::int32_t>(r);
  // The 32-bit speed has 65536 units per whole unit, so 98304 gives 150 hundredths.
  const std::int64_t hundredths = std::int64_t{readArea<std::uint32_t>(kGroundSpeed)} * 100 / 65536;
  if (hundredths < settings_.rudderBlendLowest) return static_cast<std::int32_t>(r);
  const std::int64_t tiller = t * (d - c) / d;
  std::int64_t out = 0;
  switch (settings_.steerLaw) {
    // Linear cross-fade: with d = 50, c = 20, t = 10000 and r = -5000 it gives (300000 - 100000) /
    // 50 = 4000.
    case SteerLaw::Plain: out = (t * (d - c) + r * c) / d; break;
    case SteerLaw::Negative:
      // As c approaches d, the two rudder terms approach r / 10 + 9r / 10 = r.
      out = tiller + r / 10;
      if (2 * c > d) out += r * (2 * c - d) * 9 / (10 * d);  // R (c - d/2) * 9 / (5d)
      break;
    // The rudder's share is 0 up to s1, 1/10 at s2, 3/10 at s3 and all of r at d. Each divisor is
    // positive whenever its branch is reached, because c lies above that branch's lower speed and
    // at or below its upper one.
    case SteerLaw::Quad: {
      const std::int64_t s1 = settings_.steerSpeeds[0], s2 = settings_.steerSpeeds[1], s3 = settings_.steerSpeeds[2];
      if (c <= s1) out = tiller;
      else if (c <= s2) out = tiller + r * (c - s1) / (10 * (s2 - s1));
      else if (c <= s3) out = tiller + r / 10 + r * (c - s2) / (5 * (s3 - s2));
      else out = tiller + 3 * r / 10 + 7 * r * (c - s3) / (10 * (d - s3));
      break;
    }
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(out, -16384, 16384));
}

// Sends the last axis value less the current trim, kept within ±16382. A last value of 1000 with a
// trim of 400 sends 601, and 0 is sent as 1.
void Calibration::applyHeloTrimChange(bool aileron, Outbox& out) {
  const std::int32_t trim = readArea<std::int16_t>(aileron ? kHeloAileronTrim : kHeloElevatorTrim);
  std::int32_t v = std::clamp((aileron ? lastAileron_ : lastElevator_) - trim, -16382, 16382);
  // One unit further from zero, so the simulator never sees the same value as an unchanged axis.
  if (v > -16382 && v < 16382) v = v > 0 ? v + 1 : v < 0 ? v - 1 : 1;
  out.send(aileron ? 65763 : 65762, v);
}

// Acts only while the trim is active. For the elevator that needs applyHeloTrim of at least 1 and
// a zero indicator word; for the aileron, applyHeloTrim of 2 and a zero trim word. Step controls
// move the trim by 48, and set controls take parameter. The result is clamped to ±16383, stored in
// the read image, and the axis is sent again.
void Calibration::ChangeHeloTrim(std::uint32_t control, std::int32_t parameter) {
  Outbox out;
  {
    std::lock_guard guard(lock_);
    const bool elevatorActive = settings_.applyHeloTrim >= 1 && readArea<std::int16_t>(kElevatorTrimIndicator) == 0;
    const bool aileronActive = settings_.applyHeloTrim == 2 && readArea<std::int16_t>(kAileronTrimWord) == 0;
    auto change = [&](std::uint32_t offset, bool aileron, auto next) {
      const std::int32_t now = readArea<std::int16_t>(offset);
      const auto trim = static_cast<std::int16_t>(std::clamp<std::int32_t>(next(now), -16383, 16383));
      if (deps_.area) deps_.area->storeRead(offset, &trim, 2);
      applyHeloTrimChange(aileron, out);
    };
    if (elevatorActive) {
      if (control == 65607) change(kHeloElevatorTrim, false, [](std::int32_t t) { return t - 48; });
      else if (control == 65615) change(kHeloElevatorTrim, false, [](std::int32_t t) { return t + 48; });
      else if (control == 65706 || control == 65766) change(kHeloElevatorTrim, false, [&](std::int32_t) { return parameter; });
    }
    if (aileronActive) {
      if (control == 66276 || control == 66592) change(kHeloAileronTrim, true, [](std::int32_t t) { return t + 48; });
      else if (control == 66277 || control == 66593) change(kHeloAileronTrim, true, [](std::int32_t t) { return t - 48; });
      else if (control == 66594 || control == 64002) change(kHeloAileronTrim, true, [&](std::int32_t) { return parameter; });
    }
  }
  // The queued sends go out only after lock_ is released.
  flush(out);
}

// Uses the same activity tests as ChangeHeloTrim and returns 0 when the trim does not apply.
std::int32_t Calibration::activeHeloTrim(bool aileron) const {
  std::lock_guard guard(lock_);
  const bool active = aileron ? settings_.applyHeloTrim == 2 && readArea<std::int16_t>(kAileronTrimWord) == 0
                              : settings_.applyHeloTrim >= 1 && readArea<std::int16_t>(kElevatorTrimIndicator) == 0;
  return active ? readArea<std::int16_t>(aileron ? kHeloAileronTrim : kHeloElevatorTrim) : 0;
}

// Unlike ChangeHeloTrim, stores the trim without checking whether it is active.
void Calibration::setHeloTrim(bool aileron, std::int16_t value) {
  Outbox out;
  {
    std::lock_guard guard(lock_);
    const auto trim = static_cast<std::int16_t>(std::clamp<std::int32_t>(value, -16383, 16383));
    if (deps_.area) deps_.area->storeRead(aileron ? kHeloAileronTrim : kHeloElevatorTrim, &trim, 2);
    applyHeloTrimChange(aileron, out);
  }
  flush(out);
}

}  // namespace vexlor::input
