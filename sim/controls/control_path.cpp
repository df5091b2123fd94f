// Send control, client-event mapping and the control-seen handling.
#include "sim/controls/control_path.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace vexlor::controls {
namespace {

constexpr char kStoppedLine[] = "*** EVENT STOPPED: Cntrl= %d (0x%08x), Param= %d (0x%08x) %s";
constexpr char kExSendEventLine[] = "ExSendEvent(%d, %d, %d)";
constexpr char kMaskLine[] = "... evnum mask=%d, preval=%d";
constexpr char kNotInterceptedLine[] = "... not intercepted or in options";
constexpr char kSendLine[] = "%s \"%s\" %d [0x%05X], Param %d";
constexpr char kSendPriorityLine[] = "%s \"%s\" %d [0x%05X], Param %d, Priority %d (Axes flag = %d)";
constexpr char kTransmitFailed[] = "TransmitClientEvent failed!";
constexpr char kCustomLine[] = "*** EVENT (Custom): Cntrl= %d (0x%08x), Param= %d (0x%08x) %s";
constexpr char kSeenLine[] = "*** %s%s: Cntrl= %d (0x%08x), Param= %d (0x%08x) %s";
constexpr char kInterceptedLine[] = "*** Intercepted %s (%s): Cntrl= %d (0x%08x), Param= %d (0x%08x) %s";
constexpr char kOtherSourceLine[] = "*** Event from %s: Cntrl= %d (0x%08x), Param= %d (0x%08x) %s (CalibOnly=%d)";
constexpr char kUnmaskLine[] = "Unmasking all maskable axis events ...";
constexpr char kUnknownName[] = "????";
constexpr char kStoppedUnknown[] = "<unknown>";

// Read-image bytes the seen path keeps.
constexpr uint32_t kCounterByte = 0x305D;
// Inhibit bits: 1 flaps, 2 spoilers, 4 gear, and bits 4-7 throttles of engines 1-4. The brake jump
// byte is set to 255 when a brake value moves by more than kBrakeJump.
constexpr uint32_t kInhibitByte = 0x32F8;
constexpr uint32_t kBrakeJumpByte = 0x32F9;
// Client values the inhibit bits hold the simulator to (write image: what clients last wrote).
constexpr uint32_t kClientFlaps = 0x0BDC;
constexpr uint32_t kClientGear = 0x0BE8;
// Engine n's client throttle sits at 0x088C + 0x98 × (n − 1); engine 3 gives 0x09BC.
constexpr uint32_t kClientThrottle1 = 0x088C;
constexpr uint32_t kEngineStride = 0x98;
constexpr int32_t kBrakeJump = 1024;
// How long a transmission of ours is awaited back from the simulator.
constexpr uint64_t kOwnSendLifetimeMs = 2000;

// Membership in these lists decides both whether a seen control is inhibited and which restoring
// control is resent.
constexpr uint32_t kFlapControls[] = {simctl::FLAPS_UP,   simctl::FLAPS_1,    simctl::FLAPS_2,   simctl::FLAPS_3,
                                      simctl::FLAPS_DOWN, simctl::FLAPS_INCR, simctl::FLAPS_DECR, simctl::FLAPS_SET,
                                      simctl::AXIS_FLAPS_SET};
constexpr uint32_t kSpoilerDeployControls[] = {simctl::SPOILERS_TOGGLE, simctl::SPOILERS_SET, simctl::SPOILERS_ON,
                                               simctl::AXIS_SPOILER_SET};
constexpr uint32_t kSpoilerArmControls[] = {simctl::SPOILERS_ARM_TOGGLE, simctl::SPOILERS_ARM_ON, simctl::SPOILERS_ARM_SET};
constexpr uint32_t kGearControls[] = {simctl::GEAR_TOGGLE, simctl::GEAR_UP, simctl::GEAR_DOWN, simctl::GEAR_SET};

template <size_t N>
bool in(const uint32_t (&list)[N], uint32_t c) {
  for (uint32_t x : list)
    if (x == c) return true;
  return false;
}

// Engine (1-4) of a per-engine throttle control, 0 for the all-engine ones, -1 otherwise.
int throttleEngine(uint32_t c) {
  // Worked example: 65822 gives engine 3. For the axis triples, 66426 gives (6 / 3) + 1 = 3, while
  // 66421, a propeller axis, fails the modulo test and yields -1.
  if (c >= simctl::THROTTLE1_SET && c < simctl::THROTTLE1_SET + 4) return int(c - simctl::THROTTLE1_SET) + 1;
  // The per-engine axis controls come in throttle, propeller, mixture triples.
  if (c >= simctl::AXIS_THROTTLE1_SET && c < simctl::AXIS_THROTTLE1_SET + 12 && (c - simctl::AXIS_THROTTLE1_SET) % 3 == 0)
    return int(c - simctl::AXIS_THROTTLE1_SET) / 3 + 1;
  if (c == simctl::THROTTLE_SET || c == simctl::AXIS_THROTTLE_SET) return 0;
  return -1;
}

// The slot indexes brakeValues_, which keeps the last seen value of each of the four brake
// controls.
int brakeSlot(uint32_t c) {
  switch (c) {
    case simctl::AXIS_LEFT_BRAKE_SET: return 0;
    case simctl::AXIS_RIGHT_BRAKE_SET: return 1;
    case simctl::LEFT_BRAKE_SET: return 2;
    case simctl::RIGHT_BRAKE_SET: return 3;
    default: return -1;
  }
}

// The simulator's stick controls sent from axes become their AXIS_ forms, negated.
uint32_t axisForm(uint32_t c) {
  // Any other control yields 0, which the caller treats as no remapping.
  switch (c) {
    case simctl::ELEVATOR_SET: return simctl::AXIS_ELEVATOR_SET;
    case simctl::AILERON_SET: return simctl::AXIS_AILERONS_SET;
    case simctl::RUDDER_SET: return simctl::AXIS_RUDDER_SET;
    case simctl::ELEVATOR_TRIM_SET: return simctl::AXIS_ELEV_TRIM_SET;
    default: return 0;
  }
}

// One bit per source in a pending entry's seenBy, so each source can claim a given send once.
uint8_t sourceBit(SeenSource s) { return uint8_t(1u << unsigned(s)); }

// Negation that wraps for the most negative value instead of overflowing.
int32_t negated(int32_t v) { return int32_t(0u - uint32_t(v)); }

}  // namespace

