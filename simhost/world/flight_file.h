// Flight files: the state of the user aircraft and the time, saved as a small INI text and read back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "simhost/world/var_store.h"

namespace vexlor::world {

/// A saved flight. The text has a [Main] section (Title, Description, Aircraft, ZuluSeconds) and a
/// [SimVars] section of "NAME[:index]=value" lines in base units.
struct FlightFile {
  std::string title;
  std::string description;
  std::string aircraft;
  double zuluSeconds = 0;
  std::vector<std::pair<std::string, double>> vars;

  /// Takes the saved variables (position, attitude, speeds, controls, radios, fuel) from the store.
  void capture(const VarStore& store);
  /// Sets the saved variables in the store; names the store does not know are skipped.
  void apply(VarStore& store) const;
  std::string write() const;
  /// Parses a text written by write(); nullopt when it has no [Main] section. Unknown keys and
  /// lines that do not parse are skipped.
  static std::optional<FlightFile> parse(std::string_view text);
};

}  // namespace vexlor::world
