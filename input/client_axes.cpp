// The AxisCalibration shaping of client-written axes and their hand-over to calibration.
#include "input/client_axes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "settings/ini_text.h"
#include "settings/value_syntax.h"
#include "platform/text.h"

namespace vexlor::input {
namespace {

// Indexed by Axis (Aileron 0, Elevator 1, Rudder 2); each name is both the section key looked up
// and the label in log lines.
constexpr std::array<std::string_view, 3> kNames{"Aileron", "Elevator", "Rudder"};
// Each configure starts every axis at this slope, which stays when its key is absent; a key
// present without a comma takes kBareSlopes instead.
constexpr std::array<int, 3> kDefaultSlopes{40, 40, 50};
constexpr std::array<int, 3> kBareSlopes{1, 1, 10};  // a key without a slope part

}  // namespace

void ClientAxisShaping::configure(std::string_view setting, const std::vector<std::string>& section) {
  std::lock_guard guard(lock_);
  // SET is tested before Yes, and any other text turns shaping off. In Yes mode the number before
  // the comma fixes the maximum; in Set mode the maximum stays 0 and is learned from the values
  // shape() sees.
  mode_ = platform::startsWithIgnoreCase(setting, "SET")   ? Mode::Set
          : platform::startsWithIgnoreCase(setting, "Yes") ? Mode::Yes
                                                           : Mode::Off;
  // Every configure resets max, a and b to 0, so after a switch to Off, shape() returns x
  // unchanged and shapeOf() reports a zero maximum.
  for (std::size_t i = 0; i < 3; ++i) shapes_[i] = {0, kDefaultSlopes[i], 0, 0};
  if (mode_ == Mode::Off) return;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto at = settings::findKey(section, kNames[i]);
    if (at == std::string::npos) continue;
    const auto kv = settings::splitKeyLine(section[at]);
    if (!kv) continue;
    const std::string_view value = kv->value;
    const auto comma = value.find(',');
    if (mode_ == Mode::Yes)
      shapes_[i].max = static_cast<std::int32_t>(std::min<std::int64_t>(std::llabs(settings::parseNumber(value)), 16384));
    shapes_[i].slope = comma == std::string_view::npos
                           ? kBareSlopes[i]
                           : static_cast<int>(std::min<std::int64_t>(std::llabs(settings::parseNumber(value.substr(comma + 1))), 100));
  }
  // Runs after all keys are read; a maximum of 0 (Set mode or a missing key) gives zero
  // coefficients until shape() sees travel.
  for (auto& s : shapes_) recompute(s);
}

// h scales the curve so a*max*max + b*max is 16383 at full travel. Slope 0 is linear (b =
// 16383/max); below 50 the linear weight f = 5000 - 100*slope shrinks as the slope rises; from 50
// up f is 0, a pure square. Example: slope 40, max 16384 gives f = 1000, e = 1, and 8192 maps to
// 16383*8192*9192/(16384*17384), about 4331.
void ClientAxisShaping::recompute(Shape& s) {
  if (s.max == 0) {
    s.a = s.b = 0;
    return;
  }
  double f = 1, e = 0;
  if (s.slope != 0) {
    f = s.slope < 50 ? 5000.0 - 100.0 * s.slope : 0;
    e = s.slope > 50 ? 100.0 * s.slope - 5000.0 : 1;
  }
  const double m = s.max;
  const double h = 16383.0 / (e * m * m + f * m);
  s.a = h * e;
  s.b = h * f;
}

std::int32_t ClientAxisShaping::shape(Axis axis, std::int32_t x, platform::LogSink* log) {
  std::lock_guard guard(lock_);
  if (mode_ == Mode::Off) return x;
  auto& s = shapes_[static_cast<std::size_t>(axis)];
  const std::int64_t magnitude = std::llabs(std::int64_t{x});
  const char* name = kNames[static_cast<std::size_t>(axis)].data();
  char line[160];
  // In both Yes and Set modes a larger magnitude becomes the new maximum, so the output stays near
  // 16383 at the largest travel seen so far.
  if (magnitude > s.max) {
    s.max = static_cast<std::int32_t>(std::min<std::int64_t>(magnitude, INT32_MAX));
    recompute(s);
    if (log) {
      std::snprintf(line, sizeof line, "%s calibration, slope %d: max=%d, a=%f, b=%f", name, s.slope, s.max, s.a, s.b);
      log->line(line);
    }
  }
  // Reached only when both x and the maximum are 0.
  if (s.max == 0) return 0;  // no travel seen yet: the centre
  const double d = static_cast<double>(magnitude);
  const double shaped = s.a != 0 ? s.a * d * d + s.b * d : s.b * d;
  auto result = static_cast<std::int32_t>(std::trunc(std::min(shaped, 2147483647.0)));
  if (x < 0) result = -result;
  if (log) {
    std::snprintf(line, sizeof line, "%s input=%d, calibrated to %d", name, x, result);
    log->line(line);
  }
  return result;
}

ClientAxisShaping::Shape ClientAxisShaping::shapeOf(Axis axis) const {
  std::lock_guard guard(lock_);
  return shapes_[static_cast<std::size_t>(axis)];
}

// Aileron, elevator and rudder are negated after widening to 32 bits, so a written -32768 becomes
// 32768 without overflow.
std::optional<ClientAxisFeed> clientAxisFeed(std::uint32_t offset, std::int16_t written, std::int16_t parkingBrake) {
  const std::int32_t v = written;
  switch (offset) {
    case 0x0BB2: return ClientAxisFeed{2, -v};
    case 0x0BB6: return ClientAxisFeed{1, -v};
    case 0x0BBA: return ClientAxisFeed{3, -v};
    case 0x088C: return ClientAxisFeed{4, v};
    case 0x088E: return ClientAxisFeed{5, v};
    case 0x0890: return ClientAxisFeed{6, v};
    case 0x0BC4: return parkingBrake == 0 ? std::optional<ClientAxisFeed>(ClientAxisFeed{7, v}) : std::nullopt;
    case 0x0BC6: return parkingBrake == 0 ? std::optional<ClientAxisFeed>(ClientAxisFeed{8, v}) : std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace vexlor::input
