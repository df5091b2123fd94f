// FakeSim: a scriptable stand-in for the simulator client API that records every call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/link/sim_link.h"

namespace vexlor::sim {

/// In-memory SimLink for unit tests.
///
/// Records every call (name, handle, send id, numeric arguments, texts, data). Scripting: fail opens
/// or calls with a code, raise an exception for a send id or for the next call of a name, queue any
/// message. A small model of variables answers data requests: values are kept in the units the
/// definition names (no conversion), deliver(period) runs the requests of that period with the
/// CHANGED/epsilon and TAGGED rules, setDataOnSimObject stores into the same model.
/// Without setStrictNames(true) every variable name is accepted and reads 0 until set.
class FakeSim : public SimLink {
 public:
  struct Call {
    std::string name;
    Handle handle = kNoHandle;
    uint32_t sendId = 0;  // 0 when the call failed
    std::vector<double> args;
    std::vector<std::string> texts;
    std::vector<std::byte> data;
  };

  // --- scripting ---
  void failNextOpen(LinkResult code) { openFailures_.push_back(code); }
  /// Every later call of this name fails with the code (and records sendId 0).
  void failCall(std::string_view callName, LinkResult code) { failures_[std::string(callName)] = code; }
  void raiseOnSendId(uint32_t sendId, Exception ex, uint32_t index = 0) { raiseBySendId_[sendId] = {ex, index}; }
  /// The next successful call of this name gets an exception message against its send id.
  void raiseOnCall(std::string_view callName, Exception ex, uint32_t index = 0) {
    raiseByCall_[std::string(callName)] = {ex, index};
  }
  void setStrictNames(bool strict) { strict_ = strict; }
  /// Sets a variable ("NAME" or "NAME:index", any case) in whatever units it is read.
  void setVariable(std::string_view name, double value);
  void setText(std::string_view name, std::string_view text);
  [[nodiscard]] std::optional<double> variable(std::string_view name) const;

  void queue(Handle h, std::vector<std::byte> message);
  void queueOpen(Handle h, std::string_view appName = "Lockheed Martin Prepar3D v4", uint32_t major = 4,
                 uint32_t minor = 5);
  void queueQuit(Handle h);
  void queueEvent(Handle h, uint32_t eventId, uint32_t data = 0, uint32_t groupId = 0xFFFFFFFFu);
  void queueFilenameEvent(Handle h, uint32_t eventId, std::string_view fileName, uint32_t data = 0);
  void queueSystemState(Handle h, uint32_t requestId, uint32_t integer, float value, std::string_view text);
  void queueException(Handle h, Exception ex, uint32_t sendId, uint32_t index = 0);
  // --- answers to requests (without one, a request is only recorded) ---
  /// requestSystemState(name) is answered with these values.
  void answerSystemState(std::string_view state, uint32_t integer, float value, std::string_view text) {
    systemStates_[std::string(state)] = {integer, value, std::string(text)};
  }
  /// requestDataOnSimObjectType for the type is answered with one untagged message per object, its
  /// datums taken from the variable model (the same values for every object).
  void answerObjectsOfType(SimObjectType type, std::vector<uint32_t> objectIds) {
    objectsOfType_[static_cast<uint32_t>(type)] = std::move(objectIds);
  }
  /// requestFacilitiesList(AIRPORT) is answered with these airports.
  struct Airport {
    std::string icao;
    double latitude, longitude, altitude;
  };
  void answerAirports(std::vector<Airport> airports) { airports_ = std::move(airports); }
  /// Weather requests at this station (or, for "", at any position) are answered with the text.
  void answerMetar(std::string_view icao, std::string_view metar) { metars_[std::string(icao)] = std::string(metar); }

  /// Runs every data request of the period on every connection (ONCE requests run once, at any period).
  void deliver(Period period);
  /// After a quit, callDispatch drains the queue and then reports kPipeClosed.
  void setQuit(Handle h) { conn(h)->quit = true; }

  // --- inspection ---
  const std::vector<Call>& calls() const { return calls_; }
  std::vector<const Call*> callsNamed(std::string_view callName) const;
  void clearCalls() { calls_.clear(); }
  bool isOpen(Handle h) const { return connections_.count(h) != 0; }
  size_t queued(Handle h) const;
  /// Number of NotifyProc calls made for the connection.
  uint32_t notifications(Handle h) const;

