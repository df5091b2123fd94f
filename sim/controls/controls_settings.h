// The [General] keys of the control path, read into its configuration and written back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "settings/general_settings.h"
#include "sim/controls/control_path.h"
#include "sim/controls/executor.h"

namespace vexlor::controls {

namespace key {
inline constexpr std::string_view kStopThese = "StopThese";
inline constexpr std::string_view kDontLogThese = "DontLogThese";
inline constexpr std::string_view kAxisIntercepts = "AxisIntercepts";
inline constexpr std::string_view kNoAxisIntercepts = "NoAxisIntercepts";
inline constexpr std::string_view kReversedElevatorTrim = "ReversedElevatorTrim";
inline constexpr std::string_view kSpoilerIncrement = "SpoilerIncrement";
inline constexpr std::string_view kControlsListBuild = "ControlsListBuild";
}  // namespace key

struct ControlsSettings {
  ControlsConfig path;
  ExecutorConfig executor;
  /// The build whose list file was written last; nullopt when absent or not a plain number.
  std::optional<uint32_t> controlsListBuild;
};

/// Axis interception is on unless `AxisIntercepts` is No or `NoAxisIntercepts` is Yes.
/// `SpoilerIncrement` is held to 1-16383 (default 1024).
ControlsSettings readControlsSettings(const settings::GeneralSettings& general);

/// Stores the outcome of updateControlsList: the build, or the key removed.
void storeControlsListBuild(settings::GeneralSettings& general, std::optional<uint32_t> build);

/// A build number as written in the settings: decimal digits only, at most 9; anything else is
/// not a build number (so no other text can ever become part of a file name).
std::optional<uint32_t> parseBuildNumber(std::string_view text);

}  // namespace vexlor::controls
