// AI traffic: scanning for objects, their slots and requests, and the receipt of their data.
#include "sim/traffic/ai_traffic.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sim/session/session_ids.h"

namespace vexlor::sim::traffic {
namespace {

constexpr std::uint32_t kEvObjectRemoved = 14;
// The simulator's freeze events, mapped on the traffic connection and sent to AI objects.
constexpr std::uint32_t kEvFreezeLatLon = 0xFADE1148, kEvFreezeAltitude = 0xFADE1149, kEvFreezeAttitude = 0xFADE114A;
// The cap on deletionList_: once this many ATC ids are kept, remember drops the oldest.
constexpr std::size_t kMostRemembered = 256;
// Request ids are the slot index minus a base, wrapping in unsigned arithmetic. Slot 3 gives
// 0xE0000003 for its main request and 0xF0000003 for its strings request, and received adds the
// bases back to find the slot.
constexpr std::uint32_t kMainRequestBase = 0x20000000;   // request id = slot - this
constexpr std::uint32_t kStringsRequestBase = 0x10000000;
// The first scan reaches twice as far as the repeated ones.
constexpr std::uint32_t kFirstScanRadius = 200000;
constexpr std::uint32_t kRepeatScanRadius = 100000;
constexpr std::string_view kUserSimVar = "IS USER SIM";
constexpr std::string_view kUserSimUnits = "Bool";

constexpr const char* kBadTag = "*** ERROR **** Bad tag %d [x%04x] in AI data returned ...";
constexpr const char* kSupplied = "%s Object ID %d supplied";
constexpr const char* kRequestTrace = "RequestDataOnSimObject for AI Aircraft id=%d [0x%05X]";
constexpr const char* kAircraftLine1 =
    "AIRCRAFT %s: Ref=%d [x%04X],OnGnd=%d,Tail=\"%s\",Airline=\"%s\",Flight=\"%s\",Type=\"%s\"";
constexpr const char* kAircraftLine2 = "   Lat=%.4f,Lon=%.4f,Alt=%d,Gnd=%d, GS=%d,AS=%d,VS=%d,Pch=%.1f,Bnk=%.1f,COM1=%04X";
constexpr const char* kAircraftLine3 = "   State=\"%s\" [%d], Runway=\"%s\", From=\"%s\", To=\"%s\"%s";
constexpr const char* kAircraftLine4 = "   Airborne count = %d";

std::uint32_t requestId(std::uint32_t slot, std::uint32_t base) { return slot - base; }

}  // namespace

// The tag must be 1..26, since aiRow gives null for any other. Four raw bytes are read at the
// row's position.
float AiSlot::f32(std::uint32_t t) const {
  float v;
  std::memcpy(&v, record.data() + aiRow(t)->position, 4);
  return v;
}
std::int32_t AiSlot::i32(std::uint32_t t) const {
  const AiRow* row = aiRow(t);
  std::int32_t v = 0;
  // Only the row's own bytes are copied into a zeroed integer, so the 2-byte COM and transponder
  // rows read with their upper bytes 0 on a little-endian host.
  std::memcpy(&v, record.data() + row->position, std::min<std::uint32_t>(row->size, 4));
  return v;
}
std::string_view AiSlot::text(std::uint32_t t) const {
  const AiRow* row = aiRow(t);
  const char* p = reinterpret_cast<const char*>(record.data() + row->position);
  // strnlen caps the length at the row's size, so a field with no terminator still ends within
  // itself.
  return {p, strnlen(p, row->size)};
}

AiTraffic::AiTraffic(TrafficDeps deps, TrafficSettings settings)
    : deps_(std::move(deps)),
      settings_(settings),
      tables_(*deps_.area),
      slots_(std::max<std::uint32_t>(settings.slotCount, 1)),
      link_(deps_.link),
      random_(deps_.seed) {
  // The tables start with the configured limits; clearSlots later re-applies whatever the table
  // headers then hold.
  tables_.reset(settings_.airRange, settings_.groundRange, settings_.groundRangeOnGround, settings_.idOption);
}

void AiTraffic::log(std::string_view text) const { deps_.log->line(text); }

void AiTraffic::logf(const char* format, ...) const {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text longer than 1023 characters is cut off by vsnprintf.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log(text);
}

// --- scanning -------------------------------------------------------------------------------

Handle AiTraffic::handle() {
  // Without a trafficHandle provider the result is kNoHandle, and nothing is defined or
  // subscribed.
  const Handle h = deps_.trafficHandle ? deps_.trafficHandle() : kNoHandle;
  if (link_ == nullptr || h == kNoHandle) return h;
  // Definitions are redone only when the handle changes. Subscriptions are also redone after
  // startScanning clears subscribedOn_, so a restart resubscribes on the same connection without
  // defining the data twice.
  if (definedOn_ != h) addDefinitions(*link_, h);
  if (subscribedOn_ != h) {
    // The handle is marked before the calls, and their results are ignored. A failed subscription
    // is therefore not retried until the handle changes or scanning restarts.
    subscribedOn_ = h;
    (void)link_->subscribeToSystemEvent(h, ids::kEvObjectAdded, "ObjectAdded");
    (void)link_->subscribeToSystemEvent(h, kEvObjectRemoved, "ObjectRemoved");
    (void)link_->mapClientEventToSimEvent(h, kEvFreezeLatLon, "FREEZE_LATITUDE_LONGITUDE_SET");
    (void)link_->mapClientEventToSimEvent(h, kEvFreezeAltitude, "FREEZE_ALTITUDE_SET");
    (void)link_->mapClientEventToSimEvent(h, kEvFreezeAttitude, "FREEZE_ATTITUDE_SET");
  }
  return h;
}

void AiTraffic::startScanning() {
  // Every tracked object's requests are stopped and the slots emptied before subscribing afresh.
  clearSlots();
  subscribedOn_ = kNoHandle;  // subscribe afresh
  (void)handle();
}

void AiTraffic::restartScanning() { startScanning(); }

void AiTraffic::addDefinitions(SimLink& link, Handle h) {
  link_ = &link;
  definedOn_ = h;
  // tagNo counts every row, skipped ones included, so each datum id sent equals its row's index +
  // 1 and aiRow can resolve it on receipt.
  std::uint32_t tagNo = 0;
  for (const AiRow& row : aiRows()) {
    ++tagNo;
    // Without airport data the From and To rows are never requested, and their fields stay empty.
    if (!settings_.airportData && (tagNo == tag::kFrom || tagNo == tag::kTo)) continue;
    // With extended data, tags 22..26 go into the strings definition, which is requested only
    // after a slot's first complete update. Otherwise all rows share one definition.
    const std::uint32_t def =
        settings_.extendedData && tagNo >= kFirstStringTag ? ids::kDefAiTrafficStrings : ids::kDefAiTraffic;
    (void)link.addToDataDefinition(h, def, row.variable, row.units, row.type, settings_.useEpsilon ? row.epsilon : 0.0f,
                                   tagNo);
  }
  // The scans name the user-aircraft definition; a separate AI client needs its own.
  if (deps_.mainHandle && h != deps_.mainHandle())
    (void)link.addToDataDefinition(h, ids::kDefUserSim, kUserSimVar, kUserSimUnits, DataType::INT32, 0, 0xFFFFFFFFu);
}

// Both scans ask only for the user-sim variable of each aircraft and helicopter within the radius.
// Their replies arrive as SIMOBJECT_DATA_BYTYPE, and message uses only the object ids.
void AiTraffic::firstScans() {
  const Handle h = handle();
  if (link_ == nullptr || h == kNoHandle) return;
  (void)link_->requestDataOnSimObjectType(h, ids::kReqAiAircraft, ids::kDefUserSim, kFirstScanRadius, SimObjectType::AIRCRAFT);
  (void)link_->requestDataOnSimObjectType(h, ids::kReqAiHelicopter, ids::kDefUserSim, kFirstScanRadius, SimObjectType::HELICOPTER);
}

void AiTraffic::repeatScans() {
  const Handle h = handle();
  if (link_ == nullptr || h == kNoHandle) return;
  (void)link_->requestDataOnSimObjectType(h, ids::kReqAiAircraft, ids::kDefUserSim, kRepeatScanRadius, SimObjectType::AIRCRAFT);
  (void)link_->requestDataOnSimObjectType(h, ids::kReqAiHelicopter, ids::kDefUserSim, kRepeatScanRadius, SimObjectType::HELICOPTER);
}

void AiTraffic::message(const RecvView& view) {
  switch (view.id()) {
    // Only additions are filtered by type. A removal is taken for any object id, and objectRemoved
    // ignores ids that are not tracked.
    case RecvId::EVENT_OBJECT_ADDREMOVE: {
      auto event = view.u32(recv::event::EVENT_ID);
      auto object = view.u32(recv::event::DATA);
      auto type = view.u32(recv::object_addremove::OBJECT_TYPE);
      if (!event || !object) return;
      if (*event == ids::kEvObjectAdded) {
        const auto t = static_cast<SimObjectType>(type.value_or(0));
        if (t != SimObjectType::AIRCRAFT && t != SimObjectType::HELICOPTER) return;
        if (logOn(bits::kObjects)) logf(kSupplied, "Added", static_cast<int>(*object));
        // Marked as announced, which logObject reports as ADDED rather than UPDATED.
        objectSeen(*object, false, true);
      } else if (*event == kEvObjectRemoved) {
        objectRemoved(*object);
      }
      return;
    }
    case RecvId::SIMOBJECT_DATA_BYTYPE: {
      auto request = view.u32(recv::data::REQUEST_ID);
      auto object = view.u32(recv::data::OBJECT_ID);
      if (!request || !object || *object == 0) return;
      // A tracked aircraft the scan still reports is being received: one that is frozen sends no
      // changes, and the watchdog must not take that silence for a stall and empty the tables.
      if (slotOf(*object) != nullptr) lastDataMs_ = deps_.clock->nowMs();
      // The aircraft and helicopter scans lead to per-second change requests; the ground request
      // asks for a single reply.
      if (*request == ids::kReqAiAircraft || *request == ids::kReqAiHelicopter) objectSeen(*object, false);
      else if (*request == ids::kReqAiGround) objectSeen(*object, true);
      return;
    }
    case RecvId::SIMOBJECT_DATA: {
      auto define = view.u32(recv::data::DEFINE_ID);
      // Both definitions arrive here, and received works out the slot from the request id.
      if (define && (*define == ids::kDefAiTraffic || *define == ids::kDefAiTrafficStrings)) received(view);
      return;
    }
    default: return;
  }
}

// A linear search over the used slots; the first match wins.
AiSlot* AiTraffic::slotOf(std::uint32_t objectId) {
  for (auto& s : slots_)
    if (s.used && s.objectId == objectId) return &s;
  return nullptr;
}

void AiTraffic::objectSeen(std::uint32_t objectId, bool once, bool announced) {
  // An object already tracked keeps its slot and requests, so a scan that reports it again changes
  // nothing.
  if (slotOf(objectId) != nullptr) return;
  // The user's own aircraft comes with the scans of its type; it is not traffic.
  if (objectId == kUserObject || objectId == 1) {
    // The object id 1 is the user's in the simulator's numbering; AI objects never have it.
    return;
  }
  auto free = std::find_if(slots_.begin(), slots_.end(), [](const AiSlot& s) { return !s.used; });
  if (free == slots_.end()) return;  // a full slot table drops new objects
  const auto index = static_cast<std::uint32_t>(free - slots_.begin());
  *free = AiSlot{};
  free->used = true;
  free->objectId = objectId;
  free->announced = announced;
  const Handle h = handle();
  // Without a connection the slot stays used but has no request, and slotOf keeps finding it.
  if (link_ == nullptr || h == kNoHandle) return;
  if (link_->requestDataOnSimObject(h, requestId(index, kMainRequestBase), ids::kDefAiTraffic, objectId,
                                    once ? Period::ONCE : Period::SECOND,
                                    RequestFlag::CHANGED | RequestFlag::TAGGED)
          .ok()) {
    // The packet's send id is remembered so that traceSendId can tie a later report on that send
    // id to this object.
    requestSendIds_[link_->getLastSentPacketId(h)] = objectId;
    // The map holds at most four entries per slot, and the lowest send id is evicted first: with 8
    // slots, the 33rd entry evicts the smallest.
    if (requestSendIds_.size() > 4 * slots_.size()) requestSendIds_.erase(requestSendIds_.begin());
  }
}

// Period NEVER ends each request. The strings request is stopped only if it was ever made.
void AiTraffic::stopRequests(const AiSlot& slot, std::uint32_t index) {
  const Handle h = handle();
  if (link_ == nullptr || h == kNoHandle) return;
  (void)link_->requestDataOnSimObject(h, requestId(index, kMainRequestBase), ids::kDefAiTraffic, slot.objectId,
                                      Period::NEVER, 0);
  if (slot.extendedRequested)
    (void)link_->requestDataOnSimObject(h, requestId(index, kStringsRequestBase), ids::kDefAiTrafficStrings,
                                        slot.objectId, Period::NEVER, 0);
}

void AiTraffic::objectRemoved(std::uint32_t objectId) {
  AiSlot* slot = slotOf(objectId);
  if (slot == nullptr) return;
  const auto index = static_cast<std::uint32_t>(slot - slots_.data());
  stopRequests(*slot, index);
  // The counters are lowered only for a counted slot, and on the side it was counted on, so the
  // totals keep matching the counted slots.
  if (slot->flags & slot_flags::kCounted) {
    --total_;
    if (slot->flags & slot_flags::kCountedOnGround) --groundCount_;
    else --airCount_;
  }
  // Both tables are addressed with the negated id, wrapping in unsigned arithmetic: object 5
  // becomes 0xFFFFFFFB.
  tables_.freeId(Table::Air, 0u - objectId);
  tables_.freeId(Table::Ground, 0u - objectId);
  *slot = AiSlot{};
}

void AiTraffic::clearSlots() {
  for (std::uint32_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].used) stopRequests(slots_[i], i);
  for (auto& s : slots_) s = AiSlot{};
  total_ = groundCount_ = airCount_ = 0;
  requestSendIds_.clear();
  // This re-applies the limits and id option the table headers hold now, so values clients wrote
  // survive the clearing.
  tables_.reset(tables_.headerByte(Table::Air, kRangeLimitByte), tables_.headerByte(Table::Ground, kRangeLimitByte),
                tables_.headerByte(Table::Ground, kGroundRangeOnGroundByte), tables_.headerByte(Table::Air, kIdOptionByte));
}

