// The session seam and the linkage hook, forwarding to the control path.
#include "sim/controls/session_controls.h"

namespace vexlor::controls {

void SessionControls::mapEvents(sim::SimLink& link, sim::Handle h) {
  // The hook stays registered across reconnections; register it once.
  if (!hookRegistered_ && registerHook_) hookRegistered_ = registerHook_();
  if (events_) path_.buildTable(events_);
  (void)path_.mapClientEvents(link, h, hookRegistered_);
}

void SessionControls::unmaskAxisEvents(sim::SimLink& link, sim::Handle h) {
  // Called at a reconnection's open: the old definitions are gone until mapped again.
  path_.connectionLost();
  path_.unmaskAxisEvents(&link, h);
}

void SessionControls::controlEvent(std::uint32_t groupId, std::uint32_t eventId, std::uint32_t data) {
  SeenSource source = groupId >= 1 && groupId <= 3 ? SeenSource(groupId) : SeenSource::Group1;
  path_.onEventSeen(eventId, int32_t(data), source);
}

void SessionControls::sendControl(std::uint32_t control, std::int32_t parameter) {
  (void)path_.send(control, parameter, axisflag::kNormal);
}

std::optional<std::string> SessionControls::traceSendId(std::uint32_t sendId) { return path_.describeSendId(sendId); }

}  // namespace vexlor::controls
