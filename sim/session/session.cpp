// The simulator session: opening and closing the clients, definitions, requests and reconnection.
#include "sim/session/session.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/text.h"
#include "sim/session/area_offsets.h"
#include "sim/session/session_ids.h"

namespace vexlor::sim {
namespace {

constexpr std::string_view kMainClientName = "VEXLOR5";
constexpr std::string_view kAiClientName = "VEXLOR5_AItraffic";

// Log lines. The ones with % fields are printf formats for logf and take the arguments given at
// their call sites. For example, kDispatchFailed takes a prefix first (either "" or
// kTrafficPrefix) and then the link result code.
constexpr const char* kWindowFailed = "The message window couldn't be opened!";
constexpr const char* kNoMessaging = "Note: Not using SimConnect messaging facility";
constexpr const char* kOpenFailed = "Failed on SimConnect_Open, return = 0x%X: VEXLOR5 cannot operate!";
constexpr const char* kOpenInvalidArg =
    "... check whether you have a SimConnect.dll in your Modules folder. If so remove it!";
constexpr const char* kTryOtherVersion = "... Now trying to connect to another version of SimConnect ...";
constexpr const char* kOpenOk = "SimConnect_Open succeeded: waiting to check version okay";
constexpr const char* kCallDispatchFailed = "Failed on SimConnect_CallDispatch for VEXLOR5, return = 0x%X";
constexpr const char* kDispatchFailed = "Failed on SimConnect_CallDispatch for %sMessage, return = 0x%X";
constexpr const char* kTrafficPrefix = "Traffic ";
constexpr const char* kWndProcDuringEnd = "=== SimConnect WndProc called during SimConnectEnd!";
constexpr const char* kAiOpenOk = "Opened separate AI Traffic client okay";
constexpr const char* kAiOpenFailed = "Failed on SimConnect_Open for AI Traffic Client, return = 0x%X";
constexpr const char* kBuildAtSimStart = "SimStart Event: Initialising SimConnect data requests";
constexpr const char* kBuildNow = "Initialising SimConnect data requests now";
constexpr const char* kMenuAdded = "VEXLOR Menu entry added";
constexpr const char* kRequestDataLine = "RequestData for DDEF %d Aircraft (item count = %u)";
constexpr const char* kUserAircraftSupplied = "User Aircraft ID %u supplied, now being used";
constexpr const char* kStallReconnect = "**** SimConnect Data Stalled! Re-connecting now ... ****";
constexpr const char* kNotClosing = "=== NOTE: not calling SimConnect_Close ...";
constexpr const char* kClosing = "=== Calling SimConnect_Close ...";
constexpr const char* kClosed = "=== SimConnect_Close done!";
constexpr const char* kAiSlotsDeleted = "=== AI slots deleted!";


// This is the only datum of ids::kDefUserSim. openMain adds it after every successful open, so
// requestUserAircraft always has a definition to ask for by object type.
constexpr std::string_view kUserSimVar = "IS USER SIM";
constexpr std::string_view kUserSimUnits = "Bool";
constexpr std::string_view kInitialPositionVar = "Initial Position";
constexpr std::string_view kInitialPositionUnits = "degrees";
// Datum id given to the two fixed definitions. Offset rows use their row index as datum id
// instead, so tagged data can be mapped back to a row.
constexpr std::uint32_t kUnusedDatumId = 0xFFFFFFFF;


// System events subscribed by the definition build (3, 8-12, 18-25, 29-31); 32 and 33 by version.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 17> kBuildEvents = {{
    {ids::kEvOneSec, "1sec"},
    {ids::kEvFlightLoaded, "FlightLoaded"},
    {ids::kEvFlightSaved, "FlightSaved"},
    {ids::kEvPaused, "Paused"},
    {ids::kEvUnpaused, "Unpaused"},
    {ids::kEvCrashed, "Crashed"},
    {ids::kEvView, "View"},
    {ids::kEvAircraftLoaded, "AircraftLoaded"},
    {ids::kEvSound, "Sound"},
    {ids::kEvCrashReset, "CrashReset"},
    {ids::kEvPositionChanged, "PositionChanged"},
    {ids::kEvWeatherModeChanged, "WeatherModeChanged"},
    {ids::kEvFlightPlanActivated, "FlightPlanActivated"},
    {ids::kEvFlightPlanDeactivated, "FlightPlanDeactivated"},
    {ids::kEvMultiplayerClientStarted, "MultiplayerClientStarted"},
    {ids::kEvMultiplayerServerStarted, "MultiplayerServerStarted"},
    {ids::kEvMultiplayerSessionEnded, "MultiplayerSessionEnded"},
}};

}  // namespace

