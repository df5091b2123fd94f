// The write path as the module assembles it: ports over the real parts, the hook, the panel variables.
#pragma once

#include <memory>

#include "sim/panelvars/panel_vars.h"
#include "sim/writes/offset_writes.h"
#include "sim/writes/ports_adapters.h"

namespace vexlor::writes {

/// The module's parts the write path uses; all outlive it. `panels` may be null (no linkage).
struct WritePathParts {
  ipc::OffsetArea& area;
  sim::OffsetMap& map;
  sim::SimLink& link;
  controls::ControlPath& controls;
  controls::ControlExecutor& executor;
  WriteServices& services;
  platform::LogSink& log;
  const platform::Clock& clock;
  platform::Dispatcher* ui = nullptr;
  panelvars::PanelAccess* panels = nullptr;
};

/// Owns the ports, the panel variables and the hook. Order in the module: build this, give
/// writeSeam() and panelSeam() to the session's seams, build the session, bindSession(), then
/// install(). At stop: stop() before the area goes.
class WritePath {
 public:
  explicit WritePath(const WritePathParts& parts);
  ~WritePath();
  WritePath(const WritePath&) = delete;
  WritePath& operator=(const WritePath&) = delete;

  void bindSession(sim::Session* session) { sessionPort_.bind(session); }
  /// Makes this the OffsetArea's write hook.
  void install();
  /// Ends every override (their bytes go back) and gives the area its default hook again.
  void stop();

  sim::WriteSeam* writeSeam() { return &writes_; }
  sim::PanelSeam* panelSeam() { return &panelVars_; }
  OffsetWrites& writes() { return writes_; }
  panelvars::PanelVars& panelVars() { return panelVars_; }

 private:
  ipc::OffsetArea& area_;
  OffsetAreaPort areaPort_;
  SessionPort sessionPort_;
  ControlPort controlPort_;
  panelvars::PanelVars panelVars_;
  OffsetWrites writes_;
  bool installed_ = false;
};

}  // namespace vexlor::writes
