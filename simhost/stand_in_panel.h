// Local panel variables a stand-in aircraft keeps, for simhost to animate through its gauge linkage.
#pragma once

#include <cmath>
#include <string>

namespace vexlor::simhost {

/// Sets the loaded aircraft's panel variables for simulated time `seconds` through `set(name,
/// value)` (simhost's PanelsHost::setLocalVar). Call once per frame: "Display Scale" steps
/// through 0-5 every 4 seconds, "AP ALT CHG RATE" follows a slow sine, "EFIS Mode" stays 2.
template <class Setter>
void animateStandInPanel(Setter&& set, double seconds) {
  set(std::string("Display Scale"), std::floor(std::fmod(seconds / 4.0, 6.0)));
  set(std::string("AP ALT CHG RATE"), std::round(1500.0 + 500.0 * std::sin(seconds / 10.0)));
  set(std::string("EFIS Mode"), 2.0);
}

}  // namespace vexlor::simhost