// Binds each required dependency by reference and each seam either to the caller's object or to
// the session's own do-nothing default. The defaults are declared before the seam references in
// the class. self_ is the shared pointer that posted work and timers check to see whether the
// session still exists.
Session::Session(SessionDeps deps, SessionSettings settings)
    : link_(*deps.link),
      area_(*deps.area),
      rows_(*deps.rows),
      ui_(deps.ui),
      clock_(*deps.clock),
      files_(*deps.files),
      log_(*deps.log),
      settings_(settings),
      host_(deps.seams.host ? *deps.seams.host : defaultHost_),
      plugins_(deps.seams.plugins ? *deps.seams.plugins : defaultPlugins_),
      controls_(deps.seams.controls ? *deps.seams.controls : defaultControls_),
      traffic_(deps.seams.traffic ? *deps.seams.traffic : defaultTraffic_),
      weather_(deps.seams.weather ? *deps.seams.weather : defaultWeather_),
      addons_(deps.seams.addons ? *deps.seams.addons : defaultAddons_),
      writes_(deps.seams.writes ? *deps.seams.writes : defaultWrites_),
      display_(deps.seams.display ? *deps.seams.display : defaultDisplay_),
      panels_(deps.seams.panels ? *deps.seams.panels : defaultPanels_),
      zid_(deps.seams.zid ? *deps.seams.zid : defaultZid_),
      self_(std::make_shared<Session*>(this)),
      mainPosted_(std::make_shared<std::atomic<bool>>(false)),
      aiPosted_(std::make_shared<std::atomic<bool>>(false)) {
  // Only a debug-build check. ui may be null (no message window), and log defaults to noLog.
  assert(deps.link && deps.area && deps.rows && deps.clock && deps.files && "session dependencies missing");
  // Finds the first defined row between kFirstRow and kLastRow that maps area::kOnGround. The loop
  // is bounded by both the row count and kLastRow. If no row matches, onGroundRow_ stays 0.
  auto rows = rows_.rows();
  for (std::uint32_t i = kFirstRow; i < rows.size() && i <= kLastRow; ++i) {
    if (rows[i].offset == area::kOnGround && rows[i].definitionId != 0) {
      onGroundRow_ = i;
      break;
    }
  }
  moduleStartMs_ = clock_.nowMs();
}

// Nulling the shared Session* makes any dispatch or timer callback still holding self_ see null
// and return without touching this object.
Session::~Session() {
  *self_ = nullptr;
  if (ui_ && oneSecondTimer_) ui_->killTimer(oneSecondTimer_);
}

// --- logging and area access ------------------------------------------------------------------

void Session::log(std::string_view text) const {
  log_.line(text);
}

void Session::logf(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  // The variadic arguments are formatted into one string first, so the sink receives a finished
  // line just like log().
  const std::string line = platform::formatTextV(format, args);
  va_end(args);
  log_.line(line);
}

// Writes only into the read image, inside the target's begin/end update bracket. The assert is
// written as size <= kAreaBytes - offset so that offset + size cannot overflow. For example,
// offset == kAreaBytes passes with size 0 and fails with size 1.
void Session::storeRead(std::uint32_t offset, const void* data, std::uint32_t size) {
  assert(offset <= kAreaBytes && size <= kAreaBytes - offset && "inside the area");
  area_.beginUpdate();
  std::memcpy(area_.readImage().data() + offset, data, size);
  area_.endUpdate();
}

void Session::loadRead(std::uint32_t offset, void* data, std::uint32_t size) const {
  assert(offset <= kAreaBytes && size <= kAreaBytes - offset && "inside the area");
  // No update bracket here; this only copies bytes out of the read image.
  std::memcpy(data, area_.readImage().data() + offset, size);
}