ControlPath::ControlPath(ControlPathDeps deps, ControlsConfig config)
    : log_(deps.log),
      area_(deps.area),
      mainWindow_(deps.mainWindow),
      ui_(deps.ui),
      calibration_(deps.calibration),
      services_(deps.services),
      clock_(deps.clock),
      config_(std::move(config)) {
  // Later code dereferences log_ and area_ without checking them.
  assert(log_ && area_ && "the control path needs a log and the OffsetArea");
  // Space for the trace records that mapClientEvents appends, one per successful link call.
  traces_.reserve(8192);
}

void ControlPath::buildTable(const EventList* events) {
  auto guard = serialise();
  // Watched controls are masked only when a calibration is there to take them over.
  table_.build(events, TableOptions{intercepting(), config_.stopThese}, *log_);
}

// Only the on-to-off transition acts. Turning intercepts on masks nothing here.
void ControlPath::setAxisIntercepts(bool on) {
  bool wasOn = config_.axisIntercepts;
  config_.axisIntercepts = on;
  if (wasOn && !on) unmaskAxisEvents();
}

// Numbers in the custom range use a name given by nameCustomEvent when one exists; everything else
// comes from the table.
std::string_view ControlPath::nameOf(uint32_t control) const {
  if (kindOf(control) == ControlKind::Custom) {
    auto it = customNames_.find(control);
    if (it != customNames_.end()) return it->second;
  }
  return table_.nameOf(control);
}

