// A serial port for both directions (plug-in devices): non-blocking, exclusive, any speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/serial_line.h"

namespace vexlor::platform {

/// Outcome of one read attempt.
struct SerialRead {
  std::size_t count = 0;  ///< bytes placed in the buffer (0: nothing waiting)
  int error = 0;          ///< errno of a failure (EIO once the far end of a pseudo-terminal closed)
};

/// Handshake bits as plug-ins give them.
inline constexpr int kHandshakeCtsDsr = 1;  ///< output flow control by the modem lines
inline constexpr int kHandshakeXonXoff = 2;  ///< XON/XOFF both ways

/// An open serial port. Never blocks except in waitWritable.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  /// Reads what the driver holds now, up to `into.size()` bytes.
  virtual SerialRead read(std::span<std::uint8_t> into) = 0;
  /// Writes as much of `data` as the port takes now.
  virtual SerialWrite write(std::span<const std::uint8_t> data) = 0;
  /// Waits up to ms for the port to take more bytes; true when it would.
  virtual bool waitWritable(int ms) = 0;
  virtual void purgeInput() = 0;
  virtual void purgeOutput() = 0;
  /// The driver's transmit buffer size, 0 when it does not say.
  virtual std::size_t transmitQueueSize() = 0;
};

/// The device path a port name stands for: names starting with "/" as given; "\\.\NAME" and
/// "COMn" (case ignored, n from 1) become "/dev/ttyS<n-1>"; any other name is looked up in /dev.
/// Empty for a name that cannot be a device (empty, or holding ".." or a "/" after /dev/).
std::string serialPortPath(std::string_view name);

/// Opens `name` exclusively for reading and writing: raw 8N1 at `baud` (non-standard speeds
/// through termios2), DTR and RTS on where the port has them (a pseudo-terminal has not, and
/// that does not fail the open), `handshake` bits as above. Null on failure with the errno in
/// `error`.
std::unique_ptr<SerialPort> openSerialPort(std::string_view name, std::uint32_t baud, int handshake,
                                           int* error = nullptr);

}  // namespace vexlor::platform
