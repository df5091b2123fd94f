// Whether an address lies in executable code of this process (for callers that hand us function addresses).
#pragma once

namespace vexlor::platform {

/// True when `address` lies in a mapping of this process that may be executed.
[[nodiscard]] bool isExecutableAddress(const void* address);

}  // namespace vexlor::platform