// The readers copy through memcpy, so any byte offset works regardless of alignment. Values come
// out in host byte order.
std::uint8_t Session::read8(std::uint32_t offset) const {
  std::uint8_t v = 0;
  loadRead(offset, &v, 1);
  return v;
}
std::uint16_t Session::read16(std::uint32_t offset) const {
  std::uint16_t v = 0;
  loadRead(offset, &v, 2);
  return v;
}
std::uint32_t Session::read32(std::uint32_t offset) const {
  std::uint32_t v = 0;
  loadRead(offset, &v, 4);
  return v;
}
std::int64_t Session::read64(std::uint32_t offset) const {
  std::int64_t v = 0;
  loadRead(offset, &v, 8);
  return v;
}
void Session::write8(std::uint32_t offset, std::uint8_t v) { storeRead(offset, &v, 1); }
void Session::write16(std::uint32_t offset, std::uint16_t v) { storeRead(offset, &v, 2); }

// Always stores exactly `field` bytes: the text truncated to field - 1 bytes, then zeros. The
// field therefore always ends in NUL. For example, with field 8 and a ten-character text, seven
// characters are stored followed by one zero byte.
void Session::writeText(std::uint32_t offset, std::uint32_t field, std::string_view text) {
  assert(field > 0 && field <= 260 && "text fields are small");
  char buffer[260] = {};
  std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), field - 1));
  storeRead(offset, buffer, field);
}

void Session::clearBytes(std::uint32_t offset, std::uint32_t size) {
  char zeros[256] = {};
  // The zero buffer is 256 bytes, so larger ranges must be cleared in several calls.
  assert(size <= sizeof zeros && "cleared ranges are small");
  storeRead(offset, zeros, size);
}

// --- message window stand-in ------------------------------------------------------------------

bool Session::usingMessages() const { return ui_ && !windowMissing_ && settings_.useSimMessages > 0; }

// Static entry points for the link's notify callback. The context is the Session passed as
// notifyContext in openMain/openAi.
void Session::notifyMain(void* context) { static_cast<Session*>(context)->postDispatch(false); }
void Session::notifyAi(void* context) { static_cast<Session*>(context)->postDispatch(true); }

void Session::postDispatch(bool ai) {
  // The link may notify from inside one of its calls or from its own thread: the dispatch always
  // runs later on the loop, and one posted dispatch at a time drains everything queued.
  auto& posted = ai ? aiPosted_ : mainPosted_;
  // exchange returns the previous value. If a dispatch for this client is already posted and
  // hasn't run yet, this notification is absorbed by it.
  if (posted->exchange(true)) return;
  std::weak_ptr<Session*> weak = self_;
  auto flag = posted;
  bool queued = ui_->post([weak, flag, ai] {
    // The flag is cleared before dispatching, so a notification that arrives during the dispatch
    // posts a new one instead of being lost.
    flag->store(false);
    auto self = weak.lock();
    if (!self || !*self) return;
    if (ai) {
      (*self)->dispatchAi();
    } else {
      (*self)->dispatchMain();
    }
  });
  // If the loop refused the work, the flag is cleared so the next notification can try again.
  if (!queued) posted->store(false);
}

// Rebuilds the view using the size the packet itself declares, so handlers see only that packet's
// bytes rather than the full length the link passed.
void Session::mainProc(const std::byte* data, std::uint32_t size, void* context) {
  RecvView view(data, size);
  if (!view.valid()) return;
  static_cast<Session*>(context)->handleMain(RecvView(data, *view.u32(recv::SIZE)));
}

void Session::aiProc(const std::byte* data, std::uint32_t size, void* context) {
  RecvView view(data, size);
  if (!view.valid()) return;
  static_cast<Session*>(context)->handleAi(RecvView(data, *view.u32(recv::SIZE)));
}

// With no handle this is a quiet no-op. Once close() has set closing_, every later call only logs.
void Session::dispatchMain() {
  if (main_ == kNoHandle) return;
  if (closing_) {
    log(kWndProcDuringEnd);
    return;
  }
  LinkResult r = link_.callDispatch(main_, &Session::mainProc, this);
  // The empty prefix makes the main client's failure line differ from the AI client's "Traffic "
  // line. A closed pipe is not logged.
  if (!r.ok() && r != kPipeClosed) logf(kDispatchFailed, "", r.code);
}

void Session::dispatchAi() {
  if (ai_ == kNoHandle) return;
  if (closing_) {
    log(kWndProcDuringEnd);
    return;
  }
  LinkResult r = link_.callDispatch(ai_, &Session::aiProc, this);
  if (!r.ok() && r != kPipeClosed) {
    logf(kDispatchFailed, kTrafficPrefix, r.code);
  }
}