void ControlPath::nameCustomEvent(uint32_t control, std::string name) {
  auto guard = serialise();
  // Numbers outside the custom range are ignored.
  if (kindOf(control) == ControlKind::Custom) customNames_[control] = std::move(name);
}

// --- mapping -----------------------------------------------------------------------------------

void ControlPath::traceCall(uint32_t groupId, uint32_t control) {
  // Stores the link's last packet id, so describeSendId can later name the call behind an error.
  // With no link the id is 0, which describeSendId never matches.
  traces_.push_back({link_ ? link_->getLastSentPacketId(handle_) : 0, groupId, control});
}

// Returns the first failing result, or kOk. Failed calls are not traced, and every later call is
// still made.
sim::LinkResult ControlPath::mapClientEvents(sim::SimLink& link, sim::Handle handle, bool hookAvailable) {
  auto guard = serialise();
  link_ = &link;
  handle_ = handle;
  // Packet ids belong to this connection, so older traces are dropped.
  traces_.clear();
  table_.clearAxisCache();
  sim::LinkResult first = sim::kOk;
  auto note = [&](sim::LinkResult r, uint32_t groupId, uint32_t control) {
    if (r.ok()) traceCall(groupId, control);
    else if (first.ok()) first = r;
    return r.ok();
  };
  bool usedAll = false, usedAxes = false, usedWatch = false;
  for (uint32_t i = 0; i < kTableCount; ++i) {
    ControlEntry& e = table_.data()[i];
    // Entries marked kNotMapped by an earlier failed mapping are skipped on every later connection
    // too.
    if (!e.name || (e.flags & (entryflag::kModuleName | entryflag::kNotMapped))) continue;
    if (!note(link.mapClientEventToSimEvent(handle, e.number, e.name), 0, e.number)) {
      e.flags |= entryflag::kNotMapped;
      continue;
    }
    // Without the hook, every mapped event also joins the kAll group, unmasked.
    if (!hookAvailable) {
      note(link.addClientEventToNotificationGroup(handle, group::kAll, e.number, false), group::kAll, e.number);
      usedAll = true;
    }
    if (e.flags & entryflag::kAxis) {
      // kMaskedAxis is set only when the masked add succeeded. unmaskAxisEvents relies on that
      // flag.
      bool mask = intercepting();
      if (note(link.addClientEventToNotificationGroup(handle, group::kAxes, e.number, mask), group::kAxes, e.number) &&
          mask)
        e.flags |= entryflag::kMaskedAxis;
      usedAxes = true;
    }
    // kWatch joins the watch group masked and kWatchAlt unmasked; an entry with both flags takes
    // the masked form.
    if (e.flags & entryflag::kWatch) {
      note(link.addClientEventToNotificationGroup(handle, group::kWatch, e.number, true), group::kWatch, e.number);
      usedWatch = true;
    } else if (e.flags & entryflag::kWatchAlt) {
      note(link.addClientEventToNotificationGroup(handle, group::kWatch, e.number, false), group::kWatch, e.number);
      usedWatch = true;
    }
  }
  // The macro markers are traced with group 0, like table mappings.
  note(link.mapClientEventToSimEvent(handle, kMacroBegin, "macro_begin"), 0, kMacroBegin);
  note(link.mapClientEventToSimEvent(handle, kMacroEnd, "macro_end"), 0, kMacroEnd);
  // A group's priority is set only when at least one event was added to it.
  if (usedAll) note(link.setNotificationGroupPriority(handle, group::kAll, groupPriority_[group::kAll]), 0, 0);
  if (usedAxes) note(link.setNotificationGroupPriority(handle, group::kAxes, groupPriority_[group::kAxes]), 0, 0);
  if (usedWatch) note(link.setNotificationGroupPriority(handle, group::kWatch, groupPriority_[group::kWatch]), 0, 0);
  return first;
}

void ControlPath::connectionLost() {
  auto guard = serialise();
  link_ = nullptr;
  handle_ = sim::kNoHandle;
  table_.clearAxisCache();
  // Pending own sends are invalidated so that controls seen after a reconnect are not taken for
  // ours.
  for (auto& p : pending_) p.valid = false;
}

