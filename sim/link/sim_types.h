// Value types of the simulator client API: data types, periods, flags, exception codes and ids.
#pragma once

#include <cstdint>

namespace vexlor::sim {

/// Handle of one open client connection; 0 never names a connection.
using Handle = uint32_t;
inline constexpr Handle kNoHandle = 0;

/// Object id of the user's aircraft in data requests and set-data calls.
inline constexpr uint32_t kUserObject = 0;

/// Status of a call, HRESULT-style: 0 is success, anything else a failure code.
struct [[nodiscard]] LinkResult {
  uint32_t code = 0;
  constexpr bool ok() const { return code == 0; }
  friend constexpr bool operator==(LinkResult, LinkResult) = default;
};
inline constexpr LinkResult kOk{0};
inline constexpr LinkResult kFail{0x80004005u};        // E_FAIL
inline constexpr LinkResult kInvalidArg{0x80070057u};  // E_INVALIDARG
inline constexpr LinkResult kPipeClosed{0xC00000B0u};  // dispatch on a connection the simulator closed

/// Datum types of data definitions, numbered as in the simulator API.
enum class DataType : uint32_t {
  INVALID = 0,
  INT32 = 1,
  INT64 = 2,
  FLOAT32 = 3,
  FLOAT64 = 4,
  STRING8 = 5,
  STRING32 = 6,
  STRING64 = 7,
  STRING128 = 8,
  STRING256 = 9,
  STRING260 = 10,
  STRINGV = 11,
  INITPOSITION = 12,
  MARKERSTATE = 13,
  WAYPOINT = 14,
  LATLONALT = 15,
  XYZ = 16,
};

/// Size in bytes of one datum of a fixed-size type; 0 for INVALID and STRINGV.
constexpr uint32_t dataTypeSize(DataType t) {
  switch (t) {
    case DataType::INT32: return 4;
    case DataType::INT64: return 8;
    case DataType::FLOAT32: return 4;
    case DataType::FLOAT64: return 8;
    case DataType::STRING8: return 8;
    case DataType::STRING32: return 32;
    case DataType::STRING64: return 64;
    case DataType::STRING128: return 128;
    case DataType::STRING256: return 256;
    case DataType::STRING260: return 260;
    case DataType::INITPOSITION: return 56;
    case DataType::MARKERSTATE: return 68;
    case DataType::WAYPOINT: return 48;
    case DataType::LATLONALT: return 24;
    case DataType::XYZ: return 24;
    default: return 0;
  }
}

/// How often a data request delivers.
enum class Period : uint32_t {
  NEVER = 0,
  ONCE = 1,
  VISUAL_FRAME = 2,
  SIM_FRAME = 3,
  SECOND = 4,
};

/// Flags of data requests (RequestDataOnSimObject, RequestClientData).
namespace RequestFlag {
inline constexpr uint32_t DEFAULT = 0;
inline constexpr uint32_t CHANGED = 1;  // deliver only when a datum changed by more than its epsilon
inline constexpr uint32_t TAGGED = 2;   // each datum is preceded by its 32-bit datum id
}  // namespace RequestFlag

/// Flags of SetDataOnSimObject and SetClientData.
namespace SetFlag {
inline constexpr uint32_t DEFAULT = 0;
inline constexpr uint32_t TAGGED = 1;
}  // namespace SetFlag

/// Flags of TransmitClientEvent.
namespace EventFlag {
inline constexpr uint32_t DEFAULT = 0;
inline constexpr uint32_t FAST_REPEAT_TIMER = 1;
inline constexpr uint32_t SLOW_REPEAT_TIMER = 2;
inline constexpr uint32_t GROUPID_IS_PRIORITY = 0x10;
}  // namespace EventFlag

/// Notification group priorities.
namespace GroupPriority {
inline constexpr uint32_t HIGHEST = 1;
inline constexpr uint32_t HIGHEST_MASKABLE = 10000000;
inline constexpr uint32_t STANDARD = 1900000000;
inline constexpr uint32_t DEFAULT = 2000000000;
inline constexpr uint32_t LOWEST = 4000000000u;
}  // namespace GroupPriority

/// Object types for RequestDataOnSimObjectType and the object added/removed events.
enum class SimObjectType : uint32_t {
  USER = 0,
  ALL = 1,
  AIRCRAFT = 2,
  HELICOPTER = 3,
  BOAT = 4,
  GROUND = 5,
};

/// Facility list kinds for RequestFacilitiesList.
enum class FacilityListType : uint32_t {
  AIRPORT = 0,
  WAYPOINT = 1,
  NDB = 2,
  VOR = 3,
};

/// Exception numbers carried by exception messages.
enum class Exception : uint32_t {
  NONE = 0,
  ERROR = 1,
  SIZE_MISMATCH = 2,
  UNRECOGNIZED_ID = 3,
  UNOPENED = 4,
  VERSION_MISMATCH = 5,
  TOO_MANY_GROUPS = 6,
  NAME_UNRECOGNIZED = 7,
  TOO_MANY_EVENT_NAMES = 8,
  EVENT_ID_DUPLICATE = 9,
  TOO_MANY_MAPS = 10,
  TOO_MANY_OBJECTS = 11,
  TOO_MANY_REQUESTS = 12,
  WEATHER_INVALID_PORT = 13,
  WEATHER_INVALID_METAR = 14,
  WEATHER_UNABLE_TO_GET_OBSERVATION = 15,
  WEATHER_UNABLE_TO_CREATE_STATION = 16,
  WEATHER_UNABLE_TO_REMOVE_STATION = 17,
  INVALID_DATA_TYPE = 18,
  INVALID_DATA_SIZE = 19,
  DATA_ERROR = 20,
  INVALID_ARRAY = 21,
  CREATE_OBJECT_FAILED = 22,
  LOAD_FLIGHTPLAN_FAILED = 23,
  OPERATION_INVALID_FOR_OBJECT_TYPE = 24,
  ILLEGAL_OPERATION = 25,
  ALREADY_SUBSCRIBED = 26,
  INVALID_ENUM = 27,
  DEFINITION_ERROR = 28,
  DUPLICATE_ID = 29,
  DATUM_ID = 30,
  OUT_OF_BOUNDS = 31,
  ALREADY_CREATED = 32,
  OBJECT_OUTSIDE_REALITY_BUBBLE = 33,
  OBJECT_CONTAINER = 34,
  OBJECT_AI = 35,
  OBJECT_ATC = 36,
  OBJECT_SCHEDULE = 37,
};

/// Ids of received messages (the third word of every message).
enum class RecvId : uint32_t {
  NONE = 0,
  EXCEPTION = 1,
  OPEN = 2,
  QUIT = 3,
  EVENT = 4,
  EVENT_OBJECT_ADDREMOVE = 5,
  EVENT_FILENAME = 6,
  EVENT_FRAME = 7,
  SIMOBJECT_DATA = 8,
  SIMOBJECT_DATA_BYTYPE = 9,
  WEATHER_OBSERVATION = 10,
  CLOUD_STATE = 11,
  ASSIGNED_OBJECT_ID = 12,
  RESERVED_KEY = 13,
  CUSTOM_ACTION = 14,
  SYSTEM_STATE = 15,
  CLIENT_DATA = 16,
  EVENT_WEATHER_MODE = 17,
  AIRPORT_LIST = 18,
  VOR_LIST = 19,
  NDB_LIST = 20,
  WAYPOINT_LIST = 21,
  EDITION = 38,             // answer to requestEdition()
  EVENT_TEXT_DESTROYED = 69,
};

/// Weather modes reported by the weather mode event (dwData).
enum class WeatherMode : uint32_t {
  THEME = 0,
  RWW = 1,
  CUSTOM = 2,
  GLOBAL = 3,
};

/// Text types for text(): scrolling lines 0-7, print lines 0x100-0x10A, message window 0x300.
namespace TextType {
inline constexpr uint32_t SCROLL_BLACK = 0;
inline constexpr uint32_t SCROLL_WHITE = 1;
inline constexpr uint32_t SCROLL_RED = 2;
inline constexpr uint32_t PRINT_BLACK = 0x100;
inline constexpr uint32_t PRINT_WHITE = 0x101;
inline constexpr uint32_t PRINT_RED = 0x102;
inline constexpr uint32_t MESSAGE_WINDOW = 0x300;
}  // namespace TextType

/// Flag of the flight-saved and similar file name events.
inline constexpr uint32_t kFlightSaveFlagNone = 0;

/// Position of an aircraft for the INITPOSITION datum (56 bytes, packed).
struct InitPosition {
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
  double altitude = 0;   // feet
  double pitch = 0;      // degrees
  double bank = 0;       // degrees
  double heading = 0;    // degrees
  uint32_t onGround = 0;
  uint32_t airspeed = 0;  // knots; -1 cruise, -2 keep
};
static_assert(sizeof(InitPosition) == 56);

/// LATLONALT datum: degrees, degrees, metres.
struct LatLonAlt {
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
};
static_assert(sizeof(LatLonAlt) == 24);

/// XYZ datum.
struct Xyz {
  double x = 0;
  double y = 0;
  double z = 0;
};
static_assert(sizeof(Xyz) == 24);

}  // namespace vexlor::sim
