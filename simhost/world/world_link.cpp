// WorldLink: connections, data definitions and requests, events and the other calls, served by the world.
#include "simhost/world/world_link.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/text.h"
#include "sim/link/datum.h"
#include "simhost/world/airports.h"
#include "simhost/world/units.h"

namespace vexlor::world {
namespace {

using sim::DataType;
using sim::Exception;
using sim::Handle;
using sim::LinkResult;
using sim::Period;
using sim::RecvId;

// Sentinel written in the group-id field of events that come from no notification group, and
// returned by subscription() when nothing matches.
constexpr uint32_t kUnused = 0xFFFFFFFFu;
// Upper bound on a client data area's size and on where any client datum may end inside one.
constexpr uint32_t kMaxClientArea = 8192;
// requestFacilitiesList lists only airports within this many nautical miles of the aircraft.
constexpr double kAirportRadiusNm = 100;
// Parameter positions reported in exceptions (1-based, as the calls list their arguments).
constexpr uint32_t kParamName = 2, kParamUnits = 3, kParamType = 4, kParamId = 1;

// Names accepted by subscribeToSystemEvent, matched ignoring case. The subscription stores this
// table's spelling, so the observer callbacks can compare names exactly.
constexpr std::string_view kSystemEvents[] = {
    "1sec", "4sec", "6Hz", "AircraftLoaded", "Crashed", "CrashReset", "FlightLoaded", "FlightSaved",
    "FlightPlanActivated", "FlightPlanDeactivated", "Frame", "Pause", "Paused", "PauseFrame", "PositionChanged",
    "Sim", "SimStart", "SimStop", "Sound", "Unpaused", "View", "WeatherModeChanged", "ObjectAdded",
    "ObjectRemoved", "MultiplayerClientStarted", "MultiplayerServerStarted", "MultiplayerSessionEnded",
    "TextEventCreated", "TextEventDestroyed",
};


// Serves link calls against the World and, as its observer, turns world happenings into messages
// queued per connection. It registers with the world on construction and unregisters on
// destruction.
class WorldLink final : public sim::SimLink, public WorldObserver {
 public:
  explicit WorldLink(World& world) : world_(world) { world_.addObserver(this); }
  ~WorldLink() override { world_.removeObserver(this); }

  // ------------------------------------------------------------------ connection
  sim::OpenResult open(const sim::OpenParams& params) override {
    // Each entry point opens a Scope, so wake-ups go out only when the outermost call returns.
    Scope scope(*this);
    // An empty client name is refused, and no handle is handed out.
    if (params.name.empty()) return {sim::kInvalidArg, sim::kNoHandle};
    // Handles start at 1 and only count up, so a closed handle is not given out again by this
    // link.
    Handle h = nextHandle_++;
    auto& c = conns_[h];
    c.name = std::string(params.name);
    c.notify = params.notify;
    c.notifyContext = params.notifyContext;
    // The OPEN reply is the first message queued, so the client's first dispatch sees it. Its
    // numeric fields are fixed values written as they stand.
    auto& q = begin(c);
    sim::RecvBuilder b(q, RecvId::OPEN);
    b.text(world_.appName(), sim::recv::open::APP_NAME_LEN).u32(4).u32(5).u32(12).u32(30293);
    b.u32(4).u32(5).u32(0).u32(0).u32(0).u32(0).finish();
    end(c);
    return {sim::kOk, h};
  }

  // Closing drops the connection with any undelivered messages. It then removes the menus this
  // link added for the handle. Their ids are collected first because removeMenu changes the list
  // being walked.
  LinkResult close(Handle h) override {
    if (!conns_.erase(h)) return sim::kFail;
    std::vector<uint32_t> menus;
    for (const auto& m : world_.menus())
      if (m.owner == this && m.connection == h) menus.push_back(m.menuEventId);
    for (auto id : menus) world_.removeMenu(h, id);
    return sim::kOk;
  }

  // The queue is swapped out before delivery. Messages queued by the handler land in the fresh
  // queue and wait for the next dispatch.
  LinkResult callDispatch(Handle h, sim::DispatchProc proc, void* context) override {
    Scope scope(*this);
    auto* c = find(h);
    if (!c) return sim::kFail;
    // Read before any handler runs, because a handler may close the connection and free c.
    bool quit = c->quit;
    std::vector<std::byte> batch;
    batch.swap(c->queue);
    // The handler may call back into the link, even close this connection: walk our own batch.
    for (size_t pos = 0; pos + 4 <= batch.size();) {
      // Each queued message starts with its own 4-byte total size, which moves pos to the next
      // message.
      uint32_t size;
      std::memcpy(&size, batch.data() + pos, 4);
      proc(batch.data() + pos, size, context);
      pos += size;
      // A handler closed this connection; c now dangles, so nothing more is touched.
      if (!find(h)) return sim::kOk;
    }
    batch.clear();
    if (c->queue.empty()) c->queue.swap(batch);  // keep the grown buffer for the next frames
    return quit ? sim::kPipeClosed : sim::kOk;
  }

  // call() bumps lastSendId for every call on a known handle, so this is the id of the client's
  // latest call and the one its exceptions carry. An unknown handle gives 0.
  uint32_t getLastSentPacketId(Handle h) override {
    auto* c = find(h);
    return c ? c->lastSendId : 0;
  }

  LinkResult requestEdition(Handle h) override {
    return call(h, [&](Conn& c) {
      auto& q = begin(c);
      sim::RecvBuilder(q, RecvId::EDITION).u32(1).finish();
      end(c);
    });
  }

  // ------------------------------------------------------------------ system events and states
  LinkResult subscribeToSystemEvent(Handle h, uint32_t eventId, std::string_view name) override {
    return call(h, [&](Conn& c) {
      auto known = std::find_if(std::begin(kSystemEvents), std::end(kSystemEvents),
                                [&](std::string_view n) { return platform::equalsIgnoreCase(n, name); });
      // raise returns void, so returning it just ends the call after queuing the exception.
      if (known == std::end(kSystemEvents)) return raise(c, Exception::NAME_UNRECOGNIZED, kParamName);
      // Subscribing an eventId again replaces its event name. Several eventIds may subscribe to
      // the same name, and each one gets its own message.
      c.subscriptions[eventId] = std::string(*known);
      // A client that subscribes while the simulation runs learns so at once.
      if (world_.running() && (*known == "SimStart" || *known == "Sim")) queueEvent(c, kUnused, eventId, 1);
    });
  }

  // Unsubscribing an id that was never subscribed queues an exception instead of failing the call.
  LinkResult unsubscribeFromSystemEvent(Handle h, uint32_t eventId) override {
    return call(h, [&](Conn& c) {
      if (!c.subscriptions.erase(eventId)) raise(c, Exception::UNRECOGNIZED_ID, kParamId);
    });
  }