void ControlPath::unmaskAxisEvents(sim::SimLink* link, sim::Handle handle) {
  auto guard = serialise();
  // Defaults to the current link. With none, the flags are still cleared and no link calls are
  // made.
  if (!link) link = link_, handle = handle_;
  if (log_->enabled(logbit::kAxisProcessing)) log_->line(kUnmaskLine);
  for (uint32_t i = 0; i < kTableCount; ++i) {
    ControlEntry& e = table_.data()[i];
    if (!(e.flags & entryflag::kMaskedAxis)) continue;
    e.flags &= ~entryflag::kMaskedAxis;
    if (!link) continue;
    (void)link->removeClientEvent(handle, group::kAxes, e.number);
    // Each event is removed and re-added unmasked. Only calls on the current link are traced,
    // since packet ids are per link.
    if (link->addClientEventToNotificationGroup(handle, group::kAxes, e.number, false).ok() && link == link_)
      traceCall(group::kAxes, e.number);
  }
}

// --- sending -------------------------------------------------------------------------------------

SendStatus ControlPath::send(uint32_t control, int32_t parameter, int32_t axisFlag) {
  // From another thread the send runs through ui_->run. The lambda writes status by reference, and
  // a refused run reports Cancelled.
  if (ui_ && !ui_->onUiThread()) {
    SendStatus status = SendStatus::Cancelled;
    if (!ui_->run([&] { status = sendHere(control, parameter, axisFlag); })) return SendStatus::Cancelled;
    return status;
  }
  auto guard = serialise();
  return sendHere(control, parameter, axisFlag);
}

SendStatus ControlPath::sendCommand(uint32_t control, int32_t parameter) {
  if (ui_ && !ui_->onUiThread()) {
    SendStatus status = SendStatus::Cancelled;
    // Re-enters sendCommand on the user-interface thread, where the locked path below runs.
    if (!ui_->run([&] { status = sendCommand(control, parameter); })) return SendStatus::Cancelled;
    return status;
  }
  auto guard = serialise();
  if (stopped(control)) {
    logStopped(control, parameter);
    return SendStatus::Stopped;
  }
  if (!mainWindow_) return SendStatus::CannotTransmit;
  // Remembered before the command, so its echo through onEventSeen is recognised as our own.
  rememberOwn(control, parameter);
  mainWindow_->command(control, parameter);
  return SendStatus::ByCommand;
}

void ControlPath::logStopped(uint32_t control, int32_t parameter) {
  if (!log_->enabled(logbit::kEvents)) return;
  std::string_view name = nameOf(control);
  log_->format(kStoppedLine, int(control), control, parameter, uint32_t(parameter),
               name.empty() ? kStoppedUnknown : std::string(name).c_str());
}

