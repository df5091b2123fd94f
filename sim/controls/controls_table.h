// The controls table: one entry per simulator control 0x10000-0x10FFF with name, flags and axis cache.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/controls/control_list.h"
#include "sim/controls/control_numbers.h"
#include "platform/log_sink.h"
#include "sim/controls/log_bits.h"

namespace vexlor::controls {

/// Entry flags; the low six are those outside callers of ExGetControlsPtr see.
namespace entryflag {
inline constexpr uint32_t kAxis = 0x01;          ///< axis control: group 2, intercepted for calibration
inline constexpr uint32_t kMaskedAxis = 0x02;    ///< currently registered as maskable in group 2
inline constexpr uint32_t kWatch = 0x04;         ///< watched (masked) in group 3
inline constexpr uint32_t kModuleName = 0x08;    ///< name supplied by the module: sent by window command
inline constexpr uint32_t kNotMapped = 0x10;
inline constexpr uint32_t kWatchAlt = 0x20;      ///< watched in group 3 without masking
inline constexpr uint32_t kAxisValueKnown = 0x100;  ///< lastAxisValue holds a value actually sent
inline constexpr uint32_t kTrim = 0x200;            ///< a trim control (by its name)
inline constexpr uint32_t kThrottle = 0x400;        ///< a throttle control (by its name)
}  // namespace entryflag

inline constexpr size_t kNameBufferSize = 80;

/// One table entry. The layout is what ExGetControlsPtr hands to other modules: 104 bytes on
/// 64-bit builds (the name pointer is 8 bytes wide).
struct ControlEntry {
  uint32_t number;
  uint32_t flags;
  const char* name;  ///< into nameBuffer, or null
  int32_t lastAxisValue;
  uint32_t reserved;
  char nameBuffer[kNameBufferSize];
};
static_assert(sizeof(ControlEntry) == 104);

/// The simulator's event list as read through the gauge linkage.
class EventList {
 public:
  virtual ~EventList() = default;
  virtual int count() const = 0;
  virtual int idAt(int index) const = 0;
  /// UTF-8 name of an event id; nullopt when the simulator has none.
  virtual std::optional<std::string> name(int eventId) const = 0;
};

/// Adapts any gauge-linkage wrapper with eventCount/eventIdAt/eventName (host::PanelsLink).
template <class Panels>
class PanelsEventList final : public EventList {
 public:
  explicit PanelsEventList(const Panels& panels) : panels_(panels) {}
  int count() const override { return panels_.hasEventList() ? panels_.eventCount() : 0; }
  int idAt(int index) const override { return panels_.eventIdAt(index); }
  std::optional<std::string> name(int eventId) const override { return panels_.eventName(eventId); }

 private:
  const Panels& panels_;
};

struct TableOptions {
  bool axisIntercepts = true;
  ControlList stopThese;
};

/// The 4096 entries. Built on the user-interface thread after connection; read there.
class ControlsTable {
 public:
  ControlsTable();

  /// Rebuilds every entry: numbers, the simulator's names (ids 0x10000-0x10FFF only), the fixed
  /// axis and watch lists, the module's extra names and the StopThese flags. Logs the lists
  /// with LogOptions bit 45. `events` may be null (no event list: module names only).
  void build(const EventList* events, const TableOptions& options, platform::LogSink& log);

  ControlEntry* entry(uint32_t control) { return inTable(control) ? &entries_[control - kTableFirst] : nullptr; }
  const ControlEntry* entry(uint32_t control) const {
    return inTable(control) ? &entries_[control - kTableFirst] : nullptr;
  }
  /// The name the module knows for any control number, or empty.
  std::string_view nameOf(uint32_t control) const;
  /// Forgets every remembered axis value (definitions rebuilt, reconnection).
  void clearAxisCache();

  ControlEntry* data() { return entries_.data(); }
  static constexpr uint32_t size() { return kTableCount; }

 private:
  void setName(ControlEntry& e, std::string_view name);

  std::array<ControlEntry, kTableCount> entries_{};
};

/// The fixed lists (exposed for the list file).
bool isFixedAxisControl(uint32_t control);
bool isFixedWatchControl(uint32_t control);

}  // namespace vexlor::controls