  LinkResult requestSystemState(Handle h, uint32_t requestId, std::string_view state) override {
    return call(h, [&](Conn& c) {
      auto s = world_.systemState(state);
      // An unknown state name is reported as an exception on the call's second parameter.
      if (!s) return raise(c, Exception::NAME_UNRECOGNIZED, kParamName);
      auto& q = begin(c);
      sim::RecvBuilder(q, RecvId::SYSTEM_STATE)
          .u32(requestId).u32(s->integer).f32(s->value).text(s->text, sim::recv::system_state::STRING_LEN).finish();
      end(c);
    });
  }

  LinkResult setSystemState(Handle h, std::string_view state, uint32_t integer, float value,
                            std::string_view text) override {
    return call(h, [&](Conn& c) {
      // A state the world does not accept is reported against the first parameter, the state name.
      if (!world_.setSystemState(state, integer, value, text)) raise(c, Exception::NAME_UNRECOGNIZED, 1);
    });
  }

  // ------------------------------------------------------------------ data definitions
  LinkResult addToDataDefinition(Handle h, uint32_t defineId, std::string_view datumName, std::string_view unitsName,
                                 DataType type, float epsilon, uint32_t datumId) override {
    // Datum names are checked against the user aircraft's variable store; an unknown name is an
    // exception on parameter 2.
    return call(h, [&](Conn& c) {
      auto slot = world_.vars().find(datumName);
      if (!slot) return raise(c, Exception::NAME_UNRECOGNIZED, kParamName);
      const auto& info = world_.vars().info(*slot);
      // The requested data type must suit the variable's kind, e.g. a string variable needs a
      // string type.
      if (!typeFits(info.kind, type)) return raise(c, Exception::INVALID_DATA_TYPE, kParamType);
      // Only numbers take a units name, which must exist and fit the variable's dimension. Other
      // kinds keep the dimension's default unit.
      Unit unit{info.dim};
      if (info.kind == VarKind::Number) {
        auto u = findUnit(unitsName);
        if (!u || !unitFits(info.dim, *u)) return raise(c, Exception::NAME_UNRECOGNIZED, kParamUnits);
        unit = *u;
      }
      // The definition is created on its first datum. Datums keep the order they were added in,
      // and that order is their order on the wire.
      auto& def = c.definitions[defineId];
      def.push_back(Datum{datumId, type, epsilon, *slot, unit, info.kind, sim::dataTypeSize(type)});
    });
  }

  LinkResult clearDataDefinition(Handle h, uint32_t defineId) override {
    return call(h, [&](Conn& c) {
      if (!c.definitions.erase(defineId)) raise(c, Exception::UNRECOGNIZED_ID, kParamId);
    });
  }

  // Any earlier request with this requestId is dropped first, so a new call replaces it and
  // Period::NEVER just cancels. The checks run in order: definition (parameter 2), object (3),
  // then period (4).
  LinkResult requestDataOnSimObject(Handle h, uint32_t requestId, uint32_t defineId, uint32_t objectId, Period period,
                                    uint32_t flags, uint32_t origin, uint32_t interval, uint32_t limit) override {
    return call(h, [&](Conn& c) {
      std::erase_if(c.requests, [&](const Request& r) { return r.requestId == requestId; });
      if (period == Period::NEVER) return;
      if (!c.definitions.count(defineId)) return raise(c, Exception::UNRECOGNIZED_ID, 2);
      if (!world_.objectVars(objectId)) return raise(c, Exception::UNRECOGNIZED_ID, 3);
      // Periods beyond SECOND in the enum are refused; onFrame handles no others.
      if (static_cast<uint32_t>(period) > static_cast<uint32_t>(Period::SECOND))
        return raise(c, Exception::INVALID_ENUM, 4);
      // Nothing is sent here. onFrame serves the request from the next frame on, with its counters
      // at zero.
      c.requests.push_back(Request{requestId, defineId, objectId, period, flags, origin, interval, limit, 0, 0, false, {}, {}});
    });
  }

  // Answered at once, one message per object found, each numbered i + 1 of found.size(). Nothing
  // is stored for later frames.
  LinkResult requestDataOnSimObjectType(Handle h, uint32_t requestId, uint32_t defineId, uint32_t radiusMeters,
                                        sim::SimObjectType type) override {
    return call(h, [&](Conn& c) {
      auto def = c.definitions.find(defineId);
      if (def == c.definitions.end()) return raise(c, Exception::UNRECOGNIZED_ID, 2);
      std::vector<std::pair<uint32_t, const VarStore*>> found;
      // A radius of 0 means only the user aircraft, whatever the type, because the traffic scan
      // below needs a positive radius.
      bool user = type == sim::SimObjectType::USER || type == sim::SimObjectType::ALL || radiusMeters == 0;
      if (user) found.emplace_back(World::userObjectId(), &world_.vars());
      auto wanted = [type](AiKind kind) {
        switch (kind) {
          case AiKind::Airplane: return type == sim::SimObjectType::AIRCRAFT;
          case AiKind::Helicopter: return type == sim::SimObjectType::HELICOPTER;
          case AiKind::GroundVehicle: return type == sim::SimObjectType::GROUND;
        }
        return false;
      };
      if (radiusMeters > 0 && type != sim::SimObjectType::USER) {
        for (const auto& a : world_.traffic().aircraft()) {
          if (type != sim::SimObjectType::ALL && !wanted(a.kind)) continue;
          const auto& v = *a.vars;
          // Traffic latitude and longitude are stored in radians and converted to degrees here.
          // Nautical miles times 1852 gives metres, e.g. 5 nm is 9260 m, which is inside a 10000 m
          // radius.
          double nm = distanceNm(world_.latitudeDeg(), world_.longitudeDeg(),
                                 v.get(v.at("PLANE LATITUDE")) * 180 / std::numbers::pi, v.get(v.at("PLANE LONGITUDE")) * 180 / std::numbers::pi);
          if (nm * 1852 <= radiusMeters) found.emplace_back(a.objectId, a.vars.get());
        }
      }
      // An empty search is still answered, with object and counts zero, so the client learns that
      // nothing was found.
      if (found.empty()) {
        auto& q = begin(c);
        sim::RecvBuilder(q, RecvId::SIMOBJECT_DATA_BYTYPE).u32(requestId).u32(0).u32(defineId).u32(0).u32(0).u32(0).u32(0).finish();
        end(c);
        return;
      }
      // Without a Request, packData sends every datum untagged with flags 0.
      for (size_t i = 0; i < found.size(); ++i)
        packData(c, RecvId::SIMOBJECT_DATA_BYTYPE, requestId, found[i].first, defineId, 0, def->second,
                 *found[i].second, nullptr, static_cast<uint32_t>(i + 1), static_cast<uint32_t>(found.size()));
    });
  }

