// Names of controls: the added controls, the offset controls and the module's name table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vexlor::controls {

/// What a name-table row names.
enum class NameCategory : uint32_t { Custom = 0, Added = 1, Offset = 2, Simulator = 3 };

struct NameEntry {
  std::string_view name;
  uint32_t control;
  NameCategory category;
};

/// Name of an added control (1-32767); empty when it has none.
std::string_view addedControlName(uint32_t control);

/// Name of an offset control from its top byte (size and operation); empty for an unknown one.
std::string_view offsetControlName(uint32_t control);

/// The module's name table: every named added control, the 42 offset controls and the module's
/// simulator names, sorted by name (byte order), starting with "<Custom control>" (131071).
std::span<const NameEntry> moduleNameTable();

/// A simulator control name the module supplies itself: added where the simulator's list has
/// none, or replacing the simulator's name when `replace` is set.
struct ExtraName {
  uint32_t control;
  std::string_view name;
  bool replace;
};
std::span<const ExtraName> extraSimulatorNames();

}  // namespace vexlor::controls