// --- open, reconnect, close -------------------------------------------------------------------

bool Session::open() {
  // oneSecondTimer_ == 0 means no timer yet, so repeated open() calls start it only once.
  if (ui_ && oneSecondTimer_ == 0) {
    // The supervision must run while the connection is dead, so it cannot hang on the
    // simulator's own one-second event: the session keeps its own timer.
    std::weak_ptr<Session*> weak = self_;
    oneSecondTimer_ = ui_->startTimer(1000, [weak] {
      auto self = weak.lock();
      if (self && *self) (*self)->onOneSecond();
    });
  }
  // first is true only on the very first open(). That is the only time a missing loop is logged
  // and recorded.
  bool first = !firstOpenDone_;
  firstOpenDone_ = true;
  if (!openMain(first)) return false;
  // Remembered so that reconnect reopens the AI client even if its earlier open failed.
  aiWanted_ = settings_.useAiClient && settings_.provideAiData && !settings_.trafficInhibited;
  if (aiWanted_) openAi();
  return true;
}

bool Session::openMain(bool first) {
  if (first && !ui_) {
    log(kWindowFailed);
    // The flag is never cleared here, so usingMessages() stays false for every later open.
    windowMissing_ = true;
  }
  const bool messages = usingMessages();
  if (!messages) log(kNoMessaging);

  OpenParams params;
  params.name = kMainClientName;
  // Without a notify callback nothing wakes the session; messages are fetched by the dispatch at
  // the end of this method and by later pumps.
  params.notify = messages ? &Session::notifyMain : nullptr;
  params.notifyContext = this;
  params.configIndex = settings_.useSimConnection;
  OpenResult opened = link_.open(params);
  LinkResult result = opened.result;
  bool ok = opened.ok();
  // The open-failure test option is one-shot. It clears its own bit, closes the good handle and
  // takes the failure path below with kFail.
  if (ok && logOn(session_bits::kOpenFailureTest)) {
    settings_.logOptions &= ~session_bits::kOpenFailureTest;
    (void)link_.close(opened.handle);
    ok = false;
    if (result.ok()) result = kFail;
  }
  if (!ok) {
    // A failure whose code still reads as success is reported as kFail, so the log never shows a
    // zero code.
    if (result.ok()) result = kFail;
    main_ = kNoHandle;
    logf(kOpenFailed, result.code);
    if (result == kInvalidArg) log(kOpenInvalidArg);
    openFailed_ = true;
    openFailedMs_ = clock_.nowMs();
    // openRetries_ starts at 2 and is post-decremented. On the first failure had is 2, so
    // tryOtherVersion runs and the count drops to 1. If that nested openMain also fails, had is 1
    // and it returns false, leaving 0. Later failures only return false, so the other-version
    // attempt happens once.
    const int had = openRetries_--;
    if (had >= 2) {
      tryOtherVersion(true);
      // Success here depends on whether the nested reconnect opened a main handle.
      return main_ != kNoHandle;
    }
    return false;
  }

  // The new handle starts in State::Opened. connected_ stays false until the Open message is
  // handled, and both event timers restart from now.
  main_ = opened.handle;
  openFailed_ = false;
  openMs_ = clock_.nowMs();
  lastEventMs_ = openMs_;
  eventSinceOpen_ = false;
  connected_ = false;
  log(kOpenOk);
  (void)link_.requestEdition(main_);
  (void)link_.addToDataDefinition(main_, ids::kDefUserSim, kUserSimVar, kUserSimUnits, DataType::INT32, 0,
                                  kUnusedDatumId);
  // The stall countdown restarts from the configured initial time for each new connection.
  stall_.reset(settings_.initialStallTime);
  // An immediate dispatch picks up messages already queued, which matters when no notify callback
  // was registered.
  LinkResult r = link_.callDispatch(main_, &Session::mainProc, this);
  if (!r.ok()) logf(kCallDispatchFailed, r.code);
  return main_ != kNoHandle;
}

