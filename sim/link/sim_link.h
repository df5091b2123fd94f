// The simulator client API as the module sees it: one abstract interface, implemented by simhost and fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "sim/link/recv.h"
#include "sim/link/sim_types.h"

namespace vexlor::sim {

/// Called once per received message with the raw bytes laid out as in recv.h; `size` is the byte count
/// the implementation guarantees readable (the module still checks fields against it).
using DispatchProc = void (*)(const std::byte* data, uint32_t size, void* context);

/// Called when a connection has gone from no queued messages to some; stands in for the user message
/// posted to the client's message window. May be called from inside any SimLink call.
using NotifyProc = void (*)(void* context);

/// Parameters of open().
struct OpenParams {
  std::string_view name;           // client name, e.g. "VEXLOR5"
  NotifyProc notify = nullptr;     // optional wake-up; without it the client polls callDispatch
  void* notifyContext = nullptr;
  int32_t configIndex = 0;         // configuration index (`UseSimConnection`)
};

/// Result of open(): a handle, or a failure code (handle kNoHandle).
struct [[nodiscard]] OpenResult {
  LinkResult result;
  Handle handle = kNoHandle;
  bool ok() const { return result.ok() && handle != kNoHandle; }
};

/// The simulator client API. Every call except open() takes the handle of an open connection; a call
/// on an unknown or closed handle returns a failure code and sends nothing. Each successful call that
/// sends a packet gets the next send id of its connection (strictly increasing from 1), which
/// getLastSentPacketId() reports right after the call; exception messages carry that send id.
/// Calls are made on the simulator's main thread; implementations are not thread-safe.
class SimLink {
 public:
  virtual ~SimLink() = default;

  // --- connection ---
  virtual OpenResult open(const OpenParams& params) = 0;
  /// Closes the connection; its queued messages are dropped and nothing is delivered afterwards.
  virtual LinkResult close(Handle h) = 0;
  /// Hands every queued message to `proc`, in order. kPipeClosed once the simulator has quit.
  virtual LinkResult callDispatch(Handle h, DispatchProc proc, void* context) = 0;
  /// Send id of the last packet sent on the connection (0 before any).
  virtual uint32_t getLastSentPacketId(Handle h) = 0;
  /// Asks for the simulator's edition; it arrives as message RecvId::EDITION.
  virtual LinkResult requestEdition(Handle h) = 0;

  // --- system events and states ---
  virtual LinkResult subscribeToSystemEvent(Handle h, uint32_t eventId, std::string_view name) = 0;
  virtual LinkResult unsubscribeFromSystemEvent(Handle h, uint32_t eventId) = 0;
  virtual LinkResult requestSystemState(Handle h, uint32_t requestId, std::string_view state) = 0;
  virtual LinkResult setSystemState(Handle h, std::string_view state, uint32_t integer, float value,
                                    std::string_view text) = 0;

  // --- data definitions and requests ---
  /// Adds one datum to a definition; an unknown variable or unit is reported by an exception
  /// (NAME_UNRECOGNIZED) against this call's send id. datumId is echoed before each datum in tagged data.
  virtual LinkResult addToDataDefinition(Handle h, uint32_t defineId, std::string_view datumName,
                                         std::string_view unitsName, DataType type, float epsilon,
                                         uint32_t datumId) = 0;
  virtual LinkResult clearDataDefinition(Handle h, uint32_t defineId) = 0;
  /// Starts (or with Period::NEVER stops) delivery of a definition for one object.
  virtual LinkResult requestDataOnSimObject(Handle h, uint32_t requestId, uint32_t defineId, uint32_t objectId,
                                            Period period, uint32_t flags, uint32_t origin = 0,
                                            uint32_t interval = 0, uint32_t limit = 0) = 0;
  /// One answer per object of the type within the radius (metres; 0 = user object only).
  virtual LinkResult requestDataOnSimObjectType(Handle h, uint32_t requestId, uint32_t defineId,
                                                uint32_t radiusMeters, SimObjectType type) = 0;
  /// Applies data to an object: untagged = `count` units laid out as the definition; with SetFlag::TAGGED
  /// each unit is a 32-bit datum id followed by its datum.
  virtual LinkResult setDataOnSimObject(Handle h, uint32_t defineId, uint32_t objectId, uint32_t flags,
                                        uint32_t count, uint32_t unitSize, std::span<const std::byte> data) = 0;