SendStatus ControlPath::sendHere(uint32_t control, int32_t parameter, int32_t axisFlag) {
  // Stop list
  if (stopped(control)) {
    logStopped(control, parameter);
    return SendStatus::Stopped;
  }
  // 2.
  bool traceSends = log_->enabled(logbit::kControlsSent);
  if (traceSends) {
    log_->format(kExSendEventLine, int(control), parameter, axisFlag);
    // Also sets the kIntercepted option bit on the log. That bit stays set after this call and
    // turns on later send and seen-control lines.
    log_->setOptions(log_->options() | (uint64_t{1} << logbit::kIntercepted));
  }
  // 3-4. axis values from the module's own axis handling
  if (axisFlag > 0) {
    // Worked example: ELEVATOR_SET 1000 from an axis goes on as AXIS_ELEVATOR_SET −1000.
    if (uint32_t mapped = axisForm(control)) {
      control = mapped;
      parameter = negated(parameter);
    }
    // A value the calibration takes is not sent at all.
    if (calibration_ && calibration_->calibrate(control, parameter)) return SendStatus::Consumed;
    // A remapped elevator trim was negated once already, so the reversed setting restores its
    // original sign.
    if (control == simctl::AXIS_ELEV_TRIM_SET && config_.elevatorTrimReversed) parameter = negated(parameter);
    if (stopped(control)) {  // the remapped form may be stopped too
      logStopped(control, parameter);
      return SendStatus::Stopped;
    }
  }
  // Null for a control outside the table; those skip duplicate suppression.
  ControlEntry* entry = table_.entry(control);
  // 5.
  if (traceSends) log_->format(kMaskLine, entry ? int(entry->flags & 0xFF) : 0, entry ? entry->lastAxisValue : 0);
  // Duplicate-axis suppression; the value is remembered only once it went out
  bool rememberAxis = false;
  int32_t remembered = parameter;
  // Only axis entries sent as normal or axis are suppressed, and the brake set controls are always
  // resent. Example: AXIS_RUDDER_SET 500 right after 500 went out returns Duplicate.
  if (entry && (entry->flags & entryflag::kAxis) && (axisFlag == axisflag::kNormal || axisFlag == axisflag::kAxis)) {
    if (control != simctl::LEFT_BRAKE_SET && control != simctl::RIGHT_BRAKE_SET &&
        (entry->flags & entryflag::kAxisValueKnown) && entry->lastAxisValue == parameter)
      return SendStatus::Duplicate;
    rememberAxis = true;
    // remembered keeps the value before this adjustment, so a later −16383 still compares equal.
    if (parameter == -16383) parameter = -16384;
  }
  // 7.
  if (traceSends) log_->line(kNotInterceptedLine);
  // 8.
  if (axisFlag == axisflag::kAxisAlt) axisFlag = axisflag::kAxis;
  // Without axis intercepts, an axis flag survives only for entries whose axis event is masked.
  if (!config_.axisIntercepts && (axisFlag == axisflag::kNormal || axisFlag == axisflag::kAxis)) {
    bool maskedAxis = entry && (entry->flags & (entryflag::kAxis | entryflag::kMaskedAxis)) ==
                                   (entryflag::kAxis | entryflag::kMaskedAxis);
    if (!maskedAxis) axisFlag = axisflag::kNormal;
  }
  // 9-10. route
  // The macro markers are mapped client events, so they are transmitted like table controls.
  bool macroMarker = control == kMacroBegin || control == kMacroEnd;
  // A control goes through the main window unless it is flagged SimConnect-only or is a macro
  // marker. It goes there when it lies above the table range, or when its entry is an unmasked
  // axis, module-named or unnamed. A custom-range number with no entry is transmitted.
  bool byCommand = axisFlag != axisflag::kSimConnectOnly && !macroMarker &&
                   (control > kTableLast ||
                    (entry && ((entry->flags & (entryflag::kAxis | entryflag::kMaskedAxis)) == entryflag::kAxis ||
                               (entry->flags & entryflag::kModuleName) || !entry->name)));
  // A normal send uses the fixed normal priority. Otherwise the flag selects the watch group's
  // priority or the axes group's priority.
  uint32_t priority = axisFlag == axisflag::kNormal ? group::kNormalPriority
                      : axisFlag < axisflag::kAxis  ? groupPriority_[group::kWatch]
                                                    : groupPriority_[group::kAxes];
  bool logSend = log_->enabled(logbit::kIntercepted) ||
                 (log_->enabled(logbit::kSpecialWrites) &&
                  (control == simctl::AXIS_ELEVATOR_SET || control == simctl::AXIS_AILERONS_SET));
  if (logSend) {
    std::string_view name = nameOf(control);
    char nameBuffer[96];
    // Copies the view into a null-terminated buffer for %s, cut at 95 characters.
    std::snprintf(nameBuffer, sizeof nameBuffer, "%.*s", int(name.size()), name.data());
    const char* shown = name.empty() ? kUnknownName : nameBuffer;
    if (byCommand)
      log_->format(kSendLine, "Sending", shown, int(control), control, parameter);
    else if (link_)
      log_->format(kSendPriorityLine, "Transmitting", shown, int(control), control, parameter, int(priority), axisFlag);
    else
      log_->format(kSendLine, "Cannot transmit", shown, int(control), control, parameter);
  }
  SendStatus status;
  if (byCommand) {
    if (!mainWindow_) return SendStatus::CannotTransmit;
    rememberOwn(control, parameter);
    mainWindow_->command(control, parameter);
    status = SendStatus::ByCommand;
  } else {
    // 11.
    if (!link_) return SendStatus::CannotTransmit;
    // By default the group id field carries the priority, flagged as such. When the chosen group's
    // own priority matches, the send goes through that group with default flags instead.
    uint32_t groupId = priority, flags = sim::EventFlag::GROUPID_IS_PRIORITY;
    if (axisFlag != axisflag::kNormal) {
      uint32_t g = axisFlag < axisflag::kAxis ? group::kWatch : group::kAxes;
      if (groupPriority_[g] == priority) groupId = g, flags = sim::EventFlag::DEFAULT;
    }
    // Remembered even if the transmit then fails.
    rememberOwn(control, parameter);
    if (!link_->transmitClientEvent(handle_, sim::kUserObject, control, uint32_t(parameter), groupId, flags).ok()) {
      log_->line(kTransmitFailed);
      return SendStatus::Failed;
    }
    // Records the packet id for describeSendId. Once the ring wraps, each new send overwrites the
    // oldest record.
    ring_[ringNext_] = {link_->getLastSentPacketId(handle_), sim::kUserObject, control, parameter};
    ringNext_ = (ringNext_ + 1) % ring_.size();
    status = SendStatus::Transmitted;
  }
  // Reached only after a send went out. The early returns keep the old value, so a retry is not
  // taken as a duplicate.
  if (rememberAxis && entry) {
    entry->lastAxisValue = remembered;
    entry->flags |= entryflag::kAxisValueKnown;
  }
  // 12.
  if ((traceSends || log_->enabled(logbit::kEvents)) && kindOf(control) == ControlKind::Custom) {
    auto it = customNames_.find(control);
    if (it != customNames_.end())
      log_->format(kCustomLine, int(control), control, parameter, uint32_t(parameter), it->second.c_str());
  }
  return status;
}

