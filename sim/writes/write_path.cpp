// The write path's assembly over the module's OffsetArea, session, control path and gauge linkage.
#include "sim/writes/write_path.h"

namespace vexlor::writes {

// Members are built in their declaration order, so the ports and panelVars_ exist before writes_
// takes references to them and a pointer to panelVars_. Moving writes_ above them in the header
// would hand it unbuilt objects.
WritePath::WritePath(const WritePathParts& parts)
    : area_(parts.area),
      areaPort_(parts.area),
      sessionPort_(parts.link),
      controlPort_(parts.controls, parts.executor, parts.ui),
      panelVars_(parts.panels, parts.map, parts.log, parts.clock),
      writes_(WriteDeps{areaPort_, parts.map, sessionPort_, controlPort_, parts.services, parts.log, parts.clock,
                        &panelVars_},
              parts.ui) {}

WritePath::~WritePath() {
  // Only clears a hook this object set; after stop() installed_ is false, so the area's hook is
  // left alone here.
  if (installed_) area_.setWriteHook(nullptr);
}

void WritePath::install() {
  area_.setWriteHook(&writes_);
  installed_ = true;
}

void WritePath::stop() {
  writes_.stop();
  panelVars_.setClosing(true);
  if (installed_) area_.setWriteHook(nullptr);
  installed_ = false;
}

}  // namespace vexlor::writes
