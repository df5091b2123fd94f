// Typed, null-safe access to the simulator's gauge linkage table `Panels`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "abi/panels_abi.h"

namespace vexlor::host {

/// Every call tests its slot first: with no table, or an empty slot, it returns the
/// "absent" value documented on it and the feature that needs it stays off.
class PanelsLink {
 public:
  explicit PanelsLink(const abi::PanelsTable* table) : table_(table) {}

  bool present() const;
  /// Value of a panel token variable, or nullopt without the slot.
  std::optional<double> readTokenVar(std::int32_t token) const;
  /// Id of a named local variable; negative when absent or without the slot.
  int findLocalVar(const char* name) const;
  int registerLocalVar(const char* name) const;
  std::optional<double> readLocalVar(int id) const;
  bool writeLocalVar(int id, double value) const;
  /// Name of a local variable id; nullopt for an unused id or without the slot.
  std::optional<std::string> localVarName(int id) const;
  bool registerControlHook(abi::ControlHook hook) const;
  /// True when the simulator offers its event list (the presence entry and the accessors).
  bool hasEventList() const;
  int eventCount() const;
  int eventIdAt(int index) const;
  /// The event's name converted from UTF-16 to UTF-8; nullopt when absent.
  std::optional<std::string> eventName(int eventId) const;
  /// The PDK service provider, or null.
  void* queryService(const abi::Guid& service) const;

 private:
  template <typename Fn>
  Fn slot(abi::PanelsSlot offset) const;

  const abi::PanelsTable* table_;
};

}  // namespace vexlor::host