void Session::openAi() {
  OpenParams params;
  params.name = kAiClientName;
  // Follows the same notify choice as the main client, so after tryOtherVersion neither client has
  // a callback.
  params.notify = usingMessages() ? &Session::notifyAi : nullptr;
  params.notifyContext = this;
  params.configIndex = settings_.useSimConnection;
  OpenResult opened = link_.open(params);
  if (!opened.ok()) {
    logf(kAiOpenFailed, opened.result.ok() ? kFail.code : opened.result.code);
    // With ai_ left closed, trafficHandle() routes AI traffic through the main client.
    ai_ = kNoHandle;
    return;
  }
  ai_ = opened.handle;
  log(kAiOpenOk);
  LinkResult r = link_.callDispatch(ai_, &Session::aiProc, this);
  if (!r.ok() && r != kPipeClosed) {
    logf(kDispatchFailed, kTrafficPrefix, r.code);
  }
}

void Session::resetDefinitionState() {
  // A new connection numbers its packets afresh: old send ids would trace exceptions to the
  // wrong rows, and counts kept from the old definitions would double on the rebuild.
  itemCounts_.fill(0);
  // Request ids are zeroed as well, so definitionRequestId reports 0 until requestData runs on the
  // new connection.
  requestIds_.fill(0);
  auto rows = rows_.rows();
  for (std::uint32_t i = kFirstRow; i < rows.size() && i <= kLastRow; ++i) {
    if (rows[i].addDataRequestId != 0) rows_.setAddDataRequestId(i, 0);
  }
}

void Session::reconnect(bool keepHandle, std::string_view message) {
  // Menu items are deleted only while connected_ and the main handle is open. The flags below are
  // cleared either way, so addMenus starts clean.
  if (connected_ && main_ != kNoHandle) {
    for (std::uint32_t item : {ids::kMenuOptions, ids::kMenuLoadFlight, ids::kMenuLoadPlan, ids::kMenuLoadFlightData}) {
      (void)link_.menuDeleteItem(main_, item);
    }
  }
  loadFlightMenuShown_ = loadDataMenuShown_ = loadPlanMenuShown_ = false;
  // These resets drop state() back through the earlier stages. Writes are refused until the user
  // aircraft is supplied again.
  connected_ = false;
  built_ = false;
  lastEventMs_ = 0;
  stall_.reset(settings_.initialStallTime);
  aircraftPending_ = false;
  writesAccepted_ = false;
  // Data requests target the default user object until userAircraftKnown supplies a new id.
  userObject_ = kUserObject;
  log(message);

  // The AI client is always closed here and reopened after the main client if it was open or is
  // wanted.
  const bool aiWasOpen = ai_ != kNoHandle;
  if (aiWasOpen) {
    (void)link_.close(ai_);
    ai_ = kNoHandle;
  }
  // With keepHandle the old handle is not closed, but main_ is still dropped, so openMain always
  // makes a new handle.
  if (main_ != kNoHandle && !keepHandle) (void)link_.close(main_);
  main_ = kNoHandle;
  resetDefinitionState();
  // The next Open message counts as a reconnection only if an earlier one was processed.
  reconnected_ = everConnected_;

  // If the main open fails, the AI client is not reopened.
  if (!openMain(false)) return;
  if (aiWasOpen || aiWanted_) openAi();
}

void Session::tryOtherVersion(bool keepHandle) {
  // A value of -1 makes usingMessages() false, so both reopened clients run without notify
  // callbacks.
  settings_.useSimMessages = -1;
  reconnect(keepHandle, kTryOtherVersion);
}

void Session::onStallReconnect() { reconnect(false, kStallReconnect); }

void Session::close() {
  // The timer is stopped first so the supervision cannot reopen clients while they are being
  // closed.
  if (ui_ && oneSecondTimer_) {
    ui_->killTimer(oneSecondTimer_);
    oneSecondTimer_ = 0;
  }
  if (main_ != kNoHandle) {
    // CallSimconnectEnd below 0 closes nothing. At 0 or 1 it closes the main client, the AI client
    // and the addon clients. At 2 or more it closes only the main client.
    if (settings_.callSimconnectEnd < 0) {
      log(kNotClosing);
    } else {
      if (logOn(session_bits::kGeneral)) log(kClosing);
      // Set before closing so that any dispatch reached from here on logs and returns instead of
      // calling the link.
      closing_ = true;
      (void)link_.close(main_);
      main_ = kNoHandle;
      if (settings_.callSimconnectEnd < 2) {
        if (ai_ != kNoHandle) (void)link_.close(ai_);
        ai_ = kNoHandle;
        addons_.closeClients();
      }
      if (logOn(session_bits::kGeneral)) log(kClosed);
    }
  }
  // AI slots are freed and the OffsetMap report stops whatever the close setting was.
  traffic_.freeSlots();
  if (logOn(session_bits::kGeneral)) log(kAiSlotsDeleted);
  rows_.stopReport();
}

