// Reading and writing the control path's [General] keys.
#include "sim/controls/controls_settings.h"

#include <algorithm>
#include <string>

namespace vexlor::controls {
namespace {

constexpr int32_t kDefaultSpoilerIncrement = 1024;
constexpr int32_t kMaxSpoilerIncrement = 16383;

// A range with a low end of 0 or below, or a high end above 32 bits, is dropped whole rather than
// clipped.
ControlList toControlList(const std::vector<settings::NumberRange>& ranges) {
  ControlList list;
  for (const auto& r : ranges)
    if (r.low > 0 && r.high <= int64_t(UINT32_MAX)) list.add(uint32_t(r.low), uint32_t(r.high));
  return list;
}

}  // namespace

std::optional<uint32_t> parseBuildNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Nine digits keep the value below 10^9, so v * 10 + digit never wraps a uint32_t. Outer spaces
  // are trimmed, so " 0042 " gives 42, while "12 3" fails on the inner space.
  if (text.empty() || text.size() > 9) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint32_t(c - '0');
  }
  return v;
}

ControlsSettings readControlsSettings(const settings::GeneralSettings& general) {
  ControlsSettings s;
  s.path.stopThese = toControlList(general.list(key::kStopThese));
  s.path.dontLogThese = toControlList(general.list(key::kDontLogThese));
  // Interception defaults to on. AxisIntercepts is read with a default of Yes, and
  // NoAxisIntercepts set to Yes turns it off whatever AxisIntercepts says.
  bool on = true;
  if (general.present(key::kAxisIntercepts)) on = settings::parseYesNo(general.text(key::kAxisIntercepts), true);
  if (general.present(key::kNoAxisIntercepts) && settings::parseYesNo(general.text(key::kNoAxisIntercepts), false))
    on = false;
  s.path.axisIntercepts = on;
  s.path.elevatorTrimReversed =
      general.present(key::kReversedElevatorTrim) && settings::parseYesNo(general.text(key::kReversedElevatorTrim), false);
  if (general.present(key::kSpoilerIncrement)) {
    // A value of 20000 is held to 16383. Zero or a negative value gives the default 1024.
    int64_t step = settings::parseNumber(general.text(key::kSpoilerIncrement));
    s.executor.spoilerIncrement = step > 0 ? int32_t(std::min<int64_t>(step, kMaxSpoilerIncrement))
                                           : kDefaultSpoilerIncrement;
  } else {
    s.executor.spoilerIncrement = kDefaultSpoilerIncrement;
  }
  // An absent key leaves controlsListBuild nullopt, so any existing list file is treated as
  // unknown.
  if (general.present(key::kControlsListBuild))
    s.controlsListBuild = parseBuildNumber(general.text(key::kControlsListBuild));
  return s;
}

void storeControlsListBuild(settings::GeneralSettings& general, std::optional<uint32_t> build) {
  // A nullopt build removes the key rather than writing an empty value.
  if (build) general.setText(key::kControlsListBuild, std::to_string(*build));
  else general.clear(key::kControlsListBuild);
}

}  // namespace vexlor::controls
