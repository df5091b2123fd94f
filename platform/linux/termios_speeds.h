// The line speeds termios names, shared by the serial lines and the plug-ins' serial ports.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace vexlor::platform {

/// The termios code of a standard speed in bits per second; nullopt for any other speed.
inline std::optional<speed_t> standardSpeed(std::uint32_t baud) {
  static constexpr std::array<std::pair<std::uint32_t, speed_t>, 18> kSpeeds = {{
      {50, B50},         {75, B75},         {110, B110},       {300, B300},     {600, B600},       {1200, B1200},
      {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},   {57600, B57600},
      {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000}, {921600, B921600},
      {1000000, B1000000},
  }};
  for (const auto& [rate, code] : kSpeeds)
    if (rate == baud) return code;
  return std::nullopt;
}

}  // namespace vexlor::platform
