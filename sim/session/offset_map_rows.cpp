// The session's view of the OffsetMap, over the OffsetMap itself.
#include "sim/session/offset_map_rows.h"

namespace vexlor::sim {

std::uint32_t OffsetMapRows::receiveTagged(std::int32_t definitionId, std::span<const std::uint8_t> items) {
  return map_.receiveTagged(definitionId, items).stored;
}

RowTrace OffsetMapRows::traceException(std::uint32_t sendId) {
  ExceptionTrace trace = map_.traceException(sendId);
  RowTrace out;
  out.matched = trace.matched;
  out.dropFromDefinition = trace.dropFromDefinition;
  out.log = trace.log;
  out.text = std::move(trace.text);
  return out;
}

}  // namespace vexlor::sim