  // Two layouts are accepted. Tagged data is a list of (datum id, value) pairs. Untagged data is
  // whole copies of the definition.
  LinkResult setDataOnSimObject(Handle h, uint32_t defineId, uint32_t objectId, uint32_t flags, uint32_t count,
                                uint32_t unitSize, std::span<const std::byte> data) override {
    return call(h, [&](Conn& c) {
      auto def = c.definitions.find(defineId);
      if (def == c.definitions.end()) return raise(c, Exception::UNRECOGNIZED_ID, 1);
      VarStore* store = world_.objectVars(objectId);
      if (!store) return raise(c, Exception::UNRECOGNIZED_ID, 2);
      const auto& datums = def->second;
      size_t pos = 0;
      // Tagged entries are applied as they are read. A bad id or short data stops the loop with an
      // exception, and earlier entries stay applied. The size checks run before pos advances, so
      // pos never passes data.size().
      if (flags & sim::SetFlag::TAGGED) {
        for (uint32_t i = 0; i < count; ++i) {
          uint32_t id;
          if (data.size() - pos < 4) return raise(c, Exception::SIZE_MISMATCH, 7);
          std::memcpy(&id, data.data() + pos, 4);
          auto d = std::find_if(datums.begin(), datums.end(), [&](const Datum& x) { return x.datumId == id; });
          if (d == datums.end()) return raise(c, Exception::DATUM_ID, 7);
          if (data.size() - pos - 4 < d->size) return raise(c, Exception::SIZE_MISMATCH, 7);
          apply(*store, objectId, *d, data.data() + pos + 4);
          pos += 4 + d->size;
        }
        return;
      }
      // Untagged data must be count whole definitions. E.g. two FLOAT64 datums give defSize 16,
      // and count 3 needs exactly 48 bytes, of which only the last 16 (from offset 32) are
      // applied.
      uint32_t defSize = 0;
      for (const auto& d : datums) defSize += d.size;
      if (unitSize != defSize || count == 0 || data.size() != static_cast<size_t>(count) * defSize)
        return raise(c, Exception::SIZE_MISMATCH, 5);
      for (const auto& d : datums) {  // an array sets the object to its last element
        apply(*store, objectId, d, data.data() + (count - 1) * defSize + pos);
        pos += d.size;
      }
    });
  }

  // ------------------------------------------------------------------ client events
  LinkResult mapClientEventToSimEvent(Handle h, uint32_t eventId, std::string_view simEventName) override {
    return call(h, [&](Conn& c) {
      // Mapping an already mapped client event id is refused, and the old mapping is kept.
      if (c.eventMap.count(eventId)) return raise(c, Exception::EVENT_ID_DUPLICATE, kParamId);
      // Stored in upper case; eventTargets compares it exactly with the world's event name.
      c.eventMap[eventId] = platform::toUpperAscii(simEventName);
    });
  }

  // The event must be mapped first. The group is created on first use with the default priority.
  // Adding the same event again updates its maskable flag and moves it to the end.
  LinkResult addClientEventToNotificationGroup(Handle h, uint32_t groupId, uint32_t eventId, bool maskable) override {
    return call(h, [&](Conn& c) {
      if (!c.eventMap.count(eventId)) return raise(c, Exception::UNRECOGNIZED_ID, 2);
      auto& g = c.groups[groupId];
      std::erase_if(g.members, [&](const auto& m) { return m.first == eventId; });
      g.members.emplace_back(eventId, maskable);
    });
  }

  LinkResult removeClientEvent(Handle h, uint32_t groupId, uint32_t eventId) override {
    return call(h, [&](Conn& c) {
      auto g = c.groups.find(groupId);
      if (g == c.groups.end() ||
          !std::erase_if(g->second.members, [&](const auto& m) { return m.first == eventId; }))
        raise(c, Exception::UNRECOGNIZED_ID, 2);
    });
  }

  // Creates the group if needed, so a priority can be set before any member is added.
  LinkResult setNotificationGroupPriority(Handle h, uint32_t groupId, uint32_t priority) override {
    return call(h, [&](Conn& c) { c.groups[groupId].priority = priority; });
  }

  // The objectId and event checks come first. Then priority is either groupId itself, when
  // GROUPID_IS_PRIORITY is set, or the named group's priority.
  LinkResult transmitClientEvent(Handle h, uint32_t objectId, uint32_t eventId, uint32_t data, uint32_t groupId,
                                 uint32_t flags) override {
    return call(h, [&](Conn& c) {
      auto e = c.eventMap.find(eventId);
      if (e == c.eventMap.end()) return raise(c, Exception::UNRECOGNIZED_ID, 2);
      if (!world_.objectVars(objectId)) return raise(c, Exception::UNRECOGNIZED_ID, 1);
      uint32_t priority = groupId;
      if (!(flags & sim::EventFlag::GROUPID_IS_PRIORITY)) {
        auto g = c.groups.find(groupId);
        if (g == c.groups.end()) return raise(c, Exception::UNRECOGNIZED_ID, 4);
        priority = g->second.priority;
      }
      std::string name = e->second;  // the map may change while the event is routed
      // Events for an AI object are that object's, not the user aircraft's.
      if (objectId != sim::kUserObject && objectId != world_.userObjectId() && world_.aiObjectEvent(objectId, name, data)) return;
      world_.transmitEvent(name, data, priority);
    });
  }

  // ------------------------------------------------------------------ menus and text
  LinkResult menuAddItem(Handle h, std::string_view text, uint32_t menuEventId, uint32_t data) override {
    // The entry records this link and handle. close() can then remove it, and onMenuSelected
    // routes the selection back as an event.
    return call(h, [&](Conn&) { world_.addMenu(MenuEntry{std::string(text), h, menuEventId, data, this}); });
  }
  LinkResult menuDeleteItem(Handle h, uint32_t menuEventId) override {
    return call(h, [&](Conn&) { world_.removeMenu(h, menuEventId); });
  }
  LinkResult text(Handle h, uint32_t type, float durationSeconds, uint32_t eventId, std::string_view text) override {
    return call(h, [&](Conn& c) {
      // A text with the same eventId restarts its timer. Only positive durations get a timer,
      // which onFrame counts down; other texts stay until replaced.
      world_.showText(text, type, durationSeconds, eventId);
      std::erase_if(c.texts, [&](const PendingText& t) { return t.eventId == eventId; });
      if (durationSeconds > 0) c.texts.push_back({eventId, durationSeconds});
    });
  }