void AiTraffic::freeSlots() {
  // Unlike clearSlots, this sends no stop requests and leaves the counters and tables unchanged.
  for (auto& s : slots_) s = AiSlot{};
  requestSendIds_.clear();
}

std::optional<std::string> AiTraffic::traceSendId(std::uint32_t sendId) {
  auto it = requestSendIds_.find(sendId);
  if (it == requestSendIds_.end()) return std::nullopt;
  const std::uint32_t objectId = it->second;
  requestSendIds_.erase(it);
  char text[128];
  std::snprintf(text, sizeof text, kRequestTrace, static_cast<int>(objectId), objectId);
  // Only send ids recorded by objectSeen match. The entry is removed, so the same send id then
  // returns nullopt.
  objectRemoved(objectId);  // an object the simulator refuses to serve is not tracked any more
  return std::string(text);
}

void AiTraffic::stoppedSummary(int& maxAircraft, int& deleted) {
  maxAircraft = maxCount_;
  deleted = deleted_;
}

void AiTraffic::nearestAirports(std::span<const std::byte> items, std::uint32_t count) {
  airports_.clear();
  airportPlaces_.clear();
  namespace f = recv::facilities;
  // Only whole records that fit in items are read: if count says 3 but the bytes hold 2.5 records,
  // two are read.
  for (std::uint32_t i = 0; i < count && (i + 1) * f::AIRPORT_SIZE <= items.size(); ++i) {
    const std::byte* item = items.data() + i * f::AIRPORT_SIZE;
    const char* p = reinterpret_cast<const char*>(item);
    // The ICAO code ends at its first NUL or at AIRPORT_ICAO_LEN characters.
    airports_.emplace_back(p, strnlen(p, f::AIRPORT_ICAO_LEN));
    AirportPlace place{};
    std::memcpy(&place.lat, item + f::AIRPORT_LAT, 8);
    std::memcpy(&place.lon, item + f::AIRPORT_LON, 8);
    std::memcpy(&place.altM, item + f::AIRPORT_ALT, 8);
    airportPlaces_.push_back(place);
  }
}