  // --- client events ---
  virtual LinkResult mapClientEventToSimEvent(Handle h, uint32_t eventId, std::string_view simEventName) = 0;
  virtual LinkResult addClientEventToNotificationGroup(Handle h, uint32_t groupId, uint32_t eventId,
                                                       bool maskable) = 0;
  virtual LinkResult removeClientEvent(Handle h, uint32_t groupId, uint32_t eventId) = 0;
  virtual LinkResult setNotificationGroupPriority(Handle h, uint32_t groupId, uint32_t priority) = 0;
  /// Sends a mapped client event with its parameter; with EventFlag::GROUPID_IS_PRIORITY `groupId` is a priority.
  virtual LinkResult transmitClientEvent(Handle h, uint32_t objectId, uint32_t eventId, uint32_t data,
                                         uint32_t groupId, uint32_t flags) = 0;

  // --- menus and text ---
  virtual LinkResult menuAddItem(Handle h, std::string_view text, uint32_t menuEventId, uint32_t data) = 0;
  virtual LinkResult menuDeleteItem(Handle h, uint32_t menuEventId) = 0;
  virtual LinkResult text(Handle h, uint32_t type, float durationSeconds, uint32_t eventId,
                          std::string_view text) = 0;

  // --- flights ---
  virtual LinkResult flightLoad(Handle h, std::string_view fileName) = 0;
  virtual LinkResult flightSave(Handle h, std::string_view fileName, std::string_view title,
                                std::string_view description, uint32_t flags) = 0;
  virtual LinkResult flightPlanLoad(Handle h, std::string_view fileName) = 0;

  // --- facilities ---
  virtual LinkResult requestFacilitiesList(Handle h, FacilityListType type, uint32_t requestId) = 0;

  // --- weather ---
  virtual LinkResult weatherSetModeGlobal(Handle h) = 0;
  virtual LinkResult weatherSetModeCustom(Handle h) = 0;
  virtual LinkResult weatherSetDynamicUpdateRate(Handle h, uint32_t rate) = 0;
  virtual LinkResult weatherSetObservation(Handle h, uint32_t seconds, std::string_view metar) = 0;
  virtual LinkResult weatherRequestObservationAtStation(Handle h, uint32_t requestId, std::string_view icao) = 0;
  virtual LinkResult weatherRequestObservationAtNearestStation(Handle h, uint32_t requestId, float lat,
                                                               float lon) = 0;
  virtual LinkResult weatherRequestInterpolatedObservation(Handle h, uint32_t requestId, float lat, float lon,
                                                           float alt) = 0;

  // --- client data areas ---
  virtual LinkResult mapClientDataNameToId(Handle h, std::string_view name, uint32_t clientDataId) = 0;
  virtual LinkResult createClientData(Handle h, uint32_t clientDataId, uint32_t size, uint32_t flags) = 0;
  /// `sizeOrType` is a byte count, as the add-on areas define them.
  virtual LinkResult addToClientDataDefinition(Handle h, uint32_t defineId, uint32_t offset, uint32_t sizeOrType,
                                               float epsilon, uint32_t datumId) = 0;
  virtual LinkResult requestClientData(Handle h, uint32_t clientDataId, uint32_t requestId, uint32_t defineId,
                                       Period period, uint32_t flags, uint32_t origin = 0, uint32_t interval = 0,
                                       uint32_t limit = 0) = 0;
  virtual LinkResult setClientData(Handle h, uint32_t clientDataId, uint32_t defineId, uint32_t flags,
                                   std::span<const std::byte> data) = 0;

  // --- AI objects ---
  virtual LinkResult aiRemoveObject(Handle h, uint32_t objectId, uint32_t requestId) = 0;

  // --- camera ---
  /// Sets the eye point relative to the aircraft for the named view (empty = the current view):
  /// offsets in metres, angles in degrees.
  virtual LinkResult cameraSetRelative6Dof(Handle h, std::string_view viewName, float dx, float dy, float dz,
                                           float pitch, float bank, float heading) = 0;
};

}  // namespace vexlor::sim
