// This machine's name, as it appears in file names such as the LogPath form of the log name.
#pragma once

#include <string>

namespace vexlor::platform {

/// The host name of this machine ("/" turned into "_"); empty when the system cannot tell.
std::string computerName();

}  // namespace vexlor::platform
