// The simulator's control numbering and names, as the stand-in simulator offers them in its event list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlor::world {

struct SimControl {
  uint32_t id;
  std::string_view name;  ///< the simulator's event name, as the world carries it out
};

/// Every control simhost's world knows, numbered 0x10000-0x10FFF; numbers the module's documents
/// fix (flaps, gear, spoilers, throttles, radios...) keep those numbers. Sorted by id.
std::span<const SimControl> simulatorControls();

/// Id of a simulator control name (exact, upper case); nullopt when unknown.
std::optional<uint32_t> simulatorControlId(std::string_view name);
/// Name of a simulator control id; empty when unknown.
std::string_view simulatorControlName(uint32_t id);

/// The event list for the gauge linkage: (id, UTF-16 name) per control, in id order.
std::vector<std::pair<int, std::u16string>> simulatorEventListUtf16();

}  // namespace vexlor::world
