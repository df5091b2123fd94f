// The session's message handlers: every received message of the main and the AI client, by id.
#include <cstdio>
#include <cstring>

#include "sim/session/exception_text.h"
#include "sim/session/session.h"
#include "sim/session/area_offsets.h"
#include "sim/session/session_ids.h"

namespace vexlor::sim {
namespace {

// Routes every message received on the main connection and on the AI connection to a handler
// chosen by its id. handleMain logs each message, then passes it to a session method or to a
// collaborator (traffic_, weather_, addons_, display_, controls_, zid_); handleAi sends almost
// everything to traffic_. Handlers that count as simulator activity call noteEvent first. The Open
// message records versions and subscribes to the sim start and stop events; the first sim start,
// or the Open message itself when not waiting, builds the definitions and asks for the user
// aircraft. Exceptions are traced back to the request that caused them, and nearest-airport lists
// arriving in chunks are joined before traffic_ receives them.
constexpr const char* kRecvLine = "#SIMC RECV: ID=%u, Size=%u";
constexpr const char* kRunningIn = "Running in \"%s\", Version: %u.%u.%u.%u (SimConnect: %u.%u.%u.%u)";
constexpr const char* kQuitSaving = "=== QUIT notified! Saving \"Previous Flight\" ...";
constexpr const char* kQuitNotified = "Received SimConnect Quit notification ...";
constexpr const char* kObjectSupplied = "%s Object ID %u supplied";
constexpr const char* kClientDataLine = "Client Data Received: ID=%u, Size=%u, FirstDataDW=%d";
constexpr const char* kWeatherModeLine = "Weather Mode now = %s";
constexpr const char* kEditionLine = "... Using Prepar3D with %s License";
constexpr const char* kTextDestroyLine = "### TEXT_DESTROY: %u (%s) Result: %d, Flags %08X";
constexpr const char* kVersionIncorrect = "Open: SimConnect Version incorrect!";
constexpr const char* kCannotOperate = "Cannot operate: something wrong with SimConnect library";
constexpr const char* kCannotOperateTitle = "Cannot operate!\rSomething wrong with SimConnect library";
constexpr const char* kUnknownRequest = "unknown request!";
constexpr const char* kDefinitionRequest = "RequestDataOnSimObject for DDEF %d";
constexpr const char* kEvStart = "## EV_START";
constexpr const char* kEvStop = "## EV_STOP";
constexpr const char* kStateSimStart = "##: ST_SIM=start";
constexpr const char* kStateSimStop = "##: ST_SIM=stop";
constexpr const char* kCrashedLine = "User aircraft crashed!";
constexpr const char* kSimStoppedLine = "Sim stopped: average frame rate for last %d secs = %.1f fps";
constexpr const char* kMaxTrafficDeleted = "   Max AI traffic was %d aircraft (Deleted %d)";
constexpr const char* kMaxTraffic = "   Max AI traffic was %d aircraft";
constexpr const char* kWeatherInterval = "Average weather filter write interval in that time = %.1f msecs\r\n";
constexpr std::string_view kPreviousFlight = "Previous Flight";
constexpr std::string_view kPreviousFlightTitle = "Saved by VEXLOR5";

// Exception codes tested in onException: 14 is only logged outside the quiet period, 2 widens
// logging when extras logging is on, and 5 stops operation.
constexpr std::uint32_t kInvalidMetar = 14;
constexpr std::uint32_t kSizeMismatch = 2;
constexpr std::uint32_t kVersionMismatch = 5;
// Length in milliseconds of the quiet window after start during which invalid METAR exceptions are
// not logged.
constexpr std::uint64_t kMetarQuietMs = 20000;
// Value of bits 8 to 15 that, together with a zero top byte, marks an event id as a hotkey menu
// selection in onEvent.
constexpr std::uint32_t kHotkeyMenuMark = 0xF9;
constexpr std::uint32_t kMaxAirports = 4096;  // bounds the joined list whatever the chunks claim


// Returns nullptr for ids without a label, such as EDITION or EVENT_TEXT_DESTROYED; handleMain
// then logs no name for them.
const char* shortName(RecvId id) {
  switch (id) {
    case RecvId::EXCEPTION: return "Exception recvd";
    case RecvId::OPEN: return "Open Rcvd";
    case RecvId::QUIT: return "Quit recvd";
    case RecvId::EVENT: return "Event recvd";
    case RecvId::EVENT_OBJECT_ADDREMOVE: return "Object Add/Remove recvd";
    case RecvId::EVENT_FILENAME: return "Filename Event recvd";
    case RecvId::SIMOBJECT_DATA: return "SimObjectData recvd";
    case RecvId::SIMOBJECT_DATA_BYTYPE: return "SimObjectDataByType recvd";
    case RecvId::WEATHER_OBSERVATION: return "Weather Observation recvd";
    case RecvId::SYSTEM_STATE: return "System State recvd";
    case RecvId::CLIENT_DATA: return "Client Data recvd";
    case RecvId::EVENT_WEATHER_MODE: return "Weather Mode Event recvd";
    case RecvId::AIRPORT_LIST: return "Airport List recvd";
    default: return nullptr;
  }
}

const char* weatherModeName(std::uint32_t mode) {
  switch (mode) {
    case 0: return "Theme";
    case 1: return "Real World";
    case 2: return "Custom";
    case 3: return "Global";
    default: return "Unknown";
  }
}

const char* editionName(std::uint32_t edition) {
  switch (edition) {
    case 0: return "Academic";
    case 1: return "Professional";
    case 2: return "Professional Plus";
    default: return "Unknown";
  }
}

// Any result outside the five fixed codes is reported as MENU_SELECT.
const char* textResultName(std::uint32_t result) {
  switch (result) {
    case 0x00010000: return "DISPLAYED";
    case 0x00010001: return "QUEUED";
    case 0x00010002: return "REMOVED";
    case 0x00010003: return "REPLACED";
    case 0x00010004: return "TIMEOUT";
    default: return "MENU_SELECT";
  }
}

}  // namespace

// Records when the latest event arrived and that at least one arrived since the connection opened.
void Session::noteEvent() {
  lastEventMs_ = clock_.nowMs();
  eventSinceOpen_ = true;
}

// Logs the id and size when received-message logging is on, then dispatches; ids without a case
// are ignored.
void Session::handleMain(const RecvView& view) {
  const RecvId id = view.id();
  if (logOn(session_bits::kReceived)) logf(kRecvLine, static_cast<unsigned>(id), view.size());
  if (logOn(session_bits::kSimEvents)) {
    if (const char* name = shortName(id)) log(name);
  }
  switch (id) {
    case RecvId::EXCEPTION: onException(view); break;
    case RecvId::OPEN: onOpenMessage(view); break;
    case RecvId::QUIT: {
      const bool told = plugins_.tellWatchers(PluginSeam::SimEvent::Quit, "");
      // The one-second pause happens only when some watcher was told of the quit.
      if (told) host_.pauseMs(1000);
      // Saving needs an open main handle; the save's result is ignored.
      if (settings_.savePreviousFlight && main_ != kNoHandle) {
        log(kQuitSaving);
        (void)link_.flightSave(main_, kPreviousFlight, kPreviousFlightTitle, "", kFlightSaveFlagNone);
      }
      if (logOn(session_bits::kSimEvents)) log(kQuitNotified);
      break;
    }
    case RecvId::EVENT: {
      auto group = view.u32(recv::event::GROUP_ID);
      auto event = view.u32(recv::event::EVENT_ID);
      auto data = view.u32(recv::event::DATA);
      // All three fields must be readable; a short message is dropped without counting as an
      // event.
      if (!group || !event || !data) break;
      noteEvent();
      onEvent(*group, *event, *data);
      break;
    }
    case RecvId::EVENT_OBJECT_ADDREMOVE: traffic_.message(view); break;
    case RecvId::EVENT_FILENAME: {
      auto event = view.u32(recv::event::EVENT_ID);
      if (!event) break;
      noteEvent();
      onFilenameEvent(*event, view.text(recv::filename::FILE_NAME, recv::filename::FILE_NAME_LEN));
      break;
    }
    case RecvId::SIMOBJECT_DATA: onObjectData(view); break;
    case RecvId::SIMOBJECT_DATA_BYTYPE: onObjectDataByType(view); break;
    case RecvId::WEATHER_OBSERVATION: weather_.observation(view); break;
    case RecvId::SYSTEM_STATE: noteEvent(); onSystemState(view); break;
    case RecvId::CLIENT_DATA: {
      // The request id and first data word are read only for this log line; a missing field logs
      // as 0.
      if (logOn(session_bits::kReceived)) {
        auto request = view.u32(recv::data::REQUEST_ID);
        auto first = view.i32(recv::data::DATA);
        logf(kClientDataLine, request.value_or(0), view.size(), first.value_or(0));
      }
      addons_.clientData(view);
      break;
    }
    case RecvId::EVENT_WEATHER_MODE: {
      noteEvent();
      auto mode = view.u32(recv::event::DATA);
      // weatherMode_ keeps the last mode, so only a change is logged and repeated notices stay
      // silent.
      if (mode && *mode != weatherMode_) {
        weatherMode_ = *mode;
        logf(kWeatherModeLine, weatherModeName(*mode));
      }
      break;
    }
    case RecvId::AIRPORT_LIST: onAirportList(view); break;
    case RecvId::EDITION: {
      auto edition = view.u32(recv::edition::EDITION);
      if (edition) logf(kEditionLine, editionName(*edition));
      break;
    }
    case RecvId::EVENT_TEXT_DESTROYED: {
      auto event = view.u32(recv::text_destroyed::EVENT_ID);
      if (!event) break;
      // display_ is told the text ended whether or not logging is on; a missing result reads as 0
      // and prints as MENU_SELECT.
      if (logOn(session_bits::kDisplayWindows)) {
        auto result = view.u32(recv::text_destroyed::RESULT).value_or(0);
        logf(kTextDestroyLine, *event, textResultName(result), static_cast<int>(result),
             view.u32(recv::text_destroyed::FLAGS).value_or(0));
      }
      display_.textEnded(*event);
      break;
    }
    default: break;
  }
}

// On the AI connection exceptions are traced with fromAi set, Open and Quit are ignored, and every
// other message goes to traffic_.
void Session::handleAi(const RecvView& view) {
  switch (view.id()) {
    case RecvId::EXCEPTION: onException(view, true); break;
    case RecvId::OPEN:
    case RecvId::QUIT: break;
    default: traffic_.message(view); break;
  }
}

// Missing version words read as 0; both versions are written to the general settings and logged,
// and the sim's major and minor are kept.
void Session::onOpenMessage(const RecvView& view) {
  std::string app(view.text(recv::open::APP_NAME, recv::open::APP_NAME_LEN));
  std::array<std::uint32_t, 8> v{};
  for (std::uint32_t i = 0; i < 4; ++i) {
    // Each version is four consecutive 32-bit words, so part i sits 4 * i bytes after the field's
    // start.
    v[i] = view.u32(recv::open::APP_VERSION + 4 * i).value_or(0);
    v[4 + i] = view.u32(recv::open::SIMCONNECT_VERSION + 4 * i).value_or(0);
  }
  char text[400];
  std::snprintf(text, sizeof text, "\"%s\",%u.%u.%u.%u", app.c_str(), v[0], v[1], v[2], v[3]);
  host_.writeGeneral("FSVersionUsed", text);
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", v[4], v[5], v[6], v[7]);
  host_.writeGeneral("SimConnectUsed", text);
  logf(kRunningIn, app.c_str(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  simMajor_ = v[0];
  simMinor_ = v[1];
  // The init plugin runs only on the first connection, not after a reconnection.
  if (!everConnected_) plugins_.runInitPlugin();
  everConnected_ = true;
  connected_ = true;
  noteEvent();
  for (std::int32_t def : {11, 12, 13, 14, 24}) rows_.setPeriod(def, Period::SIM_FRAME);
  (void)link_.subscribeToSystemEvent(main_, ids::kEvSimStart, "SimStart");
  (void)link_.subscribeToSystemEvent(main_, ids::kEvSimStop, "SimStop");
  (void)link_.subscribeToSystemEvent(main_, ids::kEvSim, "Sim");
  if (reconnected_) {
    // The new definitions and event maps must find the axis events unmasked, or interception
    // of the axes stops working after a reconnection.
    controls_.unmaskAxisEvents(link_, main_);
    reconnected_ = false;
  }
  // When waiting for sim start without StartImmediately, onSimStart builds the definitions and
  // requests the aircraft instead.
  if (settings_.startImmediately > 0 || !waitingForSimStart_) {
    buildDefinitions(false);
    requestUserAircraft();
  }
  // The stall supervision restarts from the initial stall time on every Open.
  stall_.reset(settings_.initialStallTime);
}

void Session::onException(const RecvView& view, bool fromAi) {
  auto ex = view.u32(recv::exception::EXCEPTION);
  auto sendId = view.u32(recv::exception::SEND_ID);
  auto index = view.u32(recv::exception::INDEX);
  if (!ex || !sendId || !index) return;
  // A size mismatch seen with extras logging on also switches on intercepted logging in the
  // settings.
  if (logOn(session_bits::kExtras) && *ex == kSizeMismatch) {
    settings_.logOptions |= session_bits::kExtras | session_bits::kIntercepted;
  }
  // A version mismatch is reported once; it sets useSimMessages to -1 and shows a notice, and
  // later ones return silently.
  if (*ex == kVersionMismatch) {
    if (versionWarned_) return;
    versionWarned_ = true;
    log(exceptionLine(*ex, *sendId, *index, kVersionIncorrect));
    settings_.useSimMessages = -1;
    log(kCannotOperate);
    host_.notice(kCannotOperateTitle, kCannotOperate);
    return;
  }

  std::string description;
  bool traced = false;
  bool logIt = true;
  // AI exceptions skip the row trace; a matched row may lower one definition's item count, kept
  // within 1..kDefinitionCount and never below zero.
  RowTrace row = fromAi ? RowTrace{} : rows_.traceException(*sendId);
  if (row.matched) {
    traced = true;
    logIt = row.log;
    description = row.text;
    std::int32_t def = row.dropFromDefinition;
    if (def >= 1 && def <= kDefinitionCount && itemCounts_[def] > 0) --itemCounts_[def];
  }
  if (!traced && !fromAi) {
    for (std::int32_t def = 1; def <= kDefinitionCount; ++def) {
      // A request id of 0 means no request, so a send id of 0 never matches here.
      if (requestIds_[def] != 0 && requestIds_[def] == *sendId) {
        char text[64];
        std::snprintf(text, sizeof text, kDefinitionRequest, def);
        description = text;
        traced = true;
        break;
      }
    }
  }
  if (!traced && !fromAi) {
    if (auto d = controls_.traceSendId(*sendId)) {
      description = *d;
      traced = true;
    }
  }
  // Traffic is traced for both connections, weather only for the main one.
  if (!traced) {
    if (auto d = traffic_.traceSendId(*sendId)) {
      description = *d;
      traced = true;
    } else if (auto w = fromAi ? std::nullopt : weather_.traceSendId(*sendId, *ex)) {
      description = *w;
      traced = true;
    }
  }
  if (!traced) {
    description = kUnknownRequest;
    // Untraced exceptions are logged only when sim events logging is on.
    if (!logOn(session_bits::kSimEvents)) logIt = false;
  }
  if (*ex == kInvalidMetar) {
    // Example: started_ true, startMs_ 1000 and now 15000 give 14000 ms, within 20000, so the
    // exception is not logged.
    const bool quiet = !started_ || clock_.nowMs() - startMs_ <= kMetarQuietMs;
    if (!logOn(session_bits::kWeather) || quiet) logIt = false;
  }
  if (logIt) log(exceptionLine(*ex, *sendId, *index, description));
}

// Known event ids are handled first; the rest are either hotkey menu selections or go to
// controls_.
void Session::onEvent(std::uint32_t groupId, std::uint32_t eventId, std::uint32_t data) {
  switch (eventId) {
    case ids::kEvZidDialogMode: zid_.dialogMode(data); return;
    case ids::kEvOneSec:
      // The supervision runs on the session's own timer; the simulator's tick only shows that
      // events still arrive.
      return;
    case ids::kEvSimStart: onSimStart(); return;
    case ids::kEvSimStop: onSimStop(); return;
    case ids::kEvSim:
      // Data 1 means the simulation runs; any other value counts as a stop.
      if (data == 1) {
        onSimStart();
      } else {
        onSimStop();
      }
      return;
    case ids::kEvPaused: write16(area::kPauseWord, 1); return;
    case ids::kEvUnpaused: write16(area::kPauseWord, 0); return;
    case ids::kEvCrashed:
      log(kCrashedLine);
      crashed_ = true;
      return;
    case ids::kMenuOptions:
    case ids::kMenuLoadFlight:
    case ids::kMenuLoadPlan:
    case ids::kMenuLoadFlightData: menuSelected(eventId); return;
    case ids::kEvView: {
      // Maps data 0, 1, 2 and 4 to 4, 1, 2 and 5; any other value stores 0.
      std::uint8_t view = data == 0 ? 4 : data == 1 ? 1 : data == 2 ? 2 : data == 4 ? 5 : 0;
      write8(area::kViewByte, view);
      return;
    }
    case ids::kEvSound: soundOn_ = data == 1; return;
    case ids::kEvCrashReset:
      crashed_ = false;
      if (settings_.pauseAfterCrash) controls_.sendControl(ids::kControlPause, 1);
      return;
    case ids::kEvPositionChanged:
      weather_.changeMarked();
      traffic_.positionChanged();
      return;
    case ids::kEvMultiplayerClientStarted:
    // Rewrites the running byte with its current state, which also refreshes runChangeMs_.
    case ids::kEvMultiplayerServerStarted: setRunning(simRunning_); return;
    case ids::kEvMultiplayerSessionEnded: onSimStop(); return;
    default: break;
  }
  // Example: event id 0x0000F905 has 0xF9 in bits 8 to 15 and a zero top byte, so it is a hotkey
  // menu selection.
  const bool hotkeyMenu = ((eventId >> 8) & 0xFF) == kHotkeyMenuMark && (eventId >> 24) == 0;
  if (hotkeyMenu || data == ids::kMenuData) {
    (void)controls_.menuSelected(eventId, data);
    return;
  }
  // Every event not matched above is treated as a control event.
  controls_.controlEvent(groupId, eventId, data);
}

void Session::setRunning(bool running) {
  simRunning_ = running;
  // The byte holds 0 while running and 3 while stopped.
  write8(area::kRunningByte, running ? 0 : 3);
  runChangeMs_ = clock_.nowMs();
}

void Session::onSimStart() {
  if (startPending_ && logOn(session_bits::kStartCountdown)) log(kEvStart);
  // Only the first sim start after waiting builds the definitions; with StartImmediately they were
  // already built at Open.
  if (waitingForSimStart_) {
    waitingForSimStart_ = false;
    if (settings_.startImmediately <= 0) buildDefinitions(true);
    // Asked at the Open message already (StartImmediately): a second answer would only issue
    // every request again.
    if (!aircraftPending_ && !writesAccepted_) requestUserAircraft();
  }
  // Writes are told of the start before the running state is set.
  writes_.atSimStart();
  setRunning(true);
}

void Session::onSimStop() {
  if ((startPending_ && logOn(session_bits::kStartCountdown)) || logOn(session_bits::kSimEvents)) log(kEvStop);
  // Judged before the running byte changes: a stopped simulation shows a dialog in the ready word.
  const bool dialog = (read16(area::kReadyWord) & area::kReadyDialogBit) != 0 || pendingMenu_ != 0;
  setRunning(false);
  // The summary needs more than 20 seconds of frame statistics and no dialog; the statistics are
  // reset either way, so the next run starts from zero.
  if (frameStats_.seconds() > 20 && !dialog) {
    logf(kSimStoppedLine, static_cast<int>(frameStats_.seconds()), frameStats_.averageRate());
    int maxAircraft = 0;
    int deleted = 0;
    traffic_.stoppedSummary(maxAircraft, deleted);
    if (deleted > 0) {
      logf(kMaxTrafficDeleted, maxAircraft, deleted);
    } else {
      logf(kMaxTraffic, maxAircraft);
    }
    double interval = weather_.writeIntervalMs();
    if (interval > 0) logf(kWeatherInterval, interval);
    log(std::string(67, '-'));
  }
  frameStats_.reset();
}

void Session::onFilenameEvent(std::uint32_t eventId, std::string_view fileName) {
  switch (eventId) {
    case ids::kEvFlightLoaded: flightLoaded(fileName); break;
    case ids::kEvFlightSaved: flightSaved(fileName); break;
    case ids::kEvAircraftLoaded: aircraftLoaded(fileName); break;
    case ids::kEvFlightPlanActivated: planActivated(fileName); break;
    case ids::kEvFlightPlanDeactivated: planDeactivated(); break;
    default: break;
  }
}

// Both the request id and the integer must be readable; the string may be empty.
void Session::onSystemState(const RecvView& view) {
  auto request = view.u32(recv::system_state::REQUEST_ID);
  auto integer = view.u32(recv::system_state::INTEGER);
  if (!request || !integer) return;
  std::string_view text = view.text(recv::system_state::STRING, recv::system_state::STRING_LEN);
  switch (*request) {
    case ids::kStateFlightLoaded:
      flightLoaded(text);
      // The aircraft and plan state answers come back to this method by their request ids.
      if (main_ != kNoHandle) {
        (void)link_.requestSystemState(main_, ids::kStateAircraftLoaded, "AircraftLoaded");
        (void)link_.requestSystemState(main_, ids::kStateFlightPlan, "FlightPlan");
      }
      break;
    case ids::kStateSim:
      if (startPending_ && logOn(session_bits::kStartCountdown)) log(*integer ? kStateSimStart : kStateSimStop);
      setRunning(*integer != 0);
      break;
    case ids::kStateDialogMode:
      // This is the answer menuSelected asks for; the pending menu action runs only once it
      // arrives.
      if (pendingMenu_ != 0) runMenuAction();
      break;
    case ids::kStateAircraftLoaded: aircraftLoaded(text); break;
    case ids::kStateFlightPlan:
      if (text.empty()) {
        planDeactivated();  // no active plan: nothing to store, nothing to read
      } else {
        planActivated(text);
      }
      break;
    // Request ids not listed here belong to zid_.
    default: zid_.systemState(*request, *integer); break;
  }
}

void Session::onObjectData(const RecvView& view) {
  auto define = view.u32(recv::data::DEFINE_ID);
  if (!define) return;
  // The AI traffic definitions are handled by traffic_ even though they come in as object data.
  if (*define == ids::kDefAiTraffic || *define == ids::kDefAiTrafficStrings) {
    traffic_.message(view);
    return;
  }
  // Only the OffsetMap's own definitions carry row-tagged data; anything else is not ours.
  if (*define < 1 || *define > static_cast<std::uint32_t>(kDefinitionCount)) return;
  // The stall supervision counts the message as data even when it carries no items.
  stall_.dataSeen();
  // Items start at the DATA offset, so a message no longer than that has nothing to pass on.
  if (view.size() <= recv::data::DATA) return;
  auto items = view.slice(recv::data::DATA, view.size() - recv::data::DATA);
  (void)rows_.receiveTagged(static_cast<std::int32_t>(*define),
                            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(items.data()),
                                                          items.size()));
}

void Session::onObjectDataByType(const RecvView& view) {
  auto request = view.u32(recv::data::REQUEST_ID);
  auto object = view.u32(recv::data::OBJECT_ID);
  if (!request || !object) return;
  if (*request == ids::kReqUserAircraft) {
    userAircraftKnown(*object);
    return;
  }
  if (logOn(session_bits::kAiObjects)) {
    const char* kind = *request == ids::kReqAiAircraft    ? "Aircraft"
                       : *request == ids::kReqAiHelicopter ? "Helicopter"
                       : *request == ids::kReqAiGround     ? "Ground"
                                                           : nullptr;
    if (kind) logf(kObjectSupplied, kind, *object);
  }
  traffic_.message(view);
}

void Session::onAirportList(const RecvView& view) {
  auto request = view.u32(recv::facilities::REQUEST_ID);
  auto count = view.u32(recv::facilities::ARRAY_SIZE);
  auto entry = view.u32(recv::facilities::ENTRY_NUMBER);
  auto outOf = view.u32(recv::facilities::OUT_OF);
  if (!request || !count || !entry || !outOf || *request != ids::kReqNearestAirports) return;
  // Entry 0 starts a new list and drops any part left from an unfinished sequence.
  if (*entry == 0) {
    airports_.clear();
    airportCount_ = 0;
  }
  // The claimed count must fit the message; a list too long for the table is cut.
  const std::uint32_t room = (view.size() - std::min(view.size(), recv::facilities::ITEMS)) /
                             recv::facilities::AIRPORT_SIZE;
  std::uint32_t n = std::min(*count, room);
  // Caps the total at kMaxAirports: with 4090 already held and 10 claimed, only 6 are added.
  n = std::min(n, kMaxAirports - std::min(kMaxAirports, airportCount_));
  auto items = view.slice(recv::facilities::ITEMS, n * recv::facilities::AIRPORT_SIZE);
  airports_.insert(airports_.end(), items.begin(), items.end());
  airportCount_ += n;
  // The last chunk satisfies entry + 1 >= outOf; an outOf of 0 delivers after the first chunk.
  if (*entry + 1 >= *outOf) {
    // airports_ holds the raw entry bytes and airportCount_ their count; both are cleared after
    // delivery.
    traffic_.nearestAirports(airports_, airportCount_);
    airports_.clear();
    airportCount_ = 0;
  }
}

}  // namespace vexlor::sim
