// The module-wide log instance: the module owns the Log, every subsystem reaches it through here.
#pragma once

#include "log/log.h"

namespace vexlor::log {

/// The log the module installed, or a closed log that writes nothing when none is installed.
/// Safe to call from any thread.
Log& moduleLog();

/// Installs the module's log (DLLStart) or removes it (nullptr, at the end of DLLStop). The
/// caller keeps ownership and must keep the log alive until it is removed.
void installModuleLog(Log* log);

}  // namespace vexlor::log