std::optional<AiTraffic::AirportPlace> AiTraffic::airport(std::string_view icao) const {
  while (!icao.empty() && (icao.back() == ' ' || icao.back() == 0)) icao.remove_suffix(1);
  if (icao.empty()) return std::nullopt;
  for (std::size_t i = 0; i < airports_.size(); ++i)
    if (airports_[i] == icao && std::isfinite(airportPlaces_[i].lat) && std::isfinite(airportPlaces_[i].lon))
      return airportPlaces_[i];
  return std::nullopt;
}

// --- receipt ----------------------------------------------------------------------------------

void AiTraffic::received(const RecvView& view) {
  auto request = view.u32(recv::data::REQUEST_ID);
  auto object = view.u32(recv::data::OBJECT_ID);
  auto count = view.u32(recv::data::DEFINE_COUNT);
  if (!request || !object || !count) return;
  // The request id names a slot; it is believed only when the slot tracks that very object.
  std::uint32_t index = *request + kMainRequestBase;
  if (index >= slots_.size()) index = *request + kStringsRequestBase;
  if (index >= slots_.size()) return;
  AiSlot& slot = slots_[index];
  // An id that resolves to a slot now holding a different object is dropped, so a reused slot
  // ignores late data meant for the object it held before.
  if (!slot.used || slot.objectId != *object) return;
  lastDataMs_ = deps_.clock->nowMs();

  std::uint32_t at = recv::data::DATA;
  for (std::uint32_t n = 0; n < *count; ++n) {
    auto tagged = view.u32(at);
    if (!tagged) break;  // a short message ends where its bytes end
    const AiRow* row = aiRow(*tagged);
    if (row == nullptr) {
      logf(kBadTag, static_cast<int>(*tagged), *tagged);
      break;
    }
    // Each datum is a 4-byte tag followed by the full width of its type. at advances by that whole
    // amount even though only the row's size is stored.
    const std::uint32_t datumSize = dataTypeSize(row->type);
    auto datum = view.slice(at + 4, datumSize);
    // An unknown tag, or a datum past the end of the message, stops the loop; the rows read before
    // it are kept.
    if (datum.empty()) break;
    // Only the row's own bytes: a 2-byte field of a 4-byte integer, a string cut and terminated.
    const bool isString = row->type == DataType::STRING8 || row->type == DataType::STRING32 || row->type == DataType::STRING64;
    // A STRING8 row keeps 7 of its 8 bytes and gets a terminator at position + size.
    std::memcpy(slot.record.data() + row->position, datum.data(), std::min(datumSize, static_cast<std::uint32_t>(row->size)));
    if (isString) slot.record[row->position + row->size] = 0;
    // Tags 1..10 each set bit tag - 1. The update waits until all ten bits (0x3FF) have arrived at
    // least once.
    if (*tagged <= kBasicRows) slot.flags |= 1u << (*tagged - 1);
    switch (row->kind) {
      case RowKind::State:
        // An unrecognised state text keeps the previous code, and stateCopy follows whatever state
        // results.
        if (auto code = parseState(slot.text(*tagged))) slot.state = *code;
        slot.stateCopy = slot.state;
        break;
      case RowKind::Runway: slot.runway = parseRunway(slot.text(*tagged)); break;
      case RowKind::Parking: slot.parking = parseParking(slot.text(*tagged)); break;
      case RowKind::OnGround:
      case RowKind::Plain: break;
    }
    at += 4 + datumSize;
  }

  const bool complete = (slot.flags & kBasicMask) == kBasicMask;
  // While a dialog is open the data is stored but no update runs.
  if (!complete || dialogOpen()) return;
  update(slot);
  if (!slot.used) return;  // deleted by the update
  // The strings request is made once per slot, after its first complete update.
  if (settings_.extendedData && !slot.extendedRequested && link_ != nullptr && handle() != kNoHandle) {
    slot.extendedRequested = true;
    (void)link_->requestDataOnSimObject(handle(), requestId(index, kStringsRequestBase), ids::kDefAiTrafficStrings,
                                        slot.objectId, Period::SECOND, RequestFlag::CHANGED | RequestFlag::TAGGED);
  }
  if (logOn(bits::kObjects)) logObject(slot);
  // A slot that appears while traffic is frozen is frozen on its first complete update. If no
  // connection let the events go out, slot.frozen stays false and the next complete receipt tries
  // again.
  if (frozen_ && !slot.frozen) freezeSlot(slot, true);
  // Aircraft the user removed come back with the same ATC id when the simulator recreates them.
  const std::string_view atc = slot.text(tag::kAtcId);
  // An ATC id found in the deletion list is deleted on a complete update, unless the slot is
  // already marked deleted.
  if (settings_.autoDelete && !atc.empty() && !(slot.flags & slot_flags::kDeleted) &&
      std::find(deletionList_.begin(), deletionList_.end(), atc) != deletionList_.end())
    (void)deleteAircraft(slot.objectId);
}

