// Counts the heap allocations the calling thread makes, to show that a path allocates nothing.
#pragma once

namespace vexlor::testing {

/// Starts counting this thread's allocations from zero. A test binary that calls this gets the
/// counting allocator in place of the global one.
void startCountingAllocations();
/// Stops counting and returns how many allocations this thread made since the start.
long stopCountingAllocations();

}  // namespace vexlor::testing