// --- own transmissions ------------------------------------------------------------------------------

void ControlPath::rememberOwn(uint32_t control, int32_t parameter) {
  // Overwrites the oldest pending send. Without a clock atMs is 0, and entries are never expired.
  pending_[pendingNext_] = {control, parameter, 0, true, clock_ ? clock_->nowMs() : 0};
  pendingNext_ = (pendingNext_ + 1) % pending_.size();
}

bool ControlPath::takeOwn(uint32_t control, int32_t parameter, SeenSource source) {
  uint8_t bit = sourceBit(source);
  uint64_t now = clock_ ? clock_->nowMs() : 0;
  for (auto& p : pending_) {
    // Entries are expired as they are scanned. Worked example: a send at 1000 ms still matches at
    // 2500 ms but is dropped at 3100 ms.
    if (p.valid && clock_ && now - p.atMs > kOwnSendLifetimeMs) p.valid = false;
    // The first valid entry with the same control and parameter not yet claimed by this source
    // wins. The same send can still match once for each other source.
    if (p.valid && p.control == control && p.parameter == parameter && !(p.seenBy & bit)) {
      p.seenBy |= bit;
      return true;
    }
  }
  return false;
}

// --- seen controls ------------------------------------------------------------------------------------

bool ControlPath::counterInhibited(uint32_t control, int32_t) {
  uint8_t bits = 0;
  area_->loadRead(kInhibitByte, &bits, 1);
  if (!bits) return false;
  // The inhibit byte is read fresh on every call, so changes to it apply to the next seen control.
  if ((bits & 1) && in(kFlapControls, control)) return true;
  if ((bits & 2) && (in(kSpoilerDeployControls, control) || in(kSpoilerArmControls, control))) return true;
  if ((bits & 4) && in(kGearControls, control)) return true;
  int engine = throttleEngine(control);
  // Worked example: a byte of 0x20 inhibits THROTTLE2_SET, since engine 2 reads bit 5.
  if (engine > 0) return (bits >> (3 + engine)) & 1;
  // The all-engine throttle controls are inhibited when any engine bit is set.
  if (engine == 0) return (bits & 0xF0) != 0;
  return false;
}

