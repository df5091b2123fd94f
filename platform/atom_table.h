// The per-user table of global atoms and registered window messages, shared by every process of the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/sys_result.h"

namespace vexlor::platform {

/// Name -> number in 0xC000-0xFFFF, as on Windows where atoms and registered messages share one
/// table. Names are compared without regard to ASCII case and hold 1 to 255 bytes. Safe to use
/// from any thread and process; a process that dies holding the table's lock does not block it.
class AtomTable {
 public:
  static constexpr std::uint16_t kFirstAtom = 0xC000;
  static constexpr std::size_t kMaxName = 255;

  ~AtomTable();
  AtomTable(AtomTable&& other) noexcept;
  AtomTable& operator=(AtomTable&&) = delete;
  AtomTable(const AtomTable&) = delete;

  /// Opens (creating on first use) the current user's table. Fails when the object exists but
  /// belongs to another user or is open to others.
  static SysResult<AtomTable> openForUser();
  /// Opens or creates the table under a given object name (a private one keeps instances apart).
  static SysResult<AtomTable> openNamed(std::string_view objectName);
  /// A table that opens nothing: every call fails (0 or false). For handles that need none.
  static AtomTable unopened() { return AtomTable(); }

  /// Adds a reference to the name's atom, creating it; 0 when the name is bad or the table full.
  /// A full table first gives up the atoms whose adding process no longer runs.
  [[nodiscard]] std::uint16_t addAtom(std::string_view name);
  /// Drops one reference; the atom goes at zero. False for an unknown atom.
  bool deleteAtom(std::uint16_t atom);
  /// The atom of a name without adding a reference; 0 when absent.
  [[nodiscard]] std::uint16_t findAtom(std::string_view name);
  /// Copies the atom's name (no terminator, cut to capacity); returns its length, 0 if unknown.
  [[nodiscard]] std::size_t atomName(std::uint16_t atom, char* buffer, std::size_t capacity);
  /// How many atoms and registered messages the table holds now (for diagnostics).
  [[nodiscard]] std::size_t count();
  /// The message number for the name, the same in every process; never released. 0 on failure.
  [[nodiscard]] std::uint16_t registerMessage(std::string_view name);

 private:
  struct Shared;
  AtomTable() = default;
  std::uint16_t acquire(std::string_view name, bool permanent);
  std::uint16_t find(std::string_view name, bool permanent);  // under the lock
  bool reclaimDead();                                          // under the lock

  Shared* shared_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vexlor::platform