// --- definitions and requests -----------------------------------------------------------------

void Session::addMenus() {
  (void)link_.menuAddItem(main_, ids::kMenuOptionsText, ids::kMenuOptions, ids::kMenuData);
  // The shown flags record which load entries exist, for reconnect and syncLoadMenus. The
  // flight-data entry needs both the flight-menu setting and SaveDataWithFlights.
  log(kMenuAdded);
  loadFlightMenuShown_ = settings_.loadFlightMenu;
  loadDataMenuShown_ = settings_.loadFlightMenu && settings_.saveDataWithFlights;
  loadPlanMenuShown_ = settings_.loadPlanMenu;
  if (loadFlightMenuShown_) (void)link_.menuAddItem(main_, ids::kMenuLoadFlightText, ids::kMenuLoadFlight, ids::kMenuData);
  if (loadDataMenuShown_) {
    (void)link_.menuAddItem(main_, ids::kMenuLoadFlightDataText, ids::kMenuLoadFlightData, ids::kMenuData);
  }
  if (loadPlanMenuShown_) (void)link_.menuAddItem(main_, ids::kMenuLoadPlanText, ids::kMenuLoadPlan, ids::kMenuData);
  controls_.addClientMenus(link_, main_);
}

void Session::buildDefinitions(bool fromSimStart) {
  if (main_ == kNoHandle) return;
  log(fromSimStart ? kBuildAtSimStart : kBuildNow);
  // A rebuild on the same connection must not add every row a second time.
  if (built_) return;

  // Subscriptions come before requests, so system events aren't missed while the definitions are
  // being built.
  for (const auto& [id, name] : kBuildEvents) {
    (void)link_.subscribeToSystemEvent(main_, id, name);
  }
  // Gated by the minor version taken from the Open message. Minor 2 subscribes only to creation
  // events; minor 3 and above subscribes to both.
  if (simMinor_ > 1) (void)link_.subscribeToSystemEvent(main_, ids::kEvTextEventCreated, "TextEventCreated");
  if (simMinor_ > 2) (void)link_.subscribeToSystemEvent(main_, ids::kEvTextEventDestroyed, "TextEventDestroyed");
  if (!settings_.trafficInhibited) traffic_.startScanning();

  addMenus();

  (void)link_.requestSystemState(main_, ids::kStateFlightLoaded, "FlightLoaded");
  (void)link_.requestSystemState(main_, ids::kStateFlightPlan, "FlightPlan");
  (void)link_.requestSystemState(main_, ids::kStateAircraftLoaded, "AircraftLoaded");
  (void)link_.requestSystemState(main_, ids::kStateSim, "Sim");

  // Counts restart from zero, so each definition's count equals the rows added to it on this
  // connection.
  itemCounts_.fill(0);
  auto rows = rows_.rows();
  for (std::uint32_t i = kFirstRow; i < rows.size() && i <= kLastRow; ++i) {
    if (!rows_.isDefined(i)) continue;
    const OffsetEntry& row = rows[i];
    const DefinitionInfo& def = definitionInfo(row.definitionId);
    if (def.dataType == DataType::INVALID) continue;
    // The row index i is the datum id, so tagged replies and writes map straight back to the row.
    // Epsilon is sent only when UseEpsilon is set.
    LinkResult r = link_.addToDataDefinition(main_, static_cast<std::uint32_t>(row.definitionId), row.simVarName,
                                             row.unitsName, def.dataType,
                                             settings_.useEpsilon ? row.epsilon : 0.0f, i);
    // A row whose add fails keeps no send id and isn't counted, so its definition may end up with
    // nothing to request.
    if (!r.ok()) continue;
    // The send id of this add is stored per row, so an exception can be traced to the row that
    // caused it.
    rows_.setAddDataRequestId(i, link_.getLastSentPacketId(main_));
    // Only rows marked as requested count. A definition with a count of 0 is skipped by
    // requestData.
    if (rows_.isRequested(i)) ++itemCounts_[row.definitionId];
  }
  // Traffic definitions go to the AI client when it is open, otherwise to the main client.
  if (!settings_.trafficInhibited) traffic_.addDefinitions(link_, trafficHandle());
  (void)link_.addToDataDefinition(main_, ids::kDefInitialPosition, kInitialPositionVar, kInitialPositionUnits,
                                  DataType::INITPOSITION, 0, kUnusedDatumId);
  controls_.mapEvents(link_, main_);
  // Set last. The guard above then turns every further call on this connection into a log line
  // only.
  built_ = true;
}

