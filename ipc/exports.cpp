// The exported offset functions and the table of external joystick-scanner links.
#include "ipc/exports.h"

#include <cstring>

#include "platform/code_address.h"

namespace vexlor::ipc {

// Gives 0 before the area's start-up flag is set, and 0 whenever ReadOffsets refuses the range or
// a null destination. ReadOffsets' true becomes 1.
int ModuleExports::ExReadStateData(std::uint32_t offset, std::uint32_t size, void* destination) {
  if (!deps_.area.startupComplete()) return 0;
  return deps_.area.ReadOffsets(offset, size, destination, kTagInProcess, false) ? 1 : 0;
}

int ModuleExports::ExWriteStateData(std::uint32_t offset, std::uint32_t size, const void* source) {
  if (!deps_.area.startupComplete()) return 0;
  return deps_.area.WriteOffsets(offset, size, source, kTagInProcess, false, false) ? 1 : 0;
}

int ModuleExports::ExGenWriteStateData(std::uint32_t offset, std::uint32_t size, const void* source) {
  // Every other offset or size is a plain write. For example, offset 0 with size 4 goes to
  // WriteOffsets, which refuses offsets below 0x10, so the caller gets 0.
  if (offset != 0 || (size != 8 && size != 16)) return ExWriteStateData(offset, size, source);
  // An empty driverLoaded counts as not loaded. A refusal is logged without the "Setting" line.
  if (deps_.driverLoaded && deps_.driverLoaded()) {
    log(kLinkRefused);
    return 0;
  }
  log(kLinkSetting);
  ScannerLink link = nullptr;
  // Only the first sizeof(ScannerLink) bytes of the source are read. A null source leaves the link
  // null, which fails below.
  if (source != nullptr) std::memcpy(&link, source, sizeof link);
  const void* address = reinterpret_cast<const void*>(link);
  const bool code = deps_.isCode ? deps_.isCode(address) : platform::isExecutableAddress(address);
  if (link == nullptr || !code) {
    log(kLinkFailed);
    return 0;
  }
  // The duplicate search runs before the free-slot search, so one function never takes two slots.
  // A repeat registration still returns 1.
  for (ScannerLink& slot : links_) {
    if (slot == link) {
      log(kLinkAlreadySet);
      return 1;
    }
  }
  // The first free slot in index order is taken. With all 8 slots filled, registration fails with
  // 0.
  for (ScannerLink& slot : links_) {
    if (slot == nullptr) {
      slot = link;
      log(kLinkOkay);
      return 1;
    }
  }
  log(kLinkFailed);
  return 0;
}

int ModuleExports::ExGetControlsPtr(void** table) {
  if (table == nullptr) return 0;
  *table = controls_;
  // Returns 4096 even before setControlsTable has run; then the stored address is null.
  return kControlsCount;
}

void ModuleExports::callScannerLinks() const {
  for (ScannerLink link : links_) {
    // Null slots are skipped, so an empty slot does not end the walk.
    if (link != nullptr) link();
  }
}

}  // namespace vexlor::ipc
