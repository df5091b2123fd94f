// What the session needs of the OffsetMap: the rows to define, periods, receipt, tracing, reports.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sim/link/sim_types.h"
#include "sim/offsetmap/offset_entry.h"

namespace vexlor::sim {

/// A simulator exception traced to a row.
struct RowTrace {
  bool matched = false;
  std::int32_t dropFromDefinition = 0;  ///< definition whose item count falls by one (0 = none)
  bool log = false;                     ///< hand `text` to the exception logger
  std::string text;
};

/// The session's view of the OffsetMap (implemented over the OffsetMap by OffsetMapRows).
class SessionRows {
 public:
  virtual ~SessionRows() = default;
  /// The table, row 0 to the all-zero row; an index is a datum id.
  virtual std::span<const OffsetEntry> rows() const = 0;
  /// Rows added to their definition (requested rows and writable rows that are never requested).
  virtual bool isDefined(std::uint32_t index) const = 0;
  /// Rows whose values are requested; a definition is requested while it holds one of them.
  virtual bool isRequested(std::uint32_t index) const = 0;
  virtual void setAddDataRequestId(std::uint32_t index, std::uint32_t sendId) = 0;
  virtual Period period(std::int32_t definitionId) const = 0;
  virtual void setPeriod(std::int32_t definitionId, Period period) = 0;
  /// Receipt of one tagged data block of a definition (1-25); returns the items stored. The block
  /// is checked item by item against the table and its own length.
  virtual std::uint32_t receiveTagged(std::int32_t definitionId, std::span<const std::uint8_t> items) = 0;
  virtual RowTrace traceException(std::uint32_t sendId) = 0;
  /// The module-stop report (RX counts, never received).
  virtual void stopReport() = 0;
};

}  // namespace vexlor::sim
