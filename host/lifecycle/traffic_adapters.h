// Adapters between the module and the traffic and add-on facilities: settings and added controls.
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sim/addon/addon_data.h"
#include "sim/controls/seams.h"
#include "sim/traffic/ai_traffic.h"

namespace vexlor::host {

/// `PMDG737offsets`, `PMDG747offsets`, `PMDG777offsets` from [General]; absent or bad values are 0.
inline sim::addon::AddonSettings readAddonSettings(
    const std::function<std::optional<std::string>(std::string_view)>& general) {
  sim::addon::AddonSettings s;
  constexpr std::string_view kKeys[] = {"PMDG737offsets", "PMDG747offsets", "PMDG777offsets"};
  for (std::size_t i = 0; i < std::size(kKeys); ++i)
    if (auto v = general(kKeys[i])) s.families[i] = static_cast<int>(std::strtol(v->c_str(), nullptr, 10));
  return s;
}

/// The added controls whose facility is the traffic (zapper, automatic deletion).
class TrafficControlServices final : public controls::ControlServices {
 public:
  explicit TrafficControlServices(sim::traffic::AiTraffic* traffic) : traffic_(traffic) {}
  bool addedControl(std::uint32_t control, std::int32_t parameter) override {
    return traffic_ != nullptr && traffic_->control(control, parameter);
  }

 private:
  sim::traffic::AiTraffic* traffic_;
};

}  // namespace vexlor::host