void AiTraffic::remember(std::string_view atcId) {
  // Empty and duplicate ids are ignored; when the list is full, the oldest id is dropped.
  if (atcId.empty() || std::find(deletionList_.begin(), deletionList_.end(), atcId) != deletionList_.end()) return;
  if (deletionList_.size() >= kMostRemembered) deletionList_.erase(deletionList_.begin());
  deletionList_.emplace_back(atcId);
}

void AiTraffic::freezeSlot(AiSlot& slot, bool on) {
  const Handle h = handle();
  if (link_ == nullptr || h == kNoHandle) return;
  // slot.frozen is set only when a connection exists, so a slot skipped here is tried again by
  // received or freeze.
  slot.frozen = on;
  for (std::uint32_t event : {kEvFreezeLatLon, kEvFreezeAltitude, kEvFreezeAttitude})
    (void)link_->transmitClientEvent(h, slot.objectId, event, on ? 1 : 0, GroupPriority::HIGHEST,
                                     EventFlag::GROUPID_IS_PRIORITY);
}

// frozen_ is recorded even without a connection. Slots already in the wanted state, and deleted
// ones, get no events.
void AiTraffic::freeze(bool on) {
  frozen_ = on;
  for (auto& s : slots_)
    if (s.used && !(s.flags & slot_flags::kDeleted) && s.frozen != on) freezeSlot(s, on);
}

