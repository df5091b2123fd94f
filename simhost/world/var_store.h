// The store of simulation variables: values in base units, addressed by name, index and unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "simhost/world/var_catalog.h"

namespace vexlor::world {

/// Index of one variable instance (name plus index) in the store; stable for the store's lifetime.
using SlotId = uint32_t;

/// All variables of the catalogue, every index, initially zero or empty. Lookups are by name,
/// case-insensitive, optionally followed by ":index" ("GENERAL ENG RPM:2").
class VarStore {
 public:
  VarStore();

  /// The slot of "NAME" or "NAME:index"; nullopt when the name is unknown or the index out of range.
  [[nodiscard]] std::optional<SlotId> find(std::string_view nameWithIndex) const;
  /// The slot of a name and an explicit index.
  [[nodiscard]] std::optional<SlotId> find(std::string_view name, uint32_t index) const;

  const VarSpec& info(SlotId s) const { return *slots_[s].info; }
  uint32_t index(SlotId s) const { return slots_[s].index; }
  size_t size() const { return slots_.size(); }

  /// NUMBER value in base units (for LATLONALT/XYZ the first component).
  double get(SlotId s) const { return slots_[s].v[0]; }
  void set(SlotId s, double base) { slots_[s].v[0] = base; }
  /// The three components of a LATLONALT (lat, lon degrees, alt metres) or XYZ value.
  const double* triple(SlotId s) const { return slots_[s].v; }
  void setTriple(SlotId s, double a, double b, double c) {
    auto& v = slots_[s].v;
    v[0] = a, v[1] = b, v[2] = c;
  }
  const std::string& text(SlotId s) const { return slots_[s].text; }
  void setText(SlotId s, std::string_view t) { slots_[s].text.assign(t); }

  /// Convenience for the world's own code: the slot of a name that must exist.
  SlotId at(std::string_view nameWithIndex) const;

 private:
  struct Slot {
    const VarSpec* info;
    uint32_t index;
    double v[3] = {0, 0, 0};
    std::string text;
  };
  struct Entry {
    uint32_t first;  // slot of index 0
    uint16_t maxIndex;
  };
  // Lookups by string_view without building a string: they run on every frame.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<Slot> slots_;
  std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> byName_;
};

}  // namespace vexlor::world
