// The session's control seam served by the control path: maps, unmasking, seen events, tracing.
#pragma once

#include <functional>

#include "sim/controls/control_path.h"
#include "sim/session/seams.h"

namespace vexlor::controls {

/// Plugs the control path into the session. `registerHook` registers linkageControlHook with the
/// gauge linkage and reports whether it could (without a hook every control is watched in
/// group 1 instead); it may be empty. With `events`, the controls table is built from them at
/// every definition build, before the maps (without, the table is the owner's to build).
class SessionControls final : public sim::ControlSeam {
 public:
  SessionControls(ControlPath& path, std::function<bool()> registerHook = {}, const EventList* events = nullptr)
      : path_(path), registerHook_(std::move(registerHook)), events_(events) {}

  void mapEvents(sim::SimLink& link, sim::Handle h) override;
  void unmaskAxisEvents(sim::SimLink& link, sim::Handle h) override;
  void controlEvent(std::uint32_t groupId, std::uint32_t eventId, std::uint32_t data) override;
  void sendControl(std::uint32_t control, std::int32_t parameter) override;
  std::optional<std::string> traceSendId(std::uint32_t sendId) override;

 private:
  ControlPath& path_;
  std::function<bool()> registerHook_;
  const EventList* events_;
  bool hookRegistered_ = false;
};

/// The gauge-linkage control hook: every control the simulator carries out, to the control path
/// set with setExportTarget (nothing before that).
void linkageControlHook(std::uint32_t control, std::uint32_t parameter);

}  // namespace vexlor::controls