  // ------------------------------------------------------------------ flights
  LinkResult flightLoad(Handle h, std::string_view fileName) override {
    return call(h, [&](Conn& c) {
      // loadFlight returns an exception only on failure, reported against the file name parameter.
      if (auto ex = world_.loadFlight(fileName)) raise(c, *ex, 1);
    });
  }
  LinkResult flightSave(Handle h, std::string_view fileName, std::string_view title, std::string_view description,
                        uint32_t) override {
    return call(h, [&](Conn& c) {
      if (auto ex = world_.saveFlight(fileName, title, description)) raise(c, *ex, 1);
    });
  }
  LinkResult flightPlanLoad(Handle h, std::string_view fileName) override {
    return call(h, [&](Conn& c) {
      if (auto ex = world_.loadFlightPlan(fileName)) raise(c, *ex, 1);
    });
  }

  // ------------------------------------------------------------------ facilities
  LinkResult requestFacilitiesList(Handle h, sim::FacilityListType type, uint32_t requestId) override {
    return call(h, [&](Conn& c) {
      // kIds is indexed by the list type, so only types up to VOR are valid.
      if (static_cast<uint32_t>(type) > static_cast<uint32_t>(sim::FacilityListType::VOR))
        return raise(c, Exception::INVALID_ENUM, 1);
      static constexpr RecvId kIds[] = {RecvId::AIRPORT_LIST, RecvId::WAYPOINT_LIST, RecvId::NDB_LIST, RecvId::VOR_LIST};
      std::vector<const Airport*> near;
      // Only the airport list is ever filled; waypoint, NDB and VOR requests get an empty list.
      if (type == sim::FacilityListType::AIRPORT)
        for (const auto& a : knownAirports())
          if (distanceNm(world_.latitudeDeg(), world_.longitudeDeg(), a.latitudeDeg, a.longitudeDeg) <= kAirportRadiusNm)
            near.push_back(&a);
      auto& q = begin(c);
      sim::RecvBuilder b(q, kIds[static_cast<uint32_t>(type)]);
      b.u32(requestId).u32(static_cast<uint32_t>(near.size())).u32(0).u32(1);
      // Each airport is a fixed-length ICAO text followed by latitude, longitude and altitude as
      // doubles.
      for (const auto* a : near)
        b.text(a->icao, sim::recv::facilities::AIRPORT_ICAO_LEN).f64(a->latitudeDeg).f64(a->longitudeDeg).f64(a->altitudeM);
      b.finish();
      end(c);
    });
  }

  // ------------------------------------------------------------------ weather
  LinkResult weatherSetModeGlobal(Handle h) override {
    return call(h, [&](Conn&) { world_.setWeatherMode(sim::WeatherMode::GLOBAL); });
  }
  LinkResult weatherSetModeCustom(Handle h) override {
    return call(h, [&](Conn&) { world_.setWeatherMode(sim::WeatherMode::CUSTOM); });
  }
  // The rate is accepted and ignored, though the call still takes a send id.
  LinkResult weatherSetDynamicUpdateRate(Handle h, uint32_t) override { return call(h, [](Conn&) {}); }
  LinkResult weatherSetObservation(Handle h, uint32_t, std::string_view metar) override {
    return call(h, [&](Conn& c) {
      // The observation is applied at the aircraft's current position.
      if (!world_.weather().setObservation(metar, world_.latitudeDeg(), world_.longitudeDeg()))
        raise(c, Exception::WEATHER_INVALID_METAR, 2);
    });
  }
  LinkResult weatherRequestObservationAtStation(Handle h, uint32_t requestId, std::string_view icao) override {
    return call(h, [&](Conn& c) {
      auto m = world_.weather().atStation(icao);
      if (!m) return raise(c, Exception::WEATHER_UNABLE_TO_GET_OBSERVATION, 2);
      queueMetar(c, requestId, *m);
    });
  }
  LinkResult weatherRequestObservationAtNearestStation(Handle h, uint32_t requestId, float lat, float lon) override {
    // Always answered, since nearest and interpolated give an observation for any position.
    return call(h, [&](Conn& c) { queueMetar(c, requestId, world_.weather().nearest(lat, lon)); });
  }
  LinkResult weatherRequestInterpolatedObservation(Handle h, uint32_t requestId, float lat, float lon, float) override {
    return call(h, [&](Conn& c) { queueMetar(c, requestId, world_.weather().interpolated(lat, lon)); });
  }

  // ------------------------------------------------------------------ client data
  LinkResult mapClientDataNameToId(Handle h, std::string_view name, uint32_t clientDataId) override {
    // The id-to-name map is per connection, but areas_ is keyed by name across all connections.
    // Clients that map the same name share one area.
    return call(h, [&](Conn& c) {
      if (c.clientDataNames.count(clientDataId)) return raise(c, Exception::DUPLICATE_ID, 2);
      c.clientDataNames[clientDataId] = std::string(name);
    });
  }
  LinkResult createClientData(Handle h, uint32_t clientDataId, uint32_t size, uint32_t) override {
    return call(h, [&](Conn& c) {
      auto n = c.clientDataNames.find(clientDataId);
      if (n == c.clientDataNames.end()) return raise(c, Exception::UNRECOGNIZED_ID, 1);
      // Sizes from 1 to kMaxClientArea bytes are allowed. An area already created under this name,
      // by any connection, is refused.
      if (size == 0 || size > kMaxClientArea) return raise(c, Exception::INVALID_DATA_SIZE, 2);
      if (areas_.count(n->second)) return raise(c, Exception::ALREADY_CREATED, 1);
      // New areas start zero-filled.
      areas_[n->second].assign(size, std::byte{0});
    });
  }
  LinkResult addToClientDataDefinition(Handle h, uint32_t defineId, uint32_t offset, uint32_t sizeOrType, float epsilon,
                                       uint32_t datumId) override {
    return call(h, [&](Conn& c) {
      // The check is written as offset > kMax - size so offset + size cannot wrap; e.g. an 8-byte
      // datum may start at offset 8184 at most. Whether it fits the actual area is checked when
      // the area is used.
      if (sizeOrType == 0 || sizeOrType > kMaxClientArea || offset > kMaxClientArea - sizeOrType)
        return raise(c, Exception::INVALID_DATA_SIZE, 3);
      c.clientDefinitions[defineId].push_back(ClientDatum{offset, sizeOrType, epsilon, datumId});
    });
  }
  // Replacing and cancelling work as in requestDataOnSimObject. The area is remembered by name and
  // need not exist yet; serveClient waits for it.
  LinkResult requestClientData(Handle h, uint32_t clientDataId, uint32_t requestId, uint32_t defineId, Period period,
                               uint32_t flags, uint32_t origin, uint32_t interval, uint32_t limit) override {
    return call(h, [&](Conn& c) {
      std::erase_if(c.clientRequests, [&](const ClientRequest& r) { return r.requestId == requestId; });
      if (period == Period::NEVER) return;
      auto n = c.clientDataNames.find(clientDataId);
      if (n == c.clientDataNames.end()) return raise(c, Exception::UNRECOGNIZED_ID, 1);
      if (!c.clientDefinitions.count(defineId)) return raise(c, Exception::UNRECOGNIZED_ID, 3);
      c.clientRequests.push_back(ClientRequest{clientDataId, n->second, requestId, defineId, period, flags, origin,
                                               interval, limit, 0, 0, false, {}});
    });
  }
  LinkResult setClientData(Handle h, uint32_t clientDataId, uint32_t defineId, uint32_t flags,
                           std::span<const std::byte> data) override {
    // Datums are copied in definition order. A datum that runs past the data or the area stops the
    // call with an exception, and earlier datums stay written.
    return call(h, [&](Conn& c) {
      auto n = c.clientDataNames.find(clientDataId);
      if (n == c.clientDataNames.end()) return raise(c, Exception::UNRECOGNIZED_ID, 1);
      auto area = areas_.find(n->second);
      if (area == areas_.end()) return raise(c, Exception::UNRECOGNIZED_ID, 1);
      auto def = c.clientDefinitions.find(defineId);
      if (def == c.clientDefinitions.end()) return raise(c, Exception::UNRECOGNIZED_ID, 2);
      size_t pos = 0;
      for (const auto& d : def->second) {
        if (flags & sim::SetFlag::TAGGED) pos += 4;  // tagged sets name each datum; we take them in order
        if (data.size() < pos + d.size || d.offset + d.size > area->second.size())
          return raise(c, Exception::SIZE_MISMATCH, 5);
        std::memcpy(area->second.data() + d.offset, data.data() + pos, d.size);
        pos += d.size;
      }
    });
  }

