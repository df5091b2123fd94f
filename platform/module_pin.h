// Keeping this module's code loaded while a thread of it may still run.
#pragma once

namespace vexlor::platform {

/// Marks the shared object that contains this code as never to be unloaded. Idempotent.
void pinThisModule();

}  // namespace vexlor::platform
