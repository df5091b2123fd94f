// The one way a serial port is opened and configured through termios, for the plug-ins' ports and the GPS lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/serial_port.h"

namespace vexlor::platform {

/// Opens `name` (see serialPortPath) exclusively as raw 8N1 at `baud` with `handshake`, DTR and
/// RTS on. A refusal of the line settings fails the open only when `settingsRequired`. Null on
/// failure with the errno in `error`.
std::unique_ptr<SerialPort> openTermiosPort(std::string_view name, std::uint32_t baud, int handshake, bool settingsRequired,
                                            int* error);

}  // namespace vexlor::platform