  // ------------------------------------------------------------------ AI objects and camera
  LinkResult aiRemoveObject(Handle h, uint32_t objectId, uint32_t) override {
    return call(h, [&](Conn& c) {
      if (!world_.removeAiObject(objectId)) raise(c, Exception::UNRECOGNIZED_ID, 1);
    });
  }
  LinkResult cameraSetRelative6Dof(Handle h, std::string_view viewName, float dx, float dy, float dz, float pitch,
                                   float bank, float heading) override {
    return call(h, [&](Conn&) {
      // The order is dx, dy, dz, pitch, bank, heading, as setCamera receives it.
      const float six[6] = {dx, dy, dz, pitch, bank, heading};
      world_.setCamera(viewName, six);
    });
  }

  // ------------------------------------------------------------------ WorldObserver
  void onFrame(double dt, double simDt) override {
    Scope scope(*this);
    // Real frame time is summed; when at least a second has gathered, the whole seconds are taken
    // off. E.g. frames of 0.3 s reach 1.2, fire once, and leave 0.2. A 2.5 s frame also fires only
    // once.
    secondAcc_ += dt;
    bool second = secondAcc_ >= 1.0 - 1e-9;  // slack for sums of frame times like 10 x 0.1
    if (second) secondAcc_ = std::max(0.0, secondAcc_ - std::floor(secondAcc_ + 1e-9));
    for (auto& [h, c] : conns_) {
      for (auto& [eventId, name] : c.subscriptions) {
        // Frame goes out every frame, PauseFrame only while paused. The rate field is 1/dt, or 0
        // when dt is 0.
        if (name == "Frame" || (name == "PauseFrame" && world_.paused())) {
          auto& q = begin(c);
          sim::RecvBuilder(q, RecvId::EVENT_FRAME)
              .u32(kUnused).u32(eventId).u32(0).f32(dt > 0 ? static_cast<float>(1 / dt) : 0.f)
              .f32(static_cast<float>(world_.simRate())).finish();
          end(c);
        }
      }
      for (auto& r : c.requests) {
        // Visual-frame requests are due every frame and sim-frame requests only when sim time
        // moved. Second requests are due on a second boundary, and once requests until something
        // is delivered. Origin and interval count these due periods, not frames.
        bool due = r.period == Period::VISUAL_FRAME || (r.period == Period::SIM_FRAME && simDt > 0) ||
                   (r.period == Period::SECOND && second) || (r.period == Period::ONCE && r.delivered == 0);
        if (due) serve(c, r);
      }
      // Finished requests are removed only after the loop, so serve() never invalidates the
      // iteration.
      std::erase_if(c.requests, [](const Request& r) { return r.done; });
      for (auto& r : c.clientRequests) {
        bool due = r.period == Period::VISUAL_FRAME || (r.period == Period::SIM_FRAME && simDt > 0) ||
                   (r.period == Period::SECOND && second) || (r.period == Period::ONCE && r.delivered == 0);
        if (due) serveClient(c, r);
      }
      std::erase_if(c.clientRequests, [](const ClientRequest& r) { return r.done; });
      // Timers count real time. On expiry the world reports the end, and a TextEventDestroyed
      // subscriber is told which text ended.
      for (auto& t : c.texts) {
        t.remaining -= static_cast<float>(dt);
        if (t.remaining <= 0) {
          world_.textEnded(t.eventId);
          // Only one subscription id gets the message: the lowest, since subscriptions is ordered.
          uint32_t sub = subscription(c, "TextEventDestroyed");
          if (sub != kUnused) {
            auto& q = begin(c);
            sim::RecvBuilder(q, RecvId::EVENT_TEXT_DESTROYED).u32(kUnused).u32(t.eventId).u32(0).u32(0).finish();
            end(c);
          }
        }
      }
      std::erase_if(c.texts, [](const PendingText& t) { return t.remaining <= 0; });
    }
  }

  // Every matching subscription gets a message. WeatherModeChanged uses its own message type
  // carrying data, and all other events use the plain event message.
  void onSystemEvent(std::string_view name, uint32_t data) override {
    Scope scope(*this);
    for (auto& [h, c] : conns_)
      for (auto& [eventId, sub] : c.subscriptions)
        if (sub == name) {
          if (name == "WeatherModeChanged") {
            auto& q = begin(c);
            sim::RecvBuilder(q, RecvId::EVENT_WEATHER_MODE).u32(kUnused).u32(eventId).u32(data).finish();
            end(c);
          } else {
            queueEvent(c, kUnused, eventId, data);
          }
        }
  }

