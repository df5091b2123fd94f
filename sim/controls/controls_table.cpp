// Building the controls table from the simulator's event list and the module's fixed lists.
#include "sim/controls/controls_table.h"

#include <algorithm>
#include <cstring>

#include "sim/controls/control_names.h"

namespace vexlor::controls {
namespace {

constexpr char kPanelsHeader[] = "---------------- Event List from Panels -----------------";
constexpr char kExtraHeader[] = "---------------- Extra events added: -----------------";
constexpr char kDashes[] = "--------------------------------------------------------";
constexpr char kReplacement[] = " (Replacement!)";

// Each of these gets the kAxis flag in build() after the names are loaded, whether or not the
// event list named them. They must lie inside the table, because entry() is dereferenced there
// without a check.
constexpr uint32_t kAxisControls[] = {
    simctl::LEFT_BRAKE_SET,       simctl::RIGHT_BRAKE_SET,      simctl::AXIS_ELEVATOR_SET,    simctl::AXIS_AILERONS_SET,
    simctl::AXIS_RUDDER_SET,      simctl::AXIS_THROTTLE_SET,    simctl::AXIS_ELEV_TRIM_SET,   simctl::AXIS_SPOILER_SET,
    simctl::AXIS_LEFT_BRAKE_SET,  simctl::AXIS_RIGHT_BRAKE_SET, simctl::AXIS_THROTTLE1_SET,   simctl::AXIS_THROTTLE1_SET + 3,
    simctl::AXIS_THROTTLE1_SET + 6, simctl::AXIS_THROTTLE1_SET + 9, simctl::AXIS_FLAPS_SET,
};

// Trim and throttle controls the calibration may take over when axes are intercepted.
constexpr uint32_t kWatchControls[] = {
    simctl::THROTTLE_SET,      simctl::ELEVATOR_TRIM_SET, simctl::THROTTLE1_SET,     simctl::THROTTLE1_SET + 1,
    simctl::THROTTLE1_SET + 2, simctl::THROTTLE1_SET + 3,
};

}  // namespace

bool isFixedAxisControl(uint32_t control) {
  return std::find(std::begin(kAxisControls), std::end(kAxisControls), control) != std::end(kAxisControls);
}
bool isFixedWatchControl(uint32_t control) {
  return std::find(std::begin(kWatchControls), std::end(kWatchControls), control) != std::end(kWatchControls);
}

// An entry's number is kTableFirst plus its index, so entry(c) is entries_[c - kTableFirst].
ControlsTable::ControlsTable() {
  for (uint32_t i = 0; i < kTableCount; ++i) entries_[i].number = kTableFirst + i;
}

// The name is cut to kNameBufferSize - 1 bytes and NUL-terminated. An empty name leaves `name`
// null, so the entry counts as unnamed in the list file and in nameOf.
void ControlsTable::setName(ControlEntry& e, std::string_view name) {
  size_t n = std::min(name.size(), kNameBufferSize - 1);
  std::memcpy(e.nameBuffer, name.data(), n);
  e.nameBuffer[n] = 0;
  e.name = n ? e.nameBuffer : nullptr;
  // The trim and throttle handling watches these by kind; the simulator's names say which.
  std::string_view shown(e.nameBuffer, n);
  // The kind flags are cleared first so a replaced name drops the old kind. "TRIM" anywhere wins:
  // a name containing TRIM gets only kTrim even if it starts with THROTTLE.
  e.flags &= ~(entryflag::kTrim | entryflag::kThrottle);
  if (shown.find("TRIM") != std::string_view::npos) e.flags |= entryflag::kTrim;
  else if (shown.starts_with("THROTTLE") || shown.starts_with("AXIS_THROTTLE")) e.flags |= entryflag::kThrottle;
}

void ControlsTable::build(const EventList* events, const TableOptions& options, platform::LogSink& log) {
  // Every entry is reset, so the names, the kind flags and the known axis values of an earlier
  // connection do not survive.
  for (uint32_t i = 0; i < kTableCount; ++i) {
    entries_[i] = ControlEntry{};
    entries_[i].number = kTableFirst + i;
  }
  bool logLists = log.enabled(logbit::kControlsList);

  if (events) {
    if (logLists) log.line(kPanelsHeader);
    int count = events->count();
    for (int index = 0; index < count; ++index) {
      int id = events->idAt(index);
      // Negative ids, ids outside the table and empty names are skipped. A repeated id keeps the
      // last name the list gives for it.
      if (id < 0 || !inTable(uint32_t(id))) continue;
      auto name = events->name(id);
      if (!name || name->empty()) continue;
      setName(entries_[id - kTableFirst], *name);
      if (logLists) log.format("   %05d  %s", id, entries_[id - kTableFirst].nameBuffer);
    }
    if (logLists) log.line(kDashes);
  }

  for (uint32_t c : kAxisControls) entry(c)->flags |= entryflag::kAxis;
  for (uint32_t c : kWatchControls)
    entry(c)->flags |= options.axisIntercepts ? entryflag::kWatch : entryflag::kWatchAlt;

  if (logLists) log.line(kExtraHeader);
  for (const ExtraName& extra : extraSimulatorNames()) {
    ControlEntry* e = entry(extra.control);
    // Extra names outside the table are skipped. An extra name overrides a simulator name only
    // when marked replace, and the log line then ends with " (Replacement!)".
    if (!e || (e->name && !extra.replace)) continue;
    bool replaced = e->name != nullptr;
    setName(*e, extra.name);
    e->flags |= entryflag::kModuleName;
    if (logLists) log.format("   %05u  %s%s", extra.control, e->nameBuffer, replaced ? kReplacement : "");
  }
  if (logLists) log.line(kDashes);

  // StopThese ranges are clipped to the table; for example, a range from 0 to the table's last
  // control covers only kTableFirst to kTableLast. Each covered control gets kWatch, even when
  // interception is off.
  options.stopThese.forEachRange([&](uint32_t low, uint32_t high) {
    for (uint32_t c = std::max(low, kTableFirst); c <= std::min(high, kTableLast); ++c)
      entry(c)->flags |= entryflag::kWatch;
  });
}

std::string_view ControlsTable::nameOf(uint32_t control) const {
  // A table control returns its own name or empty text. Only controls outside the table fall
  // through to the macro, added and offset names.
  if (const ControlEntry* e = entry(control)) return e->name ? std::string_view(e->name) : std::string_view{};
  if (control == kMacroBegin) return "macro_begin";
  if (control == kMacroEnd) return "macro_end";
  switch (kindOf(control)) {
    case ControlKind::Added: return addedControlName(control);
    case ControlKind::Offset: return offsetControlName(control);
    default: return {};
  }
}

void ControlsTable::clearAxisCache() {
  // Only kAxisValueKnown is dropped, so the next axis value is sent even if it is unchanged. Names
  // and the other flags stay.
  for (auto& e : entries_) e.flags &= ~entryflag::kAxisValueKnown;
}

}  // namespace vexlor::controls