void ControlPath::resend(uint32_t control, int32_t parameter) {
  // Our own sends are recognised when seen, but guard the recursion all the same.
  if (resendDepth_ > 2) return;
  ++resendDepth_;
  (void)sendHere(control, parameter, axisflag::kSimConnectOnly);
  --resendDepth_;
}

void ControlPath::onEventSeen(uint32_t control, int32_t parameter, SeenSource source, const char* otherSource,
                              bool calibrationOnly) {
  auto guard = serialise();
  // Numbers above kSeenLimit are handled only while the intercepted bit is logging.
  if (control > kSeenLimit && !log_->enabled(logbit::kIntercepted)) return;
  const ControlEntry* entry = table_.entry(control);
  bool axis = entry && (entry->flags & entryflag::kAxis);
  // The name is only looked up and formatted for a line actually logged.
  char name[96];
  name[0] = 0;
  // Formats the name once, only for a line that is actually written.
  auto named = [&]() -> const char* {
    if (!name[0]) {
      std::string_view v = nameOf(control);
      std::snprintf(name, sizeof name, "%.*s", int(v.size()), v.data());
    }
    return name;
  };

  if (source == SeenSource::Other) {
    if (log_->enabled(logbit::kIntercepted))
      log_->format(kOtherSourceLine, otherSource ? otherSource : "", int(control), control, parameter,
                   uint32_t(parameter), named(), int(calibrationOnly));
    // A calibration-only control from another source reaches just the calibration. Services,
    // own-send matching and logging are all skipped.
    if (calibrationOnly) {
      if (calibration_ && entry && (axis || isFixedWatchControl(control)))
        calibration_->intercepted(control, parameter, true);
      return;
    }
  }

  if (services_) services_->controlSeen(control, parameter);
  // Our own sends are never treated as inhibited, so a resend does not trigger another resend.
  bool own = takeOwn(control, parameter, source);
  bool inhibit = !own && counterInhibited(control, parameter);
  // Listed controls are never logged here, whatever the option bits.
  if (!config_.dontLogThese.contains(control) &&
      (log_->enabled(logbit::kIntercepted) || (!axis && log_->enabled(logbit::kEvents)) ||
       (axis && log_->enabled(logbit::kAxes))))
    log_->format(kSeenLine, axis ? " AXIS" : "EVENT", inhibit ? " (inhibited)" : "", int(control), control, parameter,
                 uint32_t(parameter), named());

  // These side effects run for own sends too.
  switch (control) {
    case simctl::EXIT:
      closing_ = true;
      if (services_) services_->simulatorClosing();
      break;
    case simctl::SIM_RATE_COUNTER: ++counter66512_; break;
    case simctl::ATC_MENU_COUNTER: {
      uint8_t b = 0;
      area_->loadRead(kCounterByte, &b, 1);
      // The counter byte wraps from 255 to 0.
      ++b;
      area_->storeRead(kCounterByte, &b, 1);
      break;
    }
    case simctl::MOUSE_LOOK_TOGGLE:
      if (services_) services_->mouseLookSeen(parameter);
      break;
    default: break;
  }
  if (int slot = brakeSlot(control); slot >= 0) {
    // Worked example: a stored 0 followed by 2000 differs by more than 1024, so the jump byte
    // becomes 255. The byte is not cleared here.
    if (std::abs(int64_t(parameter) - brakeValues_[slot]) > kBrakeJump) {
      uint8_t jumped = 255;
      area_->storeRead(kBrakeJumpByte, &jumped, 1);
    }
    brakeValues_[slot] = parameter;
  }

  // Trim and throttle observers hear only controls that did not come from us.
  if (!own && services_ && entry && (entry->flags & (entryflag::kTrim | entryflag::kThrottle)))
    services_->trimOrThrottleSeen(control, parameter);

  // An inhibited control is answered by resending what clients last wrote, which holds the
  // simulator at the client's value.
  if (inhibit) {
    if (in(kFlapControls, control)) {
      uint32_t flaps = 0;
      area_->loadWrite(kClientFlaps, &flaps, 4);
      resend(simctl::FLAPS_SET, int32_t(flaps));
    } else if (in(kSpoilerDeployControls, control)) {
      resend(simctl::SPOILERS_OFF, 0);
    } else if (in(kSpoilerArmControls, control)) {
      resend(simctl::SPOILERS_ARM_OFF, 0);
    } else if (in(kGearControls, control)) {
      uint32_t gear = 0;
      area_->loadWrite(kClientGear, &gear, 4);
      // A nonzero client gear value means down.
      resend(gear ? simctl::GEAR_DOWN : simctl::GEAR_UP, 0);
    } else if (int engine = throttleEngine(control); engine >= 0) {
      uint8_t bits = 0;
      area_->loadRead(kInhibitByte, &bits, 1);
      for (int n = 1; n <= 4; ++n) {
        // For an all-engine control, every engine with its bit set is restored. Otherwise only the
        // named engine is restored.
        if ((engine != 0 && n != engine) || !((bits >> (3 + n)) & 1)) continue;
        int16_t lever = 0;
        // Engine 2, for example, reads two bytes at 0x088C + 0x98.
        area_->loadWrite(kClientThrottle1 + kEngineStride * uint32_t(n - 1), &lever, 2);
        resend(simctl::THROTTLE1_SET + uint32_t(n - 1), lever);
      }
    }
  }

  if (!own && intercepting() && entry) {
    // A control counts as intercepted only when it arrives through the group it was masked in.
    bool maskedAxis = source == SeenSource::Group2 && (entry->flags & entryflag::kMaskedAxis);
    bool watched = source == SeenSource::Group3 && (entry->flags & entryflag::kWatch) && isFixedWatchControl(control);
    if (maskedAxis || watched) {
      if (log_->enabled(logbit::kIntercepted))
        log_->format(kInterceptedLine, axis ? "axis" : "control", "from dispatch", int(control), control, parameter,
                     uint32_t(parameter), named());
      calibration_->intercepted(control, parameter, false);
    }
  }
}