  void onFileEvent(std::string_view name, std::string_view file) override {
    Scope scope(*this);
    for (auto& [h, c] : conns_)
      for (auto& [eventId, sub] : c.subscriptions)
        if (sub == name) {
          auto& q = begin(c);
          sim::RecvBuilder(q, RecvId::EVENT_FILENAME)
              .u32(kUnused).u32(eventId).u32(0).text(file, sim::recv::filename::FILE_NAME_LEN).u32(0).finish();
          end(c);
        }
  }

  void onObjectEvent(std::string_view name, uint32_t objectId) override {
    Scope scope(*this);
    // A removed object is gone already; its type is then reported as an aircraft's.
    auto type = sim::SimObjectType::AIRCRAFT;
    // Objects found in traffic report helicopter or ground type by their kind; anything else stays
    // AIRCRAFT.
    if (const AiAircraft* a = world_.traffic().find(objectId)) {
      if (a->kind == AiKind::Helicopter) type = sim::SimObjectType::HELICOPTER;
      if (a->kind == AiKind::GroundVehicle) type = sim::SimObjectType::GROUND;
    }
    for (auto& [h, c] : conns_)
      for (auto& [eventId, sub] : c.subscriptions)
        if (sub == name) {
          auto& q = begin(c);
          sim::RecvBuilder(q, RecvId::EVENT_OBJECT_ADDREMOVE)
              .u32(kUnused).u32(eventId).u32(objectId).u32(static_cast<uint32_t>(type)).finish();
          end(c);
        }
  }

  // Collects every group member, on every connection, whose mapped name equals the sim event.
  // Nothing is queued here: the world picks the targets and calls notifyEvent for each.
  void eventTargets(std::string_view simEvent, std::vector<EventTarget>& out) override {
    for (auto& [h, c] : conns_)
      for (auto& [groupId, g] : c.groups)
        for (auto& [eventId, maskable] : g.members) {
          auto e = c.eventMap.find(eventId);
          if (e != c.eventMap.end() && e->second == simEvent)
            out.push_back(EventTarget{g.priority, maskable, groupId, eventId, h, this});
        }
  }

  void notifyEvent(const EventTarget& t, uint32_t data) override {
    Scope scope(*this);
    // The connection may have closed since the targets were collected; then nothing is sent.
    if (auto* c = find(t.connection)) queueEvent(*c, t.groupId, t.clientEventId, data);
  }

  void onMenuSelected(uint32_t connection, uint32_t menuEventId, uint32_t data) override {
    Scope scope(*this);
    if (auto* c = find(connection)) queueEvent(*c, kUnused, menuEventId, data);
  }

  uint32_t connections() const override { return static_cast<uint32_t>(conns_.size()); }

  void onQuit() override {
    Scope scope(*this);
    for (auto& [h, c] : conns_) {
      auto& q = begin(c);
      // Each connection gets QUIT and is flagged. Its next dispatch delivers what is queued and
      // returns kPipeClosed.
      sim::RecvBuilder(q, RecvId::QUIT).finish();
      end(c);
      c.quit = true;
    }
  }

 private:
  // Resolved when the datum is added, so serving a request needs no name lookups. size is the
  // datum's byte count on the wire.
  struct Datum {
    uint32_t datumId;
    DataType type;
    float epsilon;
    SlotId slot;
    Unit unit;
    VarKind kind;
    uint32_t size;
  };
  // ticks counts due periods for origin and interval. delivered counts messages actually sent, and
  // a limit of 0 means no limit.
  struct Request {
    uint32_t requestId, defineId, objectId;
    Period period;
    uint32_t flags, origin, interval, limit;
    uint64_t ticks = 0;        // periods seen
    uint32_t delivered = 0;    // messages sent
    bool done = false;
    std::vector<double> last;  // three per datum; NaN until sent
    // Last sent text of each string datum. For a string datum, last[i * 3] only marks whether it
    // was sent yet.
    std::vector<std::string> lastText;
  };
  struct ClientDatum {
    uint32_t offset, size;
    float epsilon;
    uint32_t datumId;
  };
  struct ClientRequest {
    uint32_t clientDataId;
    std::string area;
    uint32_t requestId, defineId;
    Period period;
    uint32_t flags, origin, interval, limit;
    uint64_t ticks = 0;
    uint32_t delivered = 0;
    bool done = false;
    // Bytes of the last delivery, compared as a whole for CHANGED requests.
    std::vector<std::byte> last;
  };
  struct Group {
    uint32_t priority = sim::GroupPriority::DEFAULT;
    std::vector<std::pair<uint32_t, bool>> members;  // client event id, maskable
  };
  struct PendingText {
    uint32_t eventId;
    float remaining;
  };
  // All state for one client connection. Only the client data areas in areas_ are shared between
  // connections.
  struct Conn {
    std::string name;
    sim::NotifyProc notify = nullptr;
    void* notifyContext = nullptr;
    uint32_t lastSendId = 0;
    bool quit = false;
    // Set by begin() and read by end() to tell whether this message made the queue non-empty.
    bool wasEmpty = true;
    bool pendingNotify = false;
    std::vector<std::byte> queue;
    std::unordered_map<uint32_t, std::vector<Datum>> definitions;
    std::vector<Request> requests;
    std::map<uint32_t, std::string> subscriptions;
    std::unordered_map<uint32_t, std::string> eventMap;
    std::map<uint32_t, Group> groups;
    std::unordered_map<uint32_t, std::string> clientDataNames;
    std::unordered_map<uint32_t, std::vector<ClientDatum>> clientDefinitions;
    std::vector<ClientRequest> clientRequests;
    std::vector<PendingText> texts;
  };

  // The pointer stays valid until this connection is erased, since std::map does not move its
  // elements.
  Conn* find(Handle h) {
    auto it = conns_.find(h);
    return it == conns_.end() ? nullptr : &it->second;
  }

  // Runs a call: unknown handles fail without a send id; otherwise the call gets the next send id
  // and `body` does the work, reporting problems as exception messages.
  template <typename F>
  LinkResult call(Handle h, F&& body) {
    Scope scope(*this);
    auto* c = find(h);
    if (!c) return sim::kFail;
    // Bumped before the body runs, so any exception it raises carries this call's id.
    ++c->lastSendId;
    body(*c);
    return sim::kOk;
  }