void Session::requestData() {
  if (main_ == kNoHandle) return;
  // Index 0 of the arrays is unused; definitions are numbered 1..kDefinitionCount.
  for (std::int32_t def = 1; def <= kDefinitionCount; ++def) {
    if (itemCounts_[def] == 0) continue;
    Period period = rows_.period(def);
    if (period == Period::NEVER) continue;
    if (logOn(session_bits::kSimEvents)) {
      logf(kRequestDataLine, def, itemCounts_[def]);
      // This conversion happens only while SimEvents logging is on, and only affects this request.
      if (period == Period::ONCE) period = Period::SECOND;
    }
    // The request id equals the definition id. CHANGED|TAGGED asks for changed data only, with
    // each datum preceded by its datum id.
    LinkResult r = link_.requestDataOnSimObject(main_, static_cast<std::uint32_t>(def), static_cast<std::uint32_t>(def),
                                                userObject_, period, RequestFlag::CHANGED | RequestFlag::TAGGED);
    // A failed request records 0, which definitionRequestId also returns for unknown definitions.
    requestIds_[def] = r.ok() ? link_.getLastSentPacketId(main_) : 0;
  }
}

void Session::requestUserAircraft() {
  if (main_ == kNoHandle) return;
  (void)link_.requestDataOnSimObjectType(main_, ids::kReqUserAircraft, ids::kDefUserSim, 0, SimObjectType::USER);
  aircraftPending_ = true;
  // Records the time of the request alongside the pending flag.
  aircraftRequestedMs_ = clock_.nowMs();
}

void Session::userAircraftKnown(std::uint32_t objectId) {
  logf(kUserAircraftSupplied, objectId);
  // The order matters: userObject_ must be set before requestData, which targets it, and writes
  // are accepted only after the requests are sent.
  userObject_ = objectId;
  aircraftPending_ = false;
  requestData();
  writesAccepted_ = true;
}

// Builds one tagged unit: a 4-byte datum id followed by the datum. For example, an 8-byte datum
// gives unitSize 12. Data larger than 260 bytes, a closed client or writes not yet accepted all
// return 0 with nothing sent.
std::uint32_t Session::setData(std::uint32_t defineId, std::uint32_t datumId, std::span<const std::uint8_t> datum) {
  if (!writesAccepted_ || main_ == kNoHandle || datum.size() > 260) return 0;
  std::array<std::byte, 4 + 260> unit{};
  std::memcpy(unit.data(), &datumId, 4);
  std::memcpy(unit.data() + 4, datum.data(), datum.size());
  const auto unitSize = static_cast<std::uint32_t>(4 + datum.size());
  LinkResult r = link_.setDataOnSimObject(main_, defineId, userObject_, SetFlag::TAGGED, 1, unitSize,
                                          std::span<const std::byte>(unit.data(), unitSize));
  return r.ok() ? link_.getLastSentPacketId(main_) : 0;
}

// --- state ------------------------------------------------------------------------------------

Session::State Session::state() const {
  // The checks run in order, so each state implies every earlier condition has been passed.
  if (main_ == kNoHandle) return State::NotConnected;
  if (!connected_) return State::Opened;
  if (!built_) return State::Connected;
  if (!writesAccepted_) return State::DefinitionsBuilt;
  return State::AircraftKnown;
}

std::uint32_t Session::itemCount(std::int32_t definitionId) const {
  // Out-of-range ids, including 0, return 0 instead of indexing past the arrays.
  return definitionId >= 1 && definitionId <= kDefinitionCount ? itemCounts_[definitionId] : 0;
}

std::uint32_t Session::definitionRequestId(std::int32_t definitionId) const {
  return definitionId >= 1 && definitionId <= kDefinitionCount ? requestIds_[definitionId] : 0;
}

}  // namespace vexlor::sim
