// FakeSim: recorded calls, scripted failures and exceptions, and a small variable model for data requests.
#include "tests/support/sim/fake_sim.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "platform/text.h"
#include "sim/link/datum.h"

namespace vexlor::sim {
namespace {


// Copied so that the recorded call owns its bytes rather than viewing the caller's buffer.
std::vector<std::byte> bytesOf(std::span<const std::byte> s) { return {s.begin(), s.end()}; }

// A NaN last value means not yet sent: sendData counts a datum as changed while its last value is
// NaN, so the first delivery sends every datum.
constexpr double kNever = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Null for handles never opened or already closed. Functions that change a connection either check
// this or run only after record() has succeeded, and success needs the connection.
FakeSim::Connection* FakeSim::conn(Handle h) {
  auto it = connections_.find(h);
  return it == connections_.end() ? nullptr : &it->second;
}
const FakeSim::Connection* FakeSim::conn(Handle h) const {
  auto it = connections_.find(h);
  return it == connections_.end() ? nullptr : &it->second;
}

// Names are stored uppercased, and variable() uppercases too, so lookups ignore ASCII case.
void FakeSim::setVariable(std::string_view name, double value) { numbers_[platform::toUpperAscii(name)] = value; }
void FakeSim::setText(std::string_view name, std::string_view text) { texts_[platform::toUpperAscii(name)] = std::string(text); }
std::optional<double> FakeSim::variable(std::string_view name) const {
  auto it = numbers_.find(platform::toUpperAscii(name));
  if (it == numbers_.end()) return std::nullopt;
  return it->second;
}
// Expects an already uppercased name. When not strict, every name is known; otherwise the name
// must have a number or a text set.
bool FakeSim::known(const std::string& name) const {
  return !strict_ || numbers_.count(name) || texts_.count(name);
}

std::vector<const FakeSim::Call*> FakeSim::callsNamed(std::string_view callName) const {
  std::vector<const Call*> out;
  for (const auto& c : calls_)
    if (c.name == callName) out.push_back(&c);
  return out;
}
size_t FakeSim::queued(Handle h) const {
  auto* c = conn(h);
  return c ? c->queue.size() : 0;
}
uint32_t FakeSim::notifications(Handle h) const {
  auto* c = conn(h);
  return c ? c->notifications : 0;
}

// The notify callback fires only when the queue goes from empty to non-empty, so three pushes
// before a dispatch raise notifications by one. Messages for an unknown handle are dropped.
void FakeSim::push(Handle h, std::vector<std::byte> message) {
  auto* c = conn(h);
  if (!c) return;
  bool wasEmpty = c->queue.empty();
  c->queue.push_back(std::move(message));
  if (wasEmpty && c->notify) {
    ++c->notifications;
    c->notify(c->notifyContext);
  }
}
void FakeSim::queue(Handle h, std::vector<std::byte> message) { push(h, std::move(message)); }

void FakeSim::queueOpen(Handle h, std::string_view appName, uint32_t major, uint32_t minor) {
  std::vector<std::byte> m;
  RecvBuilder b(m, RecvId::OPEN);
  // The app name fills a fixed-width field, followed by ten 32-bit fields; major and minor are
  // written in the first two and again in the fifth and sixth.
  b.text(appName, recv::open::APP_NAME_LEN).u32(major).u32(minor).u32(0).u32(0);
  b.u32(major).u32(minor).u32(0).u32(0).u32(0).u32(0).finish();
  push(h, std::move(m));
}
void FakeSim::queueQuit(Handle h) {
  std::vector<std::byte> m;
  RecvBuilder(m, RecvId::QUIT).finish();
  push(h, std::move(m));
}
void FakeSim::queueEvent(Handle h, uint32_t eventId, uint32_t data, uint32_t groupId) {
  std::vector<std::byte> m;
  RecvBuilder(m, RecvId::EVENT).u32(groupId).u32(eventId).u32(data).finish();
  push(h, std::move(m));
}
void FakeSim::queueFilenameEvent(Handle h, uint32_t eventId, std::string_view fileName, uint32_t data) {
  std::vector<std::byte> m;
  // The group field is written as all ones, and a zero word follows the fixed-width name.
  RecvBuilder(m, RecvId::EVENT_FILENAME)
      .u32(0xFFFFFFFFu).u32(eventId).u32(data).text(fileName, recv::filename::FILE_NAME_LEN).u32(0).finish();
  push(h, std::move(m));
}
void FakeSim::queueSystemState(Handle h, uint32_t requestId, uint32_t integer, float value, std::string_view text) {
  std::vector<std::byte> m;
  RecvBuilder(m, RecvId::SYSTEM_STATE)
      .u32(requestId).u32(integer).f32(value).text(text, recv::system_state::STRING_LEN).finish();
  push(h, std::move(m));
}
void FakeSim::queueException(Handle h, Exception ex, uint32_t sendId, uint32_t index) {
  std::vector<std::byte> m;
  RecvBuilder(m, RecvId::EXCEPTION).u32(static_cast<uint32_t>(ex)).u32(sendId).u32(index).finish();
  push(h, std::move(m));
}

// Decides the result, gives successful calls a send id and fires scripted exceptions, then records
// the call whatever the outcome.
LinkResult FakeSim::record(Call call) {
  auto* c = conn(call.handle);
  auto failure = failures_.find(call.name);
  // An unknown handle fails. Otherwise a failure scripted for this call name is returned; it stays
  // in place, so every later call of that name fails too.
  LinkResult result = !c ? kFail : failure != failures_.end() ? failure->second : kOk;
  if (result.ok()) {
    // Only successful calls bump the connection's lastSendId and take the new value; failed calls
    // keep sendId 0.
    call.sendId = ++c->lastSendId;
    // A raise scripted by call name, then one scripted by send id, each fires at most once and is
    // then erased; both may fire for the same call, in that order.
    if (auto r = raiseByCall_.find(call.name); r != raiseByCall_.end()) {
      queueException(call.handle, r->second.ex, call.sendId, r->second.index);
      raiseByCall_.erase(r);
    }
    if (auto r = raiseBySendId_.find(call.sendId); r != raiseBySendId_.end()) {
      queueException(call.handle, r->second.ex, call.sendId, r->second.index);
      raiseBySendId_.erase(r);
    }
  }
  calls_.push_back(std::move(call));
  return result;
}

OpenResult FakeSim::open(const OpenParams& params) {
  Call call{"open", kNoHandle, 0, {static_cast<double>(params.configIndex)}, {std::string(params.name)}, {}};
  // Scripted open failures are used one per call, in the order given; a failed open is still
  // recorded but creates no connection.
  if (!openFailures_.empty()) {
    LinkResult failure = openFailures_.front();
    openFailures_.erase(openFailures_.begin());
    calls_.push_back(std::move(call));
    return {failure, kNoHandle};
  }
  Handle h = nextHandle_++;
  auto& c = connections_[h];
  c.name = std::string(params.name);
  c.notify = params.notify;
  c.notifyContext = params.notifyContext;
  call.handle = h;
  // The call is recorded before the OPEN reply is queued. Because the new queue is empty, queueing
  // the reply fires the notify callback just stored.
  calls_.push_back(std::move(call));
  queueOpen(h);
  return {kOk, h};
}

LinkResult FakeSim::close(Handle h) {
  calls_.push_back(Call{"close", h, 0, {}, {}, {}});
  // The close is recorded even for an unknown handle, which returns kFail; erasing drops the
  // connection's queue, definitions and requests.
  return connections_.erase(h) ? kOk : kFail;
}

// Messages that handlers push during this dispatch land in the emptied queue and wait for the next
// dispatch.
LinkResult FakeSim::callDispatch(Handle h, DispatchProc proc, void* context) {
  calls_.push_back(Call{"callDispatch", h, 0, {}, {}, {}});
  auto* c = conn(h);
  if (!c) return kFail;
  // Handlers may call back into the fake (and even close this connection): take the queue first.
  auto messages = std::move(c->queue);
  // A moved-from vector is valid but in an unspecified state; clearing makes the queue certainly
  // empty.
  c->queue.clear();
  // quit is read before any handler runs, so the result reflects the connection as it was when
  // dispatch began.
  bool quit = c->quit;
  for (auto& m : messages) {
    // Looked up again for each message because a handler may close the connection, and c would
    // then point at an erased element.
    if (!conn(h)) break;
    proc(m.data(), static_cast<uint32_t>(m.size()), context);
  }
  return quit ? kPipeClosed : kOk;
}

uint32_t FakeSim::getLastSentPacketId(Handle h) {
  auto* c = conn(h);
  return c ? c->lastSendId : 0;
}

LinkResult FakeSim::requestEdition(Handle h) {
  auto r = record({"requestEdition", h, 0, {}, {}, {}});
  // Only a successful request queues the EDITION reply.
  if (r.ok()) {
    std::vector<std::byte> m;
    RecvBuilder(m, RecvId::EDITION).u32(1).finish();
    push(h, std::move(m));
  }
  return r;
}

LinkResult FakeSim::subscribeToSystemEvent(Handle h, uint32_t eventId, std::string_view name) {
  return record({"subscribeToSystemEvent", h, 0, {double(eventId)}, {std::string(name)}, {}});
}
LinkResult FakeSim::unsubscribeFromSystemEvent(Handle h, uint32_t eventId) {
  return record({"unsubscribeFromSystemEvent", h, 0, {double(eventId)}, {}, {}});
}
LinkResult FakeSim::requestSystemState(Handle h, uint32_t requestId, std::string_view state) {
  auto r = record({"requestSystemState", h, 0, {double(requestId)}, {std::string(state)}, {}});
  // A reply is queued only when the test scripted an answer for this state name; otherwise the
  // request is only recorded.
  auto answer = systemStates_.find(std::string(state));
  if (r.ok() && answer != systemStates_.end())
    queueSystemState(h, requestId, answer->second.integer, answer->second.value, answer->second.text);
  return r;
}
LinkResult FakeSim::setSystemState(Handle h, std::string_view state, uint32_t integer, float value,
                                   std::string_view text) {
  // Only recorded: the scripted answers that requestSystemState returns are left unchanged.
  return record({"setSystemState", h, 0, {double(integer), value}, {std::string(state), std::string(text)}, {}});
}

LinkResult FakeSim::addToDataDefinition(Handle h, uint32_t defineId, std::string_view datumName,
                                        std::string_view unitsName, DataType type, float epsilon, uint32_t datumId) {
  auto r = record({"addToDataDefinition", h, 0,
                   {double(defineId), double(static_cast<uint32_t>(type)), epsilon, double(datumId)},
                   {std::string(datumName), std::string(unitsName)}, {}});
  // Definition errors arrive as queued exceptions tagged with this call's send id, while the call
  // itself still returns success.
  if (!r.ok()) return r;
  auto* c = conn(h);
  std::string name = platform::toUpperAscii(datumName);
  // Checked in this order: a type of size zero raises INVALID_DATA_TYPE, then a name unknown in
  // strict mode raises NAME_UNRECOGNIZED. Only a datum that passes both checks is added.
  if (dataTypeSize(type) == 0) {
    queueException(h, Exception::INVALID_DATA_TYPE, c->lastSendId, 5);
  } else if (!known(name)) {
    queueException(h, Exception::NAME_UNRECOGNIZED, c->lastSendId, 2);
  } else {
    // Appended with no duplicate check, so the same datum id can appear twice; the name is stored
    // uppercased to match numbers_ and texts_.
    c->definitions[defineId].push_back(Datum{name, type, epsilon, datumId});
  }
  return r;
}

LinkResult FakeSim::clearDataDefinition(Handle h, uint32_t defineId) {
  auto r = record({"clearDataDefinition", h, 0, {double(defineId)}, {}, {}});
  // Requests already made on this definition stay. Later deliveries find it empty through
  // operator[] and send zero datums, or nothing when CHANGED is set.
  if (r.ok()) conn(h)->definitions.erase(defineId);
  return r;
}

LinkResult FakeSim::requestDataOnSimObject(Handle h, uint32_t requestId, uint32_t defineId, uint32_t objectId,
                                           Period period, uint32_t flags, uint32_t origin, uint32_t interval,
                                           uint32_t limit) {
  auto r = record({"requestDataOnSimObject", h, 0,
                   {double(requestId), double(defineId), double(objectId), double(static_cast<uint32_t>(period)),
                    double(flags), double(origin), double(interval), double(limit)},
                   {}, {}});
  if (!r.ok()) return r;
  auto* c = conn(h);
  // A request on an unknown definition raises UNRECOGNIZED_ID and stores nothing, though the call
  // returns success.
  if (!c->definitions.count(defineId)) {
    queueException(h, Exception::UNRECOGNIZED_ID, c->lastSendId, 2);
    return r;
  }
  if (period == Period::NEVER) {
    // NEVER cancels the request; cancelling one that does not exist has no effect.
    c->requests.erase(requestId);
    return r;
  }
  // Any other period replaces the request with fresh state, so its next delivery treats every
  // datum as changed; data flows only from deliver().
  c->requests[requestId] = Request{defineId, objectId, period, flags, false, {}, {}};
  return r;
}

LinkResult FakeSim::requestDataOnSimObjectType(Handle h, uint32_t requestId, uint32_t defineId, uint32_t radiusMeters,
                                               SimObjectType type) {
  auto r = record({"requestDataOnSimObjectType", h, 0,
                   {double(requestId), double(defineId), double(radiusMeters), double(static_cast<uint32_t>(type))},
                   {}, {}});
  // Only object types the test scripted get replies; the lookup happens before the ok check but is
  // used only after it.
  auto objects = objectsOfType_.find(static_cast<uint32_t>(type));
  if (!r.ok() || objects == objectsOfType_.end()) return r;
  // operator[] creates an empty definition for an unknown defineId, so each object then gets a
  // message with no datums rather than an exception.
  const auto& datums = conn(h)->definitions[defineId];
  const auto n = static_cast<uint32_t>(objects->second.size());
  for (uint32_t i = 0; i < n; ++i) {
    std::vector<std::byte> m;
    RecvBuilder b(m, RecvId::SIMOBJECT_DATA_BYTYPE);
    // Each object gets its own message, numbered i + 1 of n, carrying current values with no
    // change filtering.
    b.u32(requestId).u32(objects->second[i]).u32(defineId).u32(0).u32(i + 1).u32(n).u32(static_cast<uint32_t>(datums.size()));
    for (const auto& d : datums) {
      double v[3] = {0, 0, 0};
      std::string text;
      // Only the first of the three values comes from numbers_; the others stay 0 for three-part
      // types.
      if (auto it = numbers_.find(d.name); it != numbers_.end()) v[0] = it->second;
      if (auto it = texts_.find(d.name); it != texts_.end()) text = it->second;
      std::vector<std::byte> datum(dataTypeSize(d.type));
      encodeDatum(d.type, v, text, datum.data());
      b.raw(datum.data(), datum.size());
    }
    b.finish();
    push(h, std::move(m));
  }
  return r;
}

LinkResult FakeSim::setDataOnSimObject(Handle h, uint32_t defineId, uint32_t objectId, uint32_t flags,
                                       uint32_t count, uint32_t unitSize, std::span<const std::byte> data) {
  auto r = record({"setDataOnSimObject", h, 0,
                   {double(defineId), double(objectId), double(flags), double(count), double(unitSize)}, {},
                   bytesOf(data)});
  if (!r.ok()) return r;
  auto* c = conn(h);
  uint32_t sendId = c->lastSendId;
  auto def = c->definitions.find(defineId);
  if (def == c->definitions.end()) {
    queueException(h, Exception::UNRECOGNIZED_ID, sendId, 1);
    return r;
  }
  // The fake stores tagged data only; untagged blocks are recorded and left to the test.
  if (!(flags & SetFlag::TAGGED)) return r;
  // Tagged data is a run of count records, each a 4-byte datum id followed by the datum, sized by
  // its type; an 8-byte datum advances pos by 12.
  size_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t datumId;
    // pos never exceeds data.size(), since it advances only after both size checks pass, so these
    // subtractions cannot wrap.
    if (data.size() - pos < 4) {
      // Each error queues one exception and stops the walk; records before it are already stored.
      queueException(h, Exception::SIZE_MISMATCH, sendId, 7);
      return r;
    }
    std::memcpy(&datumId, data.data() + pos, 4);
    const Datum* datum = nullptr;
    // If the definition holds duplicate datum ids, the last match wins.
    for (const auto& d : def->second)
      if (d.datumId == datumId) datum = &d;
    if (!datum) {
      queueException(h, Exception::DATUM_ID, sendId, 7);
      return r;
    }
    uint32_t n = dataTypeSize(datum->type);
    if (data.size() - pos - 4 < n) {
      queueException(h, Exception::SIZE_MISMATCH, sendId, 7);
      return r;
    }
    const std::byte* p = data.data() + pos + 4;
    double v[3];
    if (isStringType(datum->type)) {
      // Text is kept up to the first NUL within the datum's n bytes.
      texts_[datum->name] = std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
    } else if (decodeDatum(datum->type, p, n, v)) {
      numbers_[datum->name] = v[0];
    }
    pos += 4 + n;
  }
  return r;
}

// Builds one SIMOBJECT_DATA message for a request from the current values. With TAGGED, each datum
// is preceded by its id. With both CHANGED and TAGGED, unchanged datums are left out. With CHANGED
// alone, all datums are sent, but only if any changed. Without CHANGED, the message is sent every
// time.
void FakeSim::sendData(Handle h, Connection& c, uint32_t requestId, Request& r) {
  const auto& datums = c.definitions[r.defineId];
  // A datum added to the definition after the request starts with a NaN last value and so counts
  // as changed.
  r.last.resize(datums.size(), kNever);
  r.lastText.resize(datums.size());
  const bool tagged = r.flags & RequestFlag::TAGGED, changedOnly = r.flags & RequestFlag::CHANGED;
  std::vector<std::byte> payload;
  uint32_t count = 0;
  bool anyChanged = false;
  for (size_t i = 0; i < datums.size(); ++i) {
    const auto& d = datums[i];
    double v[3] = {0, 0, 0};
    std::string text;
    if (auto it = numbers_.find(d.name); it != numbers_.end()) v[0] = it->second;
    if (auto it = texts_.find(d.name); it != texts_.end()) text = it->second;
    // Numbers are compared by movedBeyond against the last value sent, not the previous
    // delivery's, since last changes only when a datum counts as changed.
    bool changed = isStringType(d.type) ? (std::isnan(r.last[i]) || text != r.lastText[i])
                                        : (std::isnan(r.last[i]) || movedBeyond(r.last[i], v[0], d.epsilon));
    anyChanged |= changed;
    // Example: with two datums, TAGGED and CHANGED, and only the second changed, count is 1 and
    // the payload is the second's id followed by its datum.
    if (changedOnly && tagged && !changed) continue;
    if (tagged) {
      auto* id = reinterpret_cast<const std::byte*>(&d.datumId);
      payload.insert(payload.end(), id, id + 4);
    }
    size_t at = payload.size();
    payload.resize(at + dataTypeSize(d.type));
    encodeDatum(d.type, v, text, payload.data() + at);
    ++count;
    // The comma operator puts both assignments under the one if.
    if (changed) r.last[i] = v[0], r.lastText[i] = text;
  }
  if (changedOnly && !anyChanged) return;
  std::vector<std::byte> m;
  RecvBuilder b(m, RecvId::SIMOBJECT_DATA);
  // The two fields after flags are written as 1 and 1, followed by the datum count.
  b.u32(requestId).u32(r.objectId).u32(r.defineId).u32(r.flags).u32(1).u32(1).u32(count);
  b.raw(payload.data(), payload.size()).finish();
  push(h, std::move(m));
}

// Walks every request on every connection. ONCE requests send on their first deliver of any period
// and never again; other requests send only when their period equals the one given.
void FakeSim::deliver(Period period) {
  for (auto& [h, c] : connections_) {
    for (auto& [requestId, r] : c.requests) {
      if (r.period == Period::ONCE) {
        if (r.doneOnce) continue;
        r.doneOnce = true;
      } else if (r.period != period) {
        continue;
      }
      sendData(h, c, requestId, r);
    }
  }
}

// This call and the event, menu, text and flight calls after it do nothing beyond record(): no
// variable changes, and nothing is queued except scripted exceptions.
LinkResult FakeSim::mapClientEventToSimEvent(Handle h, uint32_t eventId, std::string_view simEventName) {
  return record({"mapClientEventToSimEvent", h, 0, {double(eventId)}, {std::string(simEventName)}, {}});
}
LinkResult FakeSim::addClientEventToNotificationGroup(Handle h, uint32_t groupId, uint32_t eventId, bool maskable) {
  return record({"addClientEventToNotificationGroup", h, 0, {double(groupId), double(eventId), double(maskable)}, {}, {}});
}
LinkResult FakeSim::removeClientEvent(Handle h, uint32_t groupId, uint32_t eventId) {
  return record({"removeClientEvent", h, 0, {double(groupId), double(eventId)}, {}, {}});
}
LinkResult FakeSim::setNotificationGroupPriority(Handle h, uint32_t groupId, uint32_t priority) {
  return record({"setNotificationGroupPriority", h, 0, {double(groupId), double(priority)}, {}, {}});
}
LinkResult FakeSim::transmitClientEvent(Handle h, uint32_t objectId, uint32_t eventId, uint32_t data, uint32_t groupId,
                                        uint32_t flags) {
  return record({"transmitClientEvent", h, 0,
                 {double(objectId), double(eventId), double(data), double(groupId), double(flags)}, {}, {}});
}
LinkResult FakeSim::menuAddItem(Handle h, std::string_view text, uint32_t menuEventId, uint32_t data) {
  return record({"menuAddItem", h, 0, {double(menuEventId), double(data)}, {std::string(text)}, {}});
}
LinkResult FakeSim::menuDeleteItem(Handle h, uint32_t menuEventId) {
  return record({"menuDeleteItem", h, 0, {double(menuEventId)}, {}, {}});
}
LinkResult FakeSim::text(Handle h, uint32_t type, float durationSeconds, uint32_t eventId, std::string_view text) {
  return record({"text", h, 0, {double(type), durationSeconds, double(eventId)}, {std::string(text)}, {}});
}
LinkResult FakeSim::flightLoad(Handle h, std::string_view fileName) {
  return record({"flightLoad", h, 0, {}, {std::string(fileName)}, {}});
}
LinkResult FakeSim::flightSave(Handle h, std::string_view fileName, std::string_view title,
                               std::string_view description, uint32_t flags) {
  return record({"flightSave", h, 0, {double(flags)},
                 {std::string(fileName), std::string(title), std::string(description)}, {}});
}
LinkResult FakeSim::flightPlanLoad(Handle h, std::string_view fileName) {
  return record({"flightPlanLoad", h, 0, {}, {std::string(fileName)}, {}});
}
LinkResult FakeSim::requestFacilitiesList(Handle h, FacilityListType type, uint32_t requestId) {
  auto r = record({"requestFacilitiesList", h, 0, {double(static_cast<uint32_t>(type)), double(requestId)}, {}, {}});
  // Only AIRPORT requests with scripted airports get a reply, with all airports in one message.
  if (!r.ok() || type != FacilityListType::AIRPORT || airports_.empty()) return r;
  std::vector<std::byte> m;
  RecvBuilder b(m, RecvId::AIRPORT_LIST);
  // After the request id come the airport count, then 0 and 1, then one fixed-width ICAO field and
  // three doubles per airport.
  b.u32(requestId).u32(static_cast<uint32_t>(airports_.size())).u32(0).u32(1);
  for (const auto& a : airports_)
    b.text(a.icao, recv::facilities::AIRPORT_ICAO_LEN).f64(a.latitude).f64(a.longitude).f64(a.altitude);
  b.finish();
  push(h, std::move(m));
  return r;
}

void FakeSim::queueMetar(Handle h, uint32_t requestId, const std::string& key) {
  auto it = metars_.find(key);
  // With no METAR scripted under the key, nothing is queued, and the request still succeeds.
  if (it == metars_.end()) return;
  std::vector<std::byte> m;
  RecvBuilder(m, RecvId::WEATHER_OBSERVATION).u32(requestId).cstr(it->second).finish();
  push(h, std::move(m));
}
// The weather mode, rate and observation setters do nothing beyond record().
LinkResult FakeSim::weatherSetModeGlobal(Handle h) { return record({"weatherSetModeGlobal", h, 0, {}, {}, {}}); }
LinkResult FakeSim::weatherSetModeCustom(Handle h) { return record({"weatherSetModeCustom", h, 0, {}, {}, {}}); }
LinkResult FakeSim::weatherSetDynamicUpdateRate(Handle h, uint32_t rate) {
  return record({"weatherSetDynamicUpdateRate", h, 0, {double(rate)}, {}, {}});
}
LinkResult FakeSim::weatherSetObservation(Handle h, uint32_t seconds, std::string_view metar) {
  return record({"weatherSetObservation", h, 0, {double(seconds)}, {std::string(metar)}, {}});
}
LinkResult FakeSim::weatherRequestObservationAtStation(Handle h, uint32_t requestId, std::string_view icao) {
  auto r = record({"weatherRequestObservationAtStation", h, 0, {double(requestId)}, {std::string(icao)}, {}});
  if (r.ok()) queueMetar(h, requestId, std::string(icao));
  return r;
}
LinkResult FakeSim::weatherRequestObservationAtNearestStation(Handle h, uint32_t requestId, float lat, float lon) {
  auto r = record({"weatherRequestObservationAtNearestStation", h, 0, {double(requestId), lat, lon}, {}, {}});
  // The nearest-station and interpolated requests ignore their coordinates and answer every time
  // from the same scripted entry.
  if (r.ok()) queueMetar(h, requestId, "");
  return r;
}
LinkResult FakeSim::weatherRequestInterpolatedObservation(Handle h, uint32_t requestId, float lat, float lon,
                                                          float alt) {
  auto r = record({"weatherRequestInterpolatedObservation", h, 0, {double(requestId), lat, lon, alt}, {}, {}});
  if (r.ok()) queueMetar(h, requestId, "");
  return r;
}
// The client-data, AI and camera calls do nothing beyond record(); setClientData keeps a copy of
// its bytes.
LinkResult FakeSim::mapClientDataNameToId(Handle h, std::string_view name, uint32_t clientDataId) {
  return record({"mapClientDataNameToId", h, 0, {double(clientDataId)}, {std::string(name)}, {}});
}
LinkResult FakeSim::createClientData(Handle h, uint32_t clientDataId, uint32_t size, uint32_t flags) {
  return record({"createClientData", h, 0, {double(clientDataId), double(size), double(flags)}, {}, {}});
}
LinkResult FakeSim::addToClientDataDefinition(Handle h, uint32_t defineId, uint32_t offset, uint32_t sizeOrType,
                                              float epsilon, uint32_t datumId) {
  return record({"addToClientDataDefinition", h, 0,
                 {double(defineId), double(offset), double(sizeOrType), epsilon, double(datumId)}, {}, {}});
}
LinkResult FakeSim::requestClientData(Handle h, uint32_t clientDataId, uint32_t requestId, uint32_t defineId,
                                      Period period, uint32_t flags, uint32_t origin, uint32_t interval,
                                      uint32_t limit) {
  return record({"requestClientData", h, 0,
                 {double(clientDataId), double(requestId), double(defineId), double(static_cast<uint32_t>(period)),
                  double(flags), double(origin), double(interval), double(limit)},
                 {}, {}});
}
LinkResult FakeSim::setClientData(Handle h, uint32_t clientDataId, uint32_t defineId, uint32_t flags,
                                  std::span<const std::byte> data) {
  return record({"setClientData", h, 0, {double(clientDataId), double(defineId), double(flags)}, {}, bytesOf(data)});
}
LinkResult FakeSim::aiRemoveObject(Handle h, uint32_t objectId, uint32_t requestId) {
  return record({"aiRemoveObject", h, 0, {double(objectId), double(requestId)}, {}, {}});
}
LinkResult FakeSim::cameraSetRelative6Dof(Handle h, std::string_view viewName, float dx, float dy, float dz,
                                          float pitch, float bank, float heading) {
  return record({"cameraSetRelative6Dof", h, 0, {dx, dy, dz, pitch, bank, heading}, {std::string(viewName)}, {}});
}

}  // namespace vexlor::sim
