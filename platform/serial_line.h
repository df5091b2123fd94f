// A serial port opened for output: raw 8N1 at a chosen speed, non-blocking, settings restored at close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vexlor::platform {

/// Outcome of one write attempt.
struct SerialWrite {
  std::size_t written = 0;   ///< bytes taken by the port
  bool wouldBlock = false;   ///< the port's buffer is full: try the rest later
  int error = 0;             ///< errno of a failure other than a full buffer; 0 otherwise
};

/// An open serial port. Never blocks: a full output buffer is reported, not waited for.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  /// Writes as much of `data` as the port takes now.
  virtual SerialWrite write(std::string_view data) = 0;
  /// True when the port would take more bytes now (a poll with no wait).
  virtual bool writable() = 0;
  /// Drops whatever waits in both directions.
  virtual void purge() = 0;
};

/// Opens `name` (named as for a plug-in's serial port: "/dev/..." as given, "COMn" as
/// /dev/ttyS<n-1>, a bare name such as "ttyUSB0" looked up in /dev) exclusively, for reading and
/// writing, as 8 data bits, no parity, one stop bit, raw, no flow control, at `baud`. The previous line settings are restored when the object goes. Null when
/// the name is no terminal, the speed is not a standard one, or the port cannot be opened;
/// `error` then holds the errno.
std::unique_ptr<SerialLine> openSerialLine(std::string_view name, std::uint32_t baud, int* error = nullptr);

}  // namespace vexlor::platform