  // Messages are appended to the connection's queue between begin() and end(); end() marks the
  // client for a wake-up when its queue was empty. Wake-ups go out when the outermost call into the
  // link returns, never in the middle of our own loops: a client may dispatch from inside its wake-up.
  std::vector<std::byte>& begin(Conn& c) {
    // Only a queue going from empty to non-empty asks for a wake-up. A client that has not
    // dispatched yet is not woken once per message.
    c.wasEmpty = c.queue.empty();
    return c.queue;
  }
  void end(Conn& c) {
    if (c.wasEmpty && !c.queue.empty()) c.pendingNotify = true;
  }
  // Whichever call into the link is outermost flushes pending wake-ups when its scope ends.
  struct Scope {
    explicit Scope(WorldLink& link) : link_(link) { ++link_.depth_; }
    ~Scope() {
      if (--link_.depth_ == 0) link_.flushNotifies();
    }
    WorldLink& link_;
  };
  void flushNotifies() {
    ++depth_;  // calls made from inside a wake-up flush when this loop is done
    // Each pending wake-up is cleared before the client is called, so a dispatch from inside the
    // wake-up can set it again.
    for (auto it = conns_.begin(); it != conns_.end();) {
      Handle h = it->first;
      if (it->second.pendingNotify) {
        it->second.pendingNotify = false;
        if (it->second.notify) it->second.notify(it->second.notifyContext);
      }
      it = conns_.upper_bound(h);  // the wake-up may have opened or closed connections
    }
    --depth_;
    // Wake-ups can queue messages for connections the loop already passed, so it repeats until
    // none is pending.
    for (const auto& [h, c] : conns_)
      if (c.pendingNotify) return flushNotifies();
  }

  // The exception message carries the exception, the send id of the failing call and the 1-based
  // parameter index.
  void raise(Conn& c, Exception ex, uint32_t index) {
    auto& q = begin(c);
    sim::RecvBuilder(q, RecvId::EXCEPTION).u32(static_cast<uint32_t>(ex)).u32(c.lastSendId).u32(index).finish();
    end(c);
  }

  void queueEvent(Conn& c, uint32_t groupId, uint32_t eventId, uint32_t data) {
    auto& q = begin(c);
    sim::RecvBuilder(q, RecvId::EVENT).u32(groupId).u32(eventId).u32(data).finish();
    end(c);
  }

  void queueMetar(Conn& c, uint32_t requestId, std::string_view metar) {
    auto& q = begin(c);
    // The observation is written as a C string of its own length, not a fixed-length field.
    sim::RecvBuilder(q, RecvId::WEATHER_OBSERVATION).u32(requestId).cstr(metar).finish();
    end(c);
  }

  // Returns the lowest subscribed id for the name, since subscriptions is ordered.
  uint32_t subscription(const Conn& c, std::string_view name) const {
    for (const auto& [id, n] : c.subscriptions)
      if (n == name) return id;
    return kUnused;
  }

  // Numbers take any of the four numeric types; each other kind needs its own matching type.
  static bool typeFits(VarKind kind, DataType t) {
    switch (kind) {
      case VarKind::String: return sim::isStringType(t);
      case VarKind::LatLonAlt: return t == DataType::LATLONALT;
      case VarKind::Xyz: return t == DataType::XYZ;
      case VarKind::InitPosition: return t == DataType::INITPOSITION;
      case VarKind::Number:
        return t == DataType::INT32 || t == DataType::INT64 || t == DataType::FLOAT32 || t == DataType::FLOAT64;
    }
    return false;
  }

  // The datum's current value in its units (three components for structures).
  void valueOf(const VarStore& store, const Datum& d, double* v) const {
    // Numbers are converted to the datum's units. LatLonAlt and Xyz copy their three doubles, 24
    // bytes. Other kinds give 0, and their bytes are written from the store instead.
    switch (d.kind) {
      case VarKind::Number: v[0] = toUnit(d.unit, store.get(d.slot)); return;
      case VarKind::LatLonAlt:
      case VarKind::Xyz: std::memcpy(v, store.triple(d.slot), 24); return;
      default: v[0] = 0; return;
    }
  }

  void writeDatum(const VarStore& store, const Datum& d, const double* v, std::byte* out) const {
    // Built from the store's variables: radians become degrees, metres are divided by 0.3048 into
    // feet, and metres per second are divided by 1852/3600 into knots, truncated. E.g. 100 m/s
    // gives 194 kt.
    if (d.kind == VarKind::InitPosition) {
      sim::InitPosition p;
      p.latitude = store.get(store.at("PLANE LATITUDE")) * 180 / std::numbers::pi;
      p.longitude = store.get(store.at("PLANE LONGITUDE")) * 180 / std::numbers::pi;
      p.altitude = store.get(store.at("PLANE ALTITUDE")) / 0.3048;
      p.pitch = store.get(store.at("PLANE PITCH DEGREES")) * 180 / std::numbers::pi;
      p.bank = store.get(store.at("PLANE BANK DEGREES")) * 180 / std::numbers::pi;
      p.heading = store.get(store.at("PLANE HEADING DEGREES TRUE")) * 180 / std::numbers::pi;
      p.onGround = store.get(store.at("SIM ON GROUND")) != 0;
      p.airspeed = static_cast<uint32_t>(store.get(store.at("AIRSPEED TRUE")) / (1852.0 / 3600));
      std::memcpy(out, &p, sizeof p);
      return;
    }
    sim::encodeDatum(d.type, v, d.kind == VarKind::String ? std::string_view(store.text(d.slot)) : std::string_view{},
                     out);
  }

