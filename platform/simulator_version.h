// The simulator installation's version file: the stand-in for the version resource of the
// simulator's executable, read by simhost (the version it reports) and by the installer (its gate).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/host_exports.h"

namespace vexlor::platform {

/// The file's name in the installation's top folder.
inline constexpr std::string_view kSimulatorVersionFile = "Prepar3D.version";

/// Parses "A.B.C.D" (C and D may be left out; each part 0 to 65535; blanks and one line end
/// around it are allowed). Nullopt for anything else.
std::optional<FileVersion> parseSimulatorVersion(std::string_view text);

/// Reads and parses `root`/Prepar3D.version; nullopt when it is missing, unreadable or malformed.
std::optional<FileVersion> readSimulatorVersion(const std::string& root);

}  // namespace vexlor::platform
