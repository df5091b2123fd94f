// Copies to and from memory another process owns and may shrink under us (its shared-memory object).
#pragma once

#include <cstddef>

namespace vexlor::platform {

/// Copies n bytes from `source`, which may lie in another process's shared-memory object.
/// Returns false, instead of the bus error that would end the process, when the object was
/// shrunk under the mapping. `destination` may hold a partial copy then.
[[nodiscard]] bool copyFromForeign(void* destination, const void* source, std::size_t n);
/// The same, writing into foreign memory.
[[nodiscard]] bool copyToForeign(void* destination, const void* source, std::size_t n);

}  // namespace vexlor::platform