void AiTraffic::positionChanged() {
  // The user's parking place is taken afresh once the new position has reached the OffsetArea.
  reservedKnown_ = false;
  reservedPending_ = true;
}

void AiTraffic::plannedFlight(std::string_view departure, std::string_view destination) {
  auto known = [](std::string_view icao) {
    while (!icao.empty() && (icao.back() == ' ' || icao.back() == 0)) icao.remove_suffix(1);
    return icao == "????" ? std::string() : std::string(icao);
  };
  plannedFrom_ = known(departure);
  plannedTo_ = known(destination);
}

void AiTraffic::logObject(AiSlot& slot) {
  // Each slot is logged at most once, on a complete update while object logging is on.
  if (slot.flags & slot_flags::kLogged) return;
  slot.flags |= slot_flags::kLogged;
  std::string from(slot.text(tag::kFrom)), to(slot.text(tag::kTo));
  logf(kAircraftLine1, slot.announced ? "ADDED" : "UPDATED", static_cast<int>(slot.objectId), slot.objectId, slot.i32(tag::kOnGround),
       std::string(slot.text(tag::kAtcId)).c_str(), std::string(slot.text(tag::kAirline)).c_str(),
       std::string(slot.text(tag::kFlight)).c_str(), std::string(slot.text(tag::kAtcType)).c_str());
  // COM1 is masked to its low 16 bits, the BCD frequency that the 2-byte row holds.
  logf(kAircraftLine2, slot.f32(tag::kLatitude), slot.f32(tag::kLongitude), static_cast<int>(slot.f32(tag::kAltitude)),
       static_cast<int>(slot.f32(tag::kGroundAltitude)), static_cast<int>(slot.f32(tag::kGroundSpeed)),
       static_cast<int>(slot.f32(tag::kAirspeed)), static_cast<int>(slot.f32(tag::kVerticalSpeed)),
       slot.f32(tag::kPitch), slot.f32(tag::kBank), static_cast<unsigned>(slot.i32(tag::kCom1)) & 0xFFFF);
  // An unknown state prints as -1, and the trailing %s is always given an empty string.
  logf(kAircraftLine3, std::string(slot.text(tag::kState)).c_str(), slot.state == kUnknownState ? -1 : slot.state,
       std::string(slot.text(tag::kRunway)).c_str(), from.c_str(), to.c_str(), "");
  logf(kAircraftLine4, airCount_);
}

}  // namespace vexlor::sim::traffic
