// How many programs are connected to a Unix socket that some module of this process listens on.
#pragma once

#include <cstddef>
#include <string>

namespace vexlor::platform {

/// Connections accepted on the Unix-domain socket bound at `socketPath` and still open, as the
/// kernel lists them; 0 when there are none or the list cannot be read.
[[nodiscard]] std::size_t connectedPeers(const std::string& socketPath);

}  // namespace vexlor::platform
