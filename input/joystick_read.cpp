// Reading one joystick's state: devices 0-15, and the console axes 16-18 from the OffsetArea.
#include <cstdio>
#include <cstring>

#include "input/joysticks.h"
#include "ipc/offset_area.h"

namespace vexlor::input {
namespace {

// Reads a joystick's state. Numbers 16-18 are built from 16-bit words in the OffsetArea at 0x3BA8,
// which are optionally scaled to 0-65535 using the resolutions set by setConsoleAxis; these
// resolutions can grow here. Numbers 0-15 are read from the device held in table_. Their button
// word and first POV are kept for lastButtons and lastPov, and a changed state is logged when the
// number is monitored. The return value is 0 when a state was filled and 1 otherwise.
constexpr std::uint32_t kConsoleAxes = 0x3BA8;
// Word index at 0x3BA8 for positions X, Y, Z, R, U, V of joysticks 16, 17, 18; -1 none.
constexpr int kConsoleIndex[3][6] = {{0, 1, -1, 2, 6, 10}, {5, 9, 4, 8, 3, 7}, {12, 11, -1, 13, 14, 15}};

// Positions 0-5 are the axes in the order X, Y, Z, Rz, Rx, Ry; 6-7 are the sliders; 8-11 are the
// four POVs, read as int32.
std::int32_t* field(JoyState& s, int position) {
  switch (position) {
    case 0: return &s.lX;
    case 1: return &s.lY;
    case 2: return &s.lZ;
    case 3: return &s.lRz;
    case 4: return &s.lRx;
    case 5: return &s.lRy;
    case 6: return &s.rglSlider[0];
    case 7: return &s.rglSlider[1];
    default: return reinterpret_cast<std::int32_t*>(&s.rgdwPOV[position - 8]);
  }
}

}  // namespace

int Joysticks::ReadJoystick(int number, JoyState& state, bool raw) {
  if (number >= kConsoleFirst && number < kAxisJoysticks) {
    const std::size_t j = static_cast<std::size_t>(number - kConsoleFirst);
    const std::int32_t centre = raw ? 127 : 0x7FFF;
    // Every field, the POVs included, starts centred: 127 raw or 0x7FFF cooked. Positions marked
    // -1 therefore read as centred.
    for (int position = 0; position < 12; ++position) *field(state, position) = centre;
    std::memset(state.rgbButtons, 0, sizeof state.rgbButtons);
    for (int position = 0; position < 6; ++position) {
      const int index = kConsoleIndex[j][position];
      if (index < 0) continue;
      std::int16_t word = 0;
      // Without an area the word stays 0.
      if (deps_.area) deps_.area->loadRead(kConsoleAxes + 2 * static_cast<std::uint32_t>(index), &word, 2);
      std::int32_t v = word;
      // Raw values and negative words pass through unscaled.
      if (!raw && v >= 0) {
        auto& resolution = consoleResolution_[j][static_cast<std::size_t>(position)];
        std::int64_t m = resolution.load(std::memory_order_relaxed);
        // Without a cooked assignment the resolution is grown to m*2+1 until it covers v. For
        // example, with m=127 and v=300 it becomes 255 and then 511. The result is stored so that
        // later reads keep the larger scale.
        if (!consoleCooked_[j][static_cast<std::size_t>(position)].load(std::memory_order_relaxed)) {
          while (v > m) m = m * 2 + 1;
          resolution.store(static_cast<std::int32_t>(m), std::memory_order_relaxed);
        }
        // For example, v=64 with m=127 gives 64*65536/127 = 33026, and v=127 gives 65536, which is
        // capped to 0xFFFF. A resolution of 0 is treated as 1.
        const std::int64_t scaled = static_cast<std::int64_t>(v) * 65536 / (m > 0 ? m : 1);
        v = static_cast<std::int32_t>(scaled > 0xFFFF ? 0xFFFF : scaled);
      }
      *field(state, position) = v;
    }
    return 0;
  }
  if (number < 0 || number >= kJoysticks) return 1;
  const bool monitored = ((deps_.monitorJoys >> number) & 1) != 0 || logging(logbit::kJoystickReads);
  auto* device = table_[static_cast<std::size_t>(number)].device.get();
  if (device == nullptr) {
    // exchange(true) logs the zero-handle error only once per number, and only for a number that
    // is in use.
    if ((inUse_ & (1u << number)) && monitored && !zeroHandleLogged_[static_cast<std::size_t>(number)].exchange(true)) {
      char line[96];
      std::snprintf(line, sizeof line, "*** JOY ERROR: The LPDIRECTINPUTDEVICE8 handle for Joy #%d is zero!", number);
      logLine(line);
    }
    return 1;
  }
  if (!device->read(state, raw)) {
    if (monitored) {
      char line[96];
      // The same fixed text is logged on every failed read, whatever the cause.
      std::snprintf(line, sizeof line, "*** JOY ERROR: GetDeviceState for Joy #%d returned '%s'", number, "Input Lost");
      logLine(line);
    }
    return 1;
  }
  std::uint32_t buttons = 0;
  // Bit b is set when the high bit of button byte b is set. For example, buttons 0 and 3 pressed
  // give 0x00000009.
  for (int b = 0; b < 32; ++b)
    if (state.rgbButtons[b] & 0x80) buttons |= 1u << b;
  lastButtons_[static_cast<std::size_t>(number)].store(buttons, std::memory_order_relaxed);
  lastPov_[static_cast<std::size_t>(number)].store(state.rgdwPOV[0], std::memory_order_relaxed);
  if (monitored) {
    // The mutex serialises lastLogged_ across reading threads. A state is logged only when it
    // differs byte for byte from the last one logged, so repeated identical reads are not logged
    // again.
    std::lock_guard lock(monitorMutex_);
    JoyState& last = lastLogged_[static_cast<std::size_t>(number)];
    if (std::memcmp(&last, &state, sizeof state) != 0) {
      last = state;
      char line[160];
      std::snprintf(line, sizeof line, "Read joy %d, Buttons=x%08X, POV=%d", number, buttons,
                    static_cast<int>(state.rgdwPOV[0]));
      logLine(line);
      std::snprintf(line, sizeof line, "    Axes: X=%d,Y=%d,Z=%d,R=%d,U=%d,V=%d", state.lX, state.lY, state.lZ,
                    state.lRx, state.lRy, state.lRz);
      logLine(line);
      std::snprintf(line, sizeof line, "          S=%d,T=%d,P=%d,Q=%d,M=%d,N=%d", state.rglSlider[0],
                    state.rglSlider[1], static_cast<int>(state.rgdwPOV[0]), static_cast<int>(state.rgdwPOV[1]),
                    static_cast<int>(state.rgdwPOV[2]), static_cast<int>(state.rgdwPOV[3]));
      logLine(line);
    }
  }
  return 0;
}

}  // namespace vexlor::input