  // Appends one data message. With `r` the CHANGED/TAGGED rules and the last values apply; without
  // it every datum is sent untagged. Returns false when nothing was sent.
  bool packData(Conn& c, RecvId id, uint32_t requestId, uint32_t objectId, uint32_t defineId, uint32_t flags,
                const std::vector<Datum>& datums, const VarStore& store, Request* r, uint32_t entry = 1,
                uint32_t outOf = 1) {
    // CHANGED only counts when there is a Request to remember the last values in.
    const bool tagged = flags & sim::RequestFlag::TAGGED, changedOnly = r && (flags & sim::RequestFlag::CHANGED);
    auto& q = begin(c);
    const size_t start = q.size();
    sim::RecvBuilder b(q, id);
    b.u32(requestId).u32(objectId).u32(defineId).u32(flags).u32(entry).u32(outOf).u32(0);
    if (r && (flags & sim::RequestFlag::CHANGED)) {
      // NaN marks a datum never sent, so the first serve treats every datum as changed.
      r->last.resize(datums.size() * 3, std::nan(""));
      r->lastText.resize(datums.size());
    }
    // Room for every datum at once; the message is cut to what was written.
    size_t most = 0;
    // The buffer is grown for the worst case; q.resize(at) later cuts it to what was written.
    for (const auto& d : datums) most += (tagged ? 4 : 0) + d.size;
    size_t at = q.size();
    q.resize(at + most);
    uint32_t count = 0;
    bool anyChanged = false;
    const bool track = r && (flags & sim::RequestFlag::CHANGED);
    for (size_t i = 0; i < datums.size(); ++i) {
      const auto& d = datums[i];
      double v[3] = {0, 0, 0};
      valueOf(store, d, v);
      bool changed = true;
      if (track) {
        double* last = &r->last[i * 3];
        if (d.kind == VarKind::String) {
          // A string counts as changed when it was never sent or differs from the last text sent.
          changed = std::isnan(last[0]) || r->lastText[i] != store.text(d.slot);
          if (changed) r->lastText[i] = store.text(d.slot), last[0] = 0;
        } else {
          int n = d.kind == VarKind::Number ? 1 : 3;
          changed = false;
          // A number has one component and a triple has three. Any component never sent, or moved
          // beyond epsilon, marks the datum changed.
          for (int k = 0; k < n; ++k) changed |= std::isnan(last[k]) || sim::movedBeyond(last[k], v[k], d.epsilon);
          if (changed) std::copy(v, v + n, last);
        }
        anyChanged |= changed;
      }
      // Untagged messages need every datum in place, so unchanged datums are skipped only when
      // tagged. An untagged CHANGED request sends the whole set if anything changed.
      if (changedOnly && tagged && !changed) continue;
      if (tagged) std::memcpy(q.data() + at, &d.datumId, 4), at += 4;
      writeDatum(store, d, v, q.data() + at);
      at += d.size;
      ++count;
    }
    q.resize(at);
    // Nothing to send: the message is rolled back and end() is skipped, so no wake-up is asked
    // for.
    if ((changedOnly && !anyChanged) || (tagged && count == 0)) {
      q.resize(start);
      return false;
    }
    // The datum count is known only now, so it is patched into the header.
    std::memcpy(q.data() + start + sim::recv::data::DEFINE_COUNT, &count, 4);
    b.finish();
    end(c);
    return true;
  }

  // A request's period came round: honour origin, interval and limit, then send.
  void serve(Conn& c, Request& r) {
    // E.g. origin 2 and interval 1 send on ticks 2, 4, 6 and so on. The tick is counted even when
    // nothing is sent.
    uint64_t tick = r.ticks++;
    if (tick < r.origin || (tick - r.origin) % (static_cast<uint64_t>(r.interval) + 1) != 0) return;
    const VarStore* store = world_.objectVars(r.objectId);
    auto def = c.definitions.find(r.defineId);
    if (!store || def == c.definitions.end()) {  // the object or definition went away
      r.done = true;
      return;
    }
    if (packData(c, RecvId::SIMOBJECT_DATA, r.requestId, r.objectId, r.defineId, r.flags, def->second, *store, &r))
      ++r.delivered;
    // A ONCE request ends after its first serve, even if packData sent nothing.
    if (r.period == Period::ONCE || (r.limit && r.delivered >= r.limit)) r.done = true;
  }

  void serveClient(Conn& c, ClientRequest& r) {
    uint64_t tick = r.ticks++;
    if (tick < r.origin || (tick - r.origin) % (static_cast<uint64_t>(r.interval) + 1) != 0) return;
    auto area = areas_.find(r.area);
    auto def = c.clientDefinitions.find(r.defineId);
    // The request waits, without ending, until both the area and the definition exist.
    if (area == areas_.end() || def == c.clientDefinitions.end()) return;  // not created yet
    std::vector<std::byte> now;
    for (const auto& d : def->second) {
      // A datum that runs past the area skips this tick, and the tick stays counted.
      if (d.offset + d.size > area->second.size()) return;
      now.insert(now.end(), area->second.begin() + d.offset, area->second.begin() + d.offset + d.size);
    }
    // A CHANGED request compares the whole byte snapshot with the last delivery; the first
    // delivery always goes out.
    if ((r.flags & sim::RequestFlag::CHANGED) && r.delivered > 0 && now == r.last) return;
    auto& q = begin(c);
    sim::RecvBuilder b(q, RecvId::CLIENT_DATA);
    b.u32(r.requestId).u32(0).u32(r.defineId).u32(r.flags).u32(1).u32(1).u32(static_cast<uint32_t>(def->second.size()));
    size_t pos = 0;
    for (const auto& d : def->second) {
      if (r.flags & sim::RequestFlag::TAGGED) b.u32(d.datumId);
      b.raw(now.data() + pos, d.size);
      pos += d.size;
    }
    b.finish();
    end(c);
    r.last = std::move(now);
    ++r.delivered;
    if (r.period == Period::ONCE || (r.limit && r.delivered >= r.limit)) r.done = true;
  }

  // Applies one received datum to an object's variables.
  void apply(VarStore& store, uint32_t objectId, const Datum& d, const std::byte* p) {
    switch (d.kind) {
      case VarKind::Number: {
        double v[3];
        // Decoded and converted from the datum's units; data that does not decode leaves the
        // variable as it was.
        if (sim::decodeDatum(d.type, p, d.size, v)) store.set(d.slot, fromUnit(d.unit, v[0]));
        return;
      }
      case VarKind::String:
        // The text ends at the first NUL or at the datum's size, whichever comes first.
        store.setText(d.slot, std::string_view(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), d.size)));
        return;
      case VarKind::LatLonAlt:
      case VarKind::Xyz: {
        double v[3];
        std::memcpy(v, p, 24);
        store.setTriple(d.slot, v[0], v[1], v[2]);
        return;
      }
      case VarKind::InitPosition: {
        sim::InitPosition ip;
        std::memcpy(&ip, p, sizeof ip);
        // Only the user aircraft can be placed. A negative airspeed, read as a signed value, keeps
        // the current true airspeed in knots.
        if (objectId == sim::kUserObject || objectId == World::userObjectId())
          world_.place(ip.latitude, ip.longitude, ip.altitude, ip.pitch, ip.bank, ip.heading, ip.onGround != 0,
                       static_cast<int32_t>(ip.airspeed) < 0 ? world_.vars().get(world_.vars().at("AIRSPEED TRUE")) / (1852.0 / 3600)
                                                            : ip.airspeed);
        return;
      }
    }
  }

  World& world_;
  std::map<Handle, Conn> conns_;
  std::map<std::string, std::vector<std::byte>> areas_;  // client data areas by name
  Handle nextHandle_ = 1;
  // Real time gathered towards the next once-a-second tick; stays within [0, 1) after each frame.
  double secondAcc_ = 0;
  int depth_ = 0;  // nesting of calls into the link
};

}  // namespace

// The link registers itself as a world observer on creation and unregisters when destroyed.
std::unique_ptr<sim::SimLink> makeWorldLink(World& world) { return std::make_unique<WorldLink>(world); }

}  // namespace vexlor::world
