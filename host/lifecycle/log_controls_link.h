// The log controls 1131-1138 as the control executor reaches them: the module's log and settings.
#pragma once

#include <cstdint>

#include "host/lifecycle/startup.h"
#include "sim/controls/seams.h"

namespace vexlor::host {

/// Carries out the log controls on the module's log. "log debug" keeps the `Debug`=marlin state
/// here for this run (the file is not changed); bit 7 of "log set/clear/toggle" sets, clears or
/// toggles `DebugLua` among the [General] values the plug-in host reads. Runs on the thread the
/// executor runs controls on (the user-interface thread).
class LogControlsLink final : public controls::LogControls {
 public:
  explicit LogControlsLink(ModuleSettings& settings);

  bool logControl(std::uint32_t control, std::int32_t parameter) override;
  /// The `Debug`=marlin state: as read at start, then as "log debug" last set it.
  bool debugMarlin() const { return debugMarlin_; }

 private:
  ModuleSettings& settings_;
  bool debugMarlin_ = false;
};

}  // namespace vexlor::host
