// The files the installer program carries inside itself: the module and our documents.
#pragma once

#include "installer/install_run.h"

namespace vexlor::installer {

/// The carried files, as built into this program.
Payload carriedPayload();

}  // namespace vexlor::installer
