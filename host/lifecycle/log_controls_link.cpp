// The log controls handed to the log, with the two settings states they switch.
#include "host/lifecycle/log_controls_link.h"

#include "host/lifecycle/log_settings.h"
#include "log/log_controls.h"

namespace vexlor::host {
namespace {
constexpr std::string_view kDebugLua = "DebugLua";
}

LogControlsLink::LogControlsLink(ModuleSettings& settings)
    : settings_(settings), debugMarlin_(isDebugMarlin(settings.general().text(settings::key::kDebug))) {}

bool LogControlsLink::logControl(std::uint32_t control, std::int32_t parameter) {
  auto& general = settings_.general();
  const auto result =
      log::applyLogControl(settings_.log(), control, static_cast<std::uint32_t>(parameter), general.flag(kDebugLua));
  if (result.debugLua) general.setFlag(kDebugLua, *result.debugLua);
  if (result.debugMarlin) debugMarlin_ = *result.debugMarlin;
  return result.handled;
}

}  // namespace vexlor::host
