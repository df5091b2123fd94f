// The export bodies: one module-wide pointer to the control path.
#include "sim/controls/exports.h"

#include "sim/controls/session_controls.h"

#include <atomic>

namespace vexlor::controls {
namespace {

std::atomic<ControlPath*> target{nullptr};

}  // namespace

void setExportTarget(ControlPath* path) { target.store(path, std::memory_order_release); }

int exGenSendEvent(int32_t control, int32_t parameter, int32_t axisFlag) {
  ControlPath* path = target.load(std::memory_order_acquire);
  if (!path) return 0;
  switch (path->send(uint32_t(control), parameter, axisFlag)) {
    case SendStatus::Transmitted:
    case SendStatus::ByCommand:
    case SendStatus::Duplicate:
    case SendStatus::Consumed: return 1;
    default: return 0;
  }
}

int exSendEvent(int64_t control, int64_t parameter, int64_t axisFlag) {
  // The simulator's controls, parameters and flags are 32-bit; wider values keep their low bits.
  return exGenSendEvent(int32_t(uint32_t(control)), int32_t(uint32_t(parameter)), int32_t(uint32_t(axisFlag)));
}

void linkageControlHook(std::uint32_t control, std::uint32_t parameter) {
  if (ControlPath* path = target.load(std::memory_order_acquire))
    path->onEventSeen(control, int32_t(parameter), SeenSource::Hook);
}

int32_t exGetControlsPtr(ControlEntry** table) {
  ControlPath* path = target.load(std::memory_order_acquire);
  if (table) *table = path ? path->table().data() : nullptr;
  return path ? int32_t(ControlsTable::size()) : 0;
}

}  // namespace vexlor::controls