// --- tracing ------------------------------------------------------------------------------------------

std::optional<std::string> ControlPath::describeSendId(uint32_t sendId) const {
  auto guard = serialise();
  // Id 0 is what traces record without a link, so it never names a call.
  if (sendId == 0) return std::nullopt;
  char text[256];
  // Transmissions are searched before mapping traces.
  for (const RingEntry& r : ring_) {
    if (r.sendId != sendId) continue;
    std::string_view name = nameOf(r.control);
    std::snprintf(text, sizeof text, "TransmitClientEvent, object=%d, id=%d (%.*s), data=%d", int(r.object),
                  int(r.control), int(name.empty() ? 4 : name.size()), name.empty() ? kUnknownName : name.data(),
                  r.parameter);
    return std::string(text);
  }
  for (const Trace& t : traces_) {
    // Priority-setting records carry control 0 and are never reported.
    if (t.sendId != sendId || t.control == 0) continue;
    std::string_view name = nameOf(t.control);
    // Group 0 marks a mapping call; any other group is a notification-group add.
    if (t.group == 0)
      std::snprintf(text, sizeof text, "MapClientEventToSimEvent for \"%.*s\", id=%d [0x%05X]", int(name.size()),
                    name.data(), int(t.control), t.control);
    else
      std::snprintf(text, sizeof text, "Group %d AddClientEventToNotificationGroup for \"%.*s\", id=%d [0x%05X]",
                    int(t.group), int(name.size()), name.data(), int(t.control), t.control);
    return std::string(text);
  }
  return std::nullopt;
}

}  // namespace vexlor::controls