  // --- SimLink ---
  OpenResult open(const OpenParams& params) override;
  LinkResult close(Handle h) override;
  LinkResult callDispatch(Handle h, DispatchProc proc, void* context) override;
  uint32_t getLastSentPacketId(Handle h) override;
  LinkResult requestEdition(Handle h) override;
  LinkResult subscribeToSystemEvent(Handle h, uint32_t eventId, std::string_view name) override;
  LinkResult unsubscribeFromSystemEvent(Handle h, uint32_t eventId) override;
  LinkResult requestSystemState(Handle h, uint32_t requestId, std::string_view state) override;
  LinkResult setSystemState(Handle h, std::string_view state, uint32_t integer, float value,
                            std::string_view text) override;
  LinkResult addToDataDefinition(Handle h, uint32_t defineId, std::string_view datumName, std::string_view unitsName,
                                 DataType type, float epsilon, uint32_t datumId) override;
  LinkResult clearDataDefinition(Handle h, uint32_t defineId) override;
  LinkResult requestDataOnSimObject(Handle h, uint32_t requestId, uint32_t defineId, uint32_t objectId, Period period,
                                    uint32_t flags, uint32_t origin, uint32_t interval, uint32_t limit) override;
  LinkResult requestDataOnSimObjectType(Handle h, uint32_t requestId, uint32_t defineId, uint32_t radiusMeters,
                                        SimObjectType type) override;
  LinkResult setDataOnSimObject(Handle h, uint32_t defineId, uint32_t objectId, uint32_t flags, uint32_t count,
                                uint32_t unitSize, std::span<const std::byte> data) override;
  LinkResult mapClientEventToSimEvent(Handle h, uint32_t eventId, std::string_view simEventName) override;
  LinkResult addClientEventToNotificationGroup(Handle h, uint32_t groupId, uint32_t eventId, bool maskable) override;
  LinkResult removeClientEvent(Handle h, uint32_t groupId, uint32_t eventId) override;
  LinkResult setNotificationGroupPriority(Handle h, uint32_t groupId, uint32_t priority) override;
  LinkResult transmitClientEvent(Handle h, uint32_t objectId, uint32_t eventId, uint32_t data, uint32_t groupId,
                                 uint32_t flags) override;
  LinkResult menuAddItem(Handle h, std::string_view text, uint32_t menuEventId, uint32_t data) override;
  LinkResult menuDeleteItem(Handle h, uint32_t menuEventId) override;
  LinkResult text(Handle h, uint32_t type, float durationSeconds, uint32_t eventId, std::string_view text) override;
  LinkResult flightLoad(Handle h, std::string_view fileName) override;
  LinkResult flightSave(Handle h, std::string_view fileName, std::string_view title, std::string_view description,
                        uint32_t flags) override;
  LinkResult flightPlanLoad(Handle h, std::string_view fileName) override;
  LinkResult requestFacilitiesList(Handle h, FacilityListType type, uint32_t requestId) override;
  LinkResult weatherSetModeGlobal(Handle h) override;
  LinkResult weatherSetModeCustom(Handle h) override;
  LinkResult weatherSetDynamicUpdateRate(Handle h, uint32_t rate) override;
  LinkResult weatherSetObservation(Handle h, uint32_t seconds, std::string_view metar) override;
  LinkResult weatherRequestObservationAtStation(Handle h, uint32_t requestId, std::string_view icao) override;
  LinkResult weatherRequestObservationAtNearestStation(Handle h, uint32_t requestId, float lat, float lon) override;
  LinkResult weatherRequestInterpolatedObservation(Handle h, uint32_t requestId, float lat, float lon,
                                                   float alt) override;
  LinkResult mapClientDataNameToId(Handle h, std::string_view name, uint32_t clientDataId) override;
  LinkResult createClientData(Handle h, uint32_t clientDataId, uint32_t size, uint32_t flags) override;
  LinkResult addToClientDataDefinition(Handle h, uint32_t defineId, uint32_t offset, uint32_t sizeOrType,
                                       float epsilon, uint32_t datumId) override;
  LinkResult requestClientData(Handle h, uint32_t clientDataId, uint32_t requestId, uint32_t defineId, Period period,
                               uint32_t flags, uint32_t origin, uint32_t interval, uint32_t limit) override;
  LinkResult setClientData(Handle h, uint32_t clientDataId, uint32_t defineId, uint32_t flags,
                           std::span<const std::byte> data) override;
  LinkResult aiRemoveObject(Handle h, uint32_t objectId, uint32_t requestId) override;
  LinkResult cameraSetRelative6Dof(Handle h, std::string_view viewName, float dx, float dy, float dz, float pitch,
                                   float bank, float heading) override;

 private:
  struct Datum {
    std::string name;  // upper case, with index
    DataType type;
    float epsilon;
    uint32_t datumId;
  };
  struct Request {
    uint32_t defineId;
    uint32_t objectId;
    Period period;
    uint32_t flags;
    bool doneOnce = false;
    std::vector<double> last;  // per datum, NaN = never sent
    std::vector<std::string> lastText;
  };
  struct Connection {
    std::string name;
    NotifyProc notify = nullptr;
    void* notifyContext = nullptr;
    uint32_t lastSendId = 0;
    uint32_t notifications = 0;
    bool quit = false;
    std::vector<std::vector<std::byte>> queue;
    std::map<uint32_t, std::vector<Datum>> definitions;
    std::map<uint32_t, Request> requests;
  };
  struct Raise {
    Exception ex;
    uint32_t index;
  };

  Connection* conn(Handle h);
  const Connection* conn(Handle h) const;
  // Records a call; returns the failure to report (no send id) or kOk with the send id assigned.
  LinkResult record(Call call);
  void push(Handle h, std::vector<std::byte> message);
  bool known(const std::string& name) const;
  void sendData(Handle h, Connection& c, uint32_t requestId, Request& r);

  std::vector<Call> calls_;
  std::vector<LinkResult> openFailures_;
  std::map<std::string, LinkResult> failures_;
  std::map<uint32_t, Raise> raiseBySendId_;
  std::map<std::string, Raise> raiseByCall_;
  std::map<Handle, Connection> connections_;
  std::map<std::string, double> numbers_;
  std::map<std::string, std::string> texts_;
  struct StateAnswer {
    uint32_t integer;
    float value;
    std::string text;
  };
  std::map<std::string, StateAnswer> systemStates_;
  std::map<uint32_t, std::vector<uint32_t>> objectsOfType_;
  std::vector<Airport> airports_;
  std::map<std::string, std::string> metars_;
  void queueMetar(Handle h, uint32_t requestId, const std::string& key);
  Handle nextHandle_ = 1;
  bool strict_ = false;
};

}  // namespace vexlor::sim
