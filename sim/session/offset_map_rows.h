// The session's view of the OffsetMap, over the OffsetMap itself.
#pragma once

#include "sim/offsetmap/offset_map.h"
#include "sim/session/session_rows.h"

namespace vexlor::sim {

// Forwards each SessionRows call to the referenced OffsetMap and keeps nothing but that reference,
// so the map must outlive this object.
class OffsetMapRows final : public SessionRows {
 public:
  explicit OffsetMapRows(OffsetMap& map) : map_(map) {}

  std::span<const OffsetEntry> rows() const override { return map_.rows(); }
  bool isDefined(std::uint32_t index) const override { return map_.isDefined(index); }
  bool isRequested(std::uint32_t index) const override { return map_.isRequested(index); }
  void setAddDataRequestId(std::uint32_t index, std::uint32_t sendId) override {
    // Sets the field through the map's mutable row for that index.
    map_.mutableRow(index).addDataRequestId = sendId;
  }
  Period period(std::int32_t definitionId) const override { return map_.period(definitionId); }
  void setPeriod(std::int32_t definitionId, Period period) override { map_.setPeriod(definitionId, period); }
  // Passes on only the stored count of the map's result.
  std::uint32_t receiveTagged(std::int32_t definitionId, std::span<const std::uint8_t> items) override;
  // Copies the trace's matched, drop and log fields and moves its text into a RowTrace.
  RowTrace traceException(std::uint32_t sendId) override;
  void stopReport() override { map_.stopReport(); }

 private:
  OffsetMap& map_;
};

}  // namespace vexlor::sim
