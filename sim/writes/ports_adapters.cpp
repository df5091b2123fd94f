// The write path's ports over the OffsetArea, the session and the control path.
#include "sim/writes/ports_adapters.h"

#include "sim/session/session_ids.h"

namespace vexlor::writes {

void OffsetAreaPort::storeWrite(std::uint32_t offset, const void* from, std::uint32_t size) {
  area_.storeWrite(offset, from, size);
}

void SessionPort::requestFlightPlanState() {
  // Without a main handle there is no connection to ask, so the request is dropped. The request's
  // own result is ignored.
  if (handle() == sim::kNoHandle) return;
  (void)link_.requestSystemState(handle(), sim::ids::kStateFlightPlan, "FlightPlan");
}

void ControlPort::send(std::uint32_t control, std::int32_t parameter, Priority priority) {
  // Each Priority maps to one control-path axis flag. Normal keeps kNormal.
  std::int32_t flag = controls::axisflag::kNormal;
  if (priority == Priority::Axis) flag = controls::axisflag::kAxis;
  if (priority == Priority::SimOnly) flag = controls::axisflag::kSimConnectOnly;
  (void)path_.send(control, parameter, flag);
}

void ControlPort::post(std::uint32_t control, std::int32_t parameter) {
  // When there is no dispatcher, or it refuses the post, the control runs at once on the calling
  // thread instead of being lost. The lambda captures this, so the port must outlive any posted
  // work.
  if (ui_ == nullptr || !ui_->post([this, control, parameter] { (void)executor_.execute(control, parameter); }))
    (void)executor_.execute(control, parameter);
}

}  // namespace vexlor::writes
